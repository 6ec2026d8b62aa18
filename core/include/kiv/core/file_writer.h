// file_writer.h --
//
//     Replaces a file as a whole: the bytes go to a unique temporary file
//     in the same folder (created with O_EXCL), which is renamed over the
//     target only when every write and the close succeeded. A failed or
//     abandoned write removes the temporary file, so readers see either
//     the old file or the complete new one, never a half-written one.
//     The temporary file is synced to the disk before the rename and its
//     folder after it, so a power cut leaves the same choice: the old
//     file or the whole new one. Files in the framework's temp folder
//     (kiv_temp_path) are not synced: they are caches, each checked
//     when read and made again when damaged.
//
//     The temporary file is named ".<name>.tmp.NNNNNN", with the first
//     number from 000000 up that no running writer holds (past 64 of
//     them, six random characters), and carries an exclusive flock from
//     its creation until it is renamed or removed. A program killed while
//     writing leaves it unlocked, which is how a leftover is told from a
//     file that a running program (this one or another) is writing: a new
//     write of the same file takes over, by name, the numbers such
//     leftovers hold, without reading the folder; the folder's owner
//     sweeps the rest once at start (remove_dead_temporaries).

#ifndef KIV_CORE_FILE_WRITER_H
#define KIV_CORE_FILE_WRITER_H

#include <kiv/core/export.h>

#include <cstddef>
#include <cstdio>
#include <string>

namespace kiv {

class KIV_EXPORT file_writer {
public:
    // Creates the temporary file beside `path` (an absolute or working-
    // directory path, taken as given). ok() tells whether that worked; a
    // path that names a folder (or ends in "/") is refused with EISDIR.
    explicit file_writer(const std::string& path);
    file_writer(const file_writer&) = delete;
    file_writer& operator=(const file_writer&) = delete;
    // Abandons an uncommitted write (removes the temporary file).
    ~file_writer();

    bool ok() const { return fd_ >= 0 && !failed_; }
    // Appends bytes. Returns: false once any write has failed.
    bool write(const void* data, size_t size);
    // The temporary file as a stdio stream, for encoders that write to a
    // FILE*; from the first call on, write() goes through it too.
    // Returns: the stream (owned by the writer; do not close it), or null
    //     when the temporary file could not be made.
    FILE* stream();
    // Flushes, syncs, closes and renames into place, then syncs the
    // folder (outside the framework's temp folder); the new file keeps
    // the mode of the file it replaces (for a new one 0644, or 0600 in
    // the framework's temp folder), except that a mode lacking the
    // owner's read or write permission gives 0600.
    // Returns: false when anything failed up to the rename; the target is
    //     then untouched. The file is in place when the folder's sync
    //     fails: that is logged (kiv_log), and the result stays true.
    bool commit();
    // Returns: the errno of the first step that failed (making the
    //     temporary file, a write, syncing, closing or renaming it), 0 when
    //     none did.
    int error() const { return error_; }

    // Returns: the name every temporary file of `path` begins with in its
    //     folder (without the folder): "." and the file's name (its first
    //     200 bytes) and ".tmp."; six digits or random characters follow.
    static std::string temporary_prefix(const std::string& path);

private:
    // Marks the write failed and keeps the first reason.
    void fail(int error);

    void abandon();

    std::string path_;       // the target
    std::string temp_path_;  // the temporary file; empty once renamed or removed
    int fd_ = -1;            // open descriptor of the temporary file; -1 when closed
    FILE* stream_ = nullptr; // stdio stream over fd_ once stream() was called; null before
    bool failed_ = false;    // a write failed: commit refuses
    int error_ = 0;          // errno of the first failure, 0 while none
};

// Removes the temporary files of file_writer left in `folder` (and,
// with `recursive`, in the folders under it, links never followed)
// whose name begins with `prefix` (".": all of them; ".a.png.tmp.": those
// of the file "a.png"), that belong to this account, were last changed
// before `before_ns` (nanoseconds since the epoch; 0: whenever) and that
// no process is writing (no flock held on them).
// Returns: how many were removed.
KIV_EXPORT unsigned remove_dead_temporaries(const std::string& folder, const std::string& prefix,
                                            long long before_ns = 0, bool recursive = false);

}  // namespace kiv

#endif
