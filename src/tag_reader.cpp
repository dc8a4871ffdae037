// SPDX-License-Identifier: MIT
// Removes one tag: everything after the '<' up to and including the first
// '>'. A newline right after a tag that began a line is dropped, so lines
// that hold only a tag leave no blank line behind.
#include "morvel.h"

bool Read_HTMLtag(Cursor &c, const Masks &m, const Masks &next)
{
    uint64_t close = m.tag_ends & c.rest;
    size_t j;
    if (close != 0) {
        j = First_bit(close);
        c.rest = ~Up_to_first(close);
    } else if (next.tag_ends != 0) {
        j = Block_size + First_bit(next.tag_ends);
        c.rest = 0; // the walk goes on past it in the next block
    } else {
        if (c.list != nullptr)
            c.list = Put_span(c.list, c.block + c.pos, c.end - c.pos);
        c.pos = c.end;
        return false;
    }
    if (c.list != nullptr) {
        c.list = Put_long_span(c.list, c.block + c.pos, j - c.pos);
        std::memcpy(c.list, ">\n", 2);
        c.list += 2;
    }
    c.pos = j + 1;
    if (c.tag_began_line) {
        const unsigned char *next = c.block + c.pos;
        if (next == c.stop) {
            c.newline_pending = true; // the next buffer's first byte decides
        } else if (*next == '\n') {
            c.pos++; // dropped, but still a line
            c.rest <<= 1;
            c.line++;
        }
    }
    return true;
}
