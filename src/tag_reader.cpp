// SPDX-License-Identifier: MIT
// Removes one tag: everything after the '<' up to and including the first
// '>'. A newline right after a tag that began a line is dropped, so lines
// that hold only a tag leave no blank line behind.
#include "morvel.h"

bool Read_HTMLtag(Cursor &c, const Masks &m)
{
    uint64_t close = m.tag_ends & c.rest;
    size_t j = close != 0 ? First_bit(close) : c.end;
    if (c.list != nullptr)
        c.list = Put_span(c.list, c.block + c.pos, j - c.pos);
    if (close == 0) {
        c.pos = c.end;
        return false;
    }
    if (c.list != nullptr) {
        std::memcpy(c.list, ">\n", 2);
        c.list += 2;
    }
    c.pos = j + 1;
    c.rest = ~Up_to_first(close);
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
