// zip_archive_test.cpp --
//
//     Archives written and read back: files and memory entries round trip
//     through our reader and are accepted by unzip -t and Python's
//     zipfile; archives made by zipfile read through ours; names are
//     exact; entry dates follow the files' times, clamped at 1980;
//     extraction and the rules of add_file; a FIFO at a path is never
//     opened; archives of more entries than a 16-bit count holds read
//     whole here, in Python and in unzip.

#include "zip_fixtures.h"
#include "../core/fifo_watch.h"

#include <kiv/core/files.h>
#include <kiv/core/i_object_col.h>
#include <kiv/core/i_xml.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <gtest/gtest.h>

#include <malloc.h>

#include <csignal>
#include <ctime>
#include <random>

using namespace kiv;
using namespace kiv_test;

namespace {

// Sets a file's modification time to a local date and time.
void set_local_mtime(const std::string& file, int year, int month, int day, int hour, int min, int sec) {
    // Zeroing the struct leaves no stray fields, and mktime computes the weekday and day of the
    // year itself.
    struct tm t = {};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = min;
    t.tm_sec = sec;
    // A value of -1 lets mktime decide whether daylight saving applies on that date. Without it, a
    // summer date such as 2021-06-15 12:34:56 could be stored an hour off from what the listing
    // later expects.
    t.tm_isdst = -1;
    time_t when = mktime(&t);
    // utimes takes the access time and then the modification time. Both are set to the same whole
    // second, with no microseconds.
    struct timeval times[2] = {{when, 0}, {when, 0}};
    ASSERT_EQ(utimes(file.c_str(), times), 0);
}

// Takes seconds since the epoch instead of a local date. A value of 0 is 1970-01-01 UTC, which
// falls before the 1980 floor of zip dates in every time zone.
void set_epoch_mtime(const std::string& file, time_t when) {
    struct timeval times[2] = {{when, 0}, {when, 0}};
    ASSERT_EQ(utimes(file.c_str(), times), 0);
}

// The lines zip_check.py lists for an archive: name|size|ok|date|method.
std::vector<std::string> python_listing(const std::string& archive) {
    std::string out;
    // EXPECT rather than ASSERT is used because gtest's ASSERT macros need a function that returns
    // void. On failure, the lines parsed so far are still returned.
    EXPECT_EQ(zip_check("list " + shell_quoted(archive), &out), 0) << out;
    std::vector<std::string> lines;
    size_t start = 0;
    // Each line is cut at its newline and stored without it. Any text after the last newline is
    // dropped.
    for (size_t nl; (nl = out.find('\n', start)) != std::string::npos; start = nl + 1)
        lines.push_back(out.substr(start, nl - start));
    return lines;
}

// In a process that may write only 100,000 bytes per file, writes three
// incompressible 60,000-byte entries to a new archive at `target`, then
// exits with 0.
void write_beyond_file_size_limit(i_zip_service* zip, const std::string& target) {
    // With SIGXFSZ ignored, a write past the limit fails with EFBIG instead of killing the
    // process, so the writer's own failure path runs.
    signal(SIGXFSZ, SIG_IGN);
    // The soft and hard limits are both 100,000 bytes. Three 60,000-byte entries that will not
    // compress come to about 180,000 bytes, so the second entry already crosses the limit and the
    // archive can never be completed.
    struct rlimit limit = {100000, 100000};
    setrlimit(RLIMIT_FSIZE, &limit);
    {
        // The writer lives in this block so that its destructor, which finishes the archive, runs
        // before _exit and under the limit.
        auto_ptr_t<i_zip_writer> writer(zip->open_writer(target.c_str()));
        // The fixed seed gives the same bytes on every run. Random bytes do not deflate, so each
        // entry stays near its full 60,000 bytes.
        std::mt19937 noise(7);
        bytes data(60000);
        // If open_writer returns null, the loop writes nothing. Results of the writes are ignored,
        // because only the file left afterward is checked.
        for (int i = 0; writer && i < 3; ++i) {
            for (uint8_t& b : data)
                b = uint8_t(noise());
            writer->write_binary_file(data.data(), unsigned(data.size()), ("e" + std::to_string(i)).c_str());
        }
    }
    // _exit ends the child without running atexit handlers or static destructors, so exit code 0
    // only shows that this point was reached.
    _exit(0);
}

// Sorted names in a folder.
std::vector<std::string> folder_names(const std::string& dir) {
    std::vector<std::string> names;
    auto_ptr_t<i_object_col> all(kiv_scan_dir(dir.c_str(), "*", 0));
    for (unsigned i = 0; all && i < all->get_count(); ++i) {
        auto_ptr_t<i_object> item(all->get_item_by_pos(i));
        names.push_back(kiv_cast_i_string(item)->get_value());
    }
    return names;
}

}  // namespace

TEST_F(zip_session, files_and_memory_entries_round_trip_and_pass_independent_checks) {
    // 9 << 20 is 9,437,184 bytes. Seed 7 makes the content repeatable, so the read-back comparison
    // is exact.
    bytes big = sample_data(9 << 20, 7);  // more than one copy buffer
    bytes small = sample_data(1000, 3);
    put_file(path("big.bin"), big);
    put_file(path("notes.txt"), bytes_of("first line\nsecond line\n"));
    std::string archive = path("out.zip");
    {
        auto_ptr_t<i_zip_writer> writer(zip->open_writer(archive.c_str()));
        ASSERT_TRUE(writer);
        // The entry name is chosen independently of the file's name and may contain a folder part.
        ASSERT_TRUE(writer->add_file(path("big.bin").c_str(), "data/big.bin"));
        ASSERT_TRUE(writer->add_file(path("notes.txt").c_str(), "notes.txt"));
        ASSERT_TRUE(writer->write_binary_file(small.data(), unsigned(small.size()), "mem/small.bin"));
        ASSERT_TRUE(writer->write_text_file("Привет, карта", "mem/привет.txt"));
        // A zero-length entry made from an empty literal still exists and reads back below as a
        // present binary of size 0.
        ASSERT_TRUE(writer->write_binary_file("", 0, "mem/empty"));
    }

    // The reader opens only after the block above destroyed the writer, which finishes the
    // archive.
    auto_ptr_t<i_zip_reader> reader(zip->open_reader(archive.c_str()));
    ASSERT_TRUE(reader);
    auto_ptr_t<i_binary> got(reader->get_binary_file("data/big.bin"));
    ASSERT_TRUE(got);
    EXPECT_EQ(bytes_of(got), big);
    got.reset(reader->get_binary_file("mem/small.bin"));
    ASSERT_TRUE(got);
    EXPECT_EQ(bytes_of(got), small);
    got.reset(reader->get_binary_file("mem/empty"));
    ASSERT_TRUE(got);
    EXPECT_EQ(got->get_data_size(), 0u);
    heap_text text(reader->get_text_file("notes.txt"));
    EXPECT_STREQ(text.get(), "first line\nsecond line\n");
    text.reset(reader->get_text_file("mem/привет.txt"));
    EXPECT_STREQ(text.get(), "Привет, карта");
    // Extraction goes through the 9 MiB entry, so the copy must match across more than one buffer
    // as well.
    ASSERT_TRUE(reader->extract_file("data/big.bin", path("copy.bin").c_str()));
    EXPECT_EQ(file_bytes(path("copy.bin")), big);

    EXPECT_EQ(zip_check("test " + shell_quoted(archive)), 0);
    std::vector<std::string> lines = python_listing(archive);
    // One line per entry, in the order written: lines[0] is data/big.bin, lines[2] is
    // mem/small.bin and lines[3] is the UTF-8 name. Cutting at "|ok|" keeps name|size.
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0].substr(0, lines[0].find("|ok|")), "data/big.bin|" + std::to_string(big.size()));
    // The last field is the method. Method 8 means deflate.
    EXPECT_EQ(lines[0].substr(lines[0].rfind('|')), "|8");  // deflated
    EXPECT_EQ(lines[2].substr(0, lines[2].find("|ok|")), "mem/small.bin|1000");
    EXPECT_EQ(lines[3].substr(0, lines[3].find('|')), "mem/привет.txt");

    // The skip comes last, so the checks above still count when unzip is absent.
    if (!have_tool("unzip"))
        GTEST_SKIP() << "unzip is not installed";
    std::string out;
    EXPECT_EQ(run_command("unzip -t " + shell_quoted(archive) + " 2>&1", &out), 0) << out;
}

TEST_F(zip_session, archives_past_65535_entries_read_whole_here_in_python_and_in_unzip) {
    // Each entry's compressor takes a few hundred KiB that glibc would
    // hand back and fault in again per entry; kept, the test runs in
    // seconds.
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
    // With the mmap threshold at 4 MiB, buffers of a few hundred KiB come from the heap, and the
    // 64 MiB trim threshold keeps that heap between entries.
    mallopt(M_MMAP_THRESHOLD, 4 << 20);
    // 65536 is one more entry than the 16-bit maximum of 65535. 100000 goes well past it, and the
    // second round's writer replaces the first round's archive at the same path.
    for (unsigned count : {65536u, 100000u}) {
        std::string archive = path("many.zip");
        {
            auto_ptr_t<i_zip_writer> writer(zip->open_writer(archive.c_str()));
            ASSERT_TRUE(writer);
            char name[16];
            for (unsigned i = 0; i < count; ++i) {
                // %06u gives six digits, for example 000123. Each name is also its entry's text,
                // so a wrong lookup shows up as a content mismatch.
                std::snprintf(name, sizeof name, "%06u", i);
                ASSERT_TRUE(writer->write_text_file(name, name)) << name;
            }
        }
        auto_ptr_t<i_zip_reader> reader(zip->open_reader(archive.c_str()));
        ASSERT_TRUE(reader);
        auto_ptr_t<i_xml_node> listing(reader->get_contents());
        ASSERT_TRUE(listing);
        auto_ptr_t<i_object_col> files(listing->get_child_nodes());
        EXPECT_EQ(files->get_count(), count);
        // Index 65534 is the last entry a 16-bit count can hold, and 65535 is the first past it.
        // These two, plus the first and the last entry, are read back.
        for (unsigned i : {0u, 65534u, 65535u, count - 1}) {
            char name[16];
            std::snprintf(name, sizeof name, "%06u", i);
            heap_text text(reader->get_text_file(name));
            EXPECT_STREQ(text.get(), name);
        }
        reader.reset();
        std::string out;
        EXPECT_EQ(zip_check("count " + shell_quoted(archive), &out), 0) << out;
        // The output must be exactly the count followed by one newline, with nothing else printed.
        EXPECT_EQ(out, std::to_string(count) + "\n");
        if (have_tool("unzip")) {
            // -tq tests every entry quietly. It exits 0 only if all of them pass.
            EXPECT_EQ(run_command("unzip -tq " + shell_quoted(archive) + " 2>&1", &out), 0) << out;
        }
    }
}

TEST_F(zip_session, archives_made_by_pythons_zipfile_read_through_ours) {
    bytes a = sample_data(70000, 11);
    put_file(path("a.bin"), a);
    put_file(path("b.txt"), bytes_of("plain text entry"));
    // Both of zip_check's commands, make and store, are run. Each name=path argument names the
    // entry before the equals sign and the source file after it.
    for (const char* kind : {"make", "store"}) {
        std::string archive = path(std::string(kind) + ".zip");
        ASSERT_EQ(zip_check(std::string(kind) + " " + shell_quoted(archive) + " in/a.bin=" + shell_quoted(path("a.bin")) +
                            " b.txt=" + shell_quoted(path("b.txt"))),
                  0);
        auto_ptr_t<i_zip_reader> reader(zip->open_reader(archive.c_str()));
        ASSERT_TRUE(reader) << kind;
        auto_ptr_t<i_binary> got(reader->get_binary_file("in/a.bin"));
        ASSERT_TRUE(got) << kind;
        EXPECT_EQ(bytes_of(got), a);
        heap_text text(reader->get_text_file("b.txt"));
        EXPECT_STREQ(text.get(), "plain text entry");
    }
}

TEST_F(zip_session, entry_names_match_exactly) {
    {
        auto_ptr_t<i_zip_writer> writer(zip->open_writer(path("n.zip").c_str()));
        ASSERT_TRUE(writer->write_text_file("lower", "readme.txt"));
    }
    auto_ptr_t<i_zip_reader> reader(zip->open_reader(path("n.zip").c_str()));
    ASSERT_TRUE(reader);
    // Lookups match the whole name and its case. Another case, a missing extension or a null name
    // each give null.
    EXPECT_EQ(reader->get_text_file("README.TXT"), nullptr);
    EXPECT_EQ(reader->get_binary_file("Readme.txt"), nullptr);
    EXPECT_EQ(reader->get_text_file("readme"), nullptr);
    EXPECT_EQ(reader->get_text_file(nullptr), nullptr);
    // A failed extraction leaves no file behind at the target.
    EXPECT_FALSE(reader->extract_file("README.TXT", path("x").c_str()));
    EXPECT_FALSE(exists(path("x")));
    heap_text text(reader->get_text_file("readme.txt"));
    EXPECT_STREQ(text.get(), "lower");
}

TEST_F(zip_session, entries_carry_the_files_time_and_times_before_1980_are_clamped) {
    put_file(path("recent"), bytes_of("r"));
    // 56 is even, which matters because zip times have 2-second steps. The local time therefore
    // lists back unchanged as 12:34:56.
    set_local_mtime(path("recent"), 2021, 6, 15, 12, 34, 56);
    put_file(path("epoch"), bytes_of("e"));
    // Epoch 0 and the 1975 date both lie before 1980, the first year a zip date can hold, so both
    // list as 1980-01-01 00:00:00.
    set_epoch_mtime(path("epoch"), 0);
    put_file(path("seventies"), bytes_of("s"));
    set_local_mtime(path("seventies"), 1975, 3, 4, 5, 6, 8);
    {
        auto_ptr_t<i_zip_writer> writer(zip->open_writer(path("t.zip").c_str()));
        ASSERT_TRUE(writer->add_file(path("recent").c_str(), "recent"));
        ASSERT_TRUE(writer->add_file(path("epoch").c_str(), "epoch"));
        ASSERT_TRUE(writer->add_file(path("seventies").c_str(), "seventies"));
        ASSERT_TRUE(writer->write_text_file("now", "now"));
    }
    std::vector<std::string> lines = python_listing(path("t.zip"));
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "recent|1|ok|2021-06-15 12:34:56|8");
    EXPECT_EQ(lines[1], "epoch|1|ok|1980-01-01 00:00:00|8");
    EXPECT_EQ(lines[2], "seventies|1|ok|1980-01-01 00:00:00|8");
    // A memory entry has no file time, so only the current local year is compared. The first 13
    // characters are "now|3|ok|" plus the four digits of the year.
    time_t now = time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    EXPECT_EQ(lines[3].substr(0, 13), "now|3|ok|" + std::to_string(local.tm_year + 1900));
}

TEST_F(zip_session, add_file_needs_an_existing_file_and_an_archive_name) {
    put_file(path("f.txt"), bytes_of("content"));
    {
        auto_ptr_t<i_zip_writer> writer(zip->open_writer(path("r.zip").c_str()));
        ASSERT_TRUE(writer);
        // An empty or null entry name, a missing or null source path, and a folder are all
        // refused.
        EXPECT_FALSE(writer->add_file(path("f.txt").c_str(), ""));
        EXPECT_FALSE(writer->add_file(path("f.txt").c_str(), nullptr));
        EXPECT_FALSE(writer->add_file(path("missing.txt").c_str(), "m"));
        EXPECT_FALSE(writer->add_file(nullptr, "n"));
        EXPECT_FALSE(writer->add_file(session.root.path().c_str(), "folder"));
        // "-" is a file name under the root like any other.
        EXPECT_FALSE(writer->add_file("-", "dash"));
        // Relative paths resolve to the same place path() gives. "-" is therefore taken as a file
        // name, not as standard input, and succeeds once that file exists.
        put_file(path("-"), bytes_of("dash file"));
        EXPECT_TRUE(writer->add_file("-", "dash"));
        // Null data with a nonzero size is refused, and so is an empty name for a memory entry. A
        // null text or a null name is refused too.
        EXPECT_FALSE(writer->write_binary_file(nullptr, 3, "x"));
        EXPECT_FALSE(writer->write_binary_file("abc", 3, ""));
        EXPECT_FALSE(writer->write_text_file(nullptr, "x"));
        EXPECT_FALSE(writer->write_text_file("abc", nullptr));
    }
    // Only the one good entry went in.
    std::vector<std::string> lines = python_listing(path("r.zip"));
    ASSERT_EQ(lines.size(), 1u);
    // The first 12 characters cover the name, the 9 bytes of "dash file", the check result and a
    // year beginning with 20.
    EXPECT_EQ(lines[0].substr(0, 12), "dash|9|ok|20");
}

TEST_F(zip_session, a_new_writer_replaces_an_existing_archive) {
    // These bytes are not an archive. Opening a writer does not read them, and closing it leaves a
    // one-entry archive in their place.
    put_file(path("w.zip"), bytes_of("whatever was here"));
    {
        auto_ptr_t<i_zip_writer> writer(zip->open_writer(path("w.zip").c_str()));
        ASSERT_TRUE(writer);
        ASSERT_TRUE(writer->write_text_file("fresh", "fresh.txt"));
    }
    std::vector<std::string> lines = python_listing(path("w.zip"));
    ASSERT_EQ(lines.size(), 1u);
}

TEST_F(zip_session, extraction_writes_the_entry_and_refuses_bad_arguments) {
    bytes data = sample_data(100000, 5);
    {
        auto_ptr_t<i_zip_writer> writer(zip->open_writer(path("e.zip").c_str()));
        ASSERT_TRUE(writer->write_binary_file(data.data(), unsigned(data.size()), "d.bin"));
    }
    auto_ptr_t<i_zip_reader> reader(zip->open_reader(path("e.zip").c_str()));
    ASSERT_TRUE(reader);
    // The longer extracted data must fully replace the old content. An append or partial write
    // would fail the equality check.
    put_file(path("out.bin"), bytes_of("previous"));
    ASSERT_TRUE(reader->extract_file("d.bin", path("out.bin").c_str()));
    EXPECT_EQ(file_bytes(path("out.bin")), data);
    // A relative target lands under the session root, in the same place path() gives.
    ASSERT_TRUE(reader->extract_file("d.bin", "relative.bin"));
    EXPECT_EQ(file_bytes(path("relative.bin")), data);

    EXPECT_FALSE(reader->extract_file(nullptr, path("o1").c_str()));
    EXPECT_FALSE(reader->extract_file("", path("o2").c_str()));
    EXPECT_FALSE(reader->extract_file("d.bin", nullptr));
    // Folders missing from the target path are not created, so the extraction is refused.
    EXPECT_FALSE(reader->extract_file("d.bin", path("no/such/folder/o3").c_str()));
    EXPECT_FALSE(exists(path("o1")));
    EXPECT_FALSE(exists(path("o2")));
}

TEST_F(zip_session, entries_are_marked_made_on_unix_with_their_file_mode) {
    put_file(path("mode.txt"), bytes_of("private"));
    // Mode 0640 on a regular file lists as 100640, and a memory entry gets 100644. The 3 in each
    // line is the made-by host number for Unix.
    ASSERT_EQ(chmod(path("mode.txt").c_str(), 0640), 0);
    {
        auto_ptr_t<i_zip_writer> writer(zip->open_writer(path("o.zip").c_str()));
        ASSERT_TRUE(writer);
        ASSERT_TRUE(writer->add_file(path("mode.txt").c_str(), "mode.txt"));
        // The entry name is given as UTF-8 bytes in escapes, and the expected output repeats those
        // same bytes.
        ASSERT_TRUE(writer->write_text_file("memory", "\xd0\xba\xd0\xb0\xd1\x80\xd1\x82\xd0\xb0.txt"));
    }
    std::string out;
    ASSERT_EQ(zip_check("origin " + shell_quoted(path("o.zip")), &out), 0) << out;
    EXPECT_EQ(out, "mode.txt|3|100640\n\xd0\xba\xd0\xb0\xd1\x80\xd1\x82\xd0\xb0.txt|3|100644\n");
}

TEST_F(zip_session, entry_names_that_could_climb_out_of_a_folder_are_refused) {
    struct {
        const char* name;
        bool accepted;
    } cases[] = {
        {"/etc/passwd", false}, {"\\windows\\x", false}, {"C:x.txt", false},  {"..", false},
        {"../up.txt", false},   {"a/../b.txt", false},   {"a\\..\\b", false}, {"a/..", false},
        {"a..b.txt", true},     {"..a/b.txt", true},     {"dir/b..", true},   {"dir/.hidden", true},
    };
    put_file(path("src.txt"), bytes_of("x"));
    {
        auto_ptr_t<i_zip_writer> writer(zip->open_writer(path("n.zip").c_str()));
        ASSERT_TRUE(writer);
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            // Each case is tried both as a memory entry and as an added file. A refused name fails
            // the same way in both paths.
            EXPECT_EQ(writer->write_text_file("x", c.name), c.accepted);
            EXPECT_EQ(writer->add_file(path("src.txt").c_str(), c.name), c.accepted);
        }
    }
    std::vector<std::string> lines = python_listing(path("n.zip"));
    EXPECT_EQ(lines.size(), 8u);  // the four accepted names, each twice
}

TEST_F(zip_session, a_failed_close_leaves_the_old_archive_and_no_temporary_file) {
    {
        // This first archive holds a single entry. Its bytes are saved so the failed rewrite can
        // be checked against them.
        auto_ptr_t<i_zip_writer> writer(zip->open_writer(path("keep.zip").c_str()));
        ASSERT_TRUE(writer);
        ASSERT_TRUE(writer->write_text_file("old", "old.txt"));
    }
    bytes before = file_bytes(path("keep.zip"));
    // The new archive cannot be completed under the file size limit.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child exits 0 whether or not its writes fail. What is checked is that keep.zip keeps its
    // old bytes.
    EXPECT_EXIT(write_beyond_file_size_limit(zip, path("keep.zip")), ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(file_bytes(path("keep.zip")), before);

    // A folder came where the archive should go after the writer
    // opened: the rename fails.
    {
        auto_ptr_t<i_zip_writer> writer(zip->open_writer(path("folder.zip").c_str()));
        ASSERT_TRUE(writer);
        // The folder appears after open_writer but before the writer's destructor. When the
        // destructor then finishes the archive, it cannot give the archive that name.
        ASSERT_EQ(mkdir(path("folder.zip").c_str(), 0700), 0);
        ASSERT_TRUE(writer->write_text_file("new", "new.txt"));
    }
    EXPECT_TRUE(kiv_dir_exists(path("folder.zip").c_str()));
    // Only these two names remain in the root, so neither failed close left a temporary file
    // behind.
    EXPECT_EQ(folder_names(session.root.path()), (std::vector<std::string>{"folder.zip", "keep.zip"}));
}

// A FIFO named as an archive, a gzip file or a file to add would hold
// the caller (and a writer's lock) until some writer came: each refuses
// it without opening it.
TEST_F(zip_session, a_fifo_is_neither_opened_as_an_archive_nor_read_into_one) {
    const std::string fifo = path("pipe.zip");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    auto_ptr_t<i_zip_writer> writer(zip->open_writer(path("out.zip").c_str()));
    ASSERT_TRUE(writer);
    i_zip_reader* reader = nullptr;
    i_binary* unpacked = nullptr;
    // added starts true, and reader and unpacked start null. A lambda that never ran would
    // therefore fail the checks below instead of passing them.
    bool added = true;
    EXPECT_FALSE(kiv_test::opens_fifo(fifo, [&] { reader = zip->open_reader(fifo.c_str()); }));
    EXPECT_FALSE(kiv_test::opens_fifo(fifo, [&] { unpacked = zip->ungzip_binary(fifo.c_str()); }));
    EXPECT_FALSE(kiv_test::opens_fifo(fifo, [&] { added = writer->add_file(fifo.c_str(), "pipe"); }));
    EXPECT_EQ(reader, nullptr);
    EXPECT_EQ(unpacked, nullptr);
    EXPECT_FALSE(added);
    // Whatever a call did return is released, so a failed expectation here still frees the object.
    if (reader != nullptr)
        reader->release();
    if (unpacked != nullptr)
        unpacked->release();
}
