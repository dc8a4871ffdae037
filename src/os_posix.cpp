// SPDX-License-Identifier: MIT
// The operating-system layer on POSIX systems. The converter calls read,
// write and close here by those names, which is what the fault tests'
// preloaded library replaces.
#include "os.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// open hands out the lowest free descriptor, which is a standard one the
// caller left closed: the file moves above them, and that one stays closed.
static int Above_standard(int fd)
{
    if (fd < 0 || fd > 2)
        return fd;
    int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    close(fd);
    return moved;
}

int Os_open_input(const char *path)
{
    int fd;
    do
        fd = open(path, O_RDONLY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    fd = Above_standard(fd);
    if (fd < 0)
        return -1;
    struct stat st {
    };
    if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        close(fd);
        return -1;
    }
    return fd;
}

int Os_open_output(const char *path)
{
    int fd;
    do
        fd = open(path, O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    while (fd < 0 && errno == EINTR);
    return Above_standard(fd);
}

// What O_TRUNC would have done: only a regular file has a length to cut.
bool Os_truncate(int fd)
{
    struct stat st {
    };
    if (fstat(fd, &st) != 0)
        return false;
    if (!S_ISREG(st.st_mode))
        return true;
    int r;
    do
        r = ftruncate(fd, 0);
    while (r != 0 && errno == EINTR);
    return r == 0;
}

long Os_read(int fd, void *buf, size_t n)
{
    ssize_t got;
    do
        got = read(fd, buf, n);
    while (got < 0 && errno == EINTR);
    return static_cast<long>(got);
}

// A newline is the line end here: the bytes go out as they are.
bool Os_write_text(int fd, const unsigned char *data, size_t n)
{
    while (n > 0) {
        ssize_t done = write(fd, data, n);
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0)
            return false;
        data += done;
        n -= static_cast<size_t>(done);
    }
    return true;
}

// After EINTR the descriptor is gone all the same (Linux): not a failure.
bool Os_close(int fd)
{
    return close(fd) == 0 || errno == EINTR;
}

// Same device and inode: a link or a "./" path is caught too.
bool Os_same_file(int fd, const char *path)
{
    struct stat a {
    }, b{};
    return fstat(fd, &a) == 0 && stat(path, &b) == 0 && a.st_dev == b.st_dev &&
           a.st_ino == b.st_ino;
}

bool Os_disk_file(int fd)
{
    struct stat st {
    };
    return fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

void Os_local_time(time_t t, struct tm &out)
{
    if (localtime_r(&t, &out) == nullptr)
        gmtime_r(&t, &out);
}

void *Os_aligned_alloc(size_t size)
{
    void *p = nullptr;
    if (posix_memalign(&p, 64, size) != 0)
        std::abort(); // a few hundred KiB: nothing sensible to do without them
    return p;
}

void Os_aligned_free(void *p)
{
    std::free(p);
}
