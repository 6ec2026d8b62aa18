// tool_shortage_test.cpp --
//
//     The programs of tools/ on a machine that runs short: under a file
//     size limit (as `prlimit --fsize` sets it) ozm_writer says "File too
//     large", ends with status 1 and leaves no file; with each of its
//     allocations failing in turn it writes the map or says it ran out of
//     memory, never blaming the description; ozm_demo_render, with a face
//     that cannot be opened once, says that picture was drawn without all
//     it needs, ends with status 1, and draws the next ones whole; every
//     tool short of memory in its own work says so and ends with status
//     1. The failures come from kiv_fault_inject.so
//     (kiv_test/fault_inject.h).

#include "../core/test_util.h"

#include <kiv_test/fault_inject.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace {

struct outcome {
    int status = -1;  // the exit status; 128 + the signal when a signal ended it
    std::string err;  // what it wrote on stderr
};

// Runs `program` with `args`, `env` added to the environment and, when
// not 0, the soft file size limit `fsize`; stdout and stderr go to files
// in `logs`.
outcome run(const std::string& program, const std::vector<std::string>& args, const std::string& logs,
            const std::vector<std::string>& env = {}, rlim_t fsize = 0) {
    std::string err_path = logs + "/err.txt";
    pid_t pid = fork();
    if (pid == 0) {
        int out = open((logs + "/out.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0)
            _exit(126);
        for (const std::string& entry : env)
            putenv(const_cast<char*>(entry.c_str()));
        rlimit limit{};
        if (fsize != 0 && getrlimit(RLIMIT_FSIZE, &limit) == 0) {
            limit.rlim_cur = fsize;
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        std::vector<char*> argv = {const_cast<char*>(program.c_str())};
        for (const std::string& arg : args)
            argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    outcome result;
    int status = 0;
    if (pid > 0 && waitpid(pid, &status, 0) == pid)
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.err = kiv_test::read_all(err_path);
    return result;
}

const char description[] = "map\tShort\tshort\t(c)\t1\t0\t16\t0\t1\n"
                           "point\t5\t0\t55.5\t37.5\tCafe\n"
                           "line\t7\t0\t0\t55.1\t37.1\t55.1,37.1 55.2,37.2 55.3,37.25\tMain\n"
                           "city\tTown\t54.2\t37.6\n"
                           "street\tHigh\t54.2\t37.6\n";

TEST(tool_shortage, ozm_writer_under_a_file_size_limit_says_file_too_large) {
    kiv_test::temp_dir dir;
    // A map of some 30 KB, past a limit of 4 KB (which its message keeps
    // within).
    std::ofstream map(dir.file("map.txt"));
    map << description;
    for (int i = 0; i < 1000; ++i)
        map << "point\t5\t0\t55." << i << "\t37.5\tCafe " << i << "\n";
    map.close();
    outcome r = run(OZM_WRITER, {dir.file("map.txt"), dir.file("map.ozm")}, dir.path(), {}, 4096);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("cannot write " + dir.file("map.ozm") + ": File too large"), std::string::npos) << r.err;
    EXPECT_EQ(kiv_test::names_in(dir.path()), (std::set<std::string>{"map.txt", "out.txt", "err.txt"}));
}

TEST(tool_shortage, ozm_writer_out_of_memory_says_so_and_never_blames_the_description) {
    if (!kiv_test::faults_unavailable().empty())
        GTEST_SKIP() << kiv_test::faults_unavailable();
    kiv_test::temp_dir dir;
    std::ofstream(dir.file("map.txt")) << description;
    const std::vector<std::string> args = {dir.file("map.txt"), dir.file("map.ozm")};
    const std::string report = dir.file("faults.txt");
    outcome counted = run(OZM_WRITER, args, dir.path(),
                          kiv_test::fault_environment({"KIV_FAULT_MALLOC=count"}, report, "main"));
    ASSERT_EQ(counted.status, 0) << counted.err;
    const unsigned long calls = kiv_test::fault_counts_at_exit(report).calls("malloc");
    ASSERT_GT(calls, 10u);
    // Each allocation from main on fails in turn (at most 400 of them,
    // spread over all).
    const unsigned long step = calls / 400 + 1;
    unsigned said = 0;
    for (unsigned long n = 1; n <= calls; n += step) {
        unlink(dir.file("map.ozm").c_str());
        outcome r = run(OZM_WRITER, args, dir.path(),
                        kiv_test::fault_environment({"KIV_FAULT_MALLOC=nth=" + std::to_string(n)}, report, "main"));
        if (r.status == 0)
            continue;
        ASSERT_EQ(r.status, 1) << "allocation " << n << ": " << r.err;
        bool memory = r.err.find("out of memory") != std::string::npos ||
                      r.err.find("Cannot allocate memory") != std::string::npos;
        EXPECT_TRUE(memory) << "allocation " << n << ": " << r.err;
        EXPECT_EQ(access(dir.file("map.ozm").c_str(), F_OK), -1) << "allocation " << n;
        said += memory;
    }
    EXPECT_GT(said, 0u);
}

// Each tool, with allocations from its main on failing in turn (at most
// 40 of them, spread over all), ends as it does with memory to spare or
// says it ran out of memory with status 1: never an abort.
TEST(tool_shortage, every_tool_short_of_memory_in_its_own_work_says_so_and_ends_with_status_1) {
    if (!kiv_test::faults_unavailable().empty())
        GTEST_SKIP() << kiv_test::faults_unavailable();
    kiv_test::temp_dir dir;
    const std::string report = dir.file("faults.txt");
    const struct {
        const char* name;
        std::string program;
        std::vector<std::string> args;
        int status;  // with memory to spare
    } tools[] = {
        {"ozm_demo", OZM_DEMO, {"maps", "more"}, 2},
        {"ozm_demo_render", OZM_DEMO_RENDER, {dir.file("missing"), dir.file("out")}, 1},
        {"ozm_style_images", OZM_STYLE_IMAGES, {dir.file("missing")}, 1},
        {"http_serve", HTTP_SERVE, {"--root", dir.path(), "--port", "99999"}, 2},
    };
    for (const auto& tool : tools) {
        outcome counted = run(tool.program, tool.args, dir.path(),
                              kiv_test::fault_environment({"KIV_FAULT_MALLOC=count"}, report, "main"));
        ASSERT_EQ(counted.status, tool.status) << tool.name << ": " << counted.err;
        const unsigned long calls = kiv_test::fault_counts_at_exit(report).calls("malloc");
        ASSERT_GT(calls, 0u) << tool.name;
        unsigned said = 0;
        for (unsigned long n = 1; n <= calls; n += calls / 40 + 1) {
            outcome r = run(tool.program, tool.args, dir.path(),
                            kiv_test::fault_environment({"KIV_FAULT_MALLOC=nth=" + std::to_string(n)}, report, "main"));
            const bool memory = r.err.find(std::string(tool.name) + ": out of memory") != std::string::npos;
            EXPECT_TRUE(r.status == tool.status || (r.status == 1 && memory))
                << tool.name << ", allocation " << n << ": status " << r.status << ", " << r.err;
            said += memory;
        }
        EXPECT_GT(said, 0u) << tool.name;
    }
}

TEST(tool_shortage, ozm_demo_render_with_a_face_failing_once_says_so_and_draws_the_next_whole) {
    if (!kiv_test::faults_unavailable().empty())
        GTEST_SKIP() << kiv_test::faults_unavailable();
    kiv_test::temp_dir whole, short_of, logs;
    const std::string demo = std::string(KIV_BIN_DIR) + "/demo/ozm";
    ASSERT_EQ(run(OZM_DEMO_RENDER, {demo, whole.path()}, logs.path()).status, 0);
    // The first face the program opens fails as with no descriptor free.
    outcome r = run(OZM_DEMO_RENDER, {demo, short_of.path()}, logs.path(),
                    kiv_test::fault_environment({"KIV_FAULT_OPEN=nth=1,match=*.ttf"}, logs.file("faults.txt"), "1"));
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("level 1 was drawn without all it needs"), std::string::npos) << r.err;
    EXPECT_EQ(access(short_of.file("town_level_01.png").c_str(), F_OK), -1);
    // The face opens at the next picture: each later one is drawn whole.
    for (const char* name : {"town_level_03.png", "town_level_05.png", "town_level_12.png"})
        EXPECT_EQ(kiv_test::read_all(short_of.file(name)), kiv_test::read_all(whole.file(name))) << name;
}

}  // namespace
