// SPDX-License-Identifier: MIT
// The AVX2 block type: two 32-byte registers a block, picked at run time
// where the CPU has AVX2, BMI1, BMI2 and POPCNT (Cpu_has_avx2); its
// functions are compiled for those alone (MORVEL_AVX2_TARGET).
#ifndef MORVEL_BLOCKS_AVX2_H
#define MORVEL_BLOCKS_AVX2_H

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "../classify.h"
#include "gather.h"

#define MORVEL_AVX2_TARGET __attribute__((target("avx2,bmi,bmi2,popcnt,lzcnt")))

// The halves of a vector stored at any address (the intrinsics' own
// stores of doubles want 8-byte alignment).
typedef double Double_u __attribute__((aligned(1), may_alias));

struct Avx2_block {
    static constexpr bool Packs_by_compress = false;
    static constexpr bool Counts_bits = true;
    static constexpr size_t Move_size = 32;
    static constexpr bool Decodes_references = false;
    static constexpr bool Compares_by_vector = true;
    static constexpr bool Tags_by_masks = true;
    // Sixteen bytes at a time by one shuffle, whatever the runs: each
    // half's kept bytes gathered at its bottom, the low half stored, then
    // the high one over what the low half did not keep. (Eight at a time
    // took 3 % more time on typical text, which packs most of its blocks
    // so, and 2 % more on dense markup; before blocks of tags alone were
    // packed, sixteen took 1.5 to 2 % more on dense markup.)
    MORVEL_AVX2_TARGET static unsigned char *Pack(unsigned char *to, const unsigned char *block,
                                                  uint64_t keep)
    {
        for (int at = 0; at < 64; at += 16, keep >>= 16) {
            size_t low = keep & 0xFF, high = keep >> 8 & 0xFF, kept_low = Gather.count[low];
            __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(block + at));
            __m128d s = _mm_castsi128_pd(
                _mm_loadl_epi64(reinterpret_cast<const __m128i *>(&Gather.row[low])));
            // The doubles only carry eight bytes each: their halves' moves
            // are the ones the processor has.
            // cppcheck-suppress invalidPointerCast
            s = _mm_loadh_pd(s, reinterpret_cast<const double *>(&Gather.high[high]));
            __m128d packed = _mm_castsi128_pd(_mm_shuffle_epi8(x, _mm_castpd_si128(s)));
            // cppcheck-suppress invalidPointerCast
            *reinterpret_cast<Double_u *>(to) = packed[0];
            // cppcheck-suppress invalidPointerCast
            *reinterpret_cast<Double_u *>(to + kept_low) = packed[1];
            to += kept_low + size_t{Gather.count[high]};
        }
        return to;
    }
    MORVEL_AVX2_TARGET static uint64_t Bits(__m256i eq, int at)
    {
        return static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(eq))) << at;
    }
    // '<' (0x3C) and '&' (0x26) differ in their low nibble, so one table
    // lookup by nibble and one compare find both.
    MORVEL_AVX2_TARGET static Masks Classify(const unsigned char *b, int extra)
    {
        const __m256i by_nibble =
            _mm256_setr_epi8(-1, -1, -1, -1, -1, -1, '&', -1, -1, -1, -1, -1, '<', -1, -1, -1, -1,
                             -1, -1, -1, -1, -1, '&', -1, -1, -1, -1, -1, '<', -1, -1, -1);
        Masks m{0, 0, 0, 0, 0, 0};
        for (int at = 0; at < 64; at += 32) {
            __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(b + at));
            m.openers |= Bits(_mm256_cmpeq_epi8(_mm256_shuffle_epi8(by_nibble, x), x), at);
            m.tag_ends |= Bits(_mm256_cmpeq_epi8(x, _mm256_set1_epi8('>')), at);
            if ((extra & Later_reference_ends) == 0)
                m.reference_ends |= Bits(_mm256_cmpeq_epi8(x, _mm256_set1_epi8(';')), at);
            if ((extra & Newlines) != 0)
                m.newlines |= Bits(_mm256_cmpeq_epi8(x, _mm256_set1_epi8('\n')), at);
            if ((extra & Tag_starts) != 0)
                m.tag_starts |= Bits(_mm256_cmpeq_epi8(x, _mm256_set1_epi8('<')), at);
            if (extra == All_masks)
                m.crs |= Bits(_mm256_cmpeq_epi8(x, _mm256_set1_epi8('\r')), at);
        }
        return m;
    }
    // Whether b[0, 64) holds no '&'.
    MORVEL_AVX2_TARGET static bool No_references(const unsigned char *b)
    {
        __m256i any = _mm256_setzero_si256();
        for (int at = 0; at < 64; at += 32) {
            __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(b + at));
            any = _mm256_or_si256(any, _mm256_cmpeq_epi8(x, _mm256_set1_epi8('&')));
        }
        return _mm256_testz_si256(any, any) != 0;
    }
    MORVEL_AVX2_TARGET static uint64_t Matches(const unsigned char *b, char c)
    {
        uint64_t m = 0;
        for (int at = 0; at < 64; at += 32)
            m |= Bits(
                _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(b + at)),
                                  _mm256_set1_epi8(c)),
                at);
        return m;
    }
    // Whether two blocks, b[0, 128), hold a CR (0x0D) or a Ctrl-Z (0x1A),
    // the bytes the reading layer looks for: they too differ in their low
    // nibble, so it is one lookup and one compare a register.
    MORVEL_AVX2_TARGET static bool Cr_or_ctrl_z(const unsigned char *b)
    {
        const __m256i by_nibble =
            _mm256_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0x1A, -1, -1, '\r', -1, -1, -1,
                             -1, -1, -1, -1, -1, -1, -1, -1, -1, 0x1A, -1, -1, '\r', -1, -1);
        __m256i any = _mm256_setzero_si256();
        for (int at = 0; at < 128; at += 32) {
            __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(b + at));
            any = _mm256_or_si256(any, _mm256_cmpeq_epi8(_mm256_shuffle_epi8(by_nibble, x), x));
        }
        return _mm256_testz_si256(any, any) == 0;
    }
};

#endif
