// SPDX-License-Identifier: MIT
// Test builds only: the AVX-512 block type compiled against portable code,
// so that its logic runs on a machine without AVX-512. Included before
// everything else (-include). SIMDe supplies what it has; VPCOMPRESSB on
// bytes it lacks, so that is done here, byte by byte.
#ifndef MORVEL_AVX512_EMULATED_H
#define MORVEL_AVX512_EMULATED_H

#include <immintrin.h> // the real names first, so that the ones below replace them

#include <simde/x86/avx512.h>

#include <cstring>

#define MORVEL_AVX512_EMULATED 1
#define MORVEL_AVX512_TARGET // the form is compiled for the machine's base instruction set

inline simde__m512i Emulated_maskz_compress_epi8(uint64_t keep, simde__m512i a)
{
    simde__m512i_private from = simde__m512i_to_private(a), to{};
    int n = 0;
    for (int i = 0; i < 64; i++)
        if ((keep >> i & 1) != 0)
            to.i8[n++] = from.i8[i];
    return simde__m512i_from_private(to);
}

// Nor has it the 512-bit gather, the byte expand or the narrowing of each
// 64-bit lane to a byte; BMI2's deposit and extract are not SIMDe's at all.
inline simde__m512i Emulated_mask_i64gather_epi64(simde__m512i src, uint8_t mask,
                                                  simde__m512i index, const void *base, int scale)
{
    simde__m512i_private to = simde__m512i_to_private(src), at = simde__m512i_to_private(index);
    for (int i = 0; i < 8; i++)
        if ((mask >> i & 1) != 0) {
            int64_t word; // clang's vector elements have no address
            std::memcpy(&word, static_cast<const char *>(base) + at.i64[i] * scale, 8);
            to.i64[i] = word;
        }
    return simde__m512i_from_private(to);
}

// The same by four lanes (AVX-512 VL), and the halves it goes between.
inline simde__m256i Emulated_mmask_i64gather_epi64(simde__m256i src, uint8_t mask,
                                                   simde__m256i index, const void *base, int scale)
{
    simde__m512i all =
        Emulated_mask_i64gather_epi64(simde_mm512_castsi256_si512(src), mask & 0x0F,
                                      simde_mm512_castsi256_si512(index), base, scale);
    return simde_mm512_castsi512_si256(all);
}

inline simde__m512i Emulated_zextsi256_si512(simde__m256i a)
{
    return simde_mm512_inserti64x4(simde_mm512_setzero_si512(), a, 0);
}

inline simde__m512i Emulated_mask_expand_epi8(simde__m512i src, uint64_t mask, simde__m512i a)
{
    simde__m512i_private from = simde__m512i_to_private(a), to = simde__m512i_to_private(src);
    int n = 0;
    for (int i = 0; i < 64; i++)
        if ((mask >> i & 1) != 0)
            to.i8[i] = from.i8[n++];
    return simde__m512i_from_private(to);
}

inline simde__m128i Emulated_cvtepi64_epi8(simde__m512i a)
{
    simde__m512i_private from = simde__m512i_to_private(a);
    simde__m128i_private to{};
    for (int i = 0; i < 8; i++)
        to.i8[i] = static_cast<int8_t>(from.i64[i]);
    return simde__m128i_from_private(to);
}

// SIMDe multiplies the lanes as signed, which the sanitizers take for an
// overflow: the instruction's product is the unsigned one's low half.
inline simde__m512i Emulated_mullo_epi64(simde__m512i a, simde__m512i b)
{
    simde__m512i_private x = simde__m512i_to_private(a), y = simde__m512i_to_private(b), to{};
    for (int i = 0; i < 8; i++)
        to.u64[i] = x.u64[i] * y.u64[i];
    return simde__m512i_from_private(to);
}

inline uint64_t Emulated_pdep_u64(uint64_t from, uint64_t mask)
{
    uint64_t to = 0;
    for (uint64_t bit = 1; mask != 0; bit <<= 1, mask &= mask - 1)
        if ((from & bit) != 0)
            to |= mask & (0 - mask);
    return to;
}

inline uint64_t Emulated_pext_u64(uint64_t from, uint64_t mask)
{
    uint64_t to = 0;
    for (uint64_t bit = 1; mask != 0; bit <<= 1, mask &= mask - 1)
        if ((from & mask & (0 - mask)) != 0)
            to |= bit;
    return to;
}

// Some compilers make the real ones macros.
#undef __m512i
#define __m512i simde__m512i
#undef _mm512_loadu_si512
#define _mm512_loadu_si512 simde_mm512_loadu_si512
#undef _mm512_storeu_si512
#define _mm512_storeu_si512 simde_mm512_storeu_si512
#undef _mm512_set1_epi8
#define _mm512_set1_epi8 simde_mm512_set1_epi8
#undef _mm512_cmpeq_epi8_mask
#define _mm512_cmpeq_epi8_mask simde_mm512_cmpeq_epi8_mask
#undef _mm512_maskz_compress_epi8
#define _mm512_maskz_compress_epi8 Emulated_maskz_compress_epi8
#undef _mm512_add_epi8
#define _mm512_add_epi8 simde_mm512_add_epi8
#undef _mm512_sub_epi8
#define _mm512_sub_epi8 simde_mm512_sub_epi8
#undef _mm512_set1_epi16
#define _mm512_set1_epi16 simde_mm512_set1_epi16
#undef _mm512_set1_epi64
#define _mm512_set1_epi64 simde_mm512_set1_epi64
#undef _mm512_permutexvar_epi8
#define _mm512_permutexvar_epi8 simde_mm512_permutexvar_epi8
#undef _mm512_cmpge_epu8_mask
#define _mm512_cmpge_epu8_mask simde_mm512_cmpge_epu8_mask
#undef _mm512_cmple_epu8_mask
#define _mm512_cmple_epu8_mask simde_mm512_cmple_epu8_mask
#undef _mm512_maskz_mov_epi8
#define _mm512_maskz_mov_epi8 simde_mm512_maskz_mov_epi8
#undef _mm512_mullo_epi64
#define _mm512_mullo_epi64 Emulated_mullo_epi64
#undef _mm512_srli_epi64
#define _mm512_srli_epi64 simde_mm512_srli_epi64
#undef _mm512_setzero_si512
#define _mm512_setzero_si512 simde_mm512_setzero_si512
#undef _mm512_testn_epi64_mask
#define _mm512_testn_epi64_mask simde_mm512_testn_epi64_mask
#undef _mm512_xor_si512
#define _mm512_xor_si512 simde_mm512_xor_si512
#undef _mm512_maddubs_epi16
#define _mm512_maddubs_epi16 simde_mm512_maddubs_epi16
#undef _mm512_madd_epi16
#define _mm512_madd_epi16 simde_mm512_madd_epi16
#undef _mm512_mask_mov_epi64
#define _mm512_mask_mov_epi64 simde_mm512_mask_mov_epi64
#undef _mm512_castsi128_si512
#define _mm512_castsi128_si512 simde_mm512_castsi128_si512
#undef _mm512_sad_epu8
#define _mm512_sad_epu8 simde_mm512_sad_epu8
#undef _mm512_maskz_set1_epi8
#define _mm512_maskz_set1_epi8 simde_mm512_maskz_set1_epi8
#undef _mm512_mask_test_epi8_mask
#define _mm512_mask_test_epi8_mask simde_mm512_mask_test_epi8_mask
#undef _mm512_cmplt_epu8_mask
#define _mm512_cmplt_epu8_mask simde_mm512_cmplt_epu8_mask
#undef _mm512_permutexvar_epi64
#define _mm512_permutexvar_epi64 simde_mm512_permutexvar_epi64
#undef _mm512_mask_i64gather_epi64
#define _mm512_mask_i64gather_epi64 Emulated_mask_i64gather_epi64
#undef _mm256_mmask_i64gather_epi64
#define _mm256_mmask_i64gather_epi64 Emulated_mmask_i64gather_epi64
#undef _mm512_castsi512_si256
#define _mm512_castsi512_si256 simde_mm512_castsi512_si256
#undef _mm512_zextsi256_si512
#define _mm512_zextsi256_si512 Emulated_zextsi256_si512
#undef _mm512_mask_expand_epi8
#define _mm512_mask_expand_epi8 Emulated_mask_expand_epi8
#undef _mm512_cvtepi64_epi8
#define _mm512_cvtepi64_epi8 Emulated_cvtepi64_epi8
#undef _pdep_u64
#define _pdep_u64 Emulated_pdep_u64
#undef _pext_u64
#define _pext_u64 Emulated_pext_u64

#endif
