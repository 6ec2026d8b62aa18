// temp_folder.h --
//
//     The framework's temp folder and the folders the libraries keep
//     under it (gzip copies, packed scripts, map pictures), checked each
//     time before a file there is made or read. The temp folder may lie
//     in a folder every account writes to, and a /tmp cleaner may remove
//     it while a program runs: another account could then make it, or a
//     folder under it, before we do, and swap in files we would serve or
//     show as our own. So a folder is used only while it is a real folder
//     (not a link) of this account that no other account may write to; a
//     folder that is gone is made again with mode 0700, as at start.
//
//     For the C++ code of the framework's libraries; never wrapped for
//     scripts. All functions are safe from any thread.

#ifndef KIV_CORE_TEMP_FOLDER_H
#define KIV_CORE_TEMP_FOLDER_H

#include <kiv/core/export.h>

#include <string>

namespace kiv {

// Returns: empty when `path` is (or now is) a folder of this account
//     that no other account may enter: made with mode 0700 when missing,
//     never followed when it is a link, refused when its mode lets others
//     in at all. Otherwise the one-line reason, naming the folder as the
//     `what` ("temp folder").
KIV_EXPORT std::string own_private_folder(const std::string& path, const char* what);

// Checks, and makes where missing, the temp folder and the folder `sub`
// under it ("http", "gis_cache/5/100000"; "" for the temp folder
// itself). The temp folder is checked as the start checked it when the
// start made it (the account's own folder under a shared one); else it
// is made when missing. Each folder under it must be a real folder of
// this account that no other account may write to; one that others may
// only read or enter is made private (0700), a missing one is made with
// mode 0700. "." and ".." components are refused; empty ones skipped.
// The first refusal of a folder for a cause goes to kiv_log (level 0)
// and, when `first_refusal` is given, into it; later ones stay silent
// there (it is then "").
// Returns: the folder's path, or "" when there is no temp folder or a
//     folder on the way was refused or could not be made.
KIV_EXPORT std::string temp_subfolder(const std::string& sub, std::string* first_refusal = nullptr);

// Returns: the wall-clock time, in nanoseconds since the epoch, at which
//     the framework chose its temp folder (kiv_initialize); 0 before.
//     Temporary files older than this were left by an earlier run.
KIV_EXPORT long long temp_folder_chosen_at();

}  // namespace kiv

#endif
