// settings_folder.cpp --
//
//     The settings folder's owner checks and the removal of temporaries
//     left by killed runs (see settings_folder.h). A save holds a lock on
//     its temporary until it is renamed into place, so one whose lock is
//     free is a killed run's.

#include "settings_folder.h"

#include <kiv/core/file_writer.h>

#include <sys/stat.h>
#include <unistd.h>

namespace kiv_viewer {

namespace {

// Returns: the folder part of `path` ("" when it has none).
std::string folder_of(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash == 0 ? 1 : slash);
}

// Returns: why the folder `folder` is not the user's own to keep
//     settings in, empty when it is or is missing.
std::string folder_refusal(const std::string& folder) {
    const uid_t me = geteuid();
    struct stat st;
    if (folder.empty() || lstat(folder.c_str(), &st) != 0)
        return std::string();
    if (S_ISLNK(st.st_mode)) {
        if (st.st_uid != me)
            return "the settings folder " + folder + " is a link of user " + std::to_string(st.st_uid);
        if (stat(folder.c_str(), &st) != 0)
            return std::string();  // a dangling link: the save says why it fails
    }
    if (!S_ISDIR(st.st_mode))
        return std::string();  // no folder at all: the save says why it fails
    if (st.st_uid != me)
        return "the settings folder " + folder + " belongs to user " + std::to_string(st.st_uid);
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return "the settings folder " + folder + " is open to other users";
    return std::string();
}

}  // namespace

std::string settings_refusal(const std::string& path) {
    const std::string folder = folder_of(path);
    std::string why = folder_refusal(folder);
    if (why.empty() && folder != "/")
        why = folder_refusal(folder_of(folder));
    struct stat st;
    if (why.empty() && lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode) && st.st_uid != geteuid())
        why = "the settings file " + path + " is a link of user " + std::to_string(st.st_uid);
    return why;
}

size_t remove_leftover_temporaries(const std::string& target, const timespec& started) {
    const std::string folder = folder_of(target);
    const long long before_ns = static_cast<long long>(started.tv_sec) * 1000000000LL + started.tv_nsec;
    return kiv::remove_dead_temporaries(folder.empty() ? "." : folder, kiv::file_writer::temporary_prefix(target),
                                        before_ns);
}

}  // namespace kiv_viewer
