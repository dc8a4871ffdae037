// SPDX-License-Identifier: MIT
// The forms of the block scan this build has, each a block type in a file
// of its own: on x86-64 SSE2, AVX2 and AVX-512, the best of which is picked
// at run time from the CPU; NEON on aarch64, where it is always there; and
// the portable one everywhere (MORVEL_PORTABLE_SCAN builds it alone, and
// MORVEL_FORCE_AVX512, _AVX2, _SSE2 and _NEON force a choice for the
// tests). The instruction sets' #ifs stand here and in the forms' files
// only: MORVEL_FOR_EACH_BLOCK(X) gives X(name, Block, target) for each
// form, from which the walks, the readers and the listing are made for it
// (target: the attribute its functions are compiled with, if any).
#ifndef MORVEL_BLOCKS_FORMS_H
#define MORVEL_BLOCKS_FORMS_H

#include "portable.h"

#if defined(__x86_64__) && !defined(MORVEL_PORTABLE_SCAN)
#define MORVEL_X86 1
#include "avx2.h"
#include "avx512.h"
#include "sse2.h"
#define MORVEL_FOR_EACH_BLOCK(X)                                                                   \
    X(portable, Portable_block, )                                                                  \
    X(sse2, Sse2_block, )                                                                          \
    X(avx2, Avx2_block, MORVEL_AVX2_TARGET)                                                        \
    X(avx512, Avx512_block, MORVEL_AVX512_TARGET)
#elif defined(__aarch64__) && !defined(MORVEL_PORTABLE_SCAN)
#define MORVEL_NEON 1
#include "neon.h"
#define MORVEL_FOR_EACH_BLOCK(X) X(portable, Portable_block, ) X(neon, Neon_block, )
#else
#define MORVEL_FOR_EACH_BLOCK(X) X(portable, Portable_block, )
#endif

#endif
