// SPDX-License-Identifier: MIT
// The SSE2 block type, which every x86-64 CPU has: four 16-byte registers
// a block, each compare's mask by one movemask. It packs by runs, as the
// portable one does.
#ifndef MORVEL_BLOCKS_SSE2_H
#define MORVEL_BLOCKS_SSE2_H

#include <immintrin.h>

#include <cstdint>

#include "../classify.h"
#include "portable.h" // Pack_by_runs, MORVEL_COUNTS_BITS

struct Sse2_block : Pack_by_runs<Sse2_block> {
    static constexpr bool Counts_bits = MORVEL_COUNTS_BITS;
    static constexpr size_t Move_size = 16;
    static constexpr bool Decodes_references = false;
    static constexpr bool Compares_by_vector = true;
    static uint64_t Bits(__m128i eq, int at)
    {
        return static_cast<uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(eq))) << at;
    }
    static Masks Classify(const unsigned char *b, int extra)
    {
        Masks m{0, 0, 0, 0, 0, 0};
        uint64_t amps = 0; // with the '<' apart, the openers are both of them
        for (int at = 0; at < 64; at += 16) {
            __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(b + at));
            __m128i lt = _mm_cmpeq_epi8(x, _mm_set1_epi8('<'));
            __m128i amp = _mm_cmpeq_epi8(x, _mm_set1_epi8('&'));
            if ((extra & Tag_starts) != 0)
                amps |= Bits(amp, at);
            else
                m.openers |= Bits(_mm_or_si128(lt, amp), at);
            m.tag_ends |= Bits(_mm_cmpeq_epi8(x, _mm_set1_epi8('>')), at);
            if ((extra & Later_reference_ends) == 0)
                m.reference_ends |= Bits(_mm_cmpeq_epi8(x, _mm_set1_epi8(';')), at);
            if ((extra & Newlines) != 0)
                m.newlines |= Bits(_mm_cmpeq_epi8(x, _mm_set1_epi8('\n')), at);
            if ((extra & Tag_starts) != 0)
                m.tag_starts |= Bits(lt, at);
            if (extra == All_masks)
                m.crs |= Bits(_mm_cmpeq_epi8(x, _mm_set1_epi8('\r')), at);
        }
        if ((extra & Tag_starts) != 0)
            m.openers = m.tag_starts | amps;
        return m;
    }
    static uint64_t Matches(const unsigned char *b, char c)
    {
        uint64_t m = 0;
        for (int at = 0; at < 64; at += 16)
            m |= Bits(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(b + at)),
                                     _mm_set1_epi8(c)),
                      at);
        return m;
    }
    // Whether two blocks, b[0, 128), may hold a CR (0x0D) or a Ctrl-Z
    // (0x1A), the bytes the reading layer looks for: true where a byte is
    // from 0x0B to 0x1A, the only ones a subtract of 0x0B leaves below 0x10
    // (the others of them are rare in text). The least difference of each
    // lane is kept, and tested once.
    static bool Cr_or_ctrl_z(const unsigned char *b)
    {
        __m128i least = _mm_set1_epi8(-1);
        for (int at = 0; at < 128; at += 16) {
            __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(b + at));
            least = _mm_min_epu8(least, _mm_sub_epi8(x, _mm_set1_epi8(0x0B)));
        }
        __m128i below = _mm_subs_epu8(least, _mm_set1_epi8(0x0F)); // zero where below 0x10
        return _mm_movemask_epi8(_mm_cmpeq_epi8(below, _mm_setzero_si128())) != 0;
    }
};

#endif
