// SPDX-License-Identifier: MIT
// Preloaded into the converter by the fault tests (LD_PRELOAD): its read,
// write and close calls fail or fall short as the environment says. An
// output is picked by the name of the file its descriptor is open on.
//   FAULT_READ_EIO_AFTER=N   reads hand out N bytes in all, then fail with EIO
//   FAULT_FULL=NAME          writes to NAME stop at exactly FAULT_FULL_AFTER
//   FAULT_FULL_AFTER=N         bytes in all, then fail with ENOSPC
//   FAULT_CLOSE_EIO=NAME     closing NAME closes it, then fails with EIO
//   FAULT_TRUNCATE_EIO=NAME  truncating NAME fails with EIO
//   FAULT_EINTR_EVERY=K      the first open, read, write, truncate or close
//                              and every K-th after it fail with EINTR (a
//                              close once done, as Linux does)
//   FAULT_SHORT=N            every read and write moves at most N bytes, or
//   FAULT_SHORT_EVERY=K        only every K-th read and every K-th write
//   FAULT_STANDARD_FDS=1     a read, write or truncate of descriptor 0, 1 or 2
//                              while it holds a file the program opened
//                              itself ends the process with status 99
// The real calls are made as system calls, so nothing of the C library's
// own, nor a sanitizer's wrapper, comes in between.
// Built without 64-bit offset names, so that open and open64, ftruncate and
// ftruncate64 are each a function of their own: a converter built with them
// calls the second of each pair, one built without, the first.
#undef _FILE_OFFSET_BITS
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace
{

long long Setting(const char *name)
{
    const char *value = std::getenv(name);
    return value != nullptr && *value != '\0' ? std::atoll(value) : -1;
}

const char *Name(const char *name)
{
    const char *value = std::getenv(name);
    return value != nullptr && *value != '\0' ? value : nullptr;
}

long long read_limit = -1, full_limit = -1, eintr_every = -1, short_size = -1, short_every = 1;
const char *full_name = nullptr, *close_name = nullptr, *truncate_name = nullptr;
long long read_so_far = 0, full_so_far = 0, calls = 0, reads = 0, writes = 0;
bool watch_standard = false;
bool opened_standard[3]; // by an open of the program's, since its last close

__attribute__((constructor)) void Configure()
{
    read_limit = Setting("FAULT_READ_EIO_AFTER");
    full_name = Name("FAULT_FULL");
    full_limit = Setting("FAULT_FULL_AFTER");
    close_name = Name("FAULT_CLOSE_EIO");
    truncate_name = Name("FAULT_TRUNCATE_EIO");
    eintr_every = Setting("FAULT_EINTR_EVERY");
    short_size = Setting("FAULT_SHORT");
    watch_standard = Setting("FAULT_STANDARD_FDS") == 1;
    if (Setting("FAULT_SHORT_EVERY") > 0)
        short_every = Setting("FAULT_SHORT_EVERY");
}

// What each descriptor is open on, looked up at its first write or close
// and forgotten when it is closed.
const int Max_fd = 1024;
signed char kinds[Max_fd]; // 0: not looked up yet
const int Known = 1, Full = 2, Failing_close = 4, Failing_truncate = 8;

int Kind(int fd)
{
    if (fd < 0 || fd >= Max_fd)
        return Known;
    if (kinds[fd] == 0) {
        char link[32], target[PATH_MAX];
        std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
        ssize_t n = readlink(link, target, sizeof target - 1);
        target[n > 0 ? n : 0] = '\0';
        const char *slash = std::strrchr(target, '/');
        const char *base = slash != nullptr ? slash + 1 : target;
        int kind = Known;
        if (full_name != nullptr && std::strcmp(base, full_name) == 0)
            kind |= Full;
        if (close_name != nullptr && std::strcmp(base, close_name) == 0)
            kind |= Failing_close;
        if (truncate_name != nullptr && std::strcmp(base, truncate_name) == 0)
            kind |= Failing_truncate;
        kinds[fd] = static_cast<signed char>(kind);
    }
    return kinds[fd];
}

bool Interrupted()
{
    if (eintr_every > 0 && calls++ % eintr_every == 0) {
        errno = EINTR;
        return true;
    }
    return false;
}

size_t Cut(size_t count, long long &turn)
{
    if (short_size <= 0 || ++turn % short_every != 0)
        return count;
    return count > static_cast<size_t>(short_size) ? static_cast<size_t>(short_size) : count;
}

// Calls against a budget of bytes: cut to what is left of it, and once it
// is spent, failed with `error`. True when the call fails.
bool Spent(size_t &count, long long used, long long budget, int error)
{
    if (used >= budget) {
        errno = error;
        return true;
    }
    if (count > static_cast<size_t>(budget - used))
        count = static_cast<size_t>(budget - used);
    return false;
}

// A file the program opened, used in the place of a standard stream.
void Check_standard(int fd)
{
    if (watch_standard && fd >= 0 && fd < 3 && opened_standard[fd])
        _exit(99);
}

} // namespace

// Both names: a 32-bit build with 64-bit offsets calls the second.
extern "C" int open(const char *path, int flags, ...)
{
    va_list ap;
    va_start(ap, flags);
    long mode = (flags & O_CREAT) != 0 ? va_arg(ap, int) : 0;
    va_end(ap);
    if (Interrupted())
        return -1;
    int fd = static_cast<int>(syscall(SYS_openat, AT_FDCWD, path, flags, mode));
    if (fd >= 0 && fd < 3)
        opened_standard[fd] = true;
    return fd;
}

extern "C" int open64(const char *path, int flags, ...)
{
    va_list ap;
    va_start(ap, flags);
    long mode = (flags & O_CREAT) != 0 ? va_arg(ap, int) : 0;
    va_end(ap);
    return open(path, flags, mode);
}

extern "C" int ftruncate64(int fd, off64_t length)
{
    Check_standard(fd);
    if (Interrupted())
        return -1;
    if ((Kind(fd) & Failing_truncate) != 0) {
        errno = EIO;
        return -1;
    }
#ifdef SYS_ftruncate64
    return static_cast<int>(syscall(SYS_ftruncate64, fd, length));
#else
    return static_cast<int>(syscall(SYS_ftruncate, fd, length));
#endif
}

extern "C" int ftruncate(int fd, off_t length)
{
    return ftruncate64(fd, length);
}

extern "C" ssize_t read(int fd, void *buf, size_t count)
{
    Check_standard(fd);
    if (Interrupted())
        return -1;
    count = Cut(count, reads);
    if (read_limit >= 0 && Spent(count, read_so_far, read_limit, EIO))
        return -1;
    ssize_t n = syscall(SYS_read, fd, buf, count);
    if (n > 0)
        read_so_far += n;
    return n;
}

extern "C" ssize_t write(int fd, const void *buf, size_t count)
{
    Check_standard(fd);
    if (Interrupted())
        return -1;
    count = Cut(count, writes);
    bool filling = (Kind(fd) & Full) != 0 && full_limit >= 0;
    if (filling && Spent(count, full_so_far, full_limit, ENOSPC))
        return -1;
    ssize_t n = syscall(SYS_write, fd, buf, count);
    if (n > 0 && filling)
        full_so_far += n;
    return n;
}

// Linux closes the descriptor even when close reports EINTR or EIO.
extern "C" int close(int fd)
{
    bool failing = (Kind(fd) & Failing_close) != 0;
    if (fd >= 0 && fd < Max_fd)
        kinds[fd] = 0;
    if (fd >= 0 && fd < 3)
        opened_standard[fd] = false;
    long r = syscall(SYS_close, fd);
    if (r == 0 && failing) {
        errno = EIO;
        return -1;
    }
    if (r == 0 && Interrupted())
        return -1;
    return static_cast<int>(r);
}
