// SPDX-License-Identifier: MIT
// The operating-system layer on Windows. Names arrive in UTF-8 (the
// manifest in morvel.rc makes it the process's code page, so argv is UTF-8
// too) and go to the wide-character calls, which take any name and, in the
// \\?\ form, any length. Files are opened binary: the reading layer applies
// the text rules itself, and here each newline written becomes CR LF.
#include "os.h"

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <io.h>
#include <malloc.h>
#include <string>
#include <sys/stat.h>
#include <windows.h>

// The messages and the banner go out byte for byte, as on other systems:
// in its text mode the C runtime would make their newlines CR LF.
__attribute__((constructor)) static void Binary_console()
{
    _setmode(1, _O_BINARY);
    _setmode(2, _O_BINARY);
}

// The name as the wide-character calls want it; empty when it is not UTF-8,
// as then no file has that name.
std::wstring Wide_path(const char *path)
{
    int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, nullptr, 0);
    if (n <= 0)
        return {};
    std::wstring name(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, &name[0], n);
    name.resize(static_cast<size_t>(n) - 1);
    // Windows resolves a name against the current directory and, without
    // long paths enabled, refuses it when the name or what it resolves to
    // has MAX_PATH - 12 characters or more (room for a directory's 8.3
    // name): a short name in a deep directory too. Such a name works only
    // whole and in the \\?\ form, where nothing ("..", "/") is resolved any
    // more: resolve it first.
    constexpr size_t Longest = MAX_PATH - 13;
    DWORD size = GetFullPathNameW(name.c_str(), 0, nullptr, nullptr);
    if (size == 0)
        return name;
    std::wstring full(size, L'\0');
    full.resize(GetFullPathNameW(name.c_str(), size, &full[0], nullptr));
    if (name.size() <= Longest && full.size() <= Longest)
        return name;
    if (full.compare(0, 4, L"\\\\?\\") == 0)
        return full;
    if (full.compare(0, 2, L"\\\\") == 0)
        return L"\\\\?\\UNC\\" + full.substr(2);
    return L"\\\\?\\" + full;
}

static HANDLE Handle(int fd)
{
    // NOLINTNEXTLINE(performance-no-int-to-ptr): the C runtime hands handles out as integers
    return reinterpret_cast<HANDLE>(_get_osfhandle(fd));
}

int Os_open_input(const char *path)
{
    int fd = _wopen(Wide_path(path).c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
    if (fd < 0)
        return -1;
    struct _stat64 st {
    };
    if (_fstat64(fd, &st) != 0 || (st.st_mode & _S_IFMT) == _S_IFDIR) {
        _close(fd);
        return -1;
    }
    return fd;
}

// The C runtime keeps descriptors 0, 1 and 2 for the standard streams even
// when the process was given no handle for one (it holds -2 there, and a
// write fails): a file opened here never takes their place.
int Os_open_output(const char *path)
{
    return _wopen(Wide_path(path).c_str(), _O_WRONLY | _O_CREAT | _O_BINARY | _O_NOINHERIT,
                  _S_IREAD | _S_IWRITE);
}

// Only a file on disk has a length to cut; the output was just opened, so
// its end is set where it stands, at the start.
bool Os_truncate(int fd)
{
    HANDLE h = Handle(fd);
    if (GetFileType(h) != FILE_TYPE_DISK)
        return true;
    return SetEndOfFile(h) != 0;
}

// The C runtime counts in an unsigned int: a call never asks for more.
constexpr size_t Most_per_call = size_t{1} << 30;

long Os_read(int fd, void *buf, size_t n)
{
    return _read(fd, buf, static_cast<unsigned>(n < Most_per_call ? n : Most_per_call));
}

static bool Write_all(int fd, const unsigned char *data, size_t n)
{
    while (n > 0) {
        int done = _write(fd, data, static_cast<unsigned>(n < Most_per_call ? n : Most_per_call));
        if (done <= 0)
            return false;
        data += done;
        n -= static_cast<size_t>(done);
    }
    return true;
}

// A piece at a time through a buffer with room for each byte to be a
// newline: a CR before every LF, other bytes (a lone CR too) as they are.
bool Os_write_text(int fd, const unsigned char *data, size_t n)
{
    constexpr size_t Piece = size_t{64} * 1024;
    static unsigned char lines[2 * Piece];
    while (n > 0) {
        size_t take = n < Piece ? n : Piece;
        const unsigned char *from = data, *end = data + take;
        unsigned char *to = lines;
        while (from < end) {
            const auto *lf = static_cast<const unsigned char *>(
                std::memchr(from, '\n', static_cast<size_t>(end - from)));
            size_t run = static_cast<size_t>((lf != nullptr ? lf : end) - from);
            std::memcpy(to, from, run);
            to += run;
            from += run;
            if (lf != nullptr) {
                *to++ = '\r';
                *to++ = '\n';
                from++;
            }
        }
        if (!Write_all(fd, lines, static_cast<size_t>(to - lines)))
            return false;
        data += take;
        n -= take;
    }
    return true;
}

bool Os_close(int fd)
{
    return _close(fd) == 0;
}

// Windows has no inode numbers (st_ino is 0): a file is its volume's serial
// number and its index on the volume, for every name and link it has.
bool Os_same_file(int fd, const char *path)
{
    BY_HANDLE_FILE_INFORMATION a{}, b{};
    if (GetFileInformationByHandle(Handle(fd), &a) == 0)
        return false;
    HANDLE h = CreateFileW(Wide_path(path).c_str(), 0,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    bool known = GetFileInformationByHandle(h, &b) != 0;
    CloseHandle(h);
    return known && a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
           a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
}

bool Os_disk_file(int fd)
{
    return GetFileType(Handle(fd)) == FILE_TYPE_DISK;
}

void Os_local_time(time_t t, struct tm &out)
{
    if (localtime_s(&out, &t) != 0)
        gmtime_s(&out, &t);
}

void *Os_aligned_alloc(size_t size)
{
    void *p = _aligned_malloc(size, 64);
    if (p == nullptr)
        std::abort(); // a few hundred KiB: nothing sensible to do without them
    return p;
}

void Os_aligned_free(void *p)
{
    _aligned_free(p);
}
