// SPDX-License-Identifier: MIT
// Buffered byte streams over file descriptors, with the text-input rules
// the converter needs: CR dropped (here, or by a walk that asks to keep them
// and drops them itself), Ctrl-Z ends the input, 0xFF is a plain byte, and
// the end of the input is a condition, never a byte value.
//
// The walk reads and writes the buffers directly, a 64-byte block at a
// time: every buffer has Slack spare bytes after its end, so a block may be
// loaded or stored whole even where fewer bytes are left, and an input
// buffer keeps the byte that came before it at buf[-1] and zeros in the
// Slack bytes after its input.
#ifndef MORVEL_TEXTIO_H
#define MORVEL_TEXTIO_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#ifdef MORVEL_BUFSIZE // test builds only: tiny buffers, so short inputs cross their edges
constexpr size_t Stream_bufsize = MORVEL_BUFSIZE;
constexpr size_t Output_bufsize = 2 * Stream_bufsize + 8192;
#else
constexpr size_t Stream_bufsize = size_t{128} * 1024; // one read(2)
constexpr size_t Output_bufsize = size_t{512} * 1024; // written when nearly full
#endif
constexpr size_t Slack = 128;

struct Stream {
    int fd = -1;
    unsigned char *buf = nullptr;        // 64-byte aligned, with Slack after it
    unsigned char *spare = nullptr;      // input: where a chunk with CRs is cleaned into
    size_t len = 0;                      // input: bytes held; output: bytes waiting
    bool ended = false;                  // input: no further read will be made
    bool read_failed = false;            // input: ended by a read error
    bool keeps_crs = false;              // input: CRs are left in, for a walk that drops them
    const char *write_message = nullptr; // output: said when a write fails
};

// Input. Open_input returns false when the path cannot be opened as a
// readable file (a directory counts as unopenable). Refill replaces the
// buffer with the next chunk of text, never empty; false at the end.
bool Open_input(Stream &in, const char *path);
bool Refill(Stream &in);
// Copies from[0, n) into `to` without its CRs, returns the length left
// (from[n, n + Slack) must be zeros): the form for this CPU, set by the
// walk's choice of scan.
extern size_t (*Remove_CRs)(const unsigned char *from, size_t n, unsigned char *to);
// The length of from[0, n) before its first Ctrl-Z, with `crs` set when a
// CR comes before that; from[n, n + Slack) must be zeros. Set likewise.
extern size_t (*Text_before_ctrl_z)(const unsigned char *from, size_t n, bool &crs);
size_t Before_ctrl_z_by_memchr(const unsigned char *from, size_t n, bool &crs);
void Close_input(Stream &in);
// True when path names the very file the input was opened on, whatever the
// name: a link or "./" path is caught too (os.h).
bool Same_file(const Stream &in, const char *path);
// True when standard output is the file on disk that path names: the
// banner, written there last, would overwrite the start of that output. A
// pipe or a device takes the writes in turn, so an output linked to it is
// no conflict.
bool Standard_output_is(const char *path);

// Output. A write, flush or close failure is fatal: see Output_failed.
// Open_output leaves an existing file as it is, so that a run which cannot
// open all its outputs destroys none; Truncate_output then empties it.
bool Open_output(Stream &out, const char *path, const char *write_message);
bool Truncate_output(const Stream &out);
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

inline void Write_char(Stream &out, unsigned char c)
{
    if (out.len == Output_bufsize)
        Flush_output(out);
    out.buf[out.len++] = c;
}

// Makes room for n more bytes, written straight into the buffer.
inline void Make_room(Stream &out, size_t n)
{
    if (Output_bufsize - out.len < n)
        Flush_output(out);
}

// Called by the layer on the first failed write: ends the run (morvel.cpp).
[[noreturn]] void Output_failed(Stream &out);

#endif
