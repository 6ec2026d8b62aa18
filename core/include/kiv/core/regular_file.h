// regular_file.h --
//
//     Opening a file to read it whole, for the C++ code of every library:
//     only a regular file is opened, and the open never waits. A FIFO at
//     a path read under a lock would otherwise hold the caller, and the
//     lock, until a writer came; a device would be read for ever. Inline,
//     and never wrapped for scripts.

#ifndef KIV_CORE_REGULAR_FILE_H
#define KIV_CORE_REGULAR_FILE_H

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

namespace kiv {

// Opens `path` for reading when it is a regular file. Anything else is
// refused before it is opened; one swapped in after that look is refused
// by the type of what was opened.
// Returns: the descriptor (O_CLOEXEC; O_NONBLOCK, which reads of a
//     regular file ignore) for the caller to close, with its status in
//     `st` when that is not null; -1 when the path is missing or is not
//     a regular file.
inline int open_regular_file(const char* path, struct stat* st = nullptr) {
    struct stat seen;
    if (path == nullptr || stat(path, &seen) != 0 || !S_ISREG(seen.st_mode))
        return -1;
    int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return -1;
    if (fstat(fd, &seen) != 0 || !S_ISREG(seen.st_mode)) {
        close(fd);
        return -1;
    }
    if (st != nullptr)
        *st = seen;
    return fd;
}

// Opens `path` as open_regular_file does, as a stdio stream for reading.
// Returns: the stream for the caller to fclose, or null.
inline FILE* open_regular_stream(const char* path) {
    int fd = open_regular_file(path);
    if (fd < 0)
        return nullptr;
    FILE* file = fdopen(fd, "rb");
    if (file == nullptr)
        close(fd);
    return file;
}

}  // namespace kiv

#endif
