// settings_folder.cpp --
//
//     The settings folder's owner checks and the removal of temporaries
//     left by killed runs (see settings_folder.h). Whether a process
//     still writes a temporary is asked of the system as fuser does: by
//     the open descriptors each process lists under /proc.

#include "settings_folder.h"

#include <kiv/core/file_writer.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <utility>
#include <vector>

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

// Returns: the names of the entries of the folder `folder` ("." and ".."
//     left out), empty when it cannot be read.
std::vector<std::string> names_in(const std::string& folder) {
    std::vector<std::string> names;
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr)
        return names;
    while (dirent* entry = readdir(dir))
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names.push_back(entry->d_name);
    closedir(dir);
    return names;
}

// Returns: the files of `candidates` (device, inode) that some running
//     process holds open. Processes whose descriptors cannot be read are
//     another account's, which cannot write in the user's folders.
std::set<std::pair<dev_t, ino_t>> held_open(const std::set<std::pair<dev_t, ino_t>>& candidates) {
    std::set<std::pair<dev_t, ino_t>> held;
    for (const std::string& pid : names_in("/proc")) {
        if (pid.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const std::string fds = "/proc/" + pid + "/fd";
        for (const std::string& fd : names_in(fds)) {
            struct stat st;
            if (stat((fds + "/" + fd).c_str(), &st) == 0 && candidates.count({st.st_dev, st.st_ino}) != 0)
                held.insert({st.st_dev, st.st_ino});
        }
    }
    return held;
}

bool before(const timespec& a, const timespec& b) {
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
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
    const std::string prefix = kiv::file_writer::temporary_prefix(target);
    const size_t random_part = 6;  // as mkstemp makes them
    std::vector<std::pair<std::string, std::pair<dev_t, ino_t>>> left;
    std::set<std::pair<dev_t, ino_t>> candidates;
    for (const std::string& name : names_in(folder.empty() ? "." : folder)) {
        if (name.size() != prefix.size() + random_part || name.compare(0, prefix.size(), prefix) != 0)
            continue;
        const std::string path = folder.empty() ? name : folder + "/" + name;
        struct stat st;
        if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid() ||
            !before(st.st_mtim, started))
            continue;
        left.push_back({path, {st.st_dev, st.st_ino}});
        candidates.insert({st.st_dev, st.st_ino});
    }
    if (left.empty())
        return 0;
    const std::set<std::pair<dev_t, ino_t>> held = held_open(candidates);
    size_t removed = 0;
    for (const auto& [path, id] : left)
        if (held.count(id) == 0 && unlink(path.c_str()) == 0)
            ++removed;
    return removed;
}

}  // namespace kiv_viewer
