// SPDX-License-Identifier: MIT
// Test builds only: the AVX-512 block type compiled against portable code,
// so that its logic runs on a machine without AVX-512. Included before
// everything else (-include). SIMDe supplies what it has; VPCOMPRESSB on
// bytes it lacks, so that is done here, byte by byte.
#ifndef MORVEL_AVX512_EMULATED_H
#define MORVEL_AVX512_EMULATED_H

#include <immintrin.h> // the real names first, so that the ones below replace them

#include <simde/x86/avx512.h>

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

#endif
