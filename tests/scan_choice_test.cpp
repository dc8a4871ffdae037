// SPDX-License-Identifier: MIT
// Which form of the block scan the converter picks on this machine, which
// forms it can use at all, and that each walks by its own block type: the
// converter's own code, linked in, asked directly (the differential test
// shows that each form converts exactly). Built once as the program picks
// its form at run time, and once with each form forced as the differential
// test's builds of the forms are.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "../src/morvel.h"

#ifdef _WIN32
#include <process.h>
#define getpid _getpid
#else
#include <unistd.h>
#endif

#if !defined(MORVEL_FORCE_AVX512) && !defined(MORVEL_FORCE_AVX2) && !defined(MORVEL_FORCE_SSE2) && \
    !defined(MORVEL_FORCE_NEON) && !defined(MORVEL_PORTABLE_SCAN)
#define RUN_TIME_CHOICE 1
#endif

namespace
{

// The fastest form the target and the CPU have, as its maker documents it.
[[maybe_unused]] Scan_kind Fastest_here()
{
#if defined(__x86_64__)
    __builtin_cpu_init();
    bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
                __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt");
    bool avx512 = avx2 && __builtin_cpu_supports("avx512bw") &&
                  __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512dq") &&
                  __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("avx512vbmi2");
    return avx512 ? Scan_avx512 : avx2 ? Scan_avx2 : Scan_sse2;
#elif defined(__aarch64__)
    return Scan_neon; // part of every aarch64 CPU
#else
    return Scan_portable;
#endif
}

// The form this build runs: the one it forces, else the fastest here.
Scan_kind Chosen_here()
{
#if defined(MORVEL_FORCE_AVX512)
    return Scan_avx512;
#elif defined(MORVEL_FORCE_AVX2)
    return Scan_avx2;
#elif defined(MORVEL_FORCE_SSE2)
    return Scan_sse2;
#elif defined(MORVEL_FORCE_NEON)
    return Scan_neon;
#elif defined(MORVEL_PORTABLE_SCAN)
    return Scan_portable;
#else
    return Fastest_here();
#endif
}

// A run as main makes it, on `input`, its files in the temporary directory
// under names of this process's own (CTest runs the tests side by side).
void Convert_in_process(const std::string &input, bool listing)
{
    const std::string base = testing::TempDir() + "scan_choice_" + std::to_string(getpid());
    const std::string in = base + ".html", text = base + ".out", list = base + "_list.out";
    std::ofstream(in, std::ios::binary) << input;
    Listflag = listing ? 1 : 0;
    ASSERT_TRUE(Open_input(HTMLinfile, in.c_str()));
    ASSERT_TRUE(!listing || Open_output(Tagfile, list.c_str(), "listing\n"));
    ASSERT_TRUE(Open_output(TXToutfile, text.c_str(), "text\n"));
    ASSERT_TRUE(Truncate_output(TXToutfile) && (!listing || Truncate_output(Tagfile)));
    Convert();
    Close_input(HTMLinfile);
    if (listing)
        Close_listing();
    Close_output(TXToutfile);
    std::ifstream out(text, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(out), {}).substr(0, 6), "plain ");
    out.close();
    for (const std::string *name : {&in, &text, &list})
        std::remove(name->c_str());
}

// Each of the four walks runs by the block type of `kind`: two buffers of
// sparse text and two of dense markup, with and without the listing, where
// the first buffer's density sends the second by masks or item by item.
void Expect_walks_by(Scan_kind kind)
{
    std::string sparse = "plain ", dense = "plain ";
    while (sparse.size() < 200 * 1024)
        sparse += "words <b>and</b> more words\n";
    while (dense.size() < 200 * 1024)
        dense += "<td>&amp;</td>\n";
    for (const std::string *input : {&sparse, &dense})
        for (bool listing : {false, true}) {
            Walked_by = kind == Scan_portable ? Scan_sse2 : Scan_portable;
            Convert_in_process(*input, listing);
            EXPECT_EQ(Walked_by, kind)
                << "scan kind " << kind << (input == &dense ? " dense" : " sparse")
                << (listing ? " with the listing" : "");
        }
}

// What the program runs, as main sets it: the form this build forces, or
// the fastest this machine has.
TEST(ScanChoice, TheChosenFormWalksByItsOwnBlockType)
{
    ASSERT_EQ(Best_scan(), Chosen_here());
    if (!Use_scan(Best_scan()))
        GTEST_SKIP() << "scan kind " << Best_scan() << ": this CPU lacks its instructions";
    Expect_walks_by(Best_scan());
}

#ifdef RUN_TIME_CHOICE
TEST(ScanChoice, EachFormWalksByItsOwnBlockType)
{
    for (Scan_kind kind : {Scan_portable, Scan_sse2, Scan_avx2, Scan_neon, Scan_avx512})
        if (Use_scan(kind)) // which are usable: the test below
            Expect_walks_by(kind);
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
#endif

} // namespace
