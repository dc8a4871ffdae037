// SPDX-License-Identifier: MIT
// Which form of the block scan the converter picks on this machine, and
// which forms it can use at all: the converter's own code, linked in, asked
// directly (the differential test shows that each form converts exactly).
#include <gtest/gtest.h>

#include "../src/morvel.h"

namespace
{

// The fastest form the target and the CPU have, as its maker documents it.
Scan_kind Fastest_here()
{
#if defined(__x86_64__)
    __builtin_cpu_init();
    bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
                __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt");
    bool avx512 = avx2 && __builtin_cpu_supports("avx512bw") &&
                  __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vbmi2");
    return avx512 ? Scan_avx512 : avx2 ? Scan_avx2 : Scan_sse2;
#elif defined(__aarch64__)
    return Scan_neon; // part of every aarch64 CPU
#else
    return Scan_portable;
#endif
}

TEST(ScanChoice, TheFastestFormThisMachineHasIsChosen)
{
    EXPECT_EQ(Best_scan(), Fastest_here());
    EXPECT_TRUE(Use_scan(Best_scan()));
}

TEST(ScanChoice, OnlyTheFormsOfTheTargetAndTheCpuCanBeUsed)
{
    const struct {
        Scan_kind kind;
        bool usable;
    } cases[] = {
        {Scan_portable, true},
#if defined(__x86_64__)
        {Scan_sse2, true},
        {Scan_avx2, Fastest_here() != Scan_sse2},
        {Scan_avx512, Fastest_here() == Scan_avx512},
        {Scan_neon, false},
#elif defined(__aarch64__)
        {Scan_sse2, false},
        {Scan_avx2, false},
        {Scan_avx512, false},
        {Scan_neon, true},
#else
        {Scan_sse2, false},
        {Scan_avx2, false},
        {Scan_avx512, false},
        {Scan_neon, false},
#endif
    };
    for (const auto &c : cases)
        EXPECT_EQ(Use_scan(c.kind), c.usable) << "scan kind " << c.kind;
}

} // namespace
