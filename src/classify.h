// SPDX-License-Identifier: MIT
// Block classification: one 64-byte block of input in, one bit per byte out
// for each kind of byte the walks stop at, and the bit arithmetic they use.
// The walks (walk.cpp) then visit set bits instead of every byte. Item by
// item, as the listing needs:
//
//   for each 64-byte block b of the buffer:
//       m = Classify(b)                  openers '<' '&', '>', ';', newlines
//       rest = the bits not yet walked
//       without a listing, no '&' in b and cheap masks (Tags_by_masks):
//           Pack all but Regions('<', '>') and the newlines they drop; next b
//       loop, in the state the previous block left:
//           text: copy b up to the first opener in rest; none: block done
//           tag:  the first '>' in rest (or in the next block) ends it
//           reference: the first ';' in rest (or in the next block) ends it
//
// and by masks, for dense markup:
//
//   for each 64-byte block b:
//       m = Classify(b), with '<' apart and CRs
//       tags = Regions('<' not in refs, '>'); refs = Regions('&' not in tags, ';')
//           (again while the '<' inside refs change)
//       keep = not (tags | refs | CRs | newlines dropped after line-initial tags)
//       each ';' of refs: its byte in place, kept if the name is known
//       with a listing: each item's record, from tags and refs
//       Pack the kept bytes: a run at a time, sixteen at a time by a
//           shuffle or a table lookup, or all by one compress
//
// Ctrl-Z never reaches a block, nor does a CR in the walk item by item or
// with a listing: the reading layer removes them. The Block interface comes
// in five builds: on x86-64 AVX-512, AVX2 and SSE2, the best of which is
// picked at run time from the CPU; NEON on aarch64, where it is always
// there; and a portable one for every other machine (MORVEL_PORTABLE_SCAN,
// and MORVEL_FORCE_AVX512, _AVX2, _SSE2 and _NEON, force a choice for the
// tests).
#ifndef MORVEL_CLASSIFY_H
#define MORVEL_CLASSIFY_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__) && !defined(MORVEL_PORTABLE_SCAN)
#include <immintrin.h>
#define MORVEL_X86 1
#endif
#if defined(__aarch64__) && !defined(MORVEL_PORTABLE_SCAN)
#include <arm_neon.h>
#define MORVEL_NEON 1
#endif

constexpr size_t Block_size = 64;

struct Masks {
    uint64_t openers;        // '<' and '&'
    uint64_t tag_ends;       // '>'
    uint64_t reference_ends; // ';'
    uint64_t newlines;       // '\n', only when asked for
    uint64_t tag_starts;     // '<', only when asked for
    uint64_t crs;            // CR, only when asked for
};

// What a walk asks of Classify beyond the first three masks (All_masks:
// the CRs too); with Later_reference_ends it leaves out the ';', which it
// then finds by Matches where a reference needs them.
enum Extra_masks {
    No_extra = 0,
    Newlines = 1,
    Tag_starts = 2,
    All_masks = 3,
    Later_reference_ends = 4
};

// Bits of a block at and after bit `from`; 0 for 64 and more.
// A bool as bit 0.
inline uint64_t Bit(bool b)
{
    return b ? 1 : 0;
}

inline uint64_t Bits_from(size_t from)
{
    return from < 64 ? ~uint64_t{0} << from : 0;
}

// The lowest set bit of `m` and every bit below it.
inline uint64_t Up_to_first(uint64_t m)
{
    return m ^ (m - 1);
}

// The regions [opener, closer] of one kind of item in a block: each begins
// at the first opener after the last one ended and takes in all up to the
// next closer (no byte is both). Adding the openers to the bits that are not
// closers carries each region's first opener up to its closer: the bits that
// change are the region's, but the later openers in it, which stay set.
// `carry`: the block begins inside a region, as if it opened at bit 0; on
// return, one runs on past the block.
inline uint64_t Regions(uint64_t openers, uint64_t closers, bool &carry)
{
    uint64_t total = 0, others = ~closers;
    openers |= Bit(carry);
    carry = __builtin_add_overflow(others, openers, &total);
    return (total ^ others) | openers; // what changed
}

// The closers that end the regions above: where the carries land.
inline uint64_t Region_ends(uint64_t openers, uint64_t closers, bool &carry)
{
    uint64_t total = 0;
    carry = __builtin_add_overflow(~closers, openers | Bit(carry), &total);
    return total & closers;
}

// For each bit of `from`, the first position at or after it that is not a
// CR: adding carries each bit across the run of CRs it lands on. `carry`:
// one comes in at bit 0; on return, one goes on past the block.
inline uint64_t Past_crs(uint64_t from, uint64_t crs, bool &carry)
{
    uint64_t total = 0;
    carry = __builtin_add_overflow(crs, from | Bit(carry), &total);
    return total & ~crs;
}

// The first bit of each region: an opener in it that does not follow a byte
// of a region going on. `carried`: a region comes in at bit 0.
inline uint64_t Region_starts(uint64_t openers, uint64_t regions, uint64_t closers, bool carried)
{
    return openers & regions & ~((regions & ~closers) << 1 | Bit(carried));
}

// Bits [from, to) of a block; to is at most 64.
inline uint64_t Span_bits(size_t from, size_t to)
{
    return Bits_from(from) & ~Bits_from(to);
}

inline size_t First_bit(uint64_t m)
{
    return static_cast<size_t>(__builtin_ctzll(m));
}

inline size_t Last_bit(uint64_t m)
{
    return static_cast<size_t>(63 - __builtin_clzll(m));
}

inline int64_t Count_bits(uint64_t m)
{
    return __builtin_popcountll(m);
}

// The same for a mask of few bits (a span's newlines): where the form has
// no count instruction (Block::Counts_bits false), a turn a bit costs less
// than the library's count.
template <class Block> inline int64_t Count_few_bits(uint64_t m)
{
    if (Block::Counts_bits)
        return Count_bits(m);
    int64_t n = 0;
    for (; m != 0; m &= m - 1)
        n++;
    return n;
}
// And for a mask of any number of bits: where the form has no count
// instruction, by sums of neighbouring counts in the word, which cost less
// than the library's call.
template <class Block> inline int64_t Count_many_bits(uint64_t m)
{
    if (Block::Counts_bits)
        return Count_bits(m);
    m -= m >> 1 & 0x5555555555555555;
    m = (m & 0x3333333333333333) + (m >> 2 & 0x3333333333333333);
    m = (m + (m >> 4)) & 0x0F0F0F0F0F0F0F0F;
    return static_cast<int64_t>(m * 0x0101010101010101 >> 56);
}
#if defined(__POPCNT__) || defined(__aarch64__) || defined(_M_ARM64)
#define MORVEL_COUNTS_BITS true
#else
#define MORVEL_COUNTS_BITS false
#endif

// Copies a span of at most 64 bytes of a block (or of a store with room
// after it) by one fixed-size move, which the output buffers' slack allows:
// two 32-byte vectors, one register each where the CPU has them.
typedef unsigned char Bytes32 __attribute__((vector_size(32), aligned(1), may_alias));
inline unsigned char *Put_span(unsigned char *to, const unsigned char *span, size_t n)
{
    Bytes32 low = *reinterpret_cast<const Bytes32 *>(span);
    Bytes32 high = *reinterpret_cast<const Bytes32 *>(span + 32);
    *reinterpret_cast<Bytes32 *>(to) = low;
    *reinterpret_cast<Bytes32 *>(to + 32) = high;
    return to + n;
}

// The same by four 16-byte moves, for the forms on x86-64 whose vectors
// are of 16 bytes (SSE2, portable: Block::Moves_by_16), to which GCC gives
// a copy on the stack of each 32-byte vector (NEON moves 32 bytes by one
// pair). Put_block_span picks the one for a block type; only the walks
// that know their block type can.
typedef unsigned char Bytes16 __attribute__((vector_size(16), aligned(1), may_alias));
inline unsigned char *Put_span_by_16(unsigned char *to, const unsigned char *span, size_t n)
{
    Bytes16 a = *reinterpret_cast<const Bytes16 *>(span);
    Bytes16 b = *reinterpret_cast<const Bytes16 *>(span + 16);
    Bytes16 c = *reinterpret_cast<const Bytes16 *>(span + 32);
    Bytes16 d = *reinterpret_cast<const Bytes16 *>(span + 48);
    *reinterpret_cast<Bytes16 *>(to) = a;
    *reinterpret_cast<Bytes16 *>(to + 16) = b;
    *reinterpret_cast<Bytes16 *>(to + 32) = c;
    *reinterpret_cast<Bytes16 *>(to + 48) = d;
    return to + n;
}
template <class Block>
inline unsigned char *Put_block_span(unsigned char *to, const unsigned char *span, size_t n)
{
    return Block::Moves_by_16 ? Put_span_by_16(to, span, n) : Put_span(to, span, n);
}

// The kept bytes of a block (the bits of `keep`) packed at `to`, each run
// by one move (`block` has room after it); returns the end. The portable
// and SSE2 block types pack this way.
template <class Block> struct Pack_by_runs {
    static constexpr bool Tags_by_masks = false; // its Pack takes a branch a run
    static unsigned char *Pack(unsigned char *to, const unsigned char *block, uint64_t keep)
    {
        while (keep != 0) {
            size_t from = First_bit(keep);
            uint64_t after = keep + (keep & (0 - keep)); // the run cleared, the bit after it set
            to = Put_block_span<Block>(to, block + from,
                                       (after != 0 ? First_bit(after) : Block_size) - from);
            keep = after & (after - 1);
        }
        return to;
    }
};

struct Portable_block : Pack_by_runs<Portable_block> {
    static constexpr bool Counts_bits = MORVEL_COUNTS_BITS;
    static constexpr bool Moves_by_16 = true;
    static constexpr bool Compares_by_vector = false;
    // Eight bytes as one word, the first in its low byte on any machine.
    static uint64_t Word(const unsigned char *b)
    {
        uint64_t w;
        std::memcpy(&w, b, sizeof w);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
        w = __builtin_bswap64(w);
#endif
        return w;
    }
    // Bit k set where byte k of w is c. A byte's top bit is set where it is
    // not zero after the xor, without a carry into the next byte; one
    // multiply gathers the eight bits.
    static uint64_t Equal(uint64_t w, unsigned char c)
    {
        const uint64_t low7 = 0x7F7F7F7F7F7F7F7F;
        uint64_t x = w ^ (0x0101010101010101 * c);
        uint64_t zero = ~(((x & low7) + low7) | x) & ~low7;
        return ((zero >> 7) * 0x0102040810204080) >> 56;
    }
    static Masks Classify(const unsigned char *b, int extra)
    {
        Masks m{0, 0, 0, 0, 0, 0};
        for (size_t i = 0; i < Block_size; i += 8) {
            uint64_t w = Word(b + i), lt = Equal(w, '<');
            m.openers |= (lt | Equal(w, '&')) << i;
            m.tag_ends |= Equal(w, '>') << i;
            if ((extra & Later_reference_ends) == 0)
                m.reference_ends |= Equal(w, ';') << i;
            if ((extra & Newlines) != 0)
                m.newlines |= Equal(w, '\n') << i;
            if ((extra & Tag_starts) != 0)
                m.tag_starts |= lt << i;
            if (extra == All_masks)
                m.crs |= Equal(w, '\r') << i;
        }
        return m;
    }
    static uint64_t Matches(const unsigned char *b, unsigned char c)
    {
        uint64_t m = 0;
        for (size_t i = 0; i < Block_size; i += 8)
            m |= Equal(Word(b + i), c) << i;
        return m;
    }
};

// For each byte of a keep mask, the shuffle that gathers the kept bytes of
// its eight at the bottom, the same for the second eight of sixteen, and
// their count: built at compile time, for the packs of AVX2 and NEON.
struct Gather_rows {
    uint64_t row[256];
    uint64_t high[256];
    unsigned char count[256];
};
constexpr Gather_rows Build_gather_rows()
{
    Gather_rows g{};
    for (unsigned bits = 0; bits < 256; bits++) {
        uint64_t row = 0;
        unsigned k = 0;
        for (unsigned i = 0; i < 8; i++)
            if ((bits >> i & 1) != 0)
                row |= uint64_t{i} << (8 * k++);
        g.row[bits] = row;
        g.high[bits] = row + 0x0808080808080808;
        g.count[bits] = static_cast<unsigned char>(k);
    }
    return g;
}
inline constexpr Gather_rows Gather = Build_gather_rows();

#if MORVEL_X86
struct Sse2_block : Pack_by_runs<Sse2_block> {
    static constexpr bool Counts_bits = MORVEL_COUNTS_BITS;
    static constexpr bool Moves_by_16 = true;
    static constexpr bool Compares_by_vector = true;
    static uint64_t Bits(__m128i eq, int at)
    {
        return static_cast<uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(eq))) << at;
    }
    static Masks Classify(const unsigned char *b, int extra)
    {
        Masks m{0, 0, 0, 0, 0, 0};
        uint64_t amps = 0; // with the '<' apart, the openers are both of them
        for (int at = 0; at < 64; at += 16) {
            __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(b + at));
            __m128i lt = _mm_cmpeq_epi8(x, _mm_set1_epi8('<'));
            __m128i amp = _mm_cmpeq_epi8(x, _mm_set1_epi8('&'));
            if ((extra & Tag_starts) != 0)
                amps |= Bits(amp, at);
            else
                m.openers |= Bits(_mm_or_si128(lt, amp), at);
            m.tag_ends |= Bits(_mm_cmpeq_epi8(x, _mm_set1_epi8('>')), at);
            if ((extra & Later_reference_ends) == 0)
                m.reference_ends |= Bits(_mm_cmpeq_epi8(x, _mm_set1_epi8(';')), at);
            if ((extra & Newlines) != 0)
                m.newlines |= Bits(_mm_cmpeq_epi8(x, _mm_set1_epi8('\n')), at);
            if ((extra & Tag_starts) != 0)
                m.tag_starts |= Bits(lt, at);
            if (extra == All_masks)
                m.crs |= Bits(_mm_cmpeq_epi8(x, _mm_set1_epi8('\r')), at);
        }
        if ((extra & Tag_starts) != 0)
            m.openers = m.tag_starts | amps;
        return m;
    }
    static uint64_t Matches(const unsigned char *b, char c)
    {
        uint64_t m = 0;
        for (int at = 0; at < 64; at += 16)
            m |= Bits(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(b + at)),
                                     _mm_set1_epi8(c)),
                      at);
        return m;
    }
    // Whether two blocks, b[0, 128), may hold a CR (0x0D) or a Ctrl-Z
    // (0x1A), the bytes the reading layer looks for: true where a byte is
    // from 0x0B to 0x1A, the only ones a subtract of 0x0B leaves below 0x10
    // (the others of them are rare in text). The least difference of each
    // lane is kept, and tested once.
    static bool Cr_or_ctrl_z(const unsigned char *b)
    {
        __m128i least = _mm_set1_epi8(-1);
        for (int at = 0; at < 128; at += 16) {
            __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(b + at));
            least = _mm_min_epu8(least, _mm_sub_epi8(x, _mm_set1_epi8(0x0B)));
        }
        __m128i below = _mm_subs_epu8(least, _mm_set1_epi8(0x0F)); // zero where below 0x10
        return _mm_movemask_epi8(_mm_cmpeq_epi8(below, _mm_setzero_si128())) != 0;
    }
};

#define MORVEL_AVX2_TARGET __attribute__((target("avx2,bmi,bmi2,popcnt,lzcnt")))

// The halves of a vector stored at any address (the intrinsics' own
// stores of doubles want 8-byte alignment).
typedef double Double_u __attribute__((aligned(1), may_alias));

struct Avx2_block {
    static constexpr bool Counts_bits = true;
    static constexpr bool Moves_by_16 = false;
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
    // Whether b[0, 64) holds no '&', nor a '<' right after a newline (b[-1]
    // is the byte before the block): a block of tags alone, none of which
    // begins a line. Then whether it holds no '&' at all.
    MORVEL_AVX2_TARGET static bool Tags_alone(const unsigned char *b)
    {
        __m256i any = _mm256_setzero_si256();
        for (int at = 0; at < 64; at += 32) {
            __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(b + at));
            __m256i before = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(b + at - 1));
            __m256i line_tags = _mm256_and_si256(_mm256_cmpeq_epi8(x, _mm256_set1_epi8('<')),
                                                 _mm256_cmpeq_epi8(before, _mm256_set1_epi8('\n')));
            any = _mm256_or_si256(any, line_tags);
            any = _mm256_or_si256(any, _mm256_cmpeq_epi8(x, _mm256_set1_epi8('&')));
        }
        return _mm256_testz_si256(any, any) != 0;
    }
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

// A test build may emulate the instructions and leave the target out.
#ifndef MORVEL_AVX512_TARGET
#define MORVEL_AVX512_TARGET                                                                       \
    __attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi2,avx2,bmi,bmi2,popcnt,lzcnt")))
#endif

// The whole block in one register: each compare gives its mask directly,
// and one compress packs the kept bytes.
struct Avx512_block {
    static constexpr bool Counts_bits = true;
    static constexpr bool Moves_by_16 = false;
    static constexpr bool Compares_by_vector = true;
    static constexpr bool Tags_by_masks = true;
    MORVEL_AVX512_TARGET static uint64_t Equal(__m512i x, char c)
    {
        return _mm512_cmpeq_epi8_mask(x, _mm512_set1_epi8(c));
    }
    MORVEL_AVX512_TARGET static Masks Classify(const unsigned char *b, int extra)
    {
        __m512i x = _mm512_loadu_si512(b);
        uint64_t lt = Equal(x, '<');
        Masks m{lt | Equal(x, '&'), Equal(x, '>'), 0, 0, 0, 0};
        if ((extra & Later_reference_ends) == 0)
            m.reference_ends = Equal(x, ';');
        if ((extra & Newlines) != 0)
            m.newlines = Equal(x, '\n');
        if ((extra & Tag_starts) != 0)
            m.tag_starts = lt;
        if (extra == All_masks)
            m.crs = Equal(x, '\r');
        return m;
    }
    // As AVX2's, both.
    MORVEL_AVX512_TARGET static bool Tags_alone(const unsigned char *b)
    {
        __m512i x = _mm512_loadu_si512(b);
        uint64_t line_tags = Equal(x, '<') & Equal(_mm512_loadu_si512(b - 1), '\n');
        return (line_tags | Equal(x, '&')) == 0;
    }
    MORVEL_AVX512_TARGET static bool No_references(const unsigned char *b)
    {
        return Equal(_mm512_loadu_si512(b), '&') == 0;
    }
    MORVEL_AVX512_TARGET static uint64_t Matches(const unsigned char *b, char c)
    {
        return Equal(_mm512_loadu_si512(b), c);
    }
    // The kept bytes side by side at the bottom of a register, stored by one
    // move of a block.
    MORVEL_AVX512_TARGET static unsigned char *Pack(unsigned char *to, const unsigned char *block,
                                                    uint64_t keep)
    {
        _mm512_storeu_si512(to, _mm512_maskz_compress_epi8(keep, _mm512_loadu_si512(block)));
        return to + Count_bits(keep);
    }
};
#endif

#if MORVEL_NEON
struct Neon_block {
    static constexpr bool Counts_bits = true;
    static constexpr bool Moves_by_16 = false;
    static constexpr bool Compares_by_vector = true;
    // Its masks cost more than AVX2's: with blocks of tags alone settled by
    // them, typical text ran 2.79 instructions a byte in place of 2.45.
    static constexpr bool Tags_by_masks = false;
    struct Quad { // a block in four registers, or the result of their compares
        uint8x16_t v[4];
    };
    static Quad Equal(const Quad &x, unsigned char c)
    {
        return Quad{{vceqq_u8(x.v[0], vdupq_n_u8(c)), vceqq_u8(x.v[1], vdupq_n_u8(c)),
                     vceqq_u8(x.v[2], vdupq_n_u8(c)), vceqq_u8(x.v[3], vdupq_n_u8(c))}};
    }
    static Quad Either(const Quad &a, const Quad &b)
    {
        return Quad{{vorrq_u8(a.v[0], b.v[0]), vorrq_u8(a.v[1], b.v[1]), vorrq_u8(a.v[2], b.v[2]),
                     vorrq_u8(a.v[3], b.v[3])}};
    }
    // NEON has no movemask: each compare byte keeps its bit's weight within
    // a byte of the mask, and adding neighbours in pairs, twice, leaves each
    // of 16 bytes the sum of four of the block.
    static uint8x16_t Quarter_sums(const Quad &eq)
    {
        const uint8x16_t weights = {1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128};
        uint8x16_t low = vpaddq_u8(vandq_u8(eq.v[0], weights), vandq_u8(eq.v[1], weights));
        uint8x16_t high = vpaddq_u8(vandq_u8(eq.v[2], weights), vandq_u8(eq.v[3], weights));
        return vpaddq_u8(low, high);
    }
    // The third round of pairs finishes two masks at once, one per half.
    static uint64x2_t Bits(const Quad &a, const Quad &b)
    {
        return vreinterpretq_u64_u8(vpaddq_u8(Quarter_sums(a), Quarter_sums(b)));
    }
    static Quad Load(const unsigned char *b)
    {
        return Quad{{vld1q_u8(b), vld1q_u8(b + 16), vld1q_u8(b + 32), vld1q_u8(b + 48)}};
    }
    static Masks Classify(const unsigned char *b, int extra)
    {
        const Quad x = Load(b);
        const Quad lt = Equal(x, '<');
        Masks m{0, 0, 0, 0, 0, 0};
        uint64x2_t pair = Bits(Either(lt, Equal(x, '&')), Equal(x, '>'));
        m.openers = vgetq_lane_u64(pair, 0);
        m.tag_ends = vgetq_lane_u64(pair, 1);
        const bool semis = (extra & Later_reference_ends) == 0, lines = (extra & Newlines) != 0;
        if (semis || lines) { // two masks of one pair, or one of them
            const Quad a = semis ? Equal(x, ';') : Equal(x, '\n');
            pair = Bits(a, lines ? Equal(x, '\n') : a);
            if (semis)
                m.reference_ends = vgetq_lane_u64(pair, 0);
            if (lines)
                m.newlines = vgetq_lane_u64(pair, 1);
        }
        if (extra == All_masks) {
            pair = Bits(lt, Equal(x, '\r'));
            m.tag_starts = vgetq_lane_u64(pair, 0);
            m.crs = vgetq_lane_u64(pair, 1);
        } else if ((extra & Tag_starts) != 0) {
            m.tag_starts = vgetq_lane_u64(Bits(lt, lt), 0);
        }
        return m;
    }
    static uint64_t Matches(const unsigned char *b, unsigned char c)
    {
        const Quad eq = Equal(Load(b), c);
        return vgetq_lane_u64(Bits(eq, eq), 0);
    }
    // Sixteen bytes at a time by one table lookup, as AVX2's by its
    // shuffle, whatever the runs. Where each eight go comes from one count
    // of the bits of each byte of the mask, summed up by one multiply.
    // (Dense markup ran 8.6 % fewer instructions than by runs.)
    static unsigned char *Pack(unsigned char *to, const unsigned char *block, uint64_t keep)
    {
        uint64_t counts = vget_lane_u64(vreinterpret_u64_u8(vcnt_u8(vcreate_u8(keep))), 0);
        uint64_t ends = counts * 0x0101010101010101; // byte k: the kept bytes of eights 0 to k
        uint64_t starts = ends << 8;
        for (int at = 0; at < 64; at += 16) {
            uint8x16_t rows = vcombine_u8(vcreate_u8(Gather.row[keep >> at & 0xFF]),
                                          vcreate_u8(Gather.high[keep >> (at + 8) & 0xFF]));
            uint8x16_t packed = vqtbl1q_u8(vld1q_u8(block + at), rows);
            vst1_u8(to + (starts >> at & 0xFF), vget_low_u8(packed));
            vst1_u8(to + (starts >> (at + 8) & 0xFF), vget_high_u8(packed));
        }
        return to + (ends >> 56);
    }
    // Whether two blocks, b[0, 128), may hold a CR or a Ctrl-Z: as SSE2's,
    // true where a byte is from 0x0B to 0x1A, by the least difference of
    // each lane, tested once across the register.
    static bool Cr_or_ctrl_z(const unsigned char *b)
    {
        uint8x16_t least = vdupq_n_u8(0xFF);
        for (int at = 0; at < 128; at += 16)
            least = vminq_u8(least, vsubq_u8(vld1q_u8(b + at), vdupq_n_u8(0x0B)));
        return vminvq_u8(least) < 0x10;
    }
};
#endif

// The first pair of blocks of b[i, n) that a block type with Cr_or_ctrl_z
// flags, or n.
template <class Block> inline size_t Next_flagged(const unsigned char *b, size_t i, size_t n)
{
    for (; i < n; i += 2 * Block_size)
        if (Block::Cr_or_ctrl_z(b + i))
            return i;
    return n;
}

// The length of b[0, n) before its first Ctrl-Z (n if none), with `crs`
// set when a CR comes before that: both found in one pass, two blocks at a
// time, and a pair that is flagged looked at byte by byte. b[n, n + 128)
// holds neither.
template <class Block> inline size_t Before_ctrl_z(const unsigned char *b, size_t n, bool &crs)
{
    for (size_t i = 0; (i = Next_flagged<Block>(b, i, n)) < n;)
        for (size_t end = i + 2 * Block_size < n ? i + 2 * Block_size : n; i < end; i++) {
            if (b[i] == 0x1A) {
                crs = false;
                return i;
            }
            if (b[i] == '\r') { // then a Ctrl-Z after it, if any (rare)
                crs = true;
                const void *z = std::memchr(b + i, 0x1A, n - i);
                return z != nullptr ? static_cast<size_t>(static_cast<const unsigned char *>(z) - b)
                                    : n;
            }
        }
    crs = false;
    return n;
}

// Copies from[0, n) into `to` without its CR bytes; returns the length left.
// from[n, n + 64) must be zeros: the last block is copied whole, as if it
// were full, and the count put right at the end.
template <class Block>
inline size_t Copy_without_CRs(const unsigned char *from, size_t n, unsigned char *to)
{
    size_t out = 0, i = 0;
    for (; i < n; i += Block_size) {
        size_t at = 0;
        for (uint64_t crs = Block::Matches(from + i, '\r'); crs != 0; crs &= crs - 1) {
            size_t k = First_bit(crs);
            std::memcpy(to + out, from + i + at, Block_size);
            out += k - at;
            at = k + 1;
        }
        std::memcpy(to + out, from + i + at, Block_size);
        out += Block_size - at;
    }
    return out - (i - n); // the zeros copied past the end
}

#endif
