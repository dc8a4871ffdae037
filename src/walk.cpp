// SPDX-License-Identifier: MIT
// The conversion: a walk over 64-byte blocks in three states (text, inside a
// tag, inside a reference). It comes in two forms over the same state: item
// by item (Walk, with its states as labels, which settles blocks of tags
// alone by their masks where it can, a row at a time: Settle_tags) and by
// masks for dense markup (Walk_by_masks), each with and without the
// listing. The rules live with their reader: tags in tag_reader.cpp,
// references in references.cpp, records in listing.cpp, each in both
// forms; the bytes' masks in classify.h, one block type per instruction
// set in blocks/. Which form runs is chosen in scan_choice.cpp.
#include "morvel.h"

#include <algorithm>
#include <cstring>

// Which block type walked the last buffer (Walked_by, one store a buffer):
// the tests see by it that each form runs its own. Each form's kind is
// named after it in the list of forms.
template <class Block> constexpr Scan_kind Kind_of = Scan_portable;
// NOLINTBEGIN(bugprone-macro-parentheses): Block is a type
#define MORVEL_KIND_OF(name, Block, target)                                                        \
    template <> constexpr Scan_kind Kind_of<Block> = Scan_##name;
MORVEL_FOR_EACH_BLOCK(MORVEL_KIND_OF)
// NOLINTEND(bugprone-macro-parentheses)
Scan_kind Walked_by = Scan_portable;

// Plain text from the cursor up to the next '<' or '&', copied by one move
// of the block, of which only the span counts. Its newlines are counted
// for the listing. Returns false when the text fills the block (or when the
// block is done already: a newline dropped after a tag that closed on its
// last byte puts the cursor past its end), else true with the cursor past
// the opener.
template <class Block, bool Listing> static inline bool Copy_text(Cursor &c, const Masks &m)
{
    uint64_t openers = m.openers & c.rest;
    if (openers == 0) {
        if (c.pos < c.end) {
            c.text = Put_block_span<Block>(c.text, c.block + c.pos, c.end - c.pos);
            if (Listing)
                c.line += Count_few_bits<Block>(m.newlines & c.rest);
            c.pos = c.end;
        }
        return false;
    }
    size_t i = First_bit(openers);
    c.text = Put_block_span<Block>(c.text, c.block + c.pos, i - c.pos);
    if (Listing)
        c.line += Count_few_bits<Block>(m.newlines & c.rest & ((uint64_t{1} << i) - 1)); // i < 64
    c.pos = i + 1;
    c.rest = ~Up_to_first(openers);
    return true;
}

// The ';' of the block, and of the next where the reference does not end in
// this one, for a walk that classified without them.
template <class Block>
static inline void Find_reference_ends(const Cursor &c, Masks &m, Masks &next)
{
    m.reference_ends = Block::Matches(c.block, ';');
    if ((m.reference_ends & c.rest) == 0)
        next.reference_ends = Block::Matches(c.block + Block_size, ';');
}

// Room for a block's records: the listing is written out when nearly full.
static inline void Make_listing_room(Cursor &c)
{
    if (c.list > Tagfile.buf + Output_bufsize - Listing_room) {
        Tagfile.len = static_cast<size_t>(c.list - Tagfile.buf);
        Flush_output(Tagfile);
        c.list = Tagfile.buf;
    }
}

// The listing's place between buffers, in the cursor for a buffer's walk.
static inline void Begin_listing(Cursor &c)
{
    c.list = Tagfile.buf + Tagfile.len;
    c.line = Linecounter;
}

static inline void End_listing(const Cursor &c)
{
    Tagfile.len = static_cast<size_t>(c.list - Tagfile.buf);
    Linecounter = c.line;
}

// One block of Settle_tags, of `end` bytes from bit `rest` on: its tags by
// Regions, the newlines they drop by Newlines_dropped, the rest packed. Its
// masks (with its newlines) are of its bytes as read.
template <class Block>
static inline unsigned char *Settle_block(unsigned char *to, const unsigned char *b, Masks n,
                                          uint64_t rest, size_t end, bool &tag_on, Line_tags &l)
{
    bool tag_in = tag_on;
    uint64_t tags = Regions(n.tag_starts & rest, n.tag_ends, tag_on);
    uint64_t dropped = Newlines_dropped<false>(n, tags, tag_in, end, l);
    return Block::Pack(to, b, ~tags & ~dropped & rest & ~Bits_from(end));
}

// A block in text or in a tag, settled by its masks at once, and the
// blocks without a '&' after it with it, up to the buffer's last (`last`):
// each of those begins at its first byte, in the state the one before
// left. For the block types whose masks and pack are cheap enough
// (Tags_by_masks), this costs less than the walk's turns item by item,
// whose branches on where each item ends are hard to foresee. Every block
// is worked out alike, whether a tag in it begins a line or not: a branch
// on that went either way in real pages, which took 0.78 of their time
// without it (typical text the same). The first block may hold references
// that end in it, which the walk item by item took before (real pages and
// typical text 0.96 to 0.99 of the time). False, the block left as it was,
// where a reference goes on into it or past it, holds a '<' or ends on its
// last byte. `items` counts their openers.
template <class Block>
static inline bool Settle_tags(Cursor &c, const Masks &m, Walk_state &state,
                               const unsigned char *last, int64_t &items)
{
    if (state == In_reference)
        return false;
    bool tag_on = state == In_tag;
    uint64_t rest = c.rest;
    Masks first = m;
    first.newlines = Block::Matches(c.block, '\n');
    if (!Block::No_references(c.block)) {
        // The first block's references too, where each ends in it and holds
        // no '<' (else the tags found without them would be wrong), and none
        // on its last byte, which the next block and buffer look back at:
        // the bytes of those not known left out, the others' over their ';'.
        bool on = tag_on, ref_on = false;
        uint64_t tags = Regions(m.tag_starts & rest, m.tag_ends, on);
        Masks r = first;
        r.reference_ends = Block::Matches(c.block, ';');
        uint64_t amps = Block::Matches(c.block, '&') & rest & ~tags;
        uint64_t refs = Regions(amps, r.reference_ends, ref_on);
        if (ref_on || (refs & m.tag_starts) != 0 || (refs >> (c.end - 1) & 1) != 0)
            return false;
        uint64_t hashes = Block::Matches(c.block, '#');
        unsigned char *b = const_cast<unsigned char *>(c.block); // the input's: the walk's to write
        rest &= ~refs | Get_symbols<Block, false>(b, c.end, r, refs, false, false, &hashes, false);
        items += Count_bits(amps);
    }
    Line_tags l{c.tag_began_line, false, c.block[-1] == '\n'};
    c.text = Settle_block<Block>(c.text, c.block, first, rest, c.end, tag_on, l);
    items += Count_bits(m.tag_starts & c.rest);
    // The blocks after it are whole, and walked from their first byte.
    while (c.block + Block_size < last && Block::No_references(c.block + Block_size)) {
        c.block += Block_size;
        Masks n = Block::Classify(c.block, Tag_starts | Newlines | Later_reference_ends);
        c.text = Settle_block<Block>(c.text, c.block, n, ~uint64_t{0}, Block_size, tag_on, l);
        items += Count_bits(n.tag_starts);
    }
    state = tag_on ? In_tag : In_text;
    c.tag_began_line = l.began;
    c.pos = c.end;
    if (l.pending) { // such a tag closed on the block's last byte
        if (c.block + c.end == c.stop)
            c.newline_pending = true; // the next buffer's first byte decides
        else if (c.block[Block_size] == '\n')
            c.pos++; // dropped: the next block begins after it
    }
    return true;
}

// One buffer of input, walked a block at a time in three states: text,
// inside a tag, inside a reference. Each block is classified as it comes:
// a tag that runs on into the next block carries its state there; only a
// reference looks for its end in the next block too.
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

    // Without the listing, blocks of tags alone where the block type
    // settles them by masks: see Settle_tags.
    constexpr bool Tags_by_masks = !Listing && Block::Tags_by_masks;
    // The ';' are looked for only where a reference is open: in most text,
    // in few blocks.
    constexpr int Extra = (Listing ? Newlines : No_extra) |
                          (Tags_by_masks ? Tag_starts : No_extra) | Later_reference_ends;
    Masks next{0, 0, 0, 0, 0, 0};
    int64_t items = 0;
    c.end = Block_size;
    const unsigned char *last = data + (n - 1) / Block_size * Block_size;
    for (c.block = data; c.block <= last; c.block += Block_size, c.pos -= Block_size) {
        if (c.block == last) // the last block, only, may be short
            c.end = static_cast<size_t>(c.stop - c.block);
        Masks m = Block::Classify(c.block, Extra); // zeros past the input
        // once a block: else GCC moves the compares into the loop over items
        __asm__("" : "+r"(m.tag_ends));
        c.rest = Bits_from(c.pos);
        if (Listing)
            Make_listing_room(c);
        bool tag_in = state == In_tag;
        if constexpr (Tags_by_masks) {
            if (Settle_tags<Block>(c, m, state, last, items))
                continue;
            // The openers only for the blocks the walk below takes: with
            // them found here, the compiler drops Classify's.
            m.openers = m.tag_starts | Block::Matches(c.block, '&');
        }
        if (!Listing) // the openers too: GCC then gives the loop over items its registers
            __asm__("" : "+r"(m.openers));
        // The walk resumes in the state the last block left it in.
        if (tag_in)
            goto tag;
        if (state == In_reference) {
            Find_reference_ends<Block>(c, m, next);
            if (Get_symbol<Block, Listing>(c, m, next, true))
                goto text;
            continue;
        }
    text:
        if (!Copy_text<Block, Listing>(c, m)) {
            state = In_text;
            continue;
        }
        items++;
        // Most items are tags: with the listing, said so to GCC, whose tag
        // path then gets the registers. (The walk without the listing, most
        // of whose tags Settle_tags takes, runs fewer instructions without.)
        if (Listing ? __builtin_expect((c.block + c.pos)[-1] == '<', 1)
                    : (c.block + c.pos)[-1] == '<') {
            c.tag_began_line = (c.block + c.pos)[-2] == '\n'; // the byte before the <
            if (Listing)
                List_record_start<Block>(c, '<');
            goto tag;
        }
        if (Listing)
            List_record_start<Block>(c, '&');
        goto reference;
    tag:
        if (Read_HTMLtag<Block, Listing>(c, m))
            goto text;
        state = In_tag;
        continue;
    reference:
        Find_reference_ends<Block>(c, m, next);
        if (Get_symbol<Block, Listing>(c, m, next, false))
            goto text;
        state = In_reference;
    }

    State = state;
    Walked_by = Kind_of<Block>;
    Previous_char = data[n - 1];
    Linecounter = c.line;
    Tag_began_line = c.tag_began_line;
    Newline_pending = c.newline_pending;
    Markup_items = items;
    strptr = c.strptr;
    TXToutfile.len = static_cast<size_t>(c.text - TXToutfile.buf);
    if (Listing)
        Tagfile.len = static_cast<size_t>(c.list - Tagfile.buf);
}

// The tags and references of a block one by one over its masks, as the walk
// above finds them: for a block where the quick way below does not settle.
static void Items_one_by_one(const Masks &m, bool &tag_on, bool &ref_on, uint64_t &tags,
                             uint64_t &refs)
{
    tags = refs = 0;
    uint64_t rest = ~uint64_t{0};
    for (;;) {
        if (tag_on || ref_on) {
            uint64_t close = (tag_on ? m.tag_ends : m.reference_ends) & rest;
            (tag_on ? tags : refs) |= close != 0 ? Up_to_first(close) & rest : rest;
            if (close == 0)
                return;
            rest = ~Up_to_first(close);
            tag_on = ref_on = false;
        }
        uint64_t open = m.openers & rest;
        if (open == 0)
            return;
        tag_on = (m.tag_starts & open & (0 - open)) != 0;
        ref_on = !tag_on;
        rest &= ~(Up_to_first(open) >> 1); // from the opener on
    }
}

// No item needs a turn of its own. The tags and the references of a whole
// block are found as masks: the tags first as if there were no references,
// then the references outside the tags, and again while a '<' inside a
// reference changes the tags. With the listing, the block's records are
// written from those masks. The text between them is then packed by the
// block type's Pack, with the bytes the references stand for in place of
// their ';'. Same state, same rules as the walk above; with the listing
// the reading layer has taken the CRs out already.
template <class Block, bool Listing> static inline void Walk_by_masks(Stream &in)
{
    unsigned char *data = in.buf;
    size_t n = in.len;
    Make_room(TXToutfile, n + Slack); // the text never outgrows its input
    unsigned char *text = TXToutfile.buf + TXToutfile.len;
    Cursor c{}; // the listing's
    if (Listing)
        Begin_listing(c);
    bool tag_on = State == In_tag, ref_on = State == In_reference;
    Line_tags line_tags{Tag_began_line, Newline_pending, Previous_char == '\n'};
    int64_t items = 0;

    for (size_t base = 0; base < n; base += Block_size) {
        unsigned char *b = data + base;
        size_t end = std::min(n - base, Block_size);
        Masks m = Block::Classify(b, All_masks); // zeros past the input
        if (Listing) // the reading layer took the CRs out: no rule need look for them
            m.crs = 0;
        items += Count_many_bits<Block>(m.openers);
        if (Listing)
            Make_listing_room(c);
        const bool tag_in = tag_on, ref_in = ref_on;
        uint64_t references = m.openers & ~m.tag_starts, tags = 0, refs = 0;
        for (int round = 0;; round++) {
            tag_on = tag_in;
            tags = Regions(m.tag_starts & ~refs, m.tag_ends, tag_on);
            ref_on = ref_in;
            uint64_t found = Regions(references & ~tags, m.reference_ends, ref_on);
            bool settled = (m.tag_starts & found) == (m.tag_starts & refs);
            refs = found;
            if (settled)
                break;
            // A chain of items hiding each other settles one link a round:
            // more rounds would settle it too, but past eight (rare) the
            // items one by one cost less.
            if (round == 8) {
                tag_on = tag_in;
                ref_on = ref_in;
                Items_one_by_one(m, tag_on, ref_on, tags, refs);
                break;
            }
        }
        uint64_t keep = ~(tags | refs | m.crs) & ~Bits_from(end) &
                        ~Newlines_dropped<Listing>(m, tags, tag_in, end, line_tags);
        uint64_t known = 0;
        Held_name held;
        if (refs != 0) {
            if (Listing && ref_in)
                Hold_name(held);
            // The bytes of the references over their ';', which the listing
            // reads no more than the walk does.
            uint64_t hashes = Block::Compares_by_vector ? Block::Matches(b, '#') : 0;
            known = Get_symbols<Block, Listing>(b, end, m, refs, ref_in, ref_on,
                                                Block::Compares_by_vector ? &hashes : nullptr,
                                                !Listing);
            keep |= known;
        }
        if (Listing) {
            c.block = b;
            c.end = end;
            List_block<Block::Move_size>(c, m, tags, refs, tag_in || ref_in, known, held);
        }
        text = Block::Pack(text, b, keep);
    }

    if (!Listing && ref_on)
        Keep_reference_text(data + n);
    State = tag_on ? In_tag : ref_on ? In_reference : In_text;
    Walked_by = Kind_of<Block>;
    Previous_char = line_tags.after_newline ? '\n' : 0; // all the walk above looks at
    Tag_began_line = line_tags.began;
    Newline_pending = line_tags.pending;
    Markup_items = items;
    TXToutfile.len = static_cast<size_t>(text - TXToutfile.buf);
    if (Listing)
        End_listing(c);
}

// With the listing, markup as dense as Masks_from is walked by masks: set
// by Convert.
static bool List_by_masks = false;

// The walk and the CR removal, built for each instruction set with all
// they call compiled in, so that the block code is inlined into the walk.
// The walk without the listing and the listing's two forms are functions
// of their own, so that the registers of one are not given up to another.
// (`target` is an attribute and Block a type: neither can be parenthesised.)
// NOLINTBEGIN(bugprone-macro-parentheses)
#define MORVEL_SCAN_FORMS(name, Block, target)                                                     \
    target __attribute__((flatten, noinline)) static void Walk_text_##name(Stream &in)             \
    {                                                                                              \
        if (in.keeps_crs)                                                                          \
            Walk_by_masks<Block, false>(in);                                                       \
        else                                                                                       \
            Walk<Block, false>(in);                                                                \
    }                                                                                              \
    target __attribute__((flatten, noinline)) static void List_by_items_##name(Stream &in)         \
    {                                                                                              \
        Walk<Block, true>(in);                                                                     \
    }                                                                                              \
    target __attribute__((flatten, noinline)) static void List_by_masks_##name(Stream &in)         \
    {                                                                                              \
        Walk_by_masks<Block, true>(in);                                                            \
    }                                                                                              \
    void Walk_##name(Stream &in)                                                                   \
    {                                                                                              \
        if (Listflag == 0)                                                                         \
            Walk_text_##name(in);                                                                  \
        else if (List_by_masks)                                                                    \
            List_by_masks_##name(in);                                                              \
        else                                                                                       \
            List_by_items_##name(in);                                                              \
    }                                                                                              \
    target __attribute__((flatten))                                                                \
    size_t Without_CRs_##name(const unsigned char *from, size_t n, unsigned char *to)              \
    {                                                                                              \
        return Copy_without_CRs<Block>(from, n, to);                                               \
    }
// NOLINTEND(bugprone-macro-parentheses)
MORVEL_FOR_EACH_BLOCK(MORVEL_SCAN_FORMS)

// The one pass over the input. A tag or a reference still open when the
// input ends is ended by it.
// Markup as dense as one item in 10 bytes or denser is walked by masks
// (which, without the listing, take the CRs out themselves), sparser
// markup item by item, as the last buffer was. From paired CPU times of
// each walk forced, on 32 MiB of even markup and of mixes of the dense and
// typical profiles: by masks cost less down to one item in about 20 bytes
// on AVX-512 and AVX2 without the listing, 10 on SSE2; with it, 20 on
// AVX-512, 13 on AVX2, 7 to 11 on SSE2. But real pages (one item in 21
// bytes, their buffers from 8 to 44) took 1.03 to 1.13 of their time with
// every buffer by masks. At 10, one item in 8 bytes goes by masks (0.67 to
// 0.97 of its time item by item without the listing, 0.87 to 1.06 with
// it), and real pages take 0.98 to 1.01 of the time they took at 7.
// Without the listing the first buffer goes by masks; with it, item by
// item, as most pages are sparse and read in one.
constexpr int64_t Masks_from = 10; // bytes an item

void Convert()
{
    HTMLinfile.keeps_crs = Listflag == 0;
    List_by_masks = false;
    while (Refill(HTMLinfile)) {
        Walk_buffer(HTMLinfile);
        bool dense = Markup_items * Masks_from >= int64_t(HTMLinfile.len);
        HTMLinfile.keeps_crs = Listflag == 0 && dense;
        List_by_masks = dense;
    }
    if (State == In_tag && Listflag == 1)
        Write_bytes(Tagfile, ">\n", 2);
    if (State == In_reference)
        End_symbol_at_end_of_input();
    State = In_text; // nothing is left open, nor pending
    Newline_pending = false;
}
