// SPDX-License-Identifier: MIT
#include "textio.h"

#include <cstring>
#include <utility>

#include "blocks/portable.h"
#include "os.h"

// 64-byte aligned: the kernel copies into such a buffer fastest. There are
// 64 bytes before buf, where the walk keeps the byte that came before it.
// An input buffer is zeroed, so a block never holds bytes that were never
// written; an output buffer is only ever read where it was written.
static unsigned char *New_buffer(size_t size, bool zeroed)
{
    void *p = Os_aligned_alloc(64 + size + Slack);
    if (zeroed)
        std::memset(p, 0, 64 + size + Slack);
    return static_cast<unsigned char *>(p) + 64;
}

static void Free_buffer(unsigned char *buf)
{
    if (buf != nullptr)
        Os_aligned_free(buf - 64);
}

size_t (*Remove_CRs)(const unsigned char *from, size_t n,
                     unsigned char *to) = Copy_without_CRs<Portable_block>;

// Two passes of the C library's search, for the forms without a pass of
// their own.
size_t Before_ctrl_z_by_memchr(const unsigned char *from, size_t n, bool &crs)
{
    if (const auto *z = static_cast<const unsigned char *>(std::memchr(from, 0x1A, n)))
        n = static_cast<size_t>(z - from);
    crs = std::memchr(from, '\r', n) != nullptr;
    return n;
}

size_t (*Text_before_ctrl_z)(const unsigned char *from, size_t n,
                             bool &crs) = Before_ctrl_z_by_memchr;

bool Open_input(Stream &in, const char *path)
{
    int fd = Os_open_input(path);
    if (fd < 0)
        return false;
    in.fd = fd;
    in.buf = New_buffer(Stream_bufsize, true);
    return true;
}

bool Same_file(const Stream &in, const char *path)
{
    return Os_same_file(in.fd, path);
}

bool Standard_output_is(const char *path)
{
    return Os_disk_file(1) && Os_same_file(1, path);
}

// Reads the next chunk and applies the text rules to it in bulk: nothing
// after a Ctrl-Z, and no CR unless the walk asked to drop them itself.
bool Refill(Stream &in)
{
    in.len = 0;
    while (!in.ended) {
        long n = Os_read(in.fd, in.buf, Stream_bufsize);
        if (n <= 0) {
            in.ended = true;
            in.read_failed = n < 0;
            break;
        }
        // Zeros after the input: a block read past its end finds nothing to
        // stop at there, so neither the pass below nor the walk needs a
        // bounds check per block.
        size_t len = static_cast<size_t>(n);
        std::memset(in.buf + len, 0, Slack);
        bool crs = false;
        if (size_t before = Text_before_ctrl_z(in.buf, len, crs); before < len) {
            len = before;
            in.ended = true; // nothing after a Ctrl-Z is ever read
            std::memset(in.buf + len, 0, Slack);
        }
        if (!in.keeps_crs && crs) {
            if (in.spare == nullptr)
                in.spare = New_buffer(Stream_bufsize, true);
            len = Remove_CRs(in.buf, len, in.spare);
            std::swap(in.buf, in.spare);
            std::memset(in.buf + len, 0, Slack);
        }
        in.len = len;
        if (len > 0)
            return true;
    }
    return false;
}

void Close_input(Stream &in)
{
    if (in.fd >= 0)
        Os_close(in.fd);
    Free_buffer(in.buf);
    Free_buffer(in.spare);
    in = Stream{};
}

bool Open_output(Stream &out, const char *path, const char *write_message)
{
    int fd = Os_open_output(path);
    if (fd < 0)
        return false;
    out.fd = fd;
    out.buf = New_buffer(Output_bufsize, false);
    out.write_message = write_message;
    return true;
}

bool Truncate_output(const Stream &out)
{
    return Os_truncate(out.fd);
}

static void Write_all(Stream &out, const unsigned char *data, size_t n)
{
    if (!Os_write_text(out.fd, data, n))
        Output_failed(out);
}

void Flush_output(Stream &out)
{
    size_t n = out.len;
    out.len = 0; // cleared first: a failure must not flush the same bytes again
    Write_all(out, out.buf, n);
}

void Close_output(Stream &out)
{
    if (out.fd < 0)
        return;
    Flush_output(out);
    int fd = out.fd;
    out.fd = -1;
    if (!Os_close(fd))
        Output_failed(out);
    Free_buffer(out.buf);
    out = Stream{};
}

void Write_long(Stream &out, const void *data, size_t n)
{
    Flush_output(out);
    if (n >= Output_bufsize) { // large runs go straight out, uncopied
        Write_all(out, static_cast<const unsigned char *>(data), n);
        return;
    }
    std::memcpy(out.buf, data, n);
    out.len = n;
}

size_t Format_number(int64_t n, char *to)
{
    char digits[24];
    char *p = digits + sizeof digits;
    uint64_t u = n < 0 ? 0 - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
    do
        *--p = static_cast<char>('0' + u % 10);
    while ((u /= 10) != 0);
    if (n < 0)
        *--p = '-';
    size_t length = static_cast<size_t>(digits + sizeof digits - p);
    std::memcpy(to, p, length);
    return length;
}
