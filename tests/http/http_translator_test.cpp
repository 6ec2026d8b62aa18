// http_translator_test.cpp --
//
//     Translation scripts: the statement built from the collected texts
//     (without catalogs the translator gives each text back as it is),
//     and files that are written only when their content changes,
//     checked through their modification times; what else may stand at a
//     file's path (a huge sparse file, a FIFO) costs no memory and never
//     makes a call wait.

#include <kiv/core/auto_ptr.h>
#include <kiv/core/files.h>
#include <kiv/core/i_translator.h>
#include <kiv/http/i_http_translator.h>

#include "../core/fifo_watch.h"
#include "http_fixture.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <cstdlib>
#include <fstream>

using namespace kiv;
using namespace kiv_test;

namespace {

// Sets the file's modification time to `seconds` after the epoch.
void set_mtime(const std::string& path, time_t seconds) {
    struct utimbuf times = {seconds, seconds};
    ASSERT_EQ(utime(path.c_str(), &times), 0);
}

time_t mtime(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_mtime : -1;
}

// Returns: the peak resident size of this process in kB (VmHWM); 0
//     when unknown. Writing "5" to clear_refs sets it back to the current
//     size.
long peak_kb() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.compare(0, 6, "VmHWM:") == 0)
            return std::strtol(line.c_str() + 6, nullptr, 10);
    return 0;
}

class http_translator_test : public http_framework {
protected:
    void SetUp() override {
        http_framework::SetUp();
        translator.reset(kiv_http_create_translator());
        ASSERT_TRUE(translator);
    }
    std::string text(const char* lang) { return take_text(translator->get_translation_text(lang)); }

    auto_ptr_t<i_http_translator> translator;
};

}  // namespace

TEST_F(http_translator_test, the_statement_holds_every_text_in_map_order_and_the_first_text_wins) {
    EXPECT_EQ(text("en"), "var kiv_i18n={};\n");
    EXPECT_EQ(text(nullptr), "<null>");
    EXPECT_TRUE(translator->add_text("a", "b", "x"));
    EXPECT_EQ(text("en"), "var kiv_i18n={a:{b:\"x\"}};\n");
    EXPECT_TRUE(translator->add_text("a", "b", "second"));
    EXPECT_TRUE(translator->add_text("Z", "q", "say \"hi\"\n</script>"));
    EXPECT_TRUE(translator->add_text("a", "A", "upper"));
    EXPECT_FALSE(translator->add_text("", "b", "x"));
    EXPECT_FALSE(translator->add_text("a", nullptr, "x"));
    EXPECT_FALSE(translator->add_text("a", "c", nullptr));
    std::string all = text("en");
    // Byte order: "Z" before "a", "A" before "b".
    EXPECT_EQ(all.find("Z:"), 14u) << all;
    EXPECT_LT(all.find("A:\"upper\""), all.find("b:\"x\"")) << all;
    EXPECT_EQ(all.find("second"), std::string::npos);
    // Escaped like any script string, "</" included.
    EXPECT_NE(all.find("q:\"say \\\"hi\\\"\\n<\\/script>\""), std::string::npos) << all;

    auto_ptr_t<i_object> other(kiv_core()->get_service("svc_http"));
    EXPECT_EQ(kiv_cast_i_http_translator(other), nullptr);
    EXPECT_EQ(kiv_cast_i_http_translator(translator), translator.get());
}

TEST_F(http_translator_test, files_are_rewritten_only_when_their_content_changes) {
    std::string path = session.root.file("i18n-en.js");
    ASSERT_TRUE(translator->add_text("menu", "open", "Open"));
    ASSERT_TRUE(translator->create_translation_file(path.c_str(), "en"));
    std::string expected = "var kiv_i18n={menu:{open:\"Open\"}};\n";
    EXPECT_EQ(read_all(path), expected);

    // The same content under a new time: checked, left alone, recorded.
    set_mtime(path, 1000000);
    ASSERT_TRUE(translator->create_translation_file(path.c_str(), "en"));
    EXPECT_EQ(mtime(path), 1000000);  // same content: left alone, now recorded
    ASSERT_TRUE(translator->create_translation_file(path.c_str(), "en"));
    EXPECT_EQ(mtime(path), 1000000);

    // A text added: the file is compared, and unchanged content stays.
    ASSERT_TRUE(translator->add_text("menu", "open", "ignored, the first text stays"));
    ASSERT_TRUE(translator->create_translation_file(path.c_str(), "en"));
    EXPECT_EQ(mtime(path), 1000000);
    ASSERT_TRUE(translator->add_text("menu", "save", "Save"));
    ASSERT_TRUE(translator->create_translation_file(path.c_str(), "en"));
    EXPECT_NE(mtime(path), 1000000);
    EXPECT_EQ(read_all(path), "var kiv_i18n={menu:{open:\"Open\",save:\"Save\"}};\n");

    // A file changed by someone else is checked and put right.
    std::ofstream(path, std::ios::binary) << "stale";
    set_mtime(path, 2000000);
    ASSERT_TRUE(translator->create_translation_file(path.c_str(), "en"));
    EXPECT_EQ(read_all(path), "var kiv_i18n={menu:{open:\"Open\",save:\"Save\"}};\n");

    // Changed by someone else with its size and time kept: put right too.
    {
        struct stat kept;
        ASSERT_EQ(stat(path.c_str(), &kept), 0);
        std::string stale(static_cast<size_t>(kept.st_size), 'x');
        std::ofstream(path, std::ios::binary) << stale;
        struct timespec times[2] = {kept.st_atim, kept.st_mtim};
        ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
        ASSERT_TRUE(translator->create_translation_file(path.c_str(), "en"));
        EXPECT_EQ(read_all(path), "var kiv_i18n={menu:{open:\"Open\",save:\"Save\"}};\n");
    }

    // force_update always writes.
    set_mtime(path, 3000000);
    ASSERT_TRUE(translator->create_translation_file(path.c_str(), "en", true));
    EXPECT_NE(mtime(path), 3000000);

    EXPECT_FALSE(translator->create_translation_file(session.root.file("no/such/dir/x.js").c_str(), "en"));
    EXPECT_FALSE(translator->create_translation_file("", "en"));
    EXPECT_FALSE(translator->create_translation_file(path.c_str(), nullptr));
}

TEST_F(http_translator_test, what_else_stands_at_the_path_is_never_read_whole_nor_waited_on) {
    ASSERT_TRUE(translator->add_text("menu", "open", "Open"));
    const std::string expected = "var kiv_i18n={menu:{open:\"Open\"}};\n";

    // A sparse file of 3 GiB takes no memory to create; its size alone
    // says it is not the statement, so it is replaced unread.
    std::string big = session.root.file("big-en.js");
    int fd = open(big.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, off_t(3) << 30), 0);
    close(fd);
    std::ofstream("/proc/self/clear_refs") << "5";
    const long before = peak_kb();
    ASSERT_GT(before, 0);
    EXPECT_TRUE(translator->create_translation_file(big.c_str(), "en"));
    EXPECT_LT(peak_kb() - before, 256 * 1024) << "kB of peak memory";
    EXPECT_EQ(read_all(big), expected);

    // A FIFO is neither opened nor replaced, with or without force.
    std::string fifo = session.root.file("fifo-en.js");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    bool made = true, forced = true;
    EXPECT_FALSE(opens_fifo(fifo, [&] {
        made = translator->create_translation_file(fifo.c_str(), "en");
        forced = translator->create_translation_file(fifo.c_str(), "en", true);
    }));
    EXPECT_FALSE(made);
    EXPECT_FALSE(forced);
    struct stat st;
    EXPECT_TRUE(lstat(fifo.c_str(), &st) == 0 && S_ISFIFO(st.st_mode));
}
