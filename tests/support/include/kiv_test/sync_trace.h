// sync_trace.h --
//
//     A program run under strace, logging its syncs and renames, and what
//     that log tells of one saved file: whether the temporary it was
//     written to was synced before it was renamed to the file's name, and
//     the folder synced after, so that a power cut leaves the old file or
//     the whole new one. Used by the tests of several programs; headers
//     only.

#ifndef KIV_TEST_SYNC_TRACE_H
#define KIV_TEST_SYNC_TRACE_H

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace kiv_test {

// Returns: the words that start a program under strace, every thread
//     followed, with its syncs and renames logged to `log` (descriptors
//     shown with their paths, strings whole): the program's own words
//     follow. The leak checker of a sanitizer build cannot work under
//     ptrace, so it is turned off in the program (the sanitizer's other
//     options kept).
inline std::vector<std::string> strace_syncs(const std::string& log) {
    const char* asan = std::getenv("ASAN_OPTIONS");
    std::string options = std::string(asan != nullptr && *asan != '\0' ? asan : "") +
                          (asan != nullptr && *asan != '\0' ? ":" : "") + "detect_leaks=0";
    return {"/usr/bin/strace", "-f", "-qq", "-y", "-s", "4096", "-o", log,
            "-E", "ASAN_OPTIONS=" + options, "-e", "trace=fsync,fdatasync,rename,renameat,renameat2"};
}

// Returns: the quoted strings of a line of strace's log, in order.
inline std::vector<std::string> strace_strings(const std::string& line) {
    std::vector<std::string> out;
    for (size_t at = line.find('"'); at != std::string::npos; at = line.find('"', at + 1)) {
        size_t end = line.find('"', at + 1);
        if (end == std::string::npos)
            break;
        out.push_back(line.substr(at + 1, end - at - 1));
        at = end;
    }
    return out;
}

// Returns: "" when the strace log in the file `log` shows `target` taking
//     its name by a rename of a file that a sync (fsync or fdatasync) of
//     a descriptor on it came before, followed by a sync of `target`'s
//     folder; else what is missing, for the test's message.
inline std::string synced_before_named(const std::string& log, const std::string& target) {
    std::ifstream in(log);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    const std::string folder = target.substr(0, target.rfind('/'));
    auto synced = [&](size_t from, size_t to, const std::string& path) {
        for (size_t i = from; i < to; ++i)
            if ((lines[i].find("fsync(") != std::string::npos || lines[i].find("fdatasync(") != std::string::npos) &&
                lines[i].find("<" + path + ">") != std::string::npos)
                return true;
        return false;
    };
    for (size_t i = lines.size(); i-- > 0;) {
        if (lines[i].find("rename") == std::string::npos)
            continue;
        std::vector<std::string> names = strace_strings(lines[i]);
        if (names.size() != 2 || names[1] != target)
            continue;
        if (!synced(0, i, names[0]))
            return "the temporary " + names[0] + " was renamed to " + target + " unsynced";
        if (!synced(i + 1, lines.size(), folder))
            return "the folder " + folder + " was not synced after " + target + " took its name";
        return "";
    }
    std::ostringstream all;
    for (const std::string& line : lines)
        all << line << "\n";
    return "no rename to " + target + " in the log:\n" + all.str();
}

}  // namespace kiv_test

#endif
