// SPDX-License-Identifier: MIT
// Which form of the block scan runs: the CPU's features, asked once, and
// the walk, the CR removal and the reading layer's pass of the form picked
// (the walk of each form is made in walk.cpp, from blocks/forms.h's list).
#include "morvel.h"

void (*Walk_buffer)(Stream &in) = Walk_portable;

#if MORVEL_X86
// The reading layer's one pass for Ctrl-Z and CRs, for the SSE2, AVX2 and
// AVX-512 forms (the last by AVX2's).
__attribute__((flatten)) static size_t Before_ctrl_z_sse2(const unsigned char *from, size_t n,
                                                          bool &crs)
{
    return Before_ctrl_z<Sse2_block>(from, n, crs);
}
MORVEL_AVX2_TARGET __attribute__((flatten)) static size_t
Before_ctrl_z_avx2(const unsigned char *from, size_t n, bool &crs)
{
    return Before_ctrl_z<Avx2_block>(from, n, crs);
}
#endif
#if MORVEL_NEON
__attribute__((flatten)) static size_t Before_ctrl_z_neon(const unsigned char *from, size_t n,
                                                          bool &crs)
{
    return Before_ctrl_z<Neon_block>(from, n, crs);
}
#endif

#if MORVEL_X86
static bool Cpu_has_avx2()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
           __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt");
}

static bool Cpu_has_avx512()
{
#ifdef MORVEL_AVX512_EMULATED // a test build, whose AVX-512 is portable code
    return true;
#else
    return Cpu_has_avx2() && __builtin_cpu_supports("avx512bw") &&
           __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512dq") &&
           __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("avx512vbmi2");
#endif
}
#endif

bool Use_scan(Scan_kind kind)
{
    switch (kind) {
    case Scan_portable:
        Walk_buffer = Walk_portable;
        Remove_CRs = Without_CRs_portable;
        Text_before_ctrl_z = Before_ctrl_z_by_memchr;
        return true;
#if MORVEL_X86
    case Scan_sse2:
        Walk_buffer = Walk_sse2;
        Remove_CRs = Without_CRs_sse2;
        Text_before_ctrl_z = Before_ctrl_z_sse2;
        return true;
    case Scan_avx2:
        if (!Cpu_has_avx2())
            return false;
        Walk_buffer = Walk_avx2;
        Remove_CRs = Without_CRs_avx2;
        Text_before_ctrl_z = Before_ctrl_z_avx2;
        return true;
    case Scan_avx512:
        // cppcheck-suppress knownConditionTrueFalse ; a constant only in the emulated test build
        if (!Cpu_has_avx512())
            return false;
        Walk_buffer = Walk_avx512;
        Remove_CRs = Without_CRs_avx512;
        Text_before_ctrl_z = Cpu_has_avx2() ? Before_ctrl_z_avx2 : Before_ctrl_z_sse2;
        return true;
#endif
#if MORVEL_NEON
    case Scan_neon:
        Walk_buffer = Walk_neon;
        Remove_CRs = Without_CRs_neon;
        Text_before_ctrl_z = Before_ctrl_z_neon;
        return true;
#endif
    default:
        return false;
    }
}

// The best this machine has, or the one a test build asks for.
Scan_kind Best_scan()
{
#if MORVEL_X86 && defined(MORVEL_FORCE_AVX512)
    return Scan_avx512;
#elif MORVEL_X86 && defined(MORVEL_FORCE_AVX2)
    return Scan_avx2;
#elif MORVEL_X86 && defined(MORVEL_FORCE_SSE2)
    return Scan_sse2;
#elif MORVEL_X86
    return Cpu_has_avx512() ? Scan_avx512 : Cpu_has_avx2() ? Scan_avx2 : Scan_sse2;
#elif MORVEL_NEON // every aarch64 CPU has it: MORVEL_FORCE_NEON asks for no more
    return Scan_neon;
#else
    return Scan_portable;
#endif
}
