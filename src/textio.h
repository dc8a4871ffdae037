// Buffered byte streams over file descriptors, with the text-input rules
// the converter needs: CR dropped, Ctrl-Z ends the input, 0xFF is a plain
// byte, end of input never collides with a byte value, one byte of pushback.
#ifndef MORVEL_TEXTIO_H
#define MORVEL_TEXTIO_H

#include <cstddef>
#include <cstdint>

constexpr int End_of_input = -1;
constexpr size_t Stream_bufsize = 128 * 1024;

struct Stream {
    int fd = -1;
    unsigned char *buf = nullptr;
    size_t pos = 0;  // input: next byte to hand out
    size_t len = 0;  // input: bytes held; output: bytes waiting to be written
    bool ended = false;        // input: no further read will be made
    bool read_failed = false;  // input: ended by a read error
    const char *write_message = nullptr;  // output: said when a write fails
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

// Gives back the byte that the last Get_char returned; it still sits in the
// buffer just before pos, so one step back is enough.
inline void Push_back(Stream &in, unsigned char c)
{
    in.buf[--in.pos] = c;
}

// Output. A write, flush or close failure is fatal: see Output_failed.
bool Open_output(Stream &out, const char *path, const char *write_message);
void Flush_output(Stream &out);
void Close_output(Stream &out);
void Write_bytes(Stream &out, const void *data, size_t n);
void Write_text(Stream &out, const char *text);
void Write_number(Stream &out, int64_t n);

inline void Write_char(Stream &out, unsigned char c)
{
    if (out.len == Stream_bufsize)
        Flush_output(out);
    out.buf[out.len++] = c;
}

// Called by the layer on the first failed write: ends the run (morvel.cpp).
[[noreturn]] void Output_failed(Stream &out);

#endif
