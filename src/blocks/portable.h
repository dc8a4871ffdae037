// SPDX-License-Identifier: MIT
// The portable block type: eight bytes a word, on any machine (the one
// form where no other is built, and the one MORVEL_PORTABLE_SCAN forces).
// With it, Pack_by_runs, the pack of the forms whose registers cannot
// gather a block's kept bytes at once (the SSE2 one too).
#ifndef MORVEL_BLOCKS_PORTABLE_H
#define MORVEL_BLOCKS_PORTABLE_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "../classify.h"

// Whether the build's machine counts bits by one instruction: Counts_bits
// of the forms whose own instructions do not settle it (portable, SSE2).
#if defined(__POPCNT__) || defined(__aarch64__) || defined(_M_ARM64)
#define MORVEL_COUNTS_BITS true
#else
#define MORVEL_COUNTS_BITS false
#endif

// The kept bytes of a block (the bits of `keep`) packed at `to`, each run
// by one move (`block` has room after it); returns the end. The portable
// and SSE2 block types pack this way.
template <class Block> struct Pack_by_runs {
    static constexpr bool Tags_by_masks = false; // its Pack takes a branch a run
    static constexpr bool Packs_by_compress = false;
    static unsigned char *Pack(unsigned char *to, const unsigned char *block, uint64_t keep)
    {
        while (keep != 0) {
            size_t from = First_bit(keep);
            uint64_t after = keep + (keep & (0 - keep)); // the run cleared, the bit after it set
            to = Put_block_span<Block>(to, block + from,
                                       (after != 0 ? First_bit(after) : Block_size) - from);
            keep = after & (after - 1);
        }
        return to;
    }
};

struct Portable_block : Pack_by_runs<Portable_block> {
    static constexpr bool Counts_bits = MORVEL_COUNTS_BITS;
    static constexpr size_t Move_size = 16;
    static constexpr bool Decodes_references = false;
    static constexpr bool Compares_by_vector = false;
    // Eight bytes as one word, the first in its low byte on any machine.
    static uint64_t Word(const unsigned char *b)
    {
        uint64_t w;
        std::memcpy(&w, b, sizeof w);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
        w = __builtin_bswap64(w);
#endif
        return w;
    }
    // Bit k set where byte k of w is c. A byte's top bit is set where it is
    // not zero after the xor, without a carry into the next byte; one
    // multiply gathers the eight bits.
    static uint64_t Equal(uint64_t w, unsigned char c)
    {
        const uint64_t low7 = 0x7F7F7F7F7F7F7F7F;
        uint64_t x = w ^ (0x0101010101010101 * c);
        uint64_t zero = ~(((x & low7) + low7) | x) & ~low7;
        return ((zero >> 7) * 0x0102040810204080) >> 56;
    }
    static Masks Classify(const unsigned char *b, int extra)
    {
        Masks m{0, 0, 0, 0, 0, 0};
        for (size_t i = 0; i < Block_size; i += 8) {
            uint64_t w = Word(b + i), lt = Equal(w, '<');
            m.openers |= (lt | Equal(w, '&')) << i;
            m.tag_ends |= Equal(w, '>') << i;
            if ((extra & Later_reference_ends) == 0)
                m.reference_ends |= Equal(w, ';') << i;
            if ((extra & Newlines) != 0)
                m.newlines |= Equal(w, '\n') << i;
            if ((extra & Tag_starts) != 0)
                m.tag_starts |= lt << i;
            if (extra == All_masks)
                m.crs |= Equal(w, '\r') << i;
        }
        return m;
    }
    static uint64_t Matches(const unsigned char *b, unsigned char c)
    {
        uint64_t m = 0;
        for (size_t i = 0; i < Block_size; i += 8)
            m |= Equal(Word(b + i), c) << i;
        return m;
    }
};

#endif
