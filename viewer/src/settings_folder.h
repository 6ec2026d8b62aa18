// settings_folder.h --
//
//     Whose the settings folder is, and what is left in it. XDG_CONFIG_HOME
//     may name a folder another account made or opened to everyone; what
//     another account can put there (a link to one of the user's files, a
//     file of its own) must be neither read as settings nor replaced. And
//     a run killed while it saved leaves its temporary file behind, which
//     a later run removes, as long as no running process still writes it.

#ifndef KIV_VIEWER_SETTINGS_FOLDER_H
#define KIV_VIEWER_SETTINGS_FOLDER_H

#include <ctime>
#include <string>

namespace kiv_viewer {

// Returns: why the settings file `path` must not be used, as a text that
//     names what is wrong ("the settings folder F belongs to user 1001");
//     empty when it may be. Refused: the settings folder or the folder
//     above it when it belongs to another account or others may write
//     in it (a link to a folder counts as the folder, and must be the
//     user's own link), and a settings file that is a link made by
//     another account. A missing folder or file is no refusal: the save
//     makes it the user's own.
// Changes: nothing. Any thread.
std::string settings_refusal(const std::string& path);

// Removes the temporary files `.NAME.tmp.XXXXXX` that saves of the file
// `target` left in its folder when their run was killed: those of the
// user's own, last written before `started`, that no running save
// holds locked. One that another running program still writes is left.
// Returns: how many were removed.
// Changes: the folder of `target`. Any thread.
size_t remove_leftover_temporaries(const std::string& target, const timespec& started);

}  // namespace kiv_viewer

#endif
