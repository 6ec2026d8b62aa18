// file_writer.cpp --
//
//     Whole-file replacement through a temporary file, synced and then
//     renamed, and the removal of temporary files that a killed program
//     left.
//
//     A file's temporaries have names of their own, numbered from 0
//     (".<name>.tmp.000000", ".000001", ...): a writer takes the first
//     number free, and finds a temporary a killed writer left under one
//     of them by its name, so writing one file never reads its folder,
//     however many files it holds. Only when every number is held by a
//     running writer does a random name serve (and a leftover of it waits
//     for the folder's sweep at start).

#include <kiv/core/file_writer.h>

#include <kiv/core/i_core.h>
#include <kiv/core/log.h>

#include "app/core_state.h"
#include "files/file_sync.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace kiv {

namespace {

const char temp_mark[] = ".tmp.";
const size_t temp_mark_size = sizeof temp_mark - 1;
const size_t temp_random_size = 6;  // the XXXXXX of mkostemp
const unsigned sweep_depth_max = 32;
// Numbered temporaries of one file; past them a random name serves.
const unsigned temp_numbers = 64;
// The temporary name adds 13 bytes to the base name; a long base name
// is shortened in it so the name stays within the system's limit.
const size_t base_room = 200;

// Whether `name` is that of a file_writer temporary: ".<name>.tmp.XXXXXX".
bool temp_name(const char* name) {
    size_t n = std::strlen(name);
    return n > 1 + temp_mark_size + temp_random_size && name[0] == '.' &&
           std::memcmp(name + n - temp_random_size - temp_mark_size, temp_mark, temp_mark_size) == 0;
}

// Takes the flock of a new temporary file. A sweep that found the file
// unlocked in the moment between its creation and this call has removed
// it (it takes the lock before it unlinks): the file then has no name
// left and another one is made.
// On a file system without locks the sweeps cannot lock either, and so
// never remove a file there.
// Returns: whether `fd` is still named (and locked where locks work).
bool lock_new_temporary(int fd) {
    while (flock(fd, LOCK_EX) != 0 && errno == EINTR) {
    }
    struct stat st;
    return fstat(fd, &st) == 0 && st.st_nlink > 0;
}

// Whether `path` lies in the framework's temp folder, whose files are
// the account's alone.
bool in_temp_folder(const std::string& path) {
    std::string temp = temp_path_placed();
    size_t n = temp.size();
    return n > 0 && path.size() > n && path.compare(0, n, temp) == 0 && path[n] == '/';
}

long long changed_ns(const struct stat& st) {
    return static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
}

// Removes the temporary `name` in the folder `dir_fd` when it is a
// regular file of this account, last changed before `before_ns` (0:
// whenever), that no writer holds.
// Returns: whether it was removed.
bool remove_if_unheld(int dir_fd, const char* name, long long before_ns) {
    int fd = openat(dir_fd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat held, named;
    // Unlinked only while we hold its lock and its name is still the
    // file we locked: a writer holds the lock until it has renamed it.
    bool removed = fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && held.st_uid == geteuid() &&
                   (before_ns == 0 || changed_ns(held) < before_ns) && flock(fd, LOCK_EX | LOCK_NB) == 0 &&
                   fstatat(dir_fd, name, &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_dev == held.st_dev &&
                   named.st_ino == held.st_ino && unlinkat(dir_fd, name, 0) == 0;
    close(fd);
    return removed;
}

// The name of the temporary numbered `number` of the file whose
// temporaries begin with `prefix`.
std::string numbered_temporary(const std::string& prefix, unsigned number) {
    char digits[8];
    std::snprintf(digits, sizeof digits, "%06u", number);
    return prefix + digits;
}

unsigned sweep(int dir_fd, const std::string& prefix, long long before_ns, bool recursive, unsigned depth) {
    DIR* d = fdopendir(dir_fd);
    if (d == nullptr) {
        close(dir_fd);
        return 0;
    }
    unsigned removed = 0;
    std::vector<std::string> folders;
    while (dirent* entry = readdir(d)) {
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
            continue;
        if (recursive && depth < sweep_depth_max && entry->d_type != DT_REG) {
            struct stat st;
            if (fstatat(dir_fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode))
                folders.push_back(name);
        }
        if (!temp_name(name) || std::strncmp(name, prefix.c_str(), prefix.size()) != 0)
            continue;
        if (remove_if_unheld(dir_fd, name, before_ns))
            ++removed;
    }
    for (const std::string& name : folders) {
        int sub = openat(dir_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (sub >= 0)
            removed += sweep(sub, prefix, before_ns, recursive, depth + 1);
    }
    closedir(d);
    return removed;
}

}  // namespace

file_writer::file_writer(const std::string& path) : path_(path) {
    size_t slash = path.rfind('/');
    std::string dir = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    // A folder would only be refused by the final rename, after the
    // caller had written everything: it is refused before the first byte.
    struct stat st;
    if (base.empty() || (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))) {
        error_ = EISDIR;
        return;
    }
    const std::string prefix = temporary_prefix(base);
    // A folder it may write to but not read is used all the same.
    int dir_fd = open(dir.empty() ? "." : dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (dir_fd < 0) {
        error_ = errno;
        return;
    }
    // The first number free or left by a killed writer (no running
    // writer's: each holds its lock, whatever its age) is taken. A sweep
    // wins the race for a new file only a few times in a row, and so
    // does another writer for a number freed.
    unsigned number = 0;
    for (unsigned tries = 0; number < temp_numbers && fd_ < 0 && error_ == 0 && tries < temp_numbers + 8; ++tries) {
        std::string name = numbered_temporary(prefix, number);
        int fd = openat(dir_fd, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0 && lock_new_temporary(fd)) {
            fd_ = fd;
            temp_path_ = dir + name;
        } else if (fd >= 0) {
            close(fd);
        } else if (errno != EEXIST) {
            error_ = errno;
        } else if (!remove_if_unheld(dir_fd, name.c_str(), 0)) {
            ++number;  // a running writer's (or no file of ours)
        }
    }
    // Leftovers numbered after it go too, up to the first number free.
    for (unsigned next = number + 1; fd_ >= 0 && next < temp_numbers; ++next) {
        std::string name = numbered_temporary(prefix, next);
        struct stat st;
        if (fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            break;
        remove_if_unheld(dir_fd, name.c_str(), 0);
    }
    close(dir_fd);
    std::string templ = dir + prefix + "XXXXXX";
    for (int i = 0; i < 8 && fd_ < 0 && error_ == 0; ++i) {
        std::vector<char> name(templ.begin(), templ.end());
        name.push_back('\0');
        fd_ = mkostemp(name.data(), O_CLOEXEC);
        if (fd_ < 0) {
            error_ = errno;
        } else if (!lock_new_temporary(fd_)) {
            close(fd_);
            fd_ = -1;
        } else {
            temp_path_ = name.data();
        }
    }
    if (fd_ < 0 && error_ == 0)
        error_ = EAGAIN;
}

std::string file_writer::temporary_prefix(const std::string& path) {
    size_t slash = path.rfind('/');
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    return "." + base.substr(0, base_room) + temp_mark;
}

void file_writer::fail(int error) {
    failed_ = true;
    if (error_ == 0)
        error_ = error != 0 ? error : EIO;
}

file_writer::~file_writer() {
    abandon();
}

void file_writer::abandon() {
    if (stream_ != nullptr)
        fclose(stream_);  // closes fd_ too
    else if (fd_ >= 0)
        close(fd_);
    stream_ = nullptr;
    fd_ = -1;
    if (!temp_path_.empty())
        unlink(temp_path_.c_str());
    temp_path_.clear();
}

FILE* file_writer::stream() {
    if (stream_ == nullptr && ok())
        stream_ = fdopen(fd_, "wb");
    return stream_;
}

bool file_writer::write(const void* data, size_t size) {
    if (!ok())
        return false;
    if (stream_ != nullptr) {
        if (fwrite(data, 1, size, stream_) != size)
            fail(errno);
        return !failed_;
    }
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t n = ::write(fd_, p, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            fail(n < 0 ? errno : ENOSPC);
            return false;
        }
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool file_writer::commit() {
    if (!ok()) {
        abandon();
        return false;
    }
    struct stat old;
    mode_t mode = 0644;
    if (stat(path_.c_str(), &old) == 0)
        mode = old.st_mode & 07777;
    else if (in_temp_folder(path_))
        mode = 0600;
    // A mode that keeps the owner from reading or writing the file would
    // make every later read of the new file fail as the old one did: the
    // new file is the owner's alone to read and write.
    if ((mode & 0600) != 0600)
        mode = 0600;
    if (stream_ != nullptr && (fflush(stream_) != 0 || ferror(stream_) != 0))
        fail(errno);
    if (fchmod(fd_, mode) != 0)
        fail(errno);
    // Without a sync the rename may reach the disk before the bytes do,
    // and a power cut then leaves the name on an empty or torn file. The
    // caches in the temp folder are not synced: each is checked before
    // it is used and made again when damaged.
    const bool durable = !in_temp_folder(path_);
    if (durable && !failed_ && fsync_retrying(fd_) != 0)
        fail(errno);
    // The lock outlives the close on a second descriptor, so that no
    // sweep takes the file for a leftover before it has its new name.
    int lock_holder = fcntl(fd_, F_DUPFD_CLOEXEC, 0);
    if ((stream_ != nullptr ? fclose(stream_) : close(fd_)) != 0)
        fail(errno);
    stream_ = nullptr;
    fd_ = -1;
    if (!failed_ && rename(temp_path_.c_str(), path_.c_str()) != 0)
        fail(errno);
    if (lock_holder >= 0)
        close(lock_holder);
    if (failed_) {
        abandon();
        return false;
    }
    temp_path_.clear();
    // The new name lives in the folder: synced too, or the old file may
    // come back after a power cut. The file is in place by now, so a
    // failure here cannot undo the write: it is logged, as SQLite lets a
    // failed sync of a journal's folder pass.
    if (durable) {
        int error = sync_folder_of(path_);
        if (error != 0)
            kiv_log(0, "file_writer: the folder of '%s' could not be synced: %s", path_.c_str(),
                    std::strerror(error));
    }
    return true;
}

unsigned remove_dead_temporaries(const std::string& folder, const std::string& prefix, long long before_ns,
                                 bool recursive) {
    if (folder.empty() || prefix.empty() || prefix[0] != '.')
        return 0;
    int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A long name was shortened in its temporaries' names.
    return fd < 0 ? 0 : sweep(fd, prefix.substr(0, 1 + base_room), before_ns, recursive, 0);
}

}  // namespace kiv
