// file_sync.h --
//
//     Syncing a file's bytes and a folder's names to the disk, for the
//     writers of files that must outlast a power cut (file_writer.cpp,
//     the appends of files.cpp).

#ifndef KIV_CORE_SRC_FILES_FILE_SYNC_H
#define KIV_CORE_SRC_FILES_FILE_SYNC_H

#include <string>

namespace kiv {

// fsync that goes on through signals.
// Returns: 0, or -1 with errno set.
int fsync_retrying(int fd);

// Syncs the folder that holds `path`, so that a rename into it (or a
// file made in it) lasts. A folder this account may write but not read
// (EACCES), and a file system that cannot sync folders (EINVAL), leave
// that to the system; neither counts as a failure.
// Returns: 0, or the errno of the failure.
int sync_folder_of(const std::string& path);

}  // namespace kiv

#endif
