// env_file.h --
//
//     Applying an environment file of KEY=VALUE lines (the rules are in
//     <kiv/core/config.h>), shared by kiv_load_environment and the watcher.

#ifndef KIV_CORE_SRC_ENV_FILE_H
#define KIV_CORE_SRC_ENV_FILE_H

#include <string>

namespace kiv {

// Sets the variables of the file at `path` (relative to KIV_ROOT_PATH),
// line after line, up to the first line that cannot be applied (its
// value cannot be made or set for want of memory); that line is named
// at level 0, the lines before it stay set.
// Returns: false when the string service is missing, the file cannot be
//     read, or a line could not be applied.
bool apply_environment_file(const char* path);

// Returns: true and the text that tells one state of the file at
//     `absolute_path` from the next: its modification time as decimal
//     seconds since 1970 (64-bit), with the nanoseconds the file system
//     keeps as a fraction when there are any ("1700000000.250000000"),
//     so a second save within one second reads as a change; then its
//     size, device and inode and status-change time, so a file copied
//     in with its time kept reads as a change too (file_stamp.h);
//     false when it cannot be read.
bool file_change_mark(const char* absolute_path, std::string* text);

}  // namespace kiv

#endif
