// SPDX-License-Identifier: MIT
// The I/O floor of one morvel run: reads the input as morvel does (the same
// read size) and writes as many bytes to result.out, and to html.out, as
// morvel wrote for it, in morvel's output buffer size, converting nothing.
// No converter can be faster than this on the same machine.
//   io_floor INPUT TEXT_BYTES [LISTING_BYTES]
// With LISTING_BYTES html.out is written too, as with -l. The outputs are
// written while the input is read, in step with it, as morvel writes them.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "textio.h"

struct Output {
    int fd;
    uint64_t total;   // bytes it must get in all
    uint64_t written; // bytes it got so far
};

[[noreturn]] static void Fail(const char *what)
{
    std::perror(what);
    std::exit(1);
}

static int Open_output(const char *path)
{
    int fd = open(path, O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0 || ftruncate(fd, 0) != 0)
        Fail(path);
    return fd;
}

// Writes what is due after `done` of `size` input bytes, a whole output
// buffer at a time as morvel does; at the end, all that is left.
static void Write_due(Output &out, const unsigned char *buf, uint64_t done, uint64_t size,
                      bool at_end)
{
    uint64_t due = at_end || size == 0 ? out.total
                                       : static_cast<uint64_t>(static_cast<double>(out.total) *
                                                               static_cast<double>(done) /
                                                               static_cast<double>(size));
    if (due > out.total)
        due = out.total;
    while (due - out.written >= Output_bufsize || (at_end && due > out.written)) {
        size_t n = static_cast<size_t>(std::min<uint64_t>(due - out.written, Output_bufsize));
        ssize_t w = write(out.fd, buf, n);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            Fail("write");
        out.written += static_cast<uint64_t>(w);
    }
}

int main(int argc, char *argv[])
{
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "Usage: %s INPUT TEXT_BYTES [LISTING_BYTES]\n", argv[0]);
        return 2;
    }
    int in = open(argv[1], O_RDONLY | O_CLOEXEC);
    struct stat st {
    };
    if (in < 0 || fstat(in, &st) != 0)
        Fail(argv[1]);
    uint64_t size = S_ISREG(st.st_mode) ? static_cast<uint64_t>(st.st_size) : 0;
    Output outs[2] = {{-1, std::strtoull(argv[2], nullptr, 10), 0},
                      {-1, argc == 4 ? std::strtoull(argv[3], nullptr, 10) : 0, 0}};
    int count = argc == 4 ? 2 : 1;
    if (count == 2)
        outs[1].fd = Open_output("html.out"); // in morvel's order
    outs[0].fd = Open_output("result.out");

    // The buffers as morvel has them: aligned, the input's zeroed.
    void *in_buf = nullptr, *out_buf = nullptr;
    if (posix_memalign(&in_buf, 64, Stream_bufsize + Slack) != 0 ||
        posix_memalign(&out_buf, 64, Output_bufsize + Slack) != 0)
        std::abort();
    std::memset(in_buf, 0, Stream_bufsize + Slack);
    std::memset(out_buf, ' ', Output_bufsize + Slack);
    const auto *bytes = static_cast<const unsigned char *>(out_buf);

    uint64_t done = 0;
    for (;;) {
        ssize_t n = read(in, in_buf, Stream_bufsize);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            Fail("read");
        if (n == 0)
            break;
        done += static_cast<uint64_t>(n);
        for (int i = 0; i < count; i++)
            Write_due(outs[i], bytes, done, size, false);
    }
    for (int i = 0; i < count; i++) {
        Write_due(outs[i], bytes, done, size, true);
        if (close(outs[i].fd) != 0)
            Fail("close");
    }
    close(in);
    std::free(in_buf);
    std::free(out_buf);
    return 0;
}
