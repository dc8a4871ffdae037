// SPDX-License-Identifier: MIT
// Removes one tag: everything after the '<' up to and including the first
// '>'. A newline right after a tag that began a line is dropped, so lines
// that hold only a tag leave no blank line behind.
#include "morvel.h"

template <class Block, bool Listing> bool Read_HTMLtag(Cursor &c, const Masks &m)
{
    uint64_t close = m.tag_ends & c.rest;
    if (close == 0) { // it goes on into the next block
        if (Listing)
            c.list = Put_block_span<Block>(c.list, c.block + c.pos, c.end - c.pos);
        c.pos = c.end;
        return false;
    }
    size_t j = First_bit(close);
    c.rest = ~Up_to_first(close);
    if (Listing) { // with the '>', and a newline after it
        Put_block_span<Block>(c.list, c.block + c.pos, j + 1 - c.pos);
        c.list[j + 1 - c.pos] = '\n';
        c.list += j + 2 - c.pos;
    }
    c.pos = j + 1;
    if (c.tag_began_line) {
        const unsigned char *after = c.block + c.pos;
        if (after == c.stop) {
            c.newline_pending = true; // the next buffer's first byte decides
        } else if (*after == '\n') {
            c.pos++; // dropped, but still a line
            c.rest <<= 1;
            c.line++;
        }
    }
    return true;
}
#define MORVEL_READ_HTMLTAG(name, Block, target)                                                   \
    template bool Read_HTMLtag<Block, false>(Cursor &, const Masks &);                             \
    template bool Read_HTMLtag<Block, true>(Cursor &, const Masks &);
MORVEL_FOR_EACH_BLOCK(MORVEL_READ_HTMLTAG)

// The same rule over a block's masks. A tag begins where a '<' in `tags`
// does not follow a byte of a tag that goes on; it began a line when a
// newline is before it. Its '>' is then the first after it. Worked out for
// every block, without a quick way out for those where no tag begins a
// line: in dense markup that branch went either way and cost more than it
// saved. Whether the tag is still open where it began a line: without the
// listing, with no branch on tag_in, which goes either way in the blocks of
// Settle_tags (walk.cpp) and of typical and real pages walked by masks;
// with it, by a branch, which cost dense markup less (1 to 4 %).
template <bool Listing>
uint64_t Newlines_dropped(const Masks &m, uint64_t tags, bool tag_in, size_t end, Line_tags &l)
{
    bool carry = l.after_newline;
    uint64_t after_newline = Past_crs(m.newlines << 1, m.crs, carry);
    l.after_newline =
        end == Block_size ? carry || m.newlines >> 63 != 0 : (after_newline >> end & 1) != 0;
    bool on = Listing ? tag_in && l.began : tag_in & l.began;
    uint64_t starts = Region_starts(m.tag_starts, tags, m.tag_ends, tag_in);
    uint64_t closes = Region_ends(starts & after_newline, m.tag_ends, on);
    carry = l.pending;
    uint64_t next = Past_crs(closes << 1, m.crs, carry); // the byte after each, CRs aside
    l.began = on;
    l.pending = end == Block_size ? carry || closes >> 63 != 0 : (next >> end & 1) != 0;
    return next & m.newlines;
}
template uint64_t Newlines_dropped<false>(const Masks &m, uint64_t tags, bool tag_in, size_t end,
                                          Line_tags &l);
template uint64_t Newlines_dropped<true>(const Masks &m, uint64_t tags, bool tag_in, size_t end,
                                         Line_tags &l);
