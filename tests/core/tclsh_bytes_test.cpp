// tclsh_bytes_test.cpp --
//
//     Bytes that are not UTF-8 crossing into a plain tclsh8.6 through the
//     core's package and back out, as a script author meets them: a text
//     in the system code page, a file of every byte copied by a script,
//     a file whose name is Latin-1, and each malformed form of UTF-8 must
//     leave as the bytes that came in, whatever case change a script
//     applies, while valid UTF-8 keeps crossing as Tcl's characters.

#include "tclsh_run.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

class tclsh_bytes : public ::testing::Test {
protected:
    void SetUp() override {
        tclsh_ = kiv_test::find_tclsh();
        if (tclsh_.empty())
            GTEST_SKIP() << "tclsh8.6 is not installed";
    }

    // Runs `body` between the package's load and kiv_terminate in the
    // folder dir (the framework's root). Returns what it printed before
    // the framework's own lines at its end.
    std::string run(const std::string& body) {
        int status = -1;
        std::string out = kiv_test::run_tclsh(tclsh_, dir,
                                              "load [file join $bin kiv_core.so] kiv_core\n"
                                              "kiv_initialize\n" +
                                                  body + "\nputs ==\nkiv_terminate\n",
                                              &status);
        EXPECT_EQ(status, 0) << out;
        size_t end = out.find("==\n");
        EXPECT_NE(end, std::string::npos) << out;
        return out.substr(0, end);
    }

    std::string read(const std::string& name) { return kiv_test::read_all(dir.file(name)); }

    std::string tclsh_;
    kiv_test::temp_dir dir;
};

}  // namespace

TEST_F(tclsh_bytes, the_code_page_pair_and_a_copied_file_keep_every_byte) {
    std::string every_byte;
    for (int b = 1; b < 256; ++b)
        every_byte += static_cast<char>(b);
    std::ofstream(dir.file("all.bin"), std::ios::binary) << every_byte;
    // The script is read in the locale's encoding: its own characters are
    // written as escapes.
    std::string out = run("set ext [kiv_iconv_to_ext \"\\u0416 \\u0416\"]\n"
                          "puts [list [string length $ext] [kiv_text_encode $ext]]\n"
                          "puts [string equal [kiv_iconv_to_int $ext] \"\\u0416 \\u0416\"]\n"
                          "set all [kiv_read_file all.bin]\n"
                          "puts [string length $all]\n"
                          "kiv_write_file copy.bin $all\n"
                          "kiv_write_file upper.bin [string toupper $all]\n");
    EXPECT_EQ(out, "3 %C6%20%C6\n1\n255\n") << out;
    EXPECT_EQ(read("copy.bin"), every_byte);
    // Upper-cased, only the ASCII letters change: every byte above 7F is
    // no character of UTF-8 in that file, so none of them has a case.
    std::string upper = every_byte;
    for (char& c : upper)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    EXPECT_EQ(read("upper.bin"), upper);
}

TEST_F(tclsh_bytes, a_listed_name_that_is_not_utf8_is_found_and_read) {
    std::filesystem::create_directory(dir.file("names"));
    std::ofstream(dir.file("names/caf\xE9.txt")) << "latin";
    std::ofstream(dir.file("names/\xF0\x9F\x98\x80\xC3\xA9.txt")) << "utf8";
    std::string out = run("set col [kiv_scan_dir names *.txt 1]\n"
                          "for {set i 0} {$i < [i_object_col_get_count $col]} {incr i} {\n"
                          "    set n [i_string_get_value [kiv_cast_i_string [i_object_col_get_item_by_pos $col $i]]]\n"
                          "    puts [list [kiv_text_encode $n] [string length $n] [kiv_file_exists names/$n] \\\n"
                          "        [kiv_read_file names/$n]]\n"
                          "    kiv_write_file \"names/copy of $n\" [kiv_read_file names/$n]\n"
                          "}\n");
    EXPECT_EQ(out, "caf%E9%2Etxt 8 1 latin\n%F0%9F%98%80%C3%A9%2Etxt 7 1 utf8\n") << out;
    EXPECT_EQ(read("names/copy of caf\xE9.txt"), "latin");
    EXPECT_EQ(read("names/copy of \xF0\x9F\x98\x80\xC3\xA9.txt"), "utf8");
}

TEST_F(tclsh_bytes, malformed_forms_cross_whole_and_tcl_made_text_leaves_as_tcl_reads_it) {
    // Each form: the bytes, then their length in characters as Tcl sees
    // them. Valid text changes case; stray bytes never do.
    std::string out = run(
        "foreach {form length} {\n"
        "    a%F0%9F%98%80z 4   a%C3%A9%E6%9D%B1z 4   %80 1   %C0%AF 2   %C1%BF 2   %F0%9F%98 3\n"
        "    %ED%A0%80 3   %ED%A0%BD%ED%B8%80 6   %F4%90%80%80 4   %F5%F8%FE%FF 4\n"
        "    %80%F0%F0%9F%98%80%BF 5   caf%E9%C3%A9 5\n"
        "} {\n"
        "    set t [kiv_text_decode $form]\n"
        "    puts [list [kiv_text_encode [string toupper $t]] [kiv_text_encode [string tolower $t]] \\\n"
        "        [expr {[string length $t] == $length}] [string equal [kiv_text_encode $t] $form]]\n"
        "}\n"
        // Text a script made itself: U+0000, lone surrogates, a pair, the
        // halves of an emoji, and a stray byte's own character.
        "set e [kiv_text_decode %F0%9F%98%80]\n"
        "puts [list [kiv_text_encode a\\u0000b] [kiv_text_encode \\uD800] [kiv_text_encode \\uDFFF] \\\n"
        "    [kiv_text_encode \\uD83D\\uDE00] [kiv_text_encode [string index $e 0]] [kiv_text_encode \\uDCE9]]\n"
        // A byte-block argument takes the stray byte's own value.
        "puts [expr {[kiv_crc32 [kiv_text_decode %E9%80]] == [kiv_crc32 [binary format H* e980]]}]\n");
    EXPECT_EQ(out,
              "A%F0%9F%98%80Z a%F0%9F%98%80z 1 1\n"
              "A%C3%89%E6%9D%B1Z a%C3%A9%E6%9D%B1z 1 1\n"
              "%80 %80 1 1\n"
              "%C0%AF %C0%AF 1 1\n"
              "%C1%BF %C1%BF 1 1\n"
              "%F0%9F%98 %F0%9F%98 1 1\n"
              "%ED%A0%80 %ED%A0%80 1 1\n"
              "%ED%A0%BD%ED%B8%80 %ED%A0%BD%ED%B8%80 1 1\n"
              "%F4%90%80%80 %F4%90%80%80 1 1\n"
              "%F5%F8%FE%FF %F5%F8%FE%FF 1 1\n"
              "%80%F0%F0%9F%98%80%BF %80%F0%F0%9F%98%80%BF 1 1\n"
              "CAF%E9%C3%89 caf%E9%C3%A9 1 1\n"
              "a%C0%80b %ED%A0%80 %ED%BF%BF %F0%9F%98%80 %ED%A0%BD %E9\n"
              "1\n")
        << out;
}
