// file_stamp.h --
//
//     What tells one state of a file from the next, for every cache kept
//     of a file (compiled scripts and pages, packs, layers, maps,
//     catalogs, pictures drawn from them). A modification time alone
//     misses a file changed with its time kept: "cp -p", an archive
//     unpacked, a reproducible build, a file put back from a backup, or
//     a second save within the file system's time step. So the stamp
//     holds the size, the device and inode (a file replaced under its
//     name) and the time of the last status change, which no one can set
//     back, beside the modification time, each time to the nanosecond.
//
//         kiv::file_stamp now;
//         if (kiv::file_stamp_at(path, &now) && now != cached.stamp)
//             reload(path);
//
//     Header-only; for the C++ code of the framework's libraries, never
//     wrapped for scripts. Everything here is safe from any thread.

#ifndef KIV_CORE_FILE_STAMP_H
#define KIV_CORE_FILE_STAMP_H

#include <sys/stat.h>

#include <cstdint>

namespace kiv {

struct file_stamp {
    int64_t size = -1;        // bytes; -1: no file was looked at
    uint64_t device = 0;
    uint64_t inode = 0;
    int64_t mtime_s = 0;      // modification time: seconds since 1970 (may be negative)
    int64_t mtime_ns = 0;     //     and nanoseconds within that second
    int64_t ctime_s = 0;      // last status change, likewise
    int64_t ctime_ns = 0;

    bool operator==(const file_stamp& o) const {
        return size == o.size && device == o.device && inode == o.inode && mtime_s == o.mtime_s &&
               mtime_ns == o.mtime_ns && ctime_s == o.ctime_s && ctime_ns == o.ctime_ns;
    }
    bool operator!=(const file_stamp& o) const { return !(*this == o); }

    // Returns: a 64-bit FNV-1a hash of every field, for keys that must
    //     stay a number or a short name; `seed` chains stamps of several
    //     files (pass the hash so far).
    uint64_t hash(uint64_t seed = 14695981039346656037ull) const {
        const uint64_t fields[] = {uint64_t(size),    device,           inode,           uint64_t(mtime_s),
                                   uint64_t(mtime_ns), uint64_t(ctime_s), uint64_t(ctime_ns)};
        uint64_t h = seed;
        for (uint64_t field : fields)
            for (int byte = 0; byte < 8; ++byte) {
                h ^= (field >> (byte * 8)) & 0xFF;
                h *= 1099511628211ull;
            }
        return h;
    }
};

// Returns: the stamp of the file whose status is `st`.
inline file_stamp file_stamp_of(const struct stat& st) {
    file_stamp stamp;
    stamp.size = static_cast<int64_t>(st.st_size);
    stamp.device = static_cast<uint64_t>(st.st_dev);
    stamp.inode = static_cast<uint64_t>(st.st_ino);
    stamp.mtime_s = static_cast<int64_t>(st.st_mtim.tv_sec);
    stamp.mtime_ns = static_cast<int64_t>(st.st_mtim.tv_nsec);
    stamp.ctime_s = static_cast<int64_t>(st.st_ctim.tv_sec);
    stamp.ctime_ns = static_cast<int64_t>(st.st_ctim.tv_nsec);
    return stamp;
}

// Puts the stamp of the file at `path` (links followed) into `*out`.
// Returns: false, leaving `*out` as it was, when nothing there can be
//     looked at.
inline bool file_stamp_at(const char* path, file_stamp* out) {
    struct stat st;
    if (path == nullptr || stat(path, &st) != 0)
        return false;
    *out = file_stamp_of(st);
    return true;
}

}  // namespace kiv

#endif
