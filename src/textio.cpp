// SPDX-License-Identifier: MIT
#include "textio.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "classify.h"

// 64-byte aligned: the kernel copies into such a buffer fastest. There are
// 64 bytes before buf, where the walk keeps the byte that came before it.
// An input buffer is zeroed, so a block never holds bytes that were never
// written; an output buffer is only ever read where it was written.
static unsigned char *New_buffer(size_t size, bool zeroed)
{
    void *p = nullptr;
    if (posix_memalign(&p, 64, 64 + size + Slack) != 0)
        std::abort(); // a few hundred KiB: nothing sensible to do without them
    if (zeroed)
        std::memset(p, 0, 64 + size + Slack);
    return static_cast<unsigned char *>(p) + 64;
}

static void Free_buffer(unsigned char *buf)
{
    if (buf != nullptr)
        std::free(buf - 64);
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
    int fd;
    do
        fd = open(path, O_RDONLY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return false;
    struct stat st {
    };
    if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        close(fd);
        return false;
    }
    in.fd = fd;
    in.buf = New_buffer(Stream_bufsize, true);
    return true;
}

bool Same_file(const Stream &in, const char *path)
{
    struct stat a {
    }, b{};
    return fstat(in.fd, &a) == 0 && stat(path, &b) == 0 && a.st_dev == b.st_dev &&
           a.st_ino == b.st_ino;
}

// Reads the next chunk and applies the text rules to it in bulk: nothing
// after a Ctrl-Z, and no CR unless the walk asked to drop them itself.
bool Refill(Stream &in)
{
    in.len = 0;
    while (!in.ended) {
        ssize_t n = read(in.fd, in.buf, Stream_bufsize);
        if (n < 0 && errno == EINTR)
            continue;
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
        close(in.fd);
    Free_buffer(in.buf);
    Free_buffer(in.spare);
    in = Stream{};
}

bool Open_output(Stream &out, const char *path, const char *write_message)
{
    int fd;
    do
        fd = open(path, O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return false;
    out.fd = fd;
    out.buf = New_buffer(Output_bufsize, false);
    out.write_message = write_message;
    return true;
}

// What O_TRUNC would have done: only a regular file has a length to cut.
bool Truncate_output(Stream &out)
{
    struct stat st {
    };
    if (fstat(out.fd, &st) != 0)
        return false;
    if (!S_ISREG(st.st_mode))
        return true;
    int r;
    do
        r = ftruncate(out.fd, 0);
    while (r != 0 && errno == EINTR);
    return r == 0;
}

static void Write_all(Stream &out, const unsigned char *data, size_t n)
{
    while (n > 0) {
        ssize_t done = write(out.fd, data, n);
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0)
            Output_failed(out);
        data += done;
        n -= static_cast<size_t>(done);
    }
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
    if (close(fd) != 0 && errno != EINTR)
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
