// SPDX-License-Identifier: MIT
// The conversion state shared by the driver, the tag reader, the reference
// decoder and the listing. All of it is process-wide and lives for the run.
#ifndef MORVEL_H
#define MORVEL_H

#include <cstdint>

#include "blocks/forms.h"
#include "textio.h"

extern Stream HTMLinfile; // the HTML input, read as text
extern Stream TXToutfile; // "result.out"
extern Stream Tagfile;    // "html.out", open only when Listflag is 1

enum Walk_state { In_text, In_tag, In_reference };

// Where the walk stands between buffers.
extern Walk_state State;
extern unsigned char Previous_char; // the input byte before the buffer being walked
extern bool Tag_began_line;         // the open tag followed a newline
extern bool Newline_pending; // such a tag closed on a buffer's last byte: a newline next is dropped
extern size_t strptr;        // bytes of the open reference kept (references.cpp)
extern int64_t Linecounter;  // input line, counted by the newlines of the text
extern int Listflag;         // 1 with -l or -L

extern const char *Inputfile;  // the input path, exactly as given
extern const char *Outputfile; // always "result.out"

extern const char Banner[];

// Where the walk stands in one block. It is a local copy of the state
// above while a buffer is walked, so that it lives in registers.
struct Cursor {
    const unsigned char *block; // the 64 bytes being walked
    const unsigned char *stop;  // the end of the buffer's input
    size_t end;                 // input bytes in the block: 64 but in the last one
    size_t pos;                 // the first byte not yet walked, from the block's start
    uint64_t rest;              // the bits of the bytes not yet walked
    unsigned char *text;        // the next byte of TXToutfile's buffer
    unsigned char *list;        // the next byte of Tagfile's buffer
    int64_t line;               // Linecounter
    bool tag_began_line;        // Tag_began_line
    bool newline_pending;       // Newline_pending
    size_t strptr;              // strptr
};

void Convert(); // walk.cpp: the walk, over the open streams

// The walk is built for each instruction set; Use_scan picks one (false when
// the machine or the build lacks it), Best_scan names the one to use
// (scan_choice.cpp).
enum Scan_kind { Scan_portable, Scan_sse2, Scan_avx2, Scan_neon, Scan_avx512 };
bool Use_scan(Scan_kind kind);
Scan_kind Best_scan();
extern Scan_kind Walked_by; // the block type that walked the last buffer
// walk.cpp: each form's walk of a buffer and CR removal, of which the
// choice sets one in Walk_buffer and Remove_CRs.
#define MORVEL_DECLARE_SCAN_FORMS(name, Block, target)                                             \
    void Walk_##name(Stream &in);                                                                  \
    size_t Without_CRs_##name(const unsigned char *from, size_t n, unsigned char *to);
MORVEL_FOR_EACH_BLOCK(MORVEL_DECLARE_SCAN_FORMS)
extern void (*Walk_buffer)(Stream &in);

// tag_reader.cpp and references.cpp: in a tag or a reference, walk to its
// end in this block (masks m; for a reference, or the next); true when it
// ended there. Else the block is done and the item goes on (for a reference,
// `continued` in the blocks after its first). With `Listing` they write the
// item's record as they go, moving its bytes as the walk of the block type
// does.
template <class Block, bool Listing> bool Read_HTMLtag(Cursor &c, const Masks &m);
template <class Block, bool Listing>
bool Get_symbol(Cursor &c, const Masks &m, const Masks &next, bool continued);
// They and List_record_start (listing.cpp) are made for each block type of
// the build (MORVEL_FOR_EACH_BLOCK, blocks/forms.h).
void End_symbol_at_end_of_input(); // a reference still open when the input ends

// The same rules over a whole block's masks, for the walk by masks.
// tag_reader.cpp: the newlines dropped after tags that began a line; what
// carries from block to block is in Line_tags.
// CRs reach this walk without a listing: every rule looks past them.
// Between buffers this is kept as Tag_began_line, Newline_pending and
// Previous_char.
struct Line_tags {
    bool began;         // the open tag followed a newline
    bool pending;       // such a tag closed last: a newline next is dropped
    bool after_newline; // the last byte but CRs was a newline
};
// '<' and '&' in the last buffer (its items, where listed item by item):
// how dense its markup is.
extern int64_t Markup_items;
template <bool Listing>
uint64_t Newlines_dropped(const Masks &m, uint64_t tags, bool tag_in, size_t end, Line_tags &l);
// references.cpp: each ';' that ends a reference in the block is
// overwritten by the byte it stands for; returns the bits of those to keep.
// Without the listing, the text of a reference that goes on past the block
// stays where it lies in the buffer, until Keep_reference_text keeps it
// before the buffer is refilled (the listing keeps it block by block).
// With the block's '#' (`hashes`), its numbers are decoded apart from its
// names; the forms whose compares are not vectors give none: a mask of '#'
// costs them more than it saves. Where references come `many` to a block,
// the block type may decode them all at once (Decode_references): its
// fixed cost a block pays in the walk by masks without the listing, but
// not in the blocks of sparse text that Settle_tags takes, nor in the
// listing's walk by masks, which took 1.01 to 1.04 of its time with it
// (for a reason not found: not its loads of the block after the decoding's
// store, as a side copy of the block took longer still), and 1.00 once its
// names were gathered by four lanes.
template <class Block, bool Listing>
uint64_t Get_symbols(unsigned char *block, size_t end, const Masks &m, uint64_t refs, bool ref_in,
                     bool ref_on, const uint64_t *hashes, bool many);
void Keep_reference_text(const unsigned char *stop);

// listing.cpp: the pieces of "html.out", written only when Listflag is 1.
// A record is written straight into the buffer: the walk makes room for a
// block's worth of records before each block. The most a block can give is
// under 2 KiB: 32 unknown references "&;" on a line of 19 digits, 49 bytes
// of records each, after a reference begun earlier and named again with
// its 49 kept bytes (or a reference's span into the next block), and a
// block's move past the end.
constexpr size_t Listing_room = 4096;
bool Open_listing();
void Write_listing_header();
void Close_listing();
template <class Block> void List_record_start(Cursor &c, char opener);
void List_unknown_name(Cursor &c, const unsigned char *name, size_t length);
// references.cpp: the text kept of the reference still open (strptr bytes),
// which names it in the listing if it is not known. A reference names at
// most Name_kept bytes of its text.
const unsigned char *Reference_kept();
constexpr size_t Name_kept = 49;
// The records of a whole block (c.block, c.end) from its masks, for the walk
// by masks; c.line goes from the block's first line to the next block's. A
// reference that goes on into the block is named from what it had kept
// before the block's references were decoded, held with a block's room
// after it. Records move as the block type's spans do (Move_size).
struct Held_name {
    unsigned char text[2 * Block_size];
    size_t length;
};
void Hold_name(Held_name &held);
template <size_t Move>
void List_block(Cursor &c, const Masks &m, uint64_t tags, uint64_t refs, bool item_in,
                uint64_t known, Held_name &held);

// Put_block_span (classify.h) for a span of up to 128 bytes: one that ends
// in the next block.
template <class Block>
inline unsigned char *Put_long_span(unsigned char *to, const unsigned char *span, size_t n)
{
    Put_block_span<Block>(to, span, Block_size);
    return Put_block_span<Block>(to + Block_size, span + Block_size, n) - Block_size;
}

#endif
