// fault_inject.h --
//
//     The tests' side of kiv_fault_inject.so (tests/support/fault_inject.c,
//     which documents the rules): the environment that preloads it into
//     a program a test starts, arming and disarming it by signal, and the
//     counts it reports. Used by the tests of several libraries; headers
//     only.
//
//         auto env = kiv_test::fault_environment({"KIV_FAULT_MALLOC=rate=500"}, report);
//         ... start the program with `env` added to its environment ...
//         kiv_test::arm_faults(pid, report);
//         ... load ...
//         kiv_test::fault_counts met = kiv_test::disarm_faults(pid, report);
//         EXPECT_GT(met.failed("malloc"), 0u);

#ifndef KIV_TEST_FAULT_INJECT_H
#define KIV_TEST_FAULT_INJECT_H

#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace kiv_test {

// Returns: why the library cannot be preloaded in this build ("" when it
//     can): a sanitizer's runtime must come first in a process.
inline std::string faults_unavailable() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return "the fault library cannot be preloaded beside a sanitizer's runtime";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
    return "the fault library cannot be preloaded beside a sanitizer's runtime";
#else
    return "";
#endif
#else
    return "";
#endif
}

// Returns: the NAME=VALUE entries that preload the library into a
//     program with the `rules` (such as "KIV_FAULT_MALLOC=rate=500"),
//     its report going to the file `report`, armed from the start
//     ("1"), from main ("main") or, with "", by arm_faults.
inline std::vector<std::string> fault_environment(const std::vector<std::string>& rules, const std::string& report,
                                                  const std::string& armed = "") {
    std::vector<std::string> env = {std::string("LD_PRELOAD=") + KIV_FAULT_INJECT_LIB, "KIV_FAULT_REPORT=" + report};
    env.insert(env.end(), rules.begin(), rules.end());
    if (!armed.empty())
        env.push_back("KIV_FAULT_ARMED=" + armed);
    return env;
}

// The counts of one report line: per family ("malloc", "pthread_create",
// "open", "write", "fsync", "send"), the calls since arming and how many
// failed.
class fault_counts {
public:
    fault_counts() = default;
    // Reads a line such as "disarmed malloc=52310/52 open=9/1".
    explicit fault_counts(const std::string& line) {
        std::istringstream words(line);
        std::string word;
        words >> word;  // what happened
        while (words >> word) {
            size_t equal = word.find('='), slash = word.find('/');
            if (equal == std::string::npos || slash == std::string::npos)
                continue;
            counts_[word.substr(0, equal)] = {std::strtoul(word.c_str() + equal + 1, nullptr, 10),
                                              std::strtoul(word.c_str() + slash + 1, nullptr, 10)};
        }
    }
    unsigned long calls(const std::string& family) const { return find(family).first; }
    unsigned long failed(const std::string& family) const { return find(family).second; }

private:
    std::pair<unsigned long, unsigned long> find(const std::string& family) const {
        auto it = counts_.find(family);
        return it != counts_.end() ? it->second : std::pair<unsigned long, unsigned long>{0, 0};
    }
    std::map<std::string, std::pair<unsigned long, unsigned long>> counts_;
};

// Returns: the lines of the report `report` that begin with `what`.
inline std::vector<std::string> fault_lines(const std::string& report, const std::string& what) {
    std::ifstream in(report);
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line))
        if (line.compare(0, what.size(), what) == 0)
            lines.push_back(line);
    return lines;
}

// Returns: whether the process `pid` has ended (it is gone, or a zombie
//     its parent has not yet waited for).
inline bool process_ended(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t close = text.rfind(')');
    return close == std::string::npos || close + 2 >= text.size() || text[close + 2] == 'Z' ||
           text[close + 2] == 'X';
}

// Sends `signal_number` to `pid` and waits until the report holds one
// more line beginning with `what`, or the process ended. There is no
// bound: the suite's time-out ends a test whose program never answers.
// Returns: that line ("" when the process ended first).
inline std::string signal_faults(pid_t pid, const std::string& report, int signal_number, const std::string& what) {
    size_t before = fault_lines(report, what).size();
    kill(pid, signal_number);
    for (;;) {
        std::vector<std::string> lines = fault_lines(report, what);
        if (lines.size() > before)
            return lines.back();
        if (process_ended(pid))
            return "";
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// Arms the rules of the library in process `pid`. Returns: false when
//     the process ended instead.
inline bool arm_faults(pid_t pid, const std::string& report) {
    return !signal_faults(pid, report, SIGUSR1, "armed").empty();
}

// Disarms them. Returns: the counts since arming.
inline fault_counts disarm_faults(pid_t pid, const std::string& report) {
    return fault_counts(signal_faults(pid, report, SIGUSR2, "disarmed"));
}

// Returns: the counts of the last "exit" line (a program that ended
//     normally), empty when there is none.
inline fault_counts fault_counts_at_exit(const std::string& report) {
    std::vector<std::string> lines = fault_lines(report, "exit");
    return lines.empty() ? fault_counts() : fault_counts(lines.back());
}

}  // namespace kiv_test

#endif
