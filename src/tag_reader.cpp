// SPDX-License-Identifier: MIT
// Removes one tag: everything after the '<' up to and including the first
// '>'. A newline right after a tag that began a line is dropped, so lines
// that hold only a tag leave no blank line behind.
#include "morvel.h"

void Read_HTMLtag()
{
    if (Listflag == 1)
        List_tag_start();
    // The body is taken a buffer's worth at a time, up to the first '>'.
    const unsigned char *body = nullptr;
    bool closed = false;
    size_t n;
    do {
        n = Take_until(HTMLinfile, '>', &body, &closed);
        if (Listflag == 1)
            List_bytes(body, n);
    } while (!closed && n > 0);
    int c = closed ? '>' : End_of_input;
    if (Listflag == 1)
        List_tag_end();
    Current_char = static_cast<signed char>(c); // at end of input: -1, not a newline

    if (Previous_char == '\n' && c != End_of_input) {
        c = Get_char(HTMLinfile);
        Current_char = static_cast<signed char>(c);
        // A newline stays consumed (the caller still counts it); anything
        // else goes back for the loop to read again.
        if (c != End_of_input && c != '\n')
            Push_back(HTMLinfile, static_cast<unsigned char>(c));
    }
}
