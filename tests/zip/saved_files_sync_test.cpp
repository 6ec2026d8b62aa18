// saved_files_sync_test.cpp --
//
//     What a caller saves outlasts a power cut: a script in a plain
//     tclsh8.6, as users of the Tcl packages run one, saves a file with
//     kiv_write_file, appends to another, writes a zip archive and a gzip
//     file and extracts an entry; strace shows each file's temporary
//     synced before it took the file's name and the folder synced after,
//     and the appended bytes synced.

#include "../core/tclsh_run.h"

#include <kiv_test/run_command.h>
#include <kiv_test/sync_trace.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>

TEST(saved_files, each_writer_syncs_its_file_before_it_takes_its_name_and_the_folder_after) {
    std::string tclsh = kiv_test::find_tclsh();
    ASSERT_FALSE(tclsh.empty()) << "tclsh8.6 is not installed";
    kiv_test::temp_dir dir;
    const std::string script = dir.file("save.tcl");
    std::ofstream(script) << "set bin {" KIV_BIN_DIR "}\n"
                             "set env(KIV_ROOT_PATH) {" << dir.path() << "}\n"
                             "load [file join $bin kiv_zip.so] kiv_zip\n"
                             "kiv_initialize\n"
                             "i_core_load_library [kiv_core] [file join $bin kiv_zip.so]\n"
                             "set z [kiv_cast_i_zip_service [i_core_get_service [kiv_core] svc_zip]]\n"
                             "puts [kiv_write_file saved.txt {the user's text}]\n"
                             "puts [kiv_write_file log.txt {a line} 1]\n"
                             "set w [i_zip_service_open_writer $z saved.zip]\n"
                             "puts [i_zip_writer_write_text_file $w {in the archive} a.txt]\n"
                             "i_zip_writer_release $w\n"
                             "set g [i_zip_service_open_gzip_writer $z saved.gz]\n"
                             "puts [i_gzip_writer_write $g {gzipped}]/[i_gzip_writer_close $g]\n"
                             "i_gzip_writer_release $g\n"
                             "set r [i_zip_service_open_reader $z saved.zip]\n"
                             "puts [i_zip_reader_extract_file $r a.txt extracted.txt]\n"
                             "i_zip_reader_release $r\n"
                             "delete_i_zip_service $z\n"
                             "kiv_terminate\n";
    const std::string log = dir.file("strace.log");
    std::string command;
    for (const std::string& word : kiv_test::strace_syncs(log))
        command += kiv_test::shell_quoted(word) + " ";
    command += std::string(KIV_TCLSH_ENV) + " " + kiv_test::shell_quoted(tclsh) + " " +
               kiv_test::shell_quoted(script) + " 2>&1";
    std::string out;
    ASSERT_EQ(kiv_test::run_command(command, &out), 0) << out;
    EXPECT_NE(out.find("1\n1\n1\n1/1\n1\n"), std::string::npos) << out;
    for (const char* name : {"saved.txt", "saved.zip", "saved.gz", "extracted.txt"})
        EXPECT_EQ(kiv_test::synced_before_named(log, dir.file(name)), "") << name;
    // An append adds to the file in place: its bytes are synced before
    // the call returns.
    std::ifstream in(log);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("<" + dir.file("log.txt") + ">)"), std::string::npos) << text;
}
