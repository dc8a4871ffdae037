#include "textio.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

static unsigned char *New_buffer()
{
    auto *buf = static_cast<unsigned char *>(std::malloc(Stream_bufsize));
    if (buf == nullptr)
        std::abort();  // 128 KiB at start-up: nothing sensible to do without it
    return buf;
}

bool Open_input(Stream &in, const char *path)
{
    int fd;
    do
        fd = open(path, O_RDONLY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return false;
    struct stat st {};
    if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        close(fd);
        return false;
    }
    in.fd = fd;
    in.buf = New_buffer();
    return true;
}

bool Same_file(const Stream &in, const char *path)
{
    struct stat a {}, b {};
    return fstat(in.fd, &a) == 0 && stat(path, &b) == 0 && a.st_dev == b.st_dev &&
           a.st_ino == b.st_ino;
}

// Reads the next chunk and applies the text rules to it in bulk, so the
// byte readers never see a CR or a Ctrl-Z.
bool Refill(Stream &in)
{
    while (!in.ended) {
        ssize_t n = read(in.fd, in.buf, Stream_bufsize);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            in.ended = true;
            in.read_failed = n < 0;
            break;
        }
        size_t len = static_cast<size_t>(n);
        if (auto *z = static_cast<unsigned char *>(std::memchr(in.buf, 0x1A, len))) {
            len = static_cast<size_t>(z - in.buf);
            in.ended = true;  // nothing after a Ctrl-Z is ever read
        }
        unsigned char *cr = static_cast<unsigned char *>(std::memchr(in.buf, '\r', len));
        if (cr != nullptr) {
            unsigned char *to = cr, *from = cr + 1, *end = in.buf + len;
            while (from < end) {
                auto *next = static_cast<unsigned char *>(std::memchr(from, '\r', end - from));
                size_t run = static_cast<size_t>((next ? next : end) - from);
                std::memmove(to, from, run);
                to += run;
                from += run + 1;
            }
            len = static_cast<size_t>(to - in.buf);
        }
        in.pos = 0;
        in.len = len;
        if (len > 0)
            return true;
    }
    in.pos = in.len = 0;
    return false;
}

void Close_input(Stream &in)
{
    if (in.fd >= 0)
        close(in.fd);
    in.fd = -1;
}

bool Open_output(Stream &out, const char *path, const char *write_message)
{
    int fd;
    do
        fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return false;
    out.fd = fd;
    out.buf = New_buffer();
    out.write_message = write_message;
    return true;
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
    out.len = 0;  // cleared first: a failure must not flush the same bytes again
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
}

void Write_bytes(Stream &out, const void *data, size_t n)
{
    const auto *p = static_cast<const unsigned char *>(data);
    if (out.len + n > Stream_bufsize) {
        Flush_output(out);
        if (n >= Stream_bufsize) {  // large runs go straight out, uncopied
            Write_all(out, p, n);
            return;
        }
    }
    std::memcpy(out.buf + out.len, p, n);
    out.len += n;
}

void Write_text(Stream &out, const char *text)
{
    Write_bytes(out, text, std::strlen(text));
}

void Write_number(Stream &out, int64_t n)
{
    char digits[24];
    char *p = digits + sizeof digits;
    uint64_t u = n < 0 ? 0 - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
    do
        *--p = static_cast<char>('0' + u % 10);
    while ((u /= 10) != 0);
    if (n < 0)
        *--p = '-';
    Write_bytes(out, p, static_cast<size_t>(digits + sizeof digits - p));
}
