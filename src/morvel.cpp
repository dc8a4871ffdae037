// SPDX-License-Identifier: MIT
// morvel: converts one HTML file into plain text in "result.out", and with
// -l or -L lists the removed markup in "html.out".
#include "morvel.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

Stream HTMLinfile;
Stream TXToutfile;
Stream Tagfile;

Walk_state State = In_text;
unsigned char Previous_char = 0;
bool Tag_began_line = false;
bool Newline_pending = false;
int64_t Linecounter = 1;
int Listflag = 0;

const char *Inputfile = nullptr;
const char *Outputfile = nullptr;

const char Banner[] = "Morvel HTML to text converter, version 1.0\n";

[[noreturn]] static void Fail(const char *message)
{
    std::fputs(message, stderr);
    std::exit(1);
}

// A failed write on either output ends the run. The other output is still
// flushed and closed, so what was converted so far is kept; if that close
// fails too, the first failure is the one reported.
[[noreturn]] void Output_failed(Stream &out)
{
    static const char *first_message = nullptr;
    if (first_message == nullptr) {
        first_message = out.write_message;
        Close_output(&out == &TXToutfile ? Tagfile : TXToutfile);
    }
    Fail(first_message);
}

// Plain text from the cursor up to the next '<' or '&', copied by one move
// of the block, of which only the span counts. Its newlines are counted
// for the listing. Returns the opener, or 0 when the text fills the block
// (or when the block is done already: a newline dropped after a tag that
// closed on its last byte puts the cursor past its end).
template <bool Listing> static inline int Copy_text(Cursor &c, const Masks &m)
{
    uint64_t openers = m.openers & c.rest;
    if (openers == 0) {
        if (c.pos < c.end) {
            c.text = Put_span(c.text, c.block + c.pos, c.end - c.pos);
            if (Listing)
                c.line += Count_bits(m.newlines & c.rest);
            c.pos = c.end;
        }
        return 0;
    }
    size_t i = First_bit(openers);
    c.text = Put_span(c.text, c.block + c.pos, i - c.pos);
    if (Listing)
        c.line += Count_bits(m.newlines & c.rest & ~Bits_from(i));
    c.pos = i + 1;
    c.rest = ~Up_to_first(openers);
    return c.block[i];
}

// The masks of the block at data + at, with the bits past the input's end
// cleared; none past the end.
template <class Block, bool Listing>
static inline Masks Classified(const unsigned char *data, size_t n, size_t at)
{
    if (at >= n)
        return Masks{0, 0, 0, 0};
    Masks m = Block::Classify(data + at, Listing);
    if (n - at < Block_size) {
        uint64_t input = ~Bits_from(n - at);
        m = Masks{m.openers & input, m.tag_ends & input, m.reference_ends & input,
                  m.newlines & input};
    }
    return m;
}

// One buffer of input, walked a block at a time in three states: text,
// inside a tag, inside a reference. The readers look for an item's end in
// its block and the next, so only an item longer than a block, or one cut by
// the buffer's end, carries its state into the next block or buffer.
template <class Block, bool Listing> static inline void Walk(Stream &in)
{
    unsigned char *data = in.buf;
    size_t n = in.len;
    data[-1] = Previous_char;         // a tag at the buffer's start looks back at it
    Make_room(TXToutfile, n + Slack); // the text never outgrows its input
    Cursor c{};
    c.stop = data + n;
    c.text = TXToutfile.buf + TXToutfile.len;
    c.list = Listing ? Tagfile.buf + Tagfile.len : nullptr;
    c.line = Linecounter;
    c.tag_began_line = Tag_began_line;
    c.strptr = strptr;
    if (Newline_pending && data[0] == '\n') { // it follows a tag that began a line
        c.pos = 1;
        c.line++;
    }
    Walk_state state = State;

    Masks next = Classified<Block, Listing>(data, n, 0);
    for (size_t base = 0; base < n; base += Block_size, c.pos -= Block_size) {
        c.block = data + base;
        c.end = std::min(n - base, Block_size);
        const Masks m = next;
        next = Classified<Block, Listing>(data, n, base + Block_size);
        c.rest = Bits_from(c.pos);
        if (Listing && c.list > Tagfile.buf + Output_bufsize - Listing_room) {
            Tagfile.len = static_cast<size_t>(c.list - Tagfile.buf);
            Flush_output(Tagfile);
            c.list = Tagfile.buf;
        }
        // The walk resumes in the state the last block left it in.
        if (state == In_tag)
            goto tag;
        if (state == In_reference && Get_symbol(c, m, next, true))
            goto text;
        if (state == In_reference)
            continue;
    text:
        switch (Copy_text<Listing>(c, m)) {
        case 0:
            state = In_text;
            continue;
        case '<':
            c.tag_began_line = (c.block + c.pos)[-2] == '\n'; // the byte before the <
            if (Listing)
                c.list = List_record_start(c.list, c.line, '<');
            goto tag;
        default:
            if (Listing)
                c.list = List_record_start(c.list, c.line, '&');
            goto reference;
        }
    tag:
        if (Read_HTMLtag(c, m, next))
            goto text;
        state = In_tag;
        continue;
    reference:
        if (Get_symbol(c, m, next, false))
            goto text;
        state = In_reference;
    }

    State = state;
    Previous_char = data[n - 1];
    Linecounter = c.line;
    Tag_began_line = c.tag_began_line;
    Newline_pending = c.newline_pending;
    strptr = c.strptr;
    TXToutfile.len = static_cast<size_t>(c.text - TXToutfile.buf);
    if (Listing)
        Tagfile.len = static_cast<size_t>(c.list - Tagfile.buf);
}

// The walk and the CR removal, built for each instruction set with all
// they call compiled in, so that the block code is inlined into the walk.
#define MORVEL_SCAN_FORMS(name, Block, target)                                                     \
    target __attribute__((flatten)) static void Walk_##name(Stream &in)                            \
    {                                                                                              \
        if (Listflag == 1)                                                                         \
            Walk<Block, true>(in);                                                                 \
        else                                                                                       \
            Walk<Block, false>(in);                                                                \
    }                                                                                              \
    target __attribute__((flatten)) static size_t Without_CRs_##name(const unsigned char *from,    \
                                                                     size_t n, unsigned char *to)  \
    {                                                                                              \
        return Copy_without_CRs<Block>(from, n, to);                                               \
    }

MORVEL_SCAN_FORMS(portable, Portable_block, )
#if MORVEL_X86
MORVEL_SCAN_FORMS(sse2, Sse2_block, )
MORVEL_SCAN_FORMS(avx2, Avx2_block, MORVEL_AVX2_TARGET)
#endif

static void (*Walk_buffer)(Stream &in) = Walk_portable;

#if MORVEL_X86
static bool Cpu_has_avx2()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
           __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt");
}
#endif

bool Use_scan(Scan_kind kind)
{
    switch (kind) {
    case Scan_portable:
        Walk_buffer = Walk_portable;
        Remove_CRs = Without_CRs_portable;
        return true;
#if MORVEL_X86
    case Scan_sse2:
        Walk_buffer = Walk_sse2;
        Remove_CRs = Without_CRs_sse2;
        return true;
    case Scan_avx2:
        if (!Cpu_has_avx2())
            return false;
        Walk_buffer = Walk_avx2;
        Remove_CRs = Without_CRs_avx2;
        return true;
#endif
    default:
        return false;
    }
}

// The best this machine has, or the one a test build asks for.
Scan_kind Best_scan()
{
#if MORVEL_X86 && defined(MORVEL_FORCE_SSE2)
    return Scan_sse2;
#elif MORVEL_X86
    return Cpu_has_avx2() ? Scan_avx2 : Scan_sse2;
#else
    return Scan_portable;
#endif
}

// The one pass over the input. A tag or a reference still open when the
// input ends is ended by it.
void Convert()
{
    while (Refill(HTMLinfile))
        Walk_buffer(HTMLinfile);
    if (State == In_tag && Listflag == 1)
        Write_bytes(Tagfile, ">\n", 2);
    if (State == In_reference)
        End_symbol_at_end_of_input();
    State = In_text; // nothing is left open, nor pending
    Newline_pending = false;
}

#ifndef MORVEL_NO_MAIN // the fuzz target drives Convert itself
[[noreturn]] static void Usage(const char *program, int status)
{
    std::fprintf(stderr, "Usage: %s [-l] HTML file\n", program != nullptr ? program : "morvel");
    std::exit(status);
}

static int Get_mode(int argc, char *argv[])
{
    (void)argc;
    Listflag = 0;
    if (std::strcmp(argv[1], "-l") == 0 || std::strcmp(argv[1], "-L") == 0) {
        Listflag = 1;
        return 0;
    }
    return 1;
}

static void Process_args(int argc, char *argv[])
{
    if (argc < 2 || argc > 3)
        Usage(argc > 0 ? argv[0] : nullptr, 0);
    Outputfile = "result.out";
    if (argc == 2) {
        if (Get_mode(argc, argv) == 0)
            Usage(argv[0], 1);
        Inputfile = argv[1];
    } else {
        Inputfile = Get_mode(argc, argv) == 0 ? argv[2] : argv[1];
    }
}

static void Open_files()
{
    if (!Open_input(HTMLinfile, Inputfile))
        Fail("Could not open HTML source file.\n");
    // Emptying an output would destroy an input that is one of them, so
    // that is refused before either is opened.
    if (Listflag == 1 && Same_file(HTMLinfile, "html.out"))
        Fail("HTML source file is also the output file html.out.\n");
    if (Same_file(HTMLinfile, Outputfile))
        Fail("HTML source file is also the output file result.out.\n");
    // Neither output is emptied until both are open: a text output that
    // cannot be created must not cost the old listing.
    if (Listflag == 1 && !Open_listing())
        Fail("Could not open tag file html.out.\n");
    if (!Open_output(TXToutfile, Outputfile, "Could not write text output file.\n"))
        Fail("Could not open text output file.\n");
    if (Listflag == 1 && !Truncate_output(Tagfile))
        Fail("Could not open tag file html.out.\n");
    if (!Truncate_output(TXToutfile))
        Fail("Could not open text output file.\n");
}

int main(int argc, char *argv[])
{
    Process_args(argc, argv);
    Use_scan(Best_scan());
    Open_files();
    if (Listflag == 1)
        Write_listing_header();
    Convert();
    bool read_failed = HTMLinfile.read_failed; // closing forgets it
    Close_input(HTMLinfile);
    if (Listflag == 1)
        Close_listing();
    Close_output(TXToutfile);
    if (read_failed)
        Fail("Could not read HTML source file.\n");
    std::printf("%s", Banner);
    return 0;
}
#endif
