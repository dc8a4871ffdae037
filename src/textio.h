// SPDX-License-Identifier: MIT
// Buffered byte streams over file descriptors, with the text-input rules
// the converter needs: CR dropped, Ctrl-Z ends the input, 0xFF is a plain
// byte, end of input never collides with a byte value, one byte of pushback.
#ifndef MORVEL_TEXTIO_H
#define MORVEL_TEXTIO_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "scan.h"

constexpr int End_of_input = -1;
#ifdef MORVEL_BUFSIZE // test builds only
constexpr size_t Stream_bufsize = MORVEL_BUFSIZE;
#else
constexpr size_t Stream_bufsize = size_t{128} * 1024; // one read(2)
#endif
constexpr size_t Output_bufsize = 2 * Stream_bufsize; // output is flushed by half

struct Stream {
    int fd = -1;
    unsigned char *buf = nullptr;        // its size, plus Scan_slack
    unsigned char *spare = nullptr;      // input: where a chunk with CRs is cleaned into
    size_t pos = 0;                      // input: next byte to hand out
    size_t len = 0;                      // input: bytes held; output: bytes waiting to be written
    bool ended = false;                  // input: no further read will be made
    bool read_failed = false;            // input: ended by a read error
    const char *write_message = nullptr; // output: said when a write fails
};

// Input. Open_input returns false when the path cannot be opened as a
// readable file (a directory counts as unopenable).
bool Open_input(Stream &in, const char *path);
bool Refill(Stream &in);
void Close_input(Stream &in);
// True when path names the very file the input was opened on (same device
// and inode), whatever the name: a link or "./" path is caught too.
bool Same_file(const Stream &in, const char *path);

// The next byte, or End_of_input.
inline int Get_char(Stream &in)
{
    if (in.pos == in.len && !Refill(in))
        return End_of_input;
    return in.buf[in.pos++];
}

// Takes the buffered bytes up to the first `stop` as one span: *span and
// the result give it, and they are consumed, the stop byte too when *found
// is set. Refills first when nothing is buffered, so a span of 0 bytes
// without *found means the end of the input.
inline size_t Take_until(Stream &in, unsigned char stop, const unsigned char **span, bool *found)
{
    *span = in.buf + in.pos; // a readable place even when the input has ended
    if (in.pos == in.len && !Refill(in)) {
        *found = false;
        return 0;
    }
    *span = in.buf + in.pos;
    in.buf[in.len] = stop; // the sentinel that ends the scan
    size_t n = Find_byte(in.buf + in.pos, stop);
    *found = in.pos + n < in.len;
    in.pos += n + (*found ? 1 : 0);
    return n;
}

// Gives back the byte that the last Get_char returned; it still sits in the
// buffer just before pos, so one step back is enough.
inline void Push_back(Stream &in, unsigned char c)
{
    in.buf[--in.pos] = c;
}

// Output. A write, flush or close failure is fatal: see Output_failed.
// Open_output leaves an existing file as it is, so that a run which cannot
// open all its outputs destroys none; Truncate_output then empties it.
bool Open_output(Stream &out, const char *path, const char *write_message);
bool Truncate_output(Stream &out);
void Flush_output(Stream &out);
void Close_output(Stream &out);
// Writes n in decimal to `to` (room for 20 bytes); returns the length.
size_t Format_number(int64_t n, char *to);
void Write_long(Stream &out, const void *data, size_t n); // what does not fit

inline void Write_bytes(Stream &out, const void *data, size_t n)
{
    if (n > Output_bufsize - out.len) {
        Write_long(out, data, n);
        return;
    }
    std::memcpy(out.buf + out.len, data, n);
    out.len += n;
}

inline void Write_text(Stream &out, const char *text)
{
    Write_bytes(out, text, std::strlen(text));
}

// Writes the first n bytes of a small array by moving all of it: a fixed-size
// move is a couple of instructions, where a copy of n bytes is a call.
template <size_t N> inline void Write_prefix(Stream &out, const char (&block)[N], size_t n)
{
    static_assert(N <= Output_bufsize, "the move must fit an empty buffer");
    if (Output_bufsize - out.len < N)
        Flush_output(out);
    std::memcpy(out.buf + out.len, block, N);
    out.len += n;
}

// Writes a span of the input buffer, whose slack lets it go by whole blocks.
inline void Write_span(Stream &out, const unsigned char *span, size_t n)
{
    if (n > Output_bufsize - out.len) {
        Write_long(out, span, n);
        return;
    }
    Copy_blocks(span, n, out.buf + out.len);
    out.len += n;
}

inline void Write_char(Stream &out, unsigned char c)
{
    if (out.len == Output_bufsize)
        Flush_output(out);
    out.buf[out.len++] = c;
}

// Copies the run of plain text that starts with the byte the last Get_char
// returned to `out`, up to the next '<' or '&' or the end of what is
// buffered; adds its newlines to `newlines` and returns its last byte.
inline unsigned char Copy_run(Stream &in, Stream &out, int64_t &newlines)
{
    if (out.len > Output_bufsize - Stream_bufsize)
        Flush_output(out); // so a whole input buffer always fits
    size_t start = in.pos - 1;
    in.buf[in.len] = '<'; // the sentinel that ends the scan
    size_t run = Copy_plain(in.buf + start, out.buf + out.len, newlines);
    out.len += run;
    in.pos = start + run;
    return in.buf[in.pos - 1];
}

// Called by the layer on the first failed write: ends the run (morvel.cpp).
[[noreturn]] void Output_failed(Stream &out);

#endif
