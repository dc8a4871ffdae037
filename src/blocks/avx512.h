// SPDX-License-Identifier: MIT
// The AVX-512 block type (AVX-512BW and VBMI2, picked at run time where the
// CPU has them: Cpu_has_avx512). A test build compiles it against portable
// code instead (tests/avx512_emulated.h).
#ifndef MORVEL_BLOCKS_AVX512_H
#define MORVEL_BLOCKS_AVX512_H

#include <immintrin.h>

#include <cstdint>

#include "../classify.h"

// A test build may emulate the instructions and leave the target out.
#ifndef MORVEL_AVX512_TARGET
#define MORVEL_AVX512_TARGET                                                                       \
    __attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi2,avx2,bmi,bmi2,popcnt,lzcnt")))
#endif

// The whole block in one register: each compare gives its mask directly,
// and one compress packs the kept bytes.
struct Avx512_block {
    static constexpr bool Counts_bits = true;
    static constexpr bool Moves_by_16 = false;
    static constexpr bool Compares_by_vector = true;
    static constexpr bool Tags_by_masks = true;
    MORVEL_AVX512_TARGET static uint64_t Equal(__m512i x, char c)
    {
        return _mm512_cmpeq_epi8_mask(x, _mm512_set1_epi8(c));
    }
    MORVEL_AVX512_TARGET static Masks Classify(const unsigned char *b, int extra)
    {
        __m512i x = _mm512_loadu_si512(b);
        uint64_t lt = Equal(x, '<');
        Masks m{lt | Equal(x, '&'), Equal(x, '>'), 0, 0, 0, 0};
        if ((extra & Later_reference_ends) == 0)
            m.reference_ends = Equal(x, ';');
        if ((extra & Newlines) != 0)
            m.newlines = Equal(x, '\n');
        if ((extra & Tag_starts) != 0)
            m.tag_starts = lt;
        if (extra == All_masks)
            m.crs = Equal(x, '\r');
        return m;
    }
    MORVEL_AVX512_TARGET static bool No_references(const unsigned char *b)
    {
        return Equal(_mm512_loadu_si512(b), '&') == 0;
    }
    // The mask taken out to a general register: else GCC folds the AND of
    // a cursor's bits (Matches(';') & c.rest) into a masked compare, fed
    // by a mask move from that register and read back by another, all
    // waiting on the cursor of every reference.
    MORVEL_AVX512_TARGET static uint64_t Matches(const unsigned char *b, char c)
    {
        uint64_t m = Equal(_mm512_loadu_si512(b), c);
        __asm__("" : "+r"(m));
        return m;
    }
    // The kept bytes side by side at the bottom of a register, stored by one
    // move of a block.
    MORVEL_AVX512_TARGET static unsigned char *Pack(unsigned char *to, const unsigned char *block,
                                                    uint64_t keep)
    {
        _mm512_storeu_si512(to, _mm512_maskz_compress_epi8(keep, _mm512_loadu_si512(block)));
        return to + Count_bits(keep);
    }
};

#endif
