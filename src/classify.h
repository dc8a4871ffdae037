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
//           (one by one, or eight at a time: Decode_references)
//       with a listing: each item's record, from tags and refs
//       Pack the kept bytes: a run at a time, sixteen at a time by a
//           shuffle or a table lookup, or all by one compress
//
// Ctrl-Z never reaches a block, nor does a CR in the walk item by item or
// with a listing: the reading layer removes them.
//
// A block type is one form of this for one instruction set, in a file of
// its own under blocks/; blocks/forms.h names the forms a build has. Each
// supplies, all static, the members below; nothing else of it is read. A
// block is b[0, 64) of an input buffer that gives it zeros past the input,
// the byte before it (b[-1]) and Slack bytes after it, and the text it is
// packed into has Slack bytes of room too: no member tests where either
// ends.
//
//   Masks Classify(const unsigned char *b, int extra)
//       openers and tag_ends of b, with what `extra` (Extra_masks) asks for
//       beyond them; the masks it does not ask for are zero.
//   uint64_t Matches(const unsigned char *b, c)
//       bit k set where b[k] is the byte c.
//   unsigned char *Pack(unsigned char *to, const unsigned char *block, uint64_t keep)
//       the bytes of block whose bits keep has, in order at `to`; returns
//       their end. It may write anything up to 64 bytes past that end.
//   bool Packs_by_compress
//       its Pack is one compress instruction: where CRs are many, the
//       reading layer takes them out of every block by it
//       (Copy_without_CRs).
//   bool Counts_bits
//       the form counts a mask's bits by one instruction; else
//       Count_few_bits and Count_many_bits count them their own ways.
//   size_t Move_size
//       the vectors its spans move by (Put_block_span): 16 for a form
//       without 32-byte registers, 64 for one with 64-byte ones, else 32.
//   bool Compares_by_vector
//       it compares many bytes at once, so that a mask of '#' (Matches) is
//       cheap enough for the walk by masks to decode a block's numeric
//       references apart from its names.
//   bool Decodes_references
//       the walk by masks has the block type decode a block's references
//       at once; else they go one by one. Only then is this asked for:
//   bool Decode_references(unsigned char *b, uint64_t ends, uint64_t texts,
//                          uint64_t hashes, uint64_t &unknown)
//       for each reference whose text begins at a bit of `texts` and ends
//       at the ';' of the same rank in `ends` (a text past the last end
//       has none here), `hashes` being b's '#': the byte it stands for
//       over its ';', and that ';' in `unknown` if it is a name not known
//       (by Name_slots). b holds no CR among them. False, b as it was,
//       where one has a rarer form (a name that begins with a blank, a '#'
//       that a blank or a sign follows), for the walk to take them one by
//       one.
//   bool Tags_by_masks
//       the walk without the listing settles a block of tags alone by its
//       masks (Settle_tags, walk.cpp), which pays where the masks and Pack
//       are cheap. Only then is this asked for:
//   bool No_references(const unsigned char *b)
//       no '&' in b.
//   bool Cr_or_ctrl_z(const unsigned char *b)
//       for a form with a pass of its own for the reading layer
//       (Before_ctrl_z, which Use_scan gives it): b[0, 128) may hold a CR or
//       a Ctrl-Z. A false yes costs a look byte by byte; a miss leaves the
//       byte in the text.
//
// Everything here below is shared by all forms and holds no code of any
// one instruction set.
#ifndef MORVEL_CLASSIFY_H
#define MORVEL_CLASSIFY_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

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

// The name index (references.cpp), for the forms that decode a block's
// references at once: each slot holds a name's key with the byte it stands
// for in place of the key's top byte (a ';' in every key); a key's slot is
// the top Name_index_bits of its product with Name_multiplier.
constexpr int Name_index_bits = 10;
struct Name_slot_table {
    uint64_t slot[size_t{1} << Name_index_bits];
};
extern const Name_slot_table Name_slots;
extern const uint64_t Name_multiplier;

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
// are of 16 bytes (SSE2, portable: Block::Move_size 16), to which GCC gives
// a copy on the stack of each 32-byte vector (NEON moves 32 bytes by one
// pair); and by one 64-byte move for those with 64-byte registers
// (AVX-512: real pages and typical text with the listing took 0.98 to 0.99
// of their time so), which GCC would copy on the stack elsewhere (AVX2
// with the listing took 1.08 to 1.10). Put_block_span picks the one for a
// block type; only the code that knows its block type, or its Move_size
// (List_block), can.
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
typedef unsigned char Bytes64 __attribute__((vector_size(64), aligned(1), may_alias));
inline unsigned char *Put_span_by_64(unsigned char *to, const unsigned char *span, size_t n)
{
    *reinterpret_cast<Bytes64 *>(to) = *reinterpret_cast<const Bytes64 *>(span);
    return to + n;
}
template <size_t Move>
inline unsigned char *Put_span_by(unsigned char *to, const unsigned char *span, size_t n)
{
    static_assert(Move == 16 || Move == 32 || Move == 64, "a move of 16, 32 or 64 bytes");
    if (Move == 16)
        return Put_span_by_16(to, span, n);
    if (Move == 64)
        return Put_span_by_64(to, span, n);
    return Put_span(to, span, n);
}
template <class Block>
inline unsigned char *Put_block_span(unsigned char *to, const unsigned char *span, size_t n)
{
    return Put_span_by<Block::Move_size>(to, span, n);
}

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
// were full, and the count put right at the end. A CR at a time, by moves
// of the block; or, where the block type packs by one compress and a
// quarter or more of the 16 blocks before had CRs, every block by that,
// with no branch on whether it has one. In CRLF text about every other
// block has one: dense markup with -l took 0.96 of its CPU time on
// AVX-512 so. A compress costs more than a move: with a CR in every
// buffer and none else, every block compressed took 1.03.
template <class Block>
inline size_t Copy_without_CRs(const unsigned char *from, size_t n, unsigned char *to)
{
    constexpr size_t Stretch = 16 * Block_size;
    size_t out = 0, i = 0;
    uint64_t with_crs = 0; // blocks with CRs in the stretch before
    for (size_t stretch = 0; stretch < n; stretch += Stretch) {
        size_t stop = std::min(n, stretch + Stretch);
        bool compress = Block::Packs_by_compress && with_crs >= Stretch / Block_size / 4;
        with_crs = 0;
        for (i = stretch; i < stop; i += Block_size) {
            uint64_t crs = Block::Matches(from + i, '\r');
            with_crs += Bit(crs != 0);
            // cppcheck-suppress knownConditionTrueFalse ; false for the forms that do not compress
            if (compress) {
                out = static_cast<size_t>(Block::Pack(to + out, from + i, ~crs) - to);
                continue;
            }
            size_t at = 0;
            for (; crs != 0; crs &= crs - 1) {
                size_t k = First_bit(crs);
                std::memcpy(to + out, from + i + at, Block_size);
                out += k - at;
                at = k + 1;
            }
            std::memcpy(to + out, from + i + at, Block_size);
            out += Block_size - at;
        }
    }
    return out - (i - n); // the zeros copied past the end
}

#endif
