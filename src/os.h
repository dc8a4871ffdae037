// SPDX-License-Identifier: MIT
// What the reading and writing layer (textio.cpp) and the listing ask of
// the operating system. One file per platform family answers it:
// os_posix.cpp, os_windows.cpp; the build picks one.
#ifndef MORVEL_OS_H
#define MORVEL_OS_H

#include <cstddef>
#include <ctime>

// A file descriptor for path opened for reading, as bytes: nothing is
// translated. -1 when it cannot be opened as a readable file; a directory
// counts as unopenable. Neither open call hands out 0, 1 or 2, even when
// the caller left one closed: the banner or a message would land in the
// file.
int Os_open_input(const char *path);
// For writing, created when missing, an existing file left as it is. -1 on
// failure.
int Os_open_output(const char *path);
// Empties a regular file; anything else (a device, a pipe) is left alone.
bool Os_truncate(int fd);
// Reads up to n bytes: the count, 0 at the end, negative on an error.
long Os_read(int fd, void *buf, size_t n);
// Writes all n bytes, each newline as the platform's text line end (CR LF
// on Windows); false on the first failed write.
bool Os_write_text(int fd, const unsigned char *data, size_t n);
bool Os_close(int fd);
// True when path names the file open on fd, whatever the name.
bool Os_same_file(int fd, const char *path);
// True when fd is open on a file on disk: two descriptors on one such file
// write at offsets of their own, where a pipe or a device (a terminal, the
// null device) takes each write in turn.
bool Os_disk_file(int fd);
// Local date and time by the platform's zone rules (TZ honoured); UTC when
// they cannot be had.
void Os_local_time(time_t t, struct tm &out);
// size bytes at a 64-byte boundary, not zeroed; the process ends when
// there are none to be had.
void *Os_aligned_alloc(size_t size);
void Os_aligned_free(void *p);

#endif
