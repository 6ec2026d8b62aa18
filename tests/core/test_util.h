// test_util.h --
//
//     Helpers shared by the core tests: private temporary folders,
//     folder listings, whole-file reads and small disks to fill up.

#ifndef KIV_TESTS_CORE_TEST_UTIL_H
#define KIV_TESTS_CORE_TEST_UTIL_H

#include <kiv/core/auto_ptr.h>
#include <kiv/core/i_object_col.h>
#include <kiv/core/i_string.h>
#include <kiv_test/temp_folder.h>

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

namespace kiv_test {

// A private folder (mode 0700) under TMPDIR (else /tmp), or in the
// folder `under` when one is given, removed with its contents at scope
// end.
class temp_dir {
public:
    explicit temp_dir(const char* under = nullptr) : path_(make_temp_folder("kiv_test_", under)) {
        EXPECT_NE(path_, "") << "no temporary folder";
    }
    // Removed without a shell: a test may have pointed PATH elsewhere by
    // then. Links inside are removed, never followed.
    ~temp_dir() {
        std::error_code ignored;
        if (!path_.empty())
            std::filesystem::remove_all(path_, ignored);
    }
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// Returns: the names in the folder `path` (without "." and "..").
inline std::set<std::string> names_in(const std::string& path) {
    std::set<std::string> names;
    DIR* dir = opendir(path.c_str());
    if (dir == nullptr)
        return {"<cannot read " + path + ">"};
    while (dirent* entry = readdir(dir))
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names.insert(entry->d_name);
    closedir(dir);
    return names;
}

inline std::string read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Names of the items of `col` with the value of each, "name=value"
// ("?" for an item that is no named string).
inline std::vector<std::string> entries(kiv::i_object_col* col) {
    std::vector<std::string> out;
    for (unsigned i = 0; i < col->get_count(); ++i) {
        auto_ptr_t<kiv::i_object> item(col->get_item_by_pos(i));
        kiv::i_named_string* ns = kiv_cast_i_named_string(item);
        out.push_back(ns != nullptr ? std::string(ns->get_name()) + "=" + ns->get_value() : "?");
    }
    return out;
}

// A small file system of its own (tmpfs, with mount(8)'s `options`)
// mounted on a private folder while it lives, to be filled up as a full
// disk is. Mounting needs the superuser: why_not() tells why there is
// none otherwise.
class small_disk {
public:
    explicit small_disk(const std::string& options = "size=64k") {
        if (geteuid() != 0)
            why_not_ = "needs the superuser to mount a small file system";
        else if (mount("tmpfs", folder_.path().c_str(), "tmpfs", 0, options.c_str()) != 0)
            why_not_ = std::string("cannot mount a small file system: ") + std::strerror(errno);
    }
    ~small_disk() {
        if (why_not_.empty())
            umount2(folder_.path().c_str(), MNT_DETACH);
    }
    small_disk(const small_disk&) = delete;
    small_disk& operator=(const small_disk&) = delete;

    const std::string& why_not() const { return why_not_; }
    std::string file(const std::string& name) const { return folder_.file(name); }
    // Writes the file "filler" until no byte more fits. Returns: whether
    //     the disk is full (the last write said so).
    bool fill() {
        int fd = open(file("filler").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        char block[4096] = {};
        while (fd >= 0 && write(fd, block, sizeof block) > 0) {
        }
        bool full = errno == ENOSPC;
        if (fd >= 0)
            close(fd);
        return fd >= 0 && full;
    }
    // Removes the filler: there is room again.
    void make_room() { unlink(file("filler").c_str()); }

private:
    temp_dir folder_;     // the mount point, removed once unmounted
    std::string why_not_; // empty while mounted
};

}  // namespace kiv_test

#endif
