// http_files.cpp --
//
//     Gzip copies of served files and the two server logs (see
//     http_files.h). The logs are kept open for appending (http_log.h).
//
//     The copies folder may hold a copy of every file a site serves, so
//     making one copy never reads it. Each file's newest copy is named in
//     a record of its own, a small file named by the file's stem in the
//     folder "http_latest", which every server of the account sharing
//     the temp folder reads and rewrites under its lock: a new copy finds
//     the one it replaces there, by name. Only at start is the copies
//     folder read, to remove what a killed run left and copies no record
//     names.

#include "request/http_files.h"
#include "request/http_log.h"
#include "request/owned_descriptor.h"

#include "parse/http_head.h"
#include "parse/http_request_text.h"

#include <kiv/core/auto_ptr.h>
#include <kiv/core/auto_string.h>
#include <kiv/core/file_writer.h>
#include <kiv/core/files.h>
#include <kiv/core/i_core.h>
#include <kiv/core/i_md5_encoder.h>
#include <kiv/core/service_ref.h>
#include <kiv/core/temp_folder.h>
#include <kiv/zip/i_zip.h>

#include <zlib.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace kiv {

namespace {

const size_t chunk_max = 1u << 20;
// The first part of the names of copies made for one answer.
const char once_stem[] = "once-";
// The folder, under the temp folder, of the records of each file's
// newest copy.
const char newest_records[] = "http_latest";
// The first part of the names of the kept copies of the packer's files.
const char pack_stem[] = "pack-";

// The first part of the names copies are written under until they are
// whole; one a killed run left goes at the next start, as every copy
// that no record names.
const char making_stem[] = "making-";

// Compresses the open file `fd` of `size` bytes into `target`. A copy
// not made whole never takes the target's place, nor stays: the zip
// service's writer puts what it holds in place when it is let go
// unclosed, so it writes under a name of its own beside the target,
// which is renamed to the target only once the whole file went in and
// the writer closed. On every other way out (a read that failed,
// shut-down, a file that changed size meanwhile, no memory) the writer
// goes first, then what it left under that name.
// Returns: whether the copy was put in place. Throws std::bad_alloc
//     when no memory is left for the chunk or the names (nothing of the
//     copy stays then either).
bool compress_into(int fd, uint64_t size, i_zip_service* zip, const std::string& target) {
    static std::atomic<uint64_t> making_counter{0};
    struct making {
        std::string path;                 // the name written under; "" before it is chosen
        auto_ptr_t<i_gzip_writer> writer; // null until opened, and once let go
        bool placed = false;              // renamed to the target
        ~making() {
            writer.reset();
            if (!placed && !path.empty())
                unlink(path.c_str());
        }
    } copy;
    copy.path = target.substr(0, target.rfind('/') + 1) + making_stem + std::to_string(getpid()) + '-' +
                std::to_string(++making_counter) + ".gz";
    std::vector<char> chunk(static_cast<size_t>(size < chunk_max ? (size > 0 ? size : 1) : chunk_max));
    copy.writer.reset(zip->open_gzip_writer(copy.path.c_str()));
    if (!copy.writer)
        return false;
    uint64_t done = 0;
    while (done < size && kiv_is_running()) {
        ssize_t n = read(fd, chunk.data(), chunk.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0 || !copy.writer->write(chunk.data(), static_cast<unsigned>(n)))
            break;
        done += static_cast<uint64_t>(n);
    }
    // A file that changed size meanwhile is not cached under the old key.
    if (done != size || !copy.writer->close())
        return false;
    copy.placed = rename(copy.path.c_str(), target.c_str()) == 0;
    return copy.placed;
}

// The copies of kept files made or found so far, by the file's version
// (device, inode, size and times): a file served again finds its copy
// without opening the file, looking up services or hashing its key
// anew, and a file replaced by another one under the same name, size and
// time is still told apart. The path is no part of the key: every path
// that leads to one file (a spelling, a link) shares its one copy.
struct copy_cache {
    std::mutex lock;
    std::unordered_map<std::string, std::string> copies;
};
const size_t copy_cache_max = 4096;

copy_cache& copies() {
    static copy_cache* cache = new copy_cache;  // outlives exit handlers
    return *cache;
}

// Returns: the version of a file as its copies know it: size, time of
//     the last change to the nanosecond, device and inode, so that a file
//     replaced under its name is a new version even at the same size and
//     time; and the time of its last status change, which no one can set
//     back, so that a file rewritten in place with its old time put back
//     is a new version too.
std::string file_version(const struct stat& st) {
    return std::to_string(static_cast<long long>(st.st_size)) + '_' +
           std::to_string(static_cast<long long>(st.st_mtim.tv_sec)) + '.' +
           std::to_string(static_cast<long>(st.st_mtim.tv_nsec)) + '_' +
           std::to_string(static_cast<unsigned long long>(st.st_dev)) + ':' +
           std::to_string(static_cast<unsigned long long>(st.st_ino)) + '_' +
           std::to_string(static_cast<long long>(st.st_ctim.tv_sec)) + '.' +
           std::to_string(static_cast<long>(st.st_ctim.tv_nsec));
}

// Returns: the name of the kept copy of the file of the stem `stem`
//     (copy_stem) in the state `st`: the stem and the MD5 of the
//     version; "" when the MD5 fails.
std::string kept_copy_name(const std::string& stem, const struct stat& st, i_md5_encoder* md5) {
    auto_string digest(md5->encode_string(("gz_" + file_version(st)).c_str()));
    if (stem.empty() || !digest.is_ok())
        return std::string();
    return stem + static_cast<const char*>(digest) + ".gz";
}

// Returns: whether `path` still names the file in the state `st`.
bool still_names(const char* path, const struct stat& st) {
    struct stat now;
    return stat(path, &now) == 0 && now.st_dev == st.st_dev && now.st_ino == st.st_ino;
}

// Returns: whether `path` names a regular file itself (not a link to one).
bool regular_file_at(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string copy_cache_key(const struct stat& st) {
    const char* temp = kiv_temp_path();
    return std::string(temp != nullptr ? temp : "") + '\0' + file_version(st);
}

// Returns: the folder of the copies when it is still the private
//     folder it must be (made again when gone), else "": the first
//     refusal of a cause goes to the error log.
std::string copies_folder() {
    std::string said;
    std::string folder = temp_subfolder("http", &said);
    if (!said.empty())
        http_write_error_log("", said.c_str());
    return folder;
}

// Returns: whether `copy` lies in the folder of the copies while that
//     folder may be used.
bool in_copies_folder(const std::string& copy) {
    std::string folder = copies_folder();
    return !folder.empty() && copy.compare(0, folder.size() + 1, folder + "/") == 0;
}

// Returns: the real path of the packer's cache under the temp folder,
//     or "" while it is not there.
std::string real_pack_cache() {
    std::string cache = std::string(kiv_temp_path()) + "/" + http_pack_cache_folder;
    char* real = realpath(cache.c_str(), nullptr);
    std::string result = real != nullptr ? real : "";
    std::free(real);
    return result;
}

// Returns: the first part of the names of the kept copies of the file
//     `path`: the MD5 of the file's real path, so that every spelling of
//     it and every link to it lead to one name, followed by "-"; "" when
//     the MD5 service is missing. The copies of the packer's files begin
//     with pack_stem, so that those of packs that are gone can be told
//     at start (http_remove_gone_pack_copies).
std::string copy_stem(const char* path, i_md5_encoder* md5) {
    char* real = realpath(path, nullptr);
    std::string source = real != nullptr ? real : path;
    std::free(real);
    std::string packs = real_pack_cache();
    bool pack = !packs.empty() && source.compare(0, packs.size() + 1, packs + "/") == 0;
    auto_string digest(md5->encode_string(("gz_" + source).c_str()));
    if (!digest.is_ok())
        return std::string();
    return (pack ? pack_stem : "") + std::string(static_cast<const char*>(digest)) + "-";
}

// Returns: the folder of the records of the newest copies when it is
//     still the private folder it must be (made again when gone), else
//     "" (the first refusal of a cause goes to the error log).
std::string records_folder() {
    std::string said;
    std::string folder = temp_subfolder(newest_records, &said);
    if (!said.empty())
        http_write_error_log("", said.c_str());
    return folder;
}

// Opens the record `path` of a file's newest copy and takes its lock,
// making the record first when `make`. A record another process removed
// while this one waited for its lock is opened anew.
// Returns: its descriptor, locked, or -1 when there is none.
int lock_record(const std::string& path, bool make) {
    for (int tries = 0; tries < 8; ++tries) {
        int fd = open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | (make ? O_CREAT : 0), 0600);
        if (fd < 0)
            return -1;
        while (flock(fd, LOCK_EX) != 0 && errno == EINTR) {
        }
        struct stat st;
        bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
        if (regular && st.st_nlink > 0)
            return fd;
        close(fd);
        if (!regular)
            return -1;
    }
    return -1;
}

// Returns: the copy the open record `fd` of the stem `stem` names, ""
//     when it names none (empty, or not a copy of the stem).
std::string recorded_copy(int fd, const std::string& stem) {
    char text[256];
    ssize_t n = pread(fd, text, sizeof text, 0);
    if (n <= 0 || n == static_cast<ssize_t>(sizeof text))
        return std::string();
    std::string name(text, static_cast<size_t>(n));
    bool a_copy = name.size() > stem.size() + 3 && name.compare(0, stem.size(), stem) == 0 &&
                  name.compare(name.size() - 3, 3, ".gz") == 0 && name.find_first_of(std::string("/\0", 2)) == std::string::npos;
    return a_copy ? name : std::string();
}

// Makes the kept copy `keep` (a name; "" for none) the one copy of
// `stem` in `folder`: the copy its record named before goes, found by
// that name, and the record names `keep` from now on (or goes with it).
// The record's lock orders the servers that share the folder, so each
// copy that stops being the newest is removed by the one that replaced
// it.
void drop_copies(const std::string& folder, const std::string& stem, const std::string& keep) {
    std::string records = records_folder();
    if (records.empty())
        return;  // what stays goes at the next start
    const std::string record = records + "/" + stem;
    // Held to the end however it is left: a lock kept by a descriptor
    // lost to a failed allocation would stop every later copy of the
    // file, in this server and in those beside it.
    owned_descriptor fd(lock_record(record, !keep.empty()));
    if (fd.get() < 0)
        return;
    std::string before = recorded_copy(fd.get(), stem);
    if (keep.empty())
        unlink(record.c_str());
    else if (before != keep &&
             (pwrite(fd.get(), keep.data(), keep.size(), 0) != static_cast<ssize_t>(keep.size()) ||
              ftruncate(fd.get(), static_cast<off_t>(keep.size())) != 0))
        unlink(record.c_str());  // a record half written names nothing
    fd.reset();
    if (!before.empty() && before != keep)
        unlink((folder + "/" + before).c_str());
}

// Returns: whether `name` ends in `end`.
bool ends_with(const std::string& name, const char* end) {
    size_t n = std::strlen(end);
    return name.size() >= n && name.compare(name.size() - n, n, end) == 0;
}

long long changed_ns(const struct stat& st) {
    return static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
}

// Reads the copies folder `folder` and the records once, at start, and
// removes what runs before `before_ns` (nanoseconds since the epoch)
// left there: copies made for one answer, kept copies no record names,
// and records whose copy is gone.
void drop_left_copies(const std::string& folder, long long before_ns) {
    std::string records = records_folder();
    std::unordered_set<std::string> named;
    // The folders are closed however the sweep is left.
    using open_folder = std::unique_ptr<DIR, int (*)(DIR*)>;
    if (open_folder held{records.empty() ? nullptr : opendir(records.c_str()), closedir}) {
        DIR* d = held.get();
        std::vector<std::string> gone;
        while (dirent* entry = readdir(d)) {
            std::string stem = entry->d_name;
            struct stat st;
            if (stem[0] == '.' || fstatat(dirfd(d), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 ||
                !S_ISREG(st.st_mode))
                continue;
            owned_descriptor fd(openat(dirfd(d), entry->d_name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
            std::string copy = fd.get() >= 0 ? recorded_copy(fd.get(), stem) : std::string();
            fd.reset();
            if (!copy.empty() && regular_file_at(folder + "/" + copy))
                named.insert(copy);
            else if (changed_ns(st) < before_ns)
                gone.push_back(stem);
        }
        held.reset();
        for (const std::string& stem : gone)
            unlink((records + "/" + stem).c_str());
    }
    open_folder held(opendir(folder.c_str()), closedir);
    DIR* d = held.get();
    if (d == nullptr)
        return;
    std::vector<std::string> old;
    while (dirent* entry = readdir(d)) {
        std::string name = entry->d_name;
        struct stat st;
        if (name[0] != '.' && ends_with(name, ".gz") && named.count(name) == 0 &&
            fstatat(dirfd(d), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
            changed_ns(st) < before_ns)
            old.push_back(name);
    }
    held.reset();
    for (const std::string& name : old)
        unlink((folder + "/" + name).c_str());
}

// Returns: the copy remembered for the file in the state `st`, else "".
std::string remembered_copy(const struct stat& st) {
    copy_cache& cache = copies();
    std::lock_guard<std::mutex> hold(cache.lock);
    auto found = cache.copies.find(copy_cache_key(st));
    return found == cache.copies.end() ? std::string() : found->second;
}

// Returns: the cached copy of the file in the state `st` while it is
//     still there, else "".
std::string cached_copy(const struct stat& st) {
    std::string copy = remembered_copy(st);
    return !copy.empty() && in_copies_folder(copy) && regular_file_at(copy) ? copy : "";
}

void forget_copy(const struct stat& st) {
    copy_cache& cache = copies();
    std::lock_guard<std::mutex> hold(cache.lock);
    cache.copies.erase(copy_cache_key(st));
}

// Returns: whether the open copy `fd` of `copy_size` bytes looks like a
//     whole gzip archive of `source_size` bytes: the gzip magic and
//     deflate method at its start, and the length of the data (modulo
//     2^32) in its last four bytes, so that a copy cut short, emptied or
//     overwritten is not sent.
bool whole_gzip_copy(int fd, uint64_t copy_size, uint64_t source_size) {
    unsigned char start[3], trailer[4];
    if (copy_size < 18 || pread(fd, start, sizeof start, 0) != static_cast<ssize_t>(sizeof start) ||
        pread(fd, trailer, sizeof trailer, static_cast<off_t>(copy_size - 4)) != static_cast<ssize_t>(sizeof trailer))
        return false;
    uint32_t length = static_cast<uint32_t>(trailer[0]) | static_cast<uint32_t>(trailer[1]) << 8 |
                      static_cast<uint32_t>(trailer[2]) << 16 | static_cast<uint32_t>(trailer[3]) << 24;
    return start[0] == 0x1f && start[1] == 0x8b && start[2] == 8 &&
           length == static_cast<uint32_t>(source_size & 0xffffffffu);
}

// Returns: whether the open copy `fd` of `copy_size` bytes is one sound
//     gzip member of `source_size` bytes: it inflates to its end with no
//     byte left over, and zlib finds the CRC-32 and the length in its
//     trailer equal to what came out. Caches are not synced, so after a
//     power cut a copy may stand at its name with pages of zeros in it,
//     which the magic and the length at its ends do not show.
bool sound_gzip_copy(int fd, uint64_t copy_size, uint64_t source_size) {
    if (!whole_gzip_copy(fd, copy_size, source_size))
        return false;
    z_stream z = {};
    if (inflateInit2(&z, MAX_WBITS + 16) != Z_OK)
        return false;
    std::vector<unsigned char> in(std::min<uint64_t>(copy_size, 64 * 1024)), out(256 * 1024);
    uint64_t offset = 0, inflated = 0;
    int rc = Z_OK;
    bool failed = false;
    while (!failed && rc != Z_STREAM_END && offset < copy_size) {
        ssize_t n = pread(fd, in.data(), in.size(), static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        offset += static_cast<uint64_t>(n);
        z.next_in = in.data();
        z.avail_in = static_cast<uInt>(n);
        // Until the input is used up and inflate has nothing more to give
        // (Z_BUF_ERROR: it wants the next chunk).
        do {
            z.next_out = out.data();
            z.avail_out = static_cast<uInt>(out.size());
            rc = inflate(&z, Z_NO_FLUSH);
            failed = rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR;
            inflated += out.size() - z.avail_out;
        } while (rc == Z_OK && (z.avail_in > 0 || z.avail_out == 0));
    }
    bool sound = !failed && rc == Z_STREAM_END && z.avail_in == 0 && offset == copy_size && inflated == source_size;
    inflateEnd(&z);
    return sound;
}

// Returns: whether the regular file `copy` passes `check` (one of the
//     two above) as a copy of `source_size` bytes.
bool gzip_copy_at(const std::string& copy, uint64_t source_size, bool (*check)(int, uint64_t, uint64_t)) {
    int fd = open(copy.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return false;
    struct stat st;
    bool good = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && check(fd, static_cast<uint64_t>(st.st_size), source_size);
    close(fd);
    return good;
}

void remember_copy(const struct stat& st, const std::string& copy) {
    copy_cache& cache = copies();
    std::lock_guard<std::mutex> hold(cache.lock);
    if (cache.copies.size() >= copy_cache_max)
        cache.copies.clear();
    cache.copies[copy_cache_key(st)] = copy;
}

// The error log while the service runs: its path follows
// $KIV_ROOT_PATH, and it is opened again when that changes.
std::mutex error_log_lock;              // guards the pointer only, held for no call
std::shared_ptr<http_log>* error_log = new std::shared_ptr<http_log>;  // outlives exit handlers

std::shared_ptr<http_log> error_log_at(const char* path) {
    {
        std::lock_guard<std::mutex> hold(error_log_lock);
        if (*error_log && (*error_log)->path() == path)
            return *error_log;
    }
    std::shared_ptr<http_log> log = http_log_at(path);
    std::lock_guard<std::mutex> hold(error_log_lock);
    *error_log = log;
    return log;
}

}  // namespace

bool http_gzip_copy_sound(const std::string& copy, uint64_t source_size) {
    return gzip_copy_at(copy, source_size, sound_gzip_copy);
}

std::string http_gzip_copy(const char* path, bool keep, bool* invalid, const struct stat* version) {
    if (path == nullptr)
        return "";
    struct stat known;
    if (keep && stat(path, &known) == 0 && S_ISREG(known.st_mode) &&
        (version == nullptr || file_version(known) == file_version(*version))) {
        std::string copy = cached_copy(known);
        if (!copy.empty() && gzip_copy_at(copy, static_cast<uint64_t>(known.st_size), whole_gzip_copy))
            return copy;
        if (!copy.empty()) {
            forget_copy(known);
            if (invalid != nullptr)
                *invalid = true;
        }
    }
    // Non-blocking, so that opening a FIFO does not wait for a writer;
    // closed on every way out, that of an allocation that failed too.
    struct open_file {
        int fd;
        ~open_file() {
            if (fd >= 0)
                close(fd);
        }
    } file{open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
    const int fd = file.fd;
    if (fd < 0)
        return "";
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        (version != nullptr && file_version(st) != file_version(*version)))
        return "";
    auto_ptr_t<i_md5_encoder> md5 = service_ref("svc_md5_encoder", kiv_cast_i_md5_encoder);
    auto_ptr_t<i_zip_service> zip = service_ref("svc_zip", kiv_cast_i_zip_service);
    std::string folder = md5 && zip ? copies_folder() : std::string();
    if (folder.empty())
        return "";
    static std::atomic<uint64_t> once_counter{0};
    // A kept copy is named by the file (its real path) and its version,
    // which names the file itself (device and inode): however many ways
    // its path is spelled, one version has one copy, and a new version
    // replaces the copy of the old one.
    std::string stem = keep ? copy_stem(path, md5) : std::string(once_stem);
    std::string name;
    if (keep) {
        name = kept_copy_name(stem, st, md5);
    } else {
        auto_string digest(md5->encode_string(("gz_once_" + std::to_string(getpid()) + "_" +
                                               std::to_string(++once_counter) + "_" + path + "_" + file_version(st))
                                                  .c_str()));
        if (digest.is_ok())
            name = stem + static_cast<const char*>(digest) + ".gz";
    }
    if (stem.empty() || name.empty())
        return "";
    std::string copy = folder + "/" + name;
    bool ready = keep && regular_file_at(copy);
    // A copy this process did not make (an earlier run's, or another
    // server's) is checked whole before it is first sent; from then on
    // it is remembered, and only its ends are looked at again.
    if (ready && !http_gzip_copy_sound(copy, static_cast<uint64_t>(st.st_size))) {
        ready = false;
        if (invalid != nullptr)
            *invalid = true;
    }
    bool made = false;
    if (!ready)
        ready = made = compress_into(fd, static_cast<uint64_t>(st.st_size), zip, copy);
    // The copy (made now, or found) is the file's newest from now on.
    if (ready && keep)
        drop_copies(folder, stem, name);
    // Another process of this account may have removed the file
    // meanwhile (a pack it replaced), and with it the copy its record
    // named then: a copy put in place after that would stay for good.
    if (made && keep && !still_names(path, st)) {
        drop_copies(folder, stem, "");
        unlink(copy.c_str());
        ready = false;
    }
    if (!ready)
        return "";
    if (keep)
        remember_copy(st, copy);
    return copy;
}

int http_open_known_gzip_copy(const char* path, const struct stat& st, uint64_t* size, bool* invalid) {
    if (path == nullptr)
        return -1;
    std::string copy = remembered_copy(st);
    if (copy.empty() || !in_copies_folder(copy))
        return -1;
    // Not following a link: the copies are plain files the server wrote.
    int fd = open(copy.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    struct stat existing;
    if (fd >= 0 && (fstat(fd, &existing) != 0 || !S_ISREG(existing.st_mode))) {
        close(fd);
        fd = -1;
    }
    if (fd >= 0 && !whole_gzip_copy(fd, static_cast<uint64_t>(existing.st_size), static_cast<uint64_t>(st.st_size))) {
        close(fd);
        fd = -1;
        forget_copy(st);
        unlink(copy.c_str());
        *invalid = true;
    }
    if (fd >= 0)
        *size = static_cast<uint64_t>(existing.st_size);
    return fd;
}

void http_remove_left_copies(const std::string& folder, long long before_ns) {
    remove_dead_temporaries(folder, ".", before_ns);
    try {
        drop_left_copies(folder, before_ns);
    } catch (const std::bad_alloc&) {
        // What stays goes at a later start.
    }
}

void http_remove_with_gzip_copies(const char* path) {
    auto_ptr_t<i_md5_encoder> md5 = service_ref("svc_md5_encoder", kiv_cast_i_md5_encoder);
    std::string folder = md5 ? copies_folder() : std::string();
    // The stem is taken from the real path while the file is there; the
    // copies go after it: a copy another process puts in place meanwhile
    // is either found here or finds the file gone and goes itself.
    std::string stem = folder.empty() ? std::string() : copy_stem(path, md5);
    unlink(path);
    if (!stem.empty())
        drop_copies(folder, stem, "");
}

void http_remove_gone_pack_copies(const std::string& folder, long long before_ns) {
    auto_ptr_t<i_md5_encoder> md5 = service_ref("svc_md5_encoder", kiv_cast_i_md5_encoder);
    std::string packs = real_pack_cache();
    if (!md5 || packs.empty())
        return;
    // The copies of the packs there are now; every other copy of a pack
    // made before the start is one of a pack that is gone.
    std::set<std::string> kept;
    std::vector<std::string> folders{packs};
    while (!folders.empty()) {
        std::string at = folders.back();
        folders.pop_back();
        DIR* d = opendir(at.c_str());
        if (d == nullptr)
            continue;
        while (dirent* entry = readdir(d)) {
            std::string name = entry->d_name;
            struct stat st;
            if (name[0] == '.' || fstatat(dirfd(d), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
                continue;
            if (S_ISDIR(st.st_mode))
                folders.push_back(at + "/" + name);
            else if (S_ISREG(st.st_mode))
                kept.insert(kept_copy_name(copy_stem((at + "/" + name).c_str(), md5), st, md5));
        }
        closedir(d);
    }
    DIR* d = opendir(folder.c_str());
    if (d == nullptr)
        return;
    std::vector<std::string> gone;
    while (dirent* entry = readdir(d)) {
        std::string name = entry->d_name;
        struct stat st;
        if (name.compare(0, sizeof pack_stem - 1, pack_stem) == 0 && kept.count(name) == 0 &&
            fstatat(dirfd(d), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
            changed_ns(st) < before_ns)
            gone.push_back(name);
    }
    closedir(d);
    // Each goes with the record that names it as its file's newest copy.
    for (const std::string& name : gone) {
        size_t stem_end = name.find('-', sizeof pack_stem - 1);
        if (stem_end != std::string::npos)
            drop_copies(folder, name.substr(0, stem_end + 1), "");
        unlink((folder + "/" + name).c_str());
    }
}

namespace {

// Writes the error-log line of `message` to the error log opened before
// (none: the line is lost), built without allocating: memory ran out
// while the line was made. The request line is left out; the message's
// control characters become "?".
void write_error_line_short_of_memory(int64_t t, const char* message) {
    std::shared_ptr<http_log> log;
    {
        std::lock_guard<std::mutex> hold(error_log_lock);
        log = *error_log;  // copying a shared_ptr allocates nothing
    }
    if (!log)
        return;
    char line[512];
    size_t n = http_format_log_time(t, line, sizeof line);
    const char between[] = "; URL: ''; ";
    std::memcpy(line + n, between, sizeof between - 1);
    n += sizeof between - 1;
    for (const char* c = message; *c != '\0' && n < sizeof line - 1; ++c, ++n)
        line[n] = static_cast<unsigned char>(*c) < 0x20 || *c == 0x7f ? '?' : *c;
    line[n++] = '\n';
    log->write(line, n);
}

}  // namespace

void http_write_error_log(const char* request_line, const char* message) {
    if (message == nullptr)
        return;
    uint32_t now = kiv_get_curr_time();
    int64_t t = now != 0 ? static_cast<int64_t>(now) : static_cast<int64_t>(time(nullptr));
    try {
        // A path not made for want of memory leaves the line to the log
        // already open.
        auto_string path(kiv_get_absolute_path("$KIV_ROOT_PATH/logs/http_error.log"));
        if (!path.is_ok()) {
            write_error_line_short_of_memory(t, message);
            return;
        }
        // Texts from the peer (the request line, paths in messages) cannot
        // forge a line of their own, nor make one longer than
        // http_error_log_line_max: the request line takes at most half of
        // it, the message the rest, each cut with a mark.
        std::string line = http_log_time(t) + "; URL: '";
        line.reserve(http_error_log_line_max);
        http_append_log_escaped(&line, request_line != nullptr ? request_line : "", http_error_log_line_max / 2);
        line += "'; ";
        http_append_log_escaped(&line, message,
                                http_error_log_line_max - 1 - std::min(line.size(), http_error_log_line_max - 1));
        line += "\n";
        error_log_at(path)->write(line.data(), line.size());
    } catch (const std::bad_alloc&) {
        write_error_line_short_of_memory(t, message);
    }
}

void http_release_error_log() {
    std::shared_ptr<http_log> log;
    std::lock_guard<std::mutex> hold(error_log_lock);
    log.swap(*error_log);
    // Closed (when no line is being written) as `log` goes, after the lock.
}

}  // namespace kiv
