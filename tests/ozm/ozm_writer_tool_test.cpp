// ozm_writer_tool_test.cpp --
//
//     The command-line writer: a description in, a map that loads out (its
//     search keys upper-cased, whatever the names hold); a broken
//     description or an unwritable target fails with a message and leaves
//     no file behind; a map written is synced before it takes its name.

#include "../core/test_util.h"
#include "format/map_file.h"

#include <kiv_test/run_command.h>
#include <kiv_test/sync_trace.h>

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace {

// Runs the tool with `arguments`, its output to the file `output`, under
// the command words `wrapper` when given.
int run_tool(const std::string& arguments, const std::string& output, const std::string& wrapper = "") {
    std::string command = wrapper + "'" + OZM_WRITER_TOOL + "' " + arguments + " >'" + output + "' 2>&1";
    int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(ozm_writer_tool, writes_the_described_map) {
    kiv_test::temp_dir dir;
    std::ofstream(dir.file("demo.txt")) << "map\tDemo\tdemo\t(c)\t1\t0\t16\t0\t5\n"
                                           "point\t5\t0\t55.5\t37.5\tCafe\n"
                                           "line\t7\t0x40\t0\t55.1\t37.1\t55.1,37.1 55.2,37.2\tMain\n"
                                           "city\tТула \xF0\x9F\x98\x80\t54.2\t37.6\n";
    ASSERT_EQ(run_tool("'" + dir.file("demo.txt") + "' '" + dir.file("demo.ozm") + "'", dir.file("log")), 0)
        << kiv_test::read_all(dir.file("log"));
    kiv::ozm::map_file map;
    std::string error;
    ASSERT_TRUE(map.load(dir.file("demo.ozm").c_str(), error)) << error;
    EXPECT_STREQ(map.header().name, "Demo");
    EXPECT_EQ(map.header().map_version, 5u);
    EXPECT_EQ(map.features().size(), 2u);
    // The search key is upper-cased as the driver upper-cases a search,
    // a character beyond the basic plane kept as it is.
    ASSERT_EQ(map.cities().size(), 1u);
    EXPECT_STREQ(map.text_at(map.cities()[0].key), "ТУЛА \xF0\x9F\x98\x80");
}

TEST(ozm_writer_tool, the_map_is_synced_before_it_takes_its_name_and_its_folder_after) {
    kiv_test::temp_dir dir;
    std::ofstream(dir.file("one.txt")) << "point\t1\t0\t1\t1\n";
    std::string strace;
    for (const std::string& word : kiv_test::strace_syncs(dir.file("strace.log")))
        strace += kiv_test::shell_quoted(word) + " ";
    ASSERT_EQ(run_tool("'" + dir.file("one.txt") + "' '" + dir.file("one.ozm") + "'", dir.file("log"), strace), 0)
        << kiv_test::read_all(dir.file("log"));
    EXPECT_EQ(kiv_test::synced_before_named(dir.file("strace.log"), dir.file("one.ozm")), "");
}

TEST(ozm_writer_tool, failures_say_why_and_write_nothing) {
    kiv_test::temp_dir dir;
    std::ofstream(dir.file("bad.txt")) << "map\tBad\n"
                                          "point\t5\t0\tnorth\t37.5\n";
    EXPECT_EQ(run_tool("'" + dir.file("bad.txt") + "' '" + dir.file("bad.ozm") + "'", dir.file("log")), 1);
    EXPECT_NE(kiv_test::read_all(dir.file("log")).find("line 2: bad coordinate 'north'"), std::string::npos);
    EXPECT_FALSE(std::ifstream(dir.file("bad.ozm")).good());

    std::ofstream(dir.file("empty.txt")) << "map\tEmpty\n";
    EXPECT_EQ(run_tool("'" + dir.file("empty.txt") + "' '" + dir.file("e.ozm") + "'", dir.file("log")), 1);
    EXPECT_NE(kiv_test::read_all(dir.file("log")).find("at least one feature"), std::string::npos);

    std::ofstream(dir.file("ok.txt")) << "point\t1\t0\t1\t1\n";
    EXPECT_EQ(run_tool("'" + dir.file("ok.txt") + "' '" + dir.file("missing/dir/x.ozm") + "'", dir.file("log")), 1);
    EXPECT_EQ(run_tool("", dir.file("log")), 2);
}

}  // namespace
