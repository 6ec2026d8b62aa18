// http_files.h --
//
//     The files the web server keeps beside the sites it serves: gzip
//     copies of text files in the library's private temp folder, the
//     access log of each virtual server and the process-wide error log
//     "$KIV_ROOT_PATH/logs/http_error.log". The request engine uses them;
//     tests reach them alone through kiv_http_internal.
//
//     All functions are safe from any thread.

#ifndef KIV_HTTP_SRC_HTTP_FILES_H
#define KIV_HTTP_SRC_HTTP_FILES_H

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace kiv {

// Finds or makes the gzip copy of the regular file `path` in the folder
// "http" under the framework's temp folder, which is checked each time
// to be still the private folder of this account (made again when
// gone; a refused one gives no copy, and the first refusal of a cause
// goes to the error log). The copy's name is the MD5 of the file's real
// path, "-" and the MD5 of its version: its size, the modification time
// with nanoseconds, its device and inode and the time of its last
// status change, so a file changed within the same second, replaced by
// another of the same size and time, or rewritten with its old time put
// back, gets a new copy, while every path that names the file (a
// spelling of it, a link) finds its one copy. A copy is written to a
// unique temporary name and renamed into place only when complete, so a
// torn copy is never found; once it is in place the file's copy before
// it goes, found by name through the record of the file's newest copy
// that the servers sharing the temp folder keep: the copies folder is
// not read, however many copies it holds. The file is read in chunks of
// at most 1 MiB.
// With `keep` false the copy is made anew under a name of its own, for
// one answer; the caller deletes it (the file it was made from is
// about to be deleted, so nothing of it may stay in the cache).
// Copies are not synced to the disk (a power cut may leave one emptied
// or torn at its name), so a copy this process did not make is checked
// whole before it is first sent: inflated to its end, its CRC-32 and
// length as its trailer says. Later sends look at its ends only (the
// magic, and the length in its last bytes). A copy found that fails is
// made anew, and `*invalid` (when given) set. A kept
// copy of a file that `path` no longer names once the copy is in place
// (another process removed or replaced it) is removed at once. With
// `version` given, only a copy of that version of the file is found or
// made.
// Returns: the copy's path, or "" when `path` is no regular file (of
//     `version`), the MD5 or zip service is missing, the folder was
//     refused or the copy could not be made or kept. Throws
//     std::bad_alloc when memory runs out; nothing of a copy not made
//     whole stays then, as on every other way a copy is given up.
std::string http_gzip_copy(const char* path, bool keep = true, bool* invalid = nullptr,
                           const struct stat* version = nullptr);

// Returns: whether the file `copy` is one sound gzip member of
//     `source_size` bytes: it inflates to its end with no byte left over,
//     and its CRC-32 and length are those of what came out. This is the
//     check a copy this process did not make passes before it is sent.
bool http_gzip_copy_sound(const std::string& copy, uint64_t source_size);

// Opens the gzip copy already made of the file `path` in the state `st`
// (http_gzip_copy remembers the copies it made or found), without
// looking at the file itself or making anything; only while the
// folder of the copies passes the check http_gzip_copy makes.
// A copy that is no whole gzip archive of the file is removed and
// forgotten, with `*invalid` set.
// Returns: its descriptor with its size in `*size`, or -1 when no copy
//     is known, it is gone or it was invalid.
int http_open_known_gzip_copy(const char* path, const struct stat& st, uint64_t* size, bool* invalid);

// Removes from the folder of the copies `folder` what a run killed
// before `before_ns` (nanoseconds since the epoch) left: temporaries no
// one is writing, copies made for one answer, which that run would have
// deleted after sending them, and kept copies that no record of a
// file's newest copy names (with the records whose copy is gone). Reads
// the folder once; called at start.
void http_remove_left_copies(const std::string& folder, long long before_ns);

// The folder under the temp folder that holds the packer's cache. The
// kept copies of the files in it are told apart by their names, so that
// those of packs that are gone can be found.
const char http_pack_cache_folder[] = "http_pack_cache";

// Removes the file `path` (found by its real path, so call it while the
// file exists) and then every kept gzip copy of it.
void http_remove_with_gzip_copies(const char* path);

// Removes from the folder of the copies `folder` the kept copies of
// files of the packer's cache last changed before `before_ns`
// (nanoseconds since the epoch) but for those of the packs there now:
// copies of packs that went while a copy was made, or before a killed
// run could remove them.
void http_remove_gone_pack_copies(const std::string& folder, long long before_ns);

// The longest error-log line, its line feed included: a client's text
// in it (the request line, a path in the message) is cut to fit, as the
// escapes make it up to four times as long as what was sent.
const size_t http_error_log_line_max = 2048;

// Appends one line "<time>; URL: '<request line>'; <message>" (time as
// in the access log, UTC; the texts escaped and cut with the mark "[...]"
// so that the line holds at most http_error_log_line_max bytes) to
// "$KIV_ROOT_PATH/logs/http_error.log", kept
// open (http_log.h). The folder is not made; a line that cannot be
// written is dropped, said on stderr when the log worked until then.
// Lines of several threads never interleave.
void http_write_error_log(const char* request_line, const char* message);

// Lets the error log go, so that shut-down closes it once the last line
// was written; a later error line opens it again.
void http_release_error_log();

}  // namespace kiv

#endif
