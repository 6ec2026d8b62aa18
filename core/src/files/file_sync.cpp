// file_sync.cpp --
//
//     Syncing a file's bytes and a folder's names (see file_sync.h).

#include "files/file_sync.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace kiv {

// Flushes a file's bytes with fsync, retried while a signal interrupts it, and flushes the folder
// that holds a path so its names persist; the folder call returns 0 on success, otherwise an errno
// value.
int fsync_retrying(int fd) {
    int rc;
    while ((rc = fsync(fd)) != 0 && errno == EINTR) {
    }
    return rc;
}

int sync_folder_of(const std::string& path) {
    size_t slash = path.rfind('/');
    // "x" gives ".", "/x" gives "/", "a/b" gives "a".
    std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A folder that cannot be opened for lack of permission counts as synced, as does EINVAL from
    // fsync below.
    if (fd < 0)
        return errno == EACCES ? 0 : errno;
    int error = fsync_retrying(fd) == 0 || errno == EINVAL ? 0 : errno;
    close(fd);
    return error;
}

}  // namespace kiv
