// SPDX-License-Identifier: MIT
// The program against the byte-at-a-time conversion, on inputs made to put
// the bytes that matter everywhere a buffer can begin or end. Each form of
// the block scan runs in builds of its own, forced, with real buffers and
// with 61-byte ones, so that every block-scan path and every buffer edge is
// crossed by short inputs; so does the run-time choice.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "reference_converter.h"
#include "run_morvel.h"

using namespace std::string_literals;

// The builds of the forms a target lacks are not made.
#ifndef MORVEL_AVX512_PATH
#define MORVEL_AVX512_PATH nullptr
#define MORVEL_AVX512_SMALL_PATH nullptr
#endif
#ifndef MORVEL_AVX512_EMULATED_PATH
#define MORVEL_AVX512_EMULATED_PATH nullptr
#define MORVEL_AVX512_EMULATED_SMALL_PATH nullptr
#endif
#ifndef MORVEL_AVX2_PATH
#define MORVEL_AVX2_PATH nullptr
#define MORVEL_AVX2_SMALL_PATH nullptr
#endif
#ifndef MORVEL_SSE2_PATH
#define MORVEL_SSE2_PATH nullptr
#define MORVEL_SSE2_SMALL_PATH nullptr
#endif
#ifndef MORVEL_NEON_PATH
#define MORVEL_NEON_PATH nullptr
#define MORVEL_NEON_SMALL_PATH nullptr
#endif

namespace
{

struct Scan_form {
    const char *name;
    const char *real, *small; // its builds; null where the target lacks the form
    const char *needs;        // the CPU feature it runs on, if the target may lack it
};

const Scan_form Scan_forms[] = {
    {"run_time_choice", MORVEL_PATH, MORVEL_SMALL_PATH, nullptr},
    {"avx512", MORVEL_AVX512_PATH, MORVEL_AVX512_SMALL_PATH, "avx512"},
    // its instructions emulated in portable code: the logic, not the CPU's
    {"avx512_emulated", MORVEL_AVX512_EMULATED_PATH, MORVEL_AVX512_EMULATED_SMALL_PATH, nullptr},
    {"avx2", MORVEL_AVX2_PATH, MORVEL_AVX2_SMALL_PATH, "avx2"},
    {"sse2", MORVEL_SSE2_PATH, MORVEL_SSE2_SMALL_PATH, nullptr},
    {"neon", MORVEL_NEON_PATH, MORVEL_NEON_SMALL_PATH, nullptr},
    {"portable", MORVEL_PORTABLE_PATH, MORVEL_PORTABLE_SMALL_PATH, nullptr},
};

void PrintTo(const Scan_form &form, std::ostream *os)
{
    *os << form.name;
}

// Why this machine cannot run the form, or null. The CPU checks are the
// converter's own.
const char *Lacking(const Scan_form &form)
{
    if (form.real == nullptr)
        return std::strcmp(form.name, "avx512_emulated") == 0
                   ? "not built: it needs SIMDe (libsimde-dev) and an x86-64 target"
                   : "not built: the target has no such instructions";
#if defined(__x86_64__)
    __builtin_cpu_init();
    bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
                __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt");
    if (form.needs != nullptr && !avx2)
        return "this CPU lacks AVX2";
    if (form.needs != nullptr && std::strcmp(form.needs, "avx512") == 0 &&
        !(__builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl") &&
          __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512vbmi") &&
          __builtin_cpu_supports("avx512vbmi2")))
        return "this CPU lacks AVX-512 BW, VL, DQ, VBMI or VBMI2";
#endif
    return nullptr;
}

class Differential : public testing::TestWithParam<Scan_form>
{
  protected:
    void SetUp() override
    {
        if (const char *why = Lacking(GetParam()))
            GTEST_SKIP() << "the " << GetParam().name << " form: " << why;
    }
};

// Runs one build on the input, with and without the listing, and compares
// both outputs with the reference. Returns false on the first difference.
bool Same_as_reference(const char *program, const std::string &input, const std::string &what,
                       std::initializer_list<bool> listings = {false, true},
                       const std::vector<std::string> &env = {})
{
    const Converted want = Convert_by_bytes(input);
    Scratch s;
    s.write("in.html", input);
    for (bool listing : listings) {
        std::vector<std::string> args = {"in.html"};
        if (listing)
            args.insert(args.begin(), "-l");
        Result r = Run_program(program, s.dir, args, "/dev/null", env);
        EXPECT_EQ(r.status, 0) << program << ": " << what << r.err;
        std::string text = s.text("result.out");
        EXPECT_EQ(Difference(text, want.text), "")
            << program << (listing ? " -l" : "") << ": " << what;
        if (text != want.text)
            return false;
        if (listing) {
            std::string listing = s.text("html.out"), records;
            if (!Listing_records(listing, records))
                records = "header cut short: " + listing;
            EXPECT_EQ(Difference(records, want.records), "") << program << " -l: " << what;
            if (records != want.records)
                return false;
        }
    }
    return true;
}

// Random inputs drawn mostly from the bytes the converter acts on, with
// real names mixed in. Ctrl-Z is rare so that most inputs run to the end.
std::string Random_input(std::mt19937 &rng, size_t length)
{
    static const std::string Alphabet =
        std::string("aaaaab  \n\n\n\r\r<<<>>>&&&;;;##0123456789+-\t\xff", 42) +
        std::string(1, '\0');
    static const char *const Names[] = {"amp",    "lt",  "eacute", "yuml", "nbsp",
                                        "brvbar", "#65", "# 233",  "#-1",  "#1234"};
    std::string s;
    while (s.size() < length) {
        unsigned pick = rng() % 100;
        if (pick < 6)
            s += Names[rng() % std::size(Names)];
        else if (pick == 6 && rng() % 8 == 0)
            s += '\x1A';
        else
            s += Alphabet[rng() % Alphabet.size()];
    }
    return s;
}

TEST_P(Differential, RandomInputs)
{
    std::mt19937 rng(20261231);
    for (int n = 0; n < 150; n++) {
        std::string input = Random_input(rng, rng() % 700);
        for (const char *program : {GetParam().real, GetParam().small})
            ASSERT_TRUE(Same_as_reference(program, input, "random input " + std::to_string(n)));
    }
}

// Fills s up to `to` bytes with whole units of `filler`, then plain bytes,
// so that no item is left open before what comes next.
void Fill(std::string &s, size_t to, const std::string &filler)
{
    while (s.size() + filler.size() <= to)
        s += filler;
    s.append(to - s.size(), 'w');
}

// Long stretches of one kind, so that a text run, a tag or a reference
// outlasts several small buffers, and lines of CR LF.
TEST_P(Differential, LongRuns)
{
    const std::string inputs[] = {
        std::string(500, 'x') + "<p>" + std::string(300, '\n') + "<b>\n",
        "<" + std::string(400, 'a') + "\n" + std::string(100, 'b') + ">\nrest\n",
        "&" + std::string(300, 'q') + ";after&" + std::string(48, 'w') + ";&" +
            std::string(49, 'e') + ";&" + std::string(50, 'r') + ";",
        [] {
            std::string s;
            for (int i = 0; i < 60; i++)
                s += "<td>caf&eacute; &#" + std::to_string(i) + ";</td>\r\n";
            return s;
        }(),
        std::string(200, '\r') + "a\r\r\nb" + std::string(70, '\r') + "\n<i>\r\nc",
        "text &amp",
        "x\n<p",
        // Control bytes that the reading layer's pass for CR and Ctrl-Z may
        // flag too (form feeds and the like): in stretches of their own
        // before a CR and a Ctrl-Z, and with neither after them.
        [] {
            std::string s;
            for (char c = 0x0B; c <= 0x19; c++)
                s += std::string(150, 'v') + c + "<b>\n";
            return s + "\r\n" + std::string(300, 'w') + "\f<i>\x1A" + "lost\r";
        }(),
        std::string(300, 'x') + "\f\x0e<i>\n" + std::string(300, 'y') + "\x19",
        // A block the walk item by item takes after its first buffer, with a
        // line-initial tag in it, then one that Settle_tags takes, ending in
        // a tag that the next block closes: that tag began no line.
        [] {
            std::string s;
            while (s.size() < 128 * 1024)
                s += "plain words\n";
            s.resize(128 * 1024);
            std::string line_tag = "\n<p>&amp;", tag_at_end = "<b";
            return s + line_tag + std::string(64 - line_tag.size(), 'w') +
                   std::string(64 - tag_at_end.size(), 'w') + tag_at_end + ">\nend\n";
        }(),
        // Dense markup with CR LF over several real buffers, then sparse text
        // and dense again, so that the walk changes its form at buffer edges,
        // with and without the listing: one item in 9.1 bytes (8.7 without
        // the CRs), denser than the walk by masks begins at.
        [] {
            std::string dense, s;
            for (int i = 0; dense.size() < 300 * 1024; i++)
                dense += "<tr>\r\n<td>caf&eacute;\r</td><td>&#" + std::to_string(i % 300) +
                         ";&nb\rsp;&" + std::string(i % 60, 'n') + ";</td>\r\n";
            s = dense + std::string(200 * 1024, 't') + "\n<p>\r\n" + dense;
            return s;
        }(),
        // After a buffer of plain text, a line of a tag alone that closes on
        // the last byte of the block before the last, which holds only the
        // newline it drops: that newline is in this buffer, not the next.
        [] {
            std::string s;
            Fill(s, 128 * 1024, "plain words\n");
            return s + std::string(60, 'w') + "\n<p>\n";
        }(),
    };
    for (size_t n = 0; n < std::size(inputs); n++)
        for (const char *program : {GetParam().real, GetParam().small})
            ASSERT_TRUE(Same_as_reference(program, inputs[n], "long input " + std::to_string(n)));
}

const std::string Patterns[] = {
    "\r\n<p>\r\nx",
    "\n<b><i>\ny",
    "\n<p>\n<br>\nz",
    "&amp;&#65;&nbsp;",
    "\n<p>q",
    "a\x1A<b>lost",
    ">;&;<>",
    "\xff\n\xff",
    "&#\v12;&  #7;&\n#9;",
    "& eacute;&eacute&yuml;",
    // Four numbers, then a name in the fifth lane alone: the names of a
    // block's eight that lie past the first four take the eight-lane gather.
    "&#65;&#66;&#67;&#68;&amp;",
    // The bytes next to each byte the forms look for, in its lowest bit or
    // with the high bit set, right before and right after it: a compare of
    // many bytes at once may take a neighbour for the byte it follows.
    "a\r\fb\n",
    "x\n\v<a>\ny\n",
    [] {
        std::string s;
        for (char c : {'\r', '\n', '<', '>', ';', '&'})
            for (int next_to : {c ^ 1, c ^ 0x81, c ^ 0x80})
                s += std::string(1, static_cast<char>(next_to)) + c + static_cast<char>(next_to);
        return s;
    }(),
};

// Each pattern at every offset of a 64-byte block, after plain text, inside
// a tag and inside a reference, all offsets in one input per place.
TEST_P(Differential, PatternsAtEveryOffsetOfABlock)
{
    for (const std::string &pattern : Patterns)
        for (const char *opener : {"", "<", "&"}) {
            std::string input;
            for (size_t offset = 0; offset < 64; offset++) {
                while ((input.size() + std::strlen(opener)) % 64 != offset)
                    input += input.size() % 17 == 16 ? '\n' : 'w';
                input += std::string(opener) + pattern + "<end>\n;>";
            }
            for (const char *program : {GetParam().real, GetParam().small})
                ASSERT_TRUE(Same_as_reference(program, input,
                                              "\"" + pattern + "\" after \"" + opener + "\""));
        }
}

// The real builds read 128 KiB at a time: put each pattern at every offset
// around the first buffer edge, after plain text, inside a tag and inside a
// reference. Run with the listing only, which also gives the text (the two
// are the same with and without it, as the tests above show).
void Patterns_at_the_buffer_edge(const char *program)
{
    const size_t Edge = 128 * 1024;
    std::string line_text;
    while (line_text.size() < Edge + 64)
        line_text += "plain words\n";
    for (const std::string &pattern : Patterns)
        for (size_t before = Edge - 17; before <= Edge + 17; before++) {
            std::string after_text = line_text.substr(0, before) + pattern + "<end>\n";
            std::string in_tag = "<" + std::string(before - 1, 't') + pattern + ">\n";
            std::string in_reference = "&" + std::string(before - 1, 'r') + pattern + ";";
            for (const std::string *input : {&after_text, &in_tag, &in_reference})
                ASSERT_TRUE(Same_as_reference(program, *input,
                                              "pattern at " + std::to_string(before), {true}));
        }
}

TEST_P(Differential, PatternsAtTheRealBufferEdge)
{
    Patterns_at_the_buffer_edge(GetParam().real);
}

// Text, then text and a long tag that ends where the second read ends,
// then a read of text: that text arrives with the output buffer part full,
// and must still fit. At the real read size and at others it may come to.
TEST(DifferentialReads, TextAfterATagEndingAtTheSecondRead)
{
    const size_t extra = 22 * 1024;
    for (size_t read : {size_t{64} << 10, size_t{128} << 10, size_t{256} << 10, size_t{1} << 20}) {
        std::string text;
        while (text.size() < read + extra)
            text += "some plain words\n";
        std::string input = text.substr(0, read + extra) + "<" +
                            std::string(read - extra - 2, 't') + ">" + text.substr(0, read);
        ASSERT_EQ(input.size(), 3 * read);
        ASSERT_TRUE(Same_as_reference(MORVEL_PATH, input, "reads of " + std::to_string(read)));
    }
}

// ---------------------------------------------------------------- the walk's rare paths
//
// Shapes that reach the paths a random input seldom does, each placed so
// that it meets every edge of a block and of a buffer: chains of items that
// hide one another, newlines with CRs after them just before a line-initial
// tag, and blocks whose records outgrow a plain block's. The walk by masks
// is taken for a buffer only when the one before it held an item in every
// 10 bytes or more (and, without a listing, for the first), so the shapes
// stand in dense markup as well as in plain text.

// An item in every two bytes; and plain lines.
const std::string Dense = "<>&;", Sparse = "wwwwwwwwwwwwwwww\n";

// The first position from `at` on that is `offset` past a multiple of `modulus`.
size_t Next(size_t at, size_t modulus, size_t offset)
{
    return at + (offset + modulus - at % modulus) % modulus;
}

// The shape 128 times, each copy starting a fixed odd step after the last,
// one that shares no factor with 128, 61 or 100: so the copies start at every
// offset of a 128-byte span (two blocks, or one read of 128 bytes), of a
// 61-byte buffer and of a read of 100 bytes (a block and a part). Once with
// dense markup between the copies and once with plain text.
std::string At_every_edge(const std::string &shape)
{
    size_t step = shape.size() + 6;
    while (step % 2 == 0 || step % 5 == 0 || step % 61 == 0)
        step++;
    std::string s;
    for (const std::string *filler : {&Dense, &Sparse})
        for (int copy = 0; copy < 128; copy++) {
            s += shape;
            Fill(s, s.size() + step - shape.size(), *filler);
        }
    return s;
}

// The real builds with every read cut short: 128 bytes (whole blocks) and
// 100 (a block and a part, as a pipe may give). Windows has no LD_PRELOAD.
#ifndef _WIN32
std::vector<std::string> Short_reads(const char *bytes)
{
    return {"LD_PRELOAD=" FAULT_SHIM_PATH, "ASAN_OPTIONS=verify_asan_link_order=0",
            "FAULT_SHORT="s + bytes};
}
#endif

// LF, CR LF and LF with CRs after it, then a line-initial tag, then the
// same line ends again: the CRs fall on the last bytes of a block and of a
// buffer, with the tag or the newline it drops at the start of the next.
TEST_P(Differential, LineEndsBeforeALineInitialTagAtEveryEdge)
{
    std::vector<std::string> shapes;
    for (const char *end : {"\n", "\r\n", "\n\r", "\n\r\r\r", "\r\n\r\r"})
        for (const char *after : {"\n", "\r\n", "\r\r\n", "\r\r\r"})
            shapes.push_back("x"s + end + "<p>" + after + "y");
    shapes.push_back("x\n\r<p\r\n>\r\r\n<b>\n\r&#- 1;\r\n");
    shapes.push_back("\n\r\r<i></i>\r\n\r<p>&am\rp;\n\r");
    std::string input; // all in one: a run costs more than its bytes
    for (const std::string &shape : shapes)
        input += At_every_edge(shape);
    for (const char *program : {GetParam().real, GetParam().small})
        ASSERT_TRUE(Same_as_reference(program, input, "line ends"));
#ifdef _WIN32
    std::cout << "the reads cut short are left out: they need a library preloaded by LD_PRELOAD\n";
#else
    for (const char *bytes : {"128", "100"}) // the real build's reads, cut short
        ASSERT_TRUE(Same_as_reference(GetParam().real, input, "line ends in reads of "s + bytes,
                                      {false, true}, Short_reads(bytes)));
#endif
}

// References whose text runs on over one or more block edges, and over a
// buffer's: the walk by masks decodes them where they lie unless CRs or
// a long text send them to the store, as the other walks always do. Known
// and numeric ones, the forms with blanks, texts past the 49 bytes kept
// (blanks before the '#' the store cuts off), and CRs in the text, which
// the reading layer would have taken out: at each place in a known name
// and in a number, and in the first block only of a text over three. Each
// begins at every offset of a block, after dense markup, where the buffers
// are walked by masks (but a third of the 61-byte ones: a long text holds
// few items); and again after markup of one item in 8 bytes and in 10, the
// density at which a buffer sends the next by masks, where the 61-byte
// buffers go either way and the real ones item by item.
TEST_P(Differential, ReferencesAcrossBlockEdges)
{
    const std::string texts[] = {
        "eacute",
        "#233",
        std::string(60, 'q') + "yuml",
        " \t#\v 65",
        std::string(45, ' ') + "#66",
        std::string(48, ' ') + "#67",
        std::string(70, ' ') + "#68",
        "#" + std::string(130, '7'),
        "ea\rcu\rte",
        "#2\r3\r3",
        std::string(40, '\r') + "#6\r9" + std::string(80, '\r'),
        std::string(47, ' ') + "\r#70",
        "\ramp",
        "a\rmp",
        "am\rp",
        "amp\r",
        "\r#65",
        "#\r65",
        "#6\r5",
        "#65\r",
        "e" + std::string(70, '\r') + "acute",
        "#" + std::string(46, ' ') + "\r65" + std::string(100, 'x'),
    };
    std::string input; // all in one: a run costs more than its bytes
    for (const std::string &filler : {Dense, "<>wwwwww"s, "<>wwwwwwww"s})
        for (const std::string &text : texts)
            for (size_t offset = 0; offset < 64; offset++) {
                Fill(input, Next(input.size() + 64, 64, offset), filler);
                input += "&" + text + ";&" + text + "\r\n;";
            }
    for (const char *program : {GetParam().real, GetParam().small})
        ASSERT_TRUE(Same_as_reference(program, input, "references across block edges"));
}

// Text and tags with no '&', block after block, as most of a page is: the
// walk without the listing takes such blocks in a row by their masks,
// carrying a tag from one to the next, and with it whether that tag began a
// line and whether a newline after it is dropped. Tags of every length up
// to a few blocks begin at every offset of a block, some at a line's start
// with a newline after them (closing on a block's last byte too); now and
// then a reference ends the row; the input runs past the first real
// buffer, so a row meets its last block, and it ends in a row, inside a
// block.
TEST_P(Differential, BlocksOfTagsAloneInARow)
{
    std::mt19937 rng(20270101);
    std::string input;
    while (input.size() < 140000) {
        input += std::string(rng() % 90, 'w');
        if (rng() % 6 == 0)
            input += "\nw"; // a line, its first tag not at its start
        input += "<" + std::string(rng() % 200, 'a') + ">";
        if (rng() % 5 == 0) // a line of a tag alone, of any length
            input += "\n<" + std::string(rng() % 150, 'i') + ">\n";
        if (rng() % 40 == 0)
            input += rng() % 2 == 0 ? "\n<p>\n" : "&eacute;";
    }
    // and lines of a tag alone that close at every offset of a block
    for (size_t length = 0; length < 3 * 64; length++)
        input += "w\n<" + std::string(length, 'i') + ">\nw" + std::string(60, 'w');
    // and a row up to a short last block
    Fill(input, Next(input.size() + 200, 64, 37), "w<b>");
    for (const char *program : {GetParam().real, GetParam().small})
        ASSERT_TRUE(Same_as_reference(program, input, "blocks of tags alone in a row"));
}

// A reference that stands for a newline, right before a tag, at every
// offset of a block, and ending on the last byte of a buffer: the tag does
// not begin a line (the newline was not read), so the newline after it
// stays. After a buffer of plain text, so that the walk item by item,
// which settles a block with references by its masks, takes them.
TEST_P(Differential, NewlineReferenceBeforeATag)
{
    const size_t Edge = 128 * 1024;
    std::string input;
    Fill(input, Edge, "plain words\n");
    for (size_t offset = 0; offset < 64; offset++) {
        Fill(input, input.size() + 64 + offset - input.size() % 64, "w");
        input += "&#10;<b>\nw";
    }
    Fill(input, 2 * Edge - 5, "plain words\n");
    input += "&#10;<b>\nw";
    for (const char *program : {GetParam().real, GetParam().small})
        ASSERT_TRUE(Same_as_reference(program, input, "a newline's reference before a tag"));
}

// Numeric references with every byte after none, one, two and three digits
// (but Ctrl-Z, which ends the input): the bytes next to the digits, '/' and
// ':', and those past 0x7F are where a test of many bytes at once goes
// wrong. In dense markup and in plain text, so that both walks decode them.
TEST_P(Differential, NumbersFollowedByEveryByte)
{
    std::string input;
    for (const std::string *filler : {&Dense, &Sparse})
        for (int c = 0; c < 256; c++)
            for (const char *digits : {"", "7", "42", "255", "99"}) {
                if (c == 0x1A)
                    continue;
                input += "&#"s + digits + static_cast<char>(c) + "3;";
                Fill(input, input.size() + 11, *filler);
            }
    for (const char *program : {GetParam().real, GetParam().small})
        ASSERT_TRUE(Same_as_reference(program, input, "numbers followed by every byte"));
}

// Blocks crowded with references, up to 32 to a block, as a form that
// decodes a block's references at once takes them, eight to a turn: every
// known name; texts that eight bytes up to the ';' could take for one (a
// name after NUL bytes or after a '&' of the text, cut short or run on,
// with one letter changed); numbers of no digit to four; and, now and then,
// one of the rarer forms that send the whole block one by one. In an order
// drawn afresh for each of several runs, so that each text meets every lane.
TEST_P(Differential, ReferencesCrowdingABlock)
{
    std::vector<std::string> texts;
    for (const auto &[name, byte] : Named_bytes) {
        std::string n = name;
        texts.push_back(n);
        texts.push_back(n.substr(1));
        texts.push_back(n + "s");
        texts.push_back(std::string(1, static_cast<char>(n[0] ^ 0x20)) + n.substr(1));
        texts.push_back(std::string(6 - n.size(), '\0') + n); // six: NULs before the '&'s name
        texts.push_back(std::string(7 - n.size(), '\0') + n); // seven: a key's worth of it
        texts.push_back(std::string(8 - n.size(), '\0') + "&" + n);
        texts.push_back("x&" + n);
    }
    for (const char *number : {"#", "#7", "#42", "#255", "#0065", "#1234", "#x41", "#65a", "#9;"})
        texts.push_back(number);
    const char *const rarer[] = {" amp", "\tlt", "# 65", "#+66", "#-1"};
    std::mt19937 rng(28);
    std::string input;
    for (int run = 0; run < 24; run++) { // past the first real buffer, for the listing by masks
        std::shuffle(texts.begin(), texts.end(), rng);
        for (const std::string &text : texts) {
            input += "&" + text + ";";
            if (rng() % 8 == 0)
                input += rng() % 2 == 0 ? "<b>" : "\n";
            if (rng() % 64 == 0)
                input += "&"s + rarer[rng() % std::size(rarer)] + ";";
        }
        for (int i = 0; i < 64; i++) // 32 to a block
            input += rng() % 3 == 0 ? "&#;" : "&;";
    }
    for (const char *program : {GetParam().real, GetParam().small})
        ASSERT_TRUE(Same_as_reference(program, input, "references crowding a block"));
}

// Chains of items that hide one another: a '<' inside a reference starts no
// tag, a '&' inside a tag no reference, so each item settles the next. The
// walk by masks resolves a block in rounds, one more link each round, and
// a long chain goes item by item. Every length from 1 to 64 links, each at
// a block's start and astride a block edge, in every mix, with and without
// text between.
TEST_P(Differential, ChainsOfItemsHidingOneAnother)
{
    const char *const Links[] = {"&<;", "<&>", "&<a;b>"};
    const char *const Between[] = {"x", "\n", "\r\n", "\n\r", " "};
    std::mt19937 rng(14);
    std::string input; // all in one: a run costs more than its bytes
    for (const std::string mix : {"0", "1", "2", "01", "02", "12", "012"})
        for (bool text_between : {false, true})
            for (size_t length = 1; length <= 64; length++) {
                std::string chain;
                for (size_t i = 0; i < length; i++) {
                    chain += Links[mix[i % mix.size()] - '0'];
                    if (text_between)
                        chain += Between[rng() % std::size(Between)];
                }
                chain += ">tail;\n";
                Fill(input, Next(input.size(), 64, 0), Dense);
                input += chain;
                Fill(input, Next(input.size(), 64, 64 - chain.size() / 2 % 64), Dense);
                input += chain;
            }
    for (const char *program : {GetParam().real, GetParam().small})
        ASSERT_TRUE(Same_as_reference(program, input, "chains"));
}

// Lines past ten million, then full blocks of unknown references: each
// block's records, two of 8-digit lines per reference, are many times the
// block, and vary from block to block, so that a block begins at every
// distance from the end of the listing's buffer.
TEST_P(Differential, ListingOfFullBlocksOnLinesPastTenMillion)
{
    std::mt19937 rng(10000000);
    std::string input(10000000, '\n');
    while (input.size() < 10000000 + (size_t{1} << 20)) {
        size_t references = 8 + rng() % 25;
        for (size_t i = 0; i < references; i++)
            input += "&;";
        input.append(64 - 2 * references, 'x');
    }
    for (const char *program : {GetParam().real, GetParam().small})
        ASSERT_TRUE(Same_as_reference(program, input, "dense blocks past line 10^7", {true}));
}

// With the listing, markup as dense as that of a table is walked by masks
// from the second real buffer on, and in the small builds whenever the
// last buffer was dense: random markup, with more tags and references
// between its pieces, so that every kind of item meets every block edge
// there, in blocks written from their masks.
TEST_P(Differential, DenseMarkupListedByMasks)
{
    std::mt19937 rng(7);
    std::string input;
    while (input.size() < 130 * 1024)
        input += "<td>&amp;</td>\n";
    while (input.size() < 400 * 1024) {
        for (char b : Random_input(rng, rng() % 700))
            if (b != '\x1A') // it would end the input
                input += b;
        for (unsigned i = rng() % 16; i > 0; i--)
            input += i % 3 == 0   ? "<td>&#" + std::to_string(rng() % 300) + ";</td>"
                     : i % 3 == 1 ? "&" + std::string(rng() % 60, 'n') + ";<br>\n"
                                  : "\n<p>\n&lt;";
    }
    for (const char *program : {GetParam().real, GetParam().small})
        ASSERT_TRUE(Same_as_reference(program, input, "dense random markup", {true}));
}

INSTANTIATE_TEST_SUITE_P(Form, Differential, testing::ValuesIn(Scan_forms),
                         [](const testing::TestParamInfo<Scan_form> &form) {
                             return form.param.name;
                         });

} // namespace
