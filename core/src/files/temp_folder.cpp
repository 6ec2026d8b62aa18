// temp_folder.cpp --
//
//     The checks behind temp_folder.h. Each use looks at every folder
//     from the temp folder down with lstat (a handful of system calls),
//     so a folder removed and made again by someone else is seen at the
//     next use, not only at start.

#include <kiv/core/temp_folder.h>

#include <kiv/core/files.h>
#include <kiv/core/i_core.h>
#include <kiv/core/log.h>

#include "app/core_state.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>

namespace kiv {

namespace {

// How much a folder may let other accounts do before it is refused.
enum class strictness {
    none_in,   // no bit for others at all (the start's own folder)
    none_write // others may not write; reading and entering are taken away
};

std::string mode_text(mode_t mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

std::string check_folder(const std::string& path, const char* what, strictness rule) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) {
        if (errno != ENOENT)
            return std::string("cannot examine the ") + what + " '" + path + "': " + std::strerror(errno);
        if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
            return std::string("cannot create the ") + what + " '" + path + "': " + std::strerror(errno);
        if (lstat(path.c_str(), &st) != 0)
            return std::string("cannot examine the ") + what + " '" + path + "': " + std::strerror(errno);
    }
    if (S_ISLNK(st.st_mode))
        return std::string("the ") + what + " '" + path + "' is a symbolic link; remove it";
    if (!S_ISDIR(st.st_mode))
        return std::string("the ") + what + " '" + path + "' is not a folder; remove it";
    if (st.st_uid != geteuid())
        return std::string("the ") + what + " '" + path + "' belongs to user " + std::to_string(st.st_uid) +
               ", not to user " + std::to_string(geteuid());
    // Someone else may have put files in a folder open to others before
    // we came: it is refused, not made private after the fact.
    mode_t refused = rule == strictness::none_in ? 077 : 022;
    if ((st.st_mode & refused) != 0)
        return std::string("the ") + what + " '" + path + "' is open to other users (mode " +
               mode_text(st.st_mode) + "); remove it";
    // One that others could only read (made by an earlier version, or
    // under a wide umask) holds nothing of theirs: it is closed to them.
    if ((st.st_mode & 077) != 0 && chmod(path.c_str(), 0700) != 0)
        return std::string("cannot make the ") + what + " '" + path + "' private: " + std::strerror(errno);
    return std::string();
}

// Logs `why` once per folder and cause. Returns: whether it was new.
bool say_once(const std::string& why) {
    // Bounded: a program refusing thousands of folders says the first.
    const size_t said_max = 256;
    static std::mutex lock;
    static std::set<std::string>* said = new std::set<std::string>;  // outlives exit handlers
    {
        std::lock_guard<std::mutex> hold(lock);
        if (said->size() >= said_max || !said->insert(why).second)
            return false;
    }
    kiv_log(0, "%s", why.c_str());
    return true;
}

}  // namespace

std::string own_private_folder(const std::string& path, const char* what) {
    return check_folder(path, what, strictness::none_in);
}

std::string temp_subfolder(const std::string& sub, std::string* first_refusal) {
    if (first_refusal != nullptr)
        first_refusal->clear();
    std::string path = temp_path_placed();
    if (path.empty())
        return std::string();
    std::string why;
    if (temp_path_own()) {
        why = own_private_folder(path, "temp folder");
    } else {
        // A folder the user named (TEMP, TMP, the root's "tmp") is taken
        // as the user keeps it; it is only made again when it is gone.
        int error = 0;
        if (!kiv_make_dirs(path.c_str(), 0700, &error))
            why = "cannot create the temp folder '" + path + "': " + std::strerror(error);
    }
    size_t start = 0;
    while (why.empty() && start <= sub.size()) {
        size_t end = sub.find('/', start);
        if (end == std::string::npos)
            end = sub.size();
        std::string part = sub.substr(start, end - start);
        start = end + 1;
        if (part.empty())
            continue;
        path += "/" + part;
        if (part == "." || part == "..")
            why = "the folder '" + path + "' leaves the temp folder; not used";
        else
            why = check_folder(path, "folder", strictness::none_write);
    }
    if (why.empty())
        return path;
    if (say_once(why) && first_refusal != nullptr)
        *first_refusal = why;
    return std::string();
}

long long temp_folder_chosen_at() {
    return temp_path_chosen_at();
}

}  // namespace kiv
