// SPDX-License-Identifier: MIT
// The least a converter of morvel's kind must do, and no more: the time
// morvel is measured against beside the I/O floor. It reads the input as
// morvel does (the same read size), finds each 64-byte block's '<', '>',
// '&', ';' and CRs by one compare each (and its newlines with -l), drops
// the bytes from each '<' to its '>' and from each '&' to its ';' by the
// carries of one add over the masks, keeps each reference's ';' in its
// place as the byte it stands for, and packs the rest out by one compress
// (or the best pack the CPU has) into result.out. With -l it also writes to
// html.out a record for each item: its line number, " - ", its bytes and a
// newline (a reference's in place of its ';'), as morvel's listing does.
//   limit [-l] [-v] [-f avx512|avx2|sse2|portable] INPUT
// -v names the form it ran on standard error; -f asks for one.
//
// Its output is not morvel's but of about the same size. What it leaves
// out: a '<' inside a reference and a '&' inside a tag count as if the
// other item were not there (a '&' is looked for outside tags only); the
// newline after a line-initial tag is kept; every reference's ';' stands
// for a byte, whether its name is known or not, and an unknown name gets no
// second record; Ctrl-Z does not end the input; an item left open at the
// end is not closed; html.out has no header.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "blocks/gather.h" // the converter's table for a shuffle's pack
#include "textio.h"

#if defined(__x86_64__)
#include <immintrin.h>
#define LIMIT_X86 1
#endif

constexpr size_t Block_size = 64;

struct Masks {
    uint64_t tag_starts; // '<'
    uint64_t tag_ends;   // '>'
    uint64_t ref_starts; // '&'
    uint64_t ref_ends;   // ';'
    uint64_t crs;        // CR
    uint64_t newlines;   // '\n', with -l only
};

struct Output {
    int fd;
    unsigned char *buf;
    size_t len;
};

static Output Text, Listing;
static int64_t Line = 1; // the line of the next block's first byte
// "N - " of HeadLine, with spare bytes for its store by one move.
alignas(32) static char Head[32] = {'1', ' ', '-', ' '};
static int64_t HeadLine = 1;
static size_t HeadDigits = 1;
// 0xFF at [31] alone: the 32 bytes at Unit_window + 31 - k pick out byte k.
static unsigned char Unit_window[64];

[[noreturn]] static void Fail(const char *what)
{
    std::perror(what);
    std::exit(1);
}

static void Open_output(Output &out, const char *path, size_t room)
{
    out.fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    void *buf = nullptr;
    if (out.fd < 0)
        Fail(path);
    if (posix_memalign(&buf, 64, room) != 0)
        std::abort();
    out.buf = static_cast<unsigned char *>(buf);
    out.len = 0;
}

static void Write_all(int fd, const unsigned char *from, size_t n)
{
    while (n > 0) {
        ssize_t w = write(fd, from, n);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            Fail("write");
        from += w;
        n -= static_cast<size_t>(w);
    }
}

// Writes whole buffers, as morvel and the floor do: what is beyond one is
// moved to the front.
static void Write_full(Output &out)
{
    while (out.len >= Output_bufsize) {
        Write_all(out.fd, out.buf, Output_bufsize);
        out.len -= Output_bufsize;
        std::memmove(out.buf, out.buf + Output_bufsize, out.len);
    }
}

static void Close_output(Output &out)
{
    Write_all(out.fd, out.buf, out.len);
    if (close(out.fd) != 0)
        Fail("close");
    std::free(out.buf);
}

// As src/classify.h's Regions: adding the openers to the bits that are not
// closers carries each region's first opener up to its closer.
static inline uint64_t Regions(uint64_t openers, uint64_t closers, bool &carry)
{
    uint64_t total = 0, others = ~closers;
    openers |= carry ? 1 : 0;
    carry = __builtin_add_overflow(others, openers, &total);
    return (total ^ others) | openers;
}

static inline size_t First_bit(uint64_t m)
{
    return static_cast<size_t>(__builtin_ctzll(m));
}

typedef unsigned char Bytes32 __attribute__((vector_size(32), aligned(1), may_alias));

// Counts the head's number up to `line`, a digit at a time from the last;
// afresh where it gains a digit.
static void Set_head(int64_t line)
{
    uint64_t sum = static_cast<uint64_t>(line - HeadLine);
    HeadLine = line;
    for (size_t d = HeadDigits; d-- > 0;) {
        sum += static_cast<uint64_t>(Head[d] - '0');
        Head[d] = static_cast<char>('0' + sum % 10);
        sum /= 10;
        if (sum == 0)
            return;
    }
    HeadDigits = static_cast<size_t>(
                     std::snprintf(Head, sizeof Head, "%lld - ", static_cast<long long>(line))) -
                 3;
}

// n <= 64 bytes of `from` at `to`, by fixed moves (both have room after).
static inline unsigned char *Put_bytes(unsigned char *to, const unsigned char *from, size_t n)
{
    Bytes32 low = *reinterpret_cast<const Bytes32 *>(from);
    Bytes32 high = *reinterpret_cast<const Bytes32 *>(from + 32);
    *reinterpret_cast<Bytes32 *>(to) = low;
    *reinterpret_cast<Bytes32 *>(to + 32) = high;
    return to + n;
}

// The records of the items of block b[0, end): each begins at its opener
// (or at 0 for one going on from the block before, `item_in`) and ends at
// the first closer after it; one that reaches no closer goes on. The
// process-wide figures are held in locals, which the records' byte stores
// cannot alias.
static void List_block(const unsigned char *b, size_t end, const Masks &m, uint64_t tags,
                       uint64_t refs, bool item_in)
{
    uint64_t items = tags | refs, tag_ends = tags & m.tag_ends;
    uint64_t closers = tag_ends | (refs & m.ref_ends);
    uint64_t starts = items & ~((items & ~closers) << 1 | (item_in ? 1 : 0));
    uint64_t text_newlines = m.newlines & ~items;
    unsigned char *list = Listing.buf + Listing.len;
    if (item_in) {
        if (closers == 0) {
            Listing.len += end;
            Put_bytes(list, b, end);
            return;
        }
        size_t e = First_bit(closers);
        list = Put_bytes(list, b, e + (tag_ends >> e & 1));
        *list++ = '\n';
    }
    // The head is held in a register and its last digit counted up there:
    // a byte stored to it in memory would hold up the load of every record
    // after it until the store is done.
    const int64_t line = Line;
    int64_t head_line = HeadLine;
    size_t head_length = HeadDigits + 3;
    Bytes32 head = *reinterpret_cast<const Bytes32 *>(Head);
    Bytes32 unit = *reinterpret_cast<const Bytes32 *>(Unit_window + 32 - HeadDigits);
    uint64_t last = static_cast<uint64_t>(Head[HeadDigits - 1] - '0');
    for (; starts != 0; starts &= starts - 1) {
        size_t s = First_bit(starts);
        int64_t at = line + __builtin_popcountll(text_newlines & ((uint64_t{1} << s) - 1));
        uint64_t digit = last + static_cast<uint64_t>(at - head_line);
        if (digit > 9) { // a carry: the head made again in memory
            *reinterpret_cast<Bytes32 *>(Head) = head;
            HeadLine = head_line;
            Set_head(at);
            head = *reinterpret_cast<const Bytes32 *>(Head);
            unit = *reinterpret_cast<const Bytes32 *>(Unit_window + 32 - HeadDigits);
            digit = static_cast<uint64_t>(Head[HeadDigits - 1] - '0');
            head_length = HeadDigits + 3;
        } else {
            head += unit & static_cast<unsigned char>(at - head_line);
        }
        last = digit;
        head_line = at;
        *reinterpret_cast<Bytes32 *>(list) = head;
        list += head_length;
        uint64_t after = closers & ~uint64_t{1} << s;
        if (after == 0) { // it goes on into the next block
            list = Put_bytes(list, b + s, end - s);
            break;
        }
        size_t e = First_bit(after);
        list = Put_bytes(list, b + s, e - s + (tag_ends >> e & 1));
        *list++ = '\n';
    }
    *reinterpret_cast<Bytes32 *>(Head) = head;
    HeadLine = head_line;
    Listing.len = static_cast<size_t>(list - Listing.buf);
    Line = line + __builtin_popcountll(text_newlines);
}

// The kept bytes of a block packed at `to` a run at a time, each by one
// fixed move: the pack for CPUs with no compress nor byte shuffle.
static inline unsigned char *Pack_by_runs(unsigned char *to, const unsigned char *b, uint64_t keep)
{
    while (keep != 0) {
        size_t from = First_bit(keep);
        uint64_t after = keep + (keep & (0 - keep)); // the run cleared, the bit after it set
        size_t n = (after != 0 ? First_bit(after) : Block_size) - from;
        std::memcpy(to, b + from, Block_size);
        to += n;
        keep = after & (after - 1);
    }
    return to;
}

// The one pass: for each block, its masks, the regions of tags and of
// references, the kept bytes packed, and with a listing the records.
template <class Form> static inline void Convert(int in, unsigned char *buf, bool listing)
{
    bool in_tag = false, in_ref = false;
    // The text's end in a local, which the pack's stores cannot alias.
    unsigned char *to = Text.buf + Text.len, *const full = Text.buf + Output_bufsize;
    for (;;) {
        ssize_t got = read(in, buf, Stream_bufsize);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            Fail("read");
        if (got == 0)
            break;
        size_t n = static_cast<size_t>(got);
        std::memset(buf + n, 0, Block_size); // matches nothing
        for (size_t i = 0; i < n; i += Block_size) {
            const unsigned char *b = buf + i;
            Masks m = Form::Classify(b, listing);
            bool item_in = in_tag || in_ref;
            uint64_t tags = Regions(m.tag_starts, m.tag_ends, in_tag);
            uint64_t refs = Regions(m.ref_starts & ~tags, m.ref_ends, in_ref);
            uint64_t keep = ~(tags | refs | m.crs) | (refs & m.ref_ends);
            size_t end = std::min(n - i, Block_size);
            if (end < Block_size)
                keep &= ~(~uint64_t{0} << end);
            to = Form::Pack(to, b, keep);
            if (to >= full) {
                Text.len = static_cast<size_t>(to - Text.buf);
                Write_full(Text);
                to = Text.buf + Text.len;
            }
            if (listing) {
                List_block(b, end, m, tags, refs, item_in);
                if (Listing.len >= Output_bufsize)
                    Write_full(Listing);
            }
        }
    }
    Text.len = static_cast<size_t>(to - Text.buf);
}

struct Portable_form {
    static Masks Classify(const unsigned char *b, bool listing)
    {
        Masks m{0, 0, 0, 0, 0, 0};
        for (size_t k = 0; k < Block_size; k++) {
            uint64_t bit = uint64_t{1} << k;
            switch (b[k]) {
            case '<':
                m.tag_starts |= bit;
                break;
            case '>':
                m.tag_ends |= bit;
                break;
            case '&':
                m.ref_starts |= bit;
                break;
            case ';':
                m.ref_ends |= bit;
                break;
            case '\r':
                m.crs |= bit;
                break;
            case '\n':
                m.newlines |= listing ? bit : 0;
                break;
            default:
                break;
            }
        }
        return m;
    }
    static unsigned char *Pack(unsigned char *to, const unsigned char *b, uint64_t keep)
    {
        return Pack_by_runs(to, b, keep);
    }
};

#if LIMIT_X86
struct Sse2_form {
    static uint64_t Equal(const unsigned char *b, char c)
    {
        uint64_t m = 0;
        for (int at = 0; at < 64; at += 16) {
            __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(b + at));
            m |= static_cast<uint64_t>(
                     static_cast<uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, _mm_set1_epi8(c)))))
                 << at;
        }
        return m;
    }
    static Masks Classify(const unsigned char *b, bool listing)
    {
        return Masks{Equal(b, '<'), Equal(b, '>'),  Equal(b, '&'),
                     Equal(b, ';'), Equal(b, '\r'), listing ? Equal(b, '\n') : 0};
    }
    static unsigned char *Pack(unsigned char *to, const unsigned char *b, uint64_t keep)
    {
        return Pack_by_runs(to, b, keep);
    }
};

#define LIMIT_AVX2 __attribute__((target("avx2,bmi,bmi2,popcnt")))

struct Avx2_form {
    LIMIT_AVX2 static uint64_t Equal(__m256i x0, __m256i x1, char c)
    {
        __m256i v = _mm256_set1_epi8(c);
        return static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(x0, v))) |
               static_cast<uint64_t>(
                   static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(x1, v))))
                   << 32;
    }
    LIMIT_AVX2 static Masks Classify(const unsigned char *b, bool listing)
    {
        __m256i x0 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(b));
        __m256i x1 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(b + 32));
        return Masks{Equal(x0, x1, '<'), Equal(x0, x1, '>'),  Equal(x0, x1, '&'),
                     Equal(x0, x1, ';'), Equal(x0, x1, '\r'), listing ? Equal(x0, x1, '\n') : 0};
    }
    // Sixteen bytes a shuffle: each half's kept bytes gathered at its
    // bottom, the low half stored, then the high one after what it kept.
    LIMIT_AVX2 static unsigned char *Pack(unsigned char *to, const unsigned char *b, uint64_t keep)
    {
        for (int at = 0; at < 64; at += 16, keep >>= 16) {
            size_t low = keep & 0xFF, high = keep >> 8 & 0xFF;
            __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(b + at));
            __m128i s = _mm_set_epi64x(static_cast<long long>(Gather.high[high]),
                                       static_cast<long long>(Gather.row[low]));
            __m128i packed = _mm_shuffle_epi8(x, s);
            _mm_storel_epi64(reinterpret_cast<__m128i *>(to), packed);
            _mm_storel_epi64(reinterpret_cast<__m128i *>(to + Gather.count[low]),
                             _mm_unpackhi_epi64(packed, packed));
            to += Gather.count[low] + Gather.count[high];
        }
        return to;
    }
};

#define LIMIT_AVX512 __attribute__((target("avx512f,avx512bw,avx512vbmi2,avx2,bmi,bmi2,popcnt")))

struct Avx512_form {
    LIMIT_AVX512 static Masks Classify(const unsigned char *b, bool listing)
    {
        __m512i x = _mm512_loadu_si512(b);
        return Masks{_mm512_cmpeq_epi8_mask(x, _mm512_set1_epi8('<')),
                     _mm512_cmpeq_epi8_mask(x, _mm512_set1_epi8('>')),
                     _mm512_cmpeq_epi8_mask(x, _mm512_set1_epi8('&')),
                     _mm512_cmpeq_epi8_mask(x, _mm512_set1_epi8(';')),
                     _mm512_cmpeq_epi8_mask(x, _mm512_set1_epi8('\r')),
                     listing ? _mm512_cmpeq_epi8_mask(x, _mm512_set1_epi8('\n')) : 0};
    }
    // One compress, stored by one move of a block.
    LIMIT_AVX512 static unsigned char *Pack(unsigned char *to, const unsigned char *b,
                                            uint64_t keep)
    {
        _mm512_storeu_si512(to, _mm512_maskz_compress_epi8(keep, _mm512_loadu_si512(b)));
        return to + __builtin_popcountll(keep);
    }
};

__attribute__((flatten)) static void Convert_sse2(int in, unsigned char *buf, bool listing)
{
    Convert<Sse2_form>(in, buf, listing);
}
LIMIT_AVX2 __attribute__((flatten)) static void Convert_avx2(int in, unsigned char *buf,
                                                             bool listing)
{
    Convert<Avx2_form>(in, buf, listing);
}
LIMIT_AVX512 __attribute__((flatten)) static void Convert_avx512(int in, unsigned char *buf,
                                                                 bool listing)
{
    Convert<Avx512_form>(in, buf, listing);
}
#endif

__attribute__((flatten)) static void Convert_portable(int in, unsigned char *buf, bool listing)
{
    Convert<Portable_form>(in, buf, listing);
}

struct Form_choice {
    const char *name;
    void (*convert)(int in, unsigned char *buf, bool listing);
    bool here; // the CPU has it
};

int main(int argc, char *argv[])
{
    bool listing = false, verbose = false;
    const char *asked = nullptr;
    int opt;
    while ((opt = getopt(argc, argv, "lvf:")) != -1) {
        if (opt == 'l')
            listing = true;
        else if (opt == 'v')
            verbose = true;
        else if (opt == 'f')
            asked = optarg;
        else
            optind = argc + 1;
    }
    if (optind != argc - 1) {
        std::fprintf(stderr, "Usage: %s [-l] [-v] [-f avx512|avx2|sse2|portable] INPUT\n", argv[0]);
        return 2;
    }

    // The forms, the best first, as the converter picks them.
#if LIMIT_X86
    __builtin_cpu_init();
    bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
                __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt");
    bool avx512 =
        avx2 && __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vbmi2");
    const Form_choice forms[] = {{"avx512", Convert_avx512, avx512},
                                 {"avx2", Convert_avx2, avx2},
                                 {"sse2", Convert_sse2, true},
                                 {"portable", Convert_portable, true}};
#else
    const Form_choice forms[] = {{"portable", Convert_portable, true}};
#endif
    const Form_choice *form = nullptr;
    for (const Form_choice &f : forms)
        if (asked == nullptr ? f.here : std::strcmp(asked, f.name) == 0) {
            form = &f;
            break;
        }
    if (form == nullptr || !form->here) {
        std::fprintf(stderr, "%s: no form %s on this CPU\n", argv[0], asked);
        return 2;
    }
    if (verbose)
        std::fprintf(stderr, "%s: the %s form\n", argv[0], form->name);

    int in = open(argv[optind], O_RDONLY | O_CLOEXEC);
    if (in < 0)
        Fail(argv[optind]);
    void *buf = nullptr;
    if (posix_memalign(&buf, 64, Stream_bufsize + Slack) != 0)
        std::abort();
    std::memset(buf, 0, Stream_bufsize + Slack);
    Unit_window[31] = 0xFF;
    // Room for what one block adds to a full buffer: 64 bytes of text, or
    // up to 33 records of 20 digits, 3 bytes, 64 of the item and a newline,
    // with a store's spare bytes after them.
    if (listing)
        Open_output(Listing, "html.out", Output_bufsize + size_t{33} * 88 + 128);
    Open_output(Text, "result.out", Output_bufsize + Slack);
    form->convert(in, static_cast<unsigned char *>(buf), listing);
    if (listing)
        Close_output(Listing);
    Close_output(Text);
    close(in);
    std::free(buf);
    return 0;
}
