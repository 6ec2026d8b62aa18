// http_serve_temp_test.cpp --
//
//     The http_serve tool and its temp folder (kiv-UID under TMPDIR) on a
//     shared and killed machine: a folder another account made in its
//     place is never used, one removed is made again, each served file
//     and each pack keeps one copy, also with two servers on one temp
//     folder, and the temporaries of a killed run go at the next start,
//     with the copies no record of a file's newest copy names, while one
//     a live process writes stays. The caches there are not synced, so
//     the states a power cut leaves (a gzip copy with a page of zeros, a
//     pack emptied or zero-filled, each with its times kept) are found at
//     the next start and made again.

#include "../core/net_peer.h"
#include "../core/test_util.h"
#include "http_exchange.h"
#include "serve_process.h"

#include <gtest/gtest.h>
#include <kiv_test/run_command.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using kiv_test::server_process;
namespace fs = std::filesystem;

const uid_t other_account = 65534;  // "nobody"

// Letters that compress to a little over half their size.
std::string letters(size_t size, unsigned seed) {
    std::string text;
    for (size_t i = 0; i < size; ++i) {
        seed = seed * 1103515245u + 12345u;
        text += static_cast<char>('a' + (seed >> 16) % 26);
    }
    return text;
}

// Writes `text` to `path` with the modification time `seconds`.
void put(const std::string& path, const std::string& text, time_t seconds) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

kiv_test::response get(uint16_t port, const std::string& page) {
    return kiv_test::ask(port, "GET " + page + " HTTP/1.0\r\nAccept-Encoding: gzip\r\n\r\n");
}

// Returns: the body, unpacked when it came gzipped.
std::string text_of(const kiv_test::response& r) {
    return r.headers.count("content-encoding") != 0 ? kiv_test::gunzip(r.body) : r.body;
}

// Returns: the files under `dir` whose names match `pred`, at any depth.
template <class P>
std::vector<std::string> files_under(const std::string& dir, P pred) {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : fs::recursive_directory_iterator(dir, ec))
        if (e.is_regular_file() && pred(e.path().filename().string()))
            out.push_back(e.path().string());
    return out;
}

std::string own_folder(const kiv_test::temp_dir& tmp) {
    return tmp.file("kiv-" + std::to_string(geteuid()));
}

// Returns: how many lines of the file `path` hold `text`.
size_t lines_with(const std::string& path, const std::string& text) {
    size_t n = 0;
    for (const std::string& line : kiv_test::lines_of(path))
        n += line.find(text) != std::string::npos;
    return n;
}

// Overwrites `size` bytes of the file `path` at `offset` with zeros (the
// whole file from there when `size` is 0), or cuts it to nothing with
// `empty`, keeping its access and modification times, as a power cut
// leaves a file whose pages never reached the disk.
void damage(const std::string& path, off_t offset, size_t size, bool empty = false) {
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0) << path;
    int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC | (empty ? O_TRUNC : 0));
    ASSERT_GE(fd, 0) << path;
    std::string zeros(size != 0 ? size : static_cast<size_t>(st.st_size - offset), '\0');
    ssize_t written = empty ? 0 : pwrite(fd, zeros.data(), zeros.size(), offset);
    close(fd);
    ASSERT_EQ(written, static_cast<ssize_t>(empty ? 0 : zeros.size()));
    struct timespec times[2] = {st.st_atim, st.st_mtim};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// Returns: whether `got` is `expected`, saying their sizes when not
//     (the texts are long).
testing::AssertionResult same(const std::string& got, const std::string& expected) {
    if (got == expected)
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << got.size() << " bytes where " << expected.size() << " were due";
}

// Makes `path` a folder of the other account, open to everyone.
void hostile_folder(const std::string& path) {
    ASSERT_EQ(mkdir(path.c_str(), 0777), 0) << path;
    ASSERT_EQ(chmod(path.c_str(), 0777), 0);
    ASSERT_EQ(chown(path.c_str(), other_account, other_account), 0);
}

}  // namespace

TEST(http_serve_temp, a_temp_folder_another_account_made_in_place_of_the_removed_one_is_never_used) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root, to make folders as another account (uid 65534)";
    kiv_test::temp_dir root, tmp;
    // Large enough that the copy is read from its file, not from memory.
    const std::string first = letters(200000, 1);
    put(root.file("page.txt"), first, 1000000000);
    put(root.file("a.js"), "var a = 1;\n" + letters(2000, 2) + ";\n", 1000000000);
    put(root.file("lib.pack-js.cfg"), "a.js\n", 1000000000);
    uint16_t port = kiv_test::free_port();
    ASSERT_NE(port, 0);
    server_process server(root.path(), port, 0, {}, "", "", tmp.path());
    ASSERT_EQ(server.first_line(), "listening on 127.0.0.1:" + std::to_string(port));
    kiv_test::response r = get(port, "/page.txt");
    ASSERT_EQ(r.headers["content-encoding"], "gzip");
    const std::string own = own_folder(tmp);
    std::vector<std::string> copies = files_under(own + "/http", [](const std::string&) { return true; });
    ASSERT_EQ(copies.size(), 1u);

    // A cleaner removes the folder; the other account makes it again,
    // with "http" and the pack cache open to all, and puts a gzip of the
    // same length as the page where the page's copy was.
    fs::remove_all(own);
    hostile_folder(own);
    hostile_folder(own + "/http");
    hostile_folder(own + "/http_pack_cache");
    const std::string planted = "<script>alert(1)</script>" + std::string(first.size() - 25, ' ');
    {
        FILE* gz = popen(("gzip -c > '" + copies[0] + "'").c_str(), "w");
        ASSERT_NE(gz, nullptr);
        fwrite(planted.data(), 1, planted.size(), gz);
        ASSERT_EQ(pclose(gz), 0);
    }
    r = get(port, "/page.txt");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(text_of(r), first);
    const std::string second = letters(200000, 3);
    put(root.file("page.txt"), second, 1000000001);
    r = get(port, "/page.txt");
    EXPECT_EQ(text_of(r), second);
    EXPECT_NE(get(port, "/pack.js?c=lib").status, 200);
    // Nothing was made in the other account's folders.
    EXPECT_EQ(files_under(own, [](const std::string&) { return true; }), copies);
    EXPECT_EQ(lines_with(server.log_dir() + "/http_error.log", "belongs to user 65534"), 1u);

    // Once the folder is gone, it is made again as the server's own.
    fs::remove_all(own);
    r = get(port, "/page.txt");
    EXPECT_EQ(r.headers["content-encoding"], "gzip");
    EXPECT_EQ(text_of(r), second);
    r = get(port, "/pack.js?c=lib");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(text_of(r).compare(0, 8, "\nvar a=1"), 0);
    struct stat st;
    ASSERT_EQ(lstat(own.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, geteuid());
    EXPECT_EQ(st.st_mode & 07777, 0700u);
}

TEST(http_serve_temp, each_file_and_each_pack_keeps_one_private_copy_across_edits_and_restarts) {
    kiv_test::temp_dir root, tmp;
    put(root.file("a.js"), "var a = 1;\n" + letters(2000, 2) + ";\n", 1000000000);
    put(root.file("lib.pack-js.cfg"), "a.js\n", 1000000000);
    const std::string own = own_folder(tmp);
    auto is_pack = [](const std::string& name) { return name.compare(0, 12, "lib.pack-js-") == 0; };
    auto any = [](const std::string&) { return true; };
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        uint16_t port = kiv_test::free_port();
        ASSERT_NE(port, 0);
        server_process server(root.path(), port, 0, {}, "", "", tmp.path());
        ASSERT_EQ(server.first_line(), "listening on 127.0.0.1:" + std::to_string(port));
        for (int edit = 0; edit < 20; ++edit) {
            std::string text = letters(1000, static_cast<unsigned>(run * 100 + edit));
            put(root.file("page.txt"), text, 1000000000 + run * 100 + edit);
            kiv_test::response r = get(port, "/page.txt");
            ASSERT_EQ(r.headers["content-encoding"], "gzip");
            ASSERT_EQ(text_of(r), text);
        }
        // The page's copy, and from the second run on the pack's.
        EXPECT_EQ(files_under(own + "/http", any).size(), run == 0 ? 1u : 2u);
        for (int version = 0; version < 3; ++version) {
            put(root.file("a.js"), "var a = 1;\n" + letters(2000, 2) + ";\n", 1000000000 + run * 10 + version);
            kiv_test::response r = get(port, "/pack.js?c=lib");
            ASSERT_EQ(r.headers["content-encoding"], "gzip");
        }
        EXPECT_EQ(files_under(own + "/http_pack_cache", is_pack).size(), 1u);
        EXPECT_EQ(files_under(own + "/http", any).size(), 2u);  // the page's copy and the pack's
    }
    // Folders and files there are the account's alone.
    std::error_code ec;
    for (const auto& e : fs::recursive_directory_iterator(own, ec)) {
        struct stat st;
        ASSERT_EQ(lstat(e.path().c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, S_ISDIR(st.st_mode) ? 0700u : 0600u) << e.path();
    }
}

TEST(http_serve_temp, a_killed_runs_temporaries_go_at_the_next_start_but_one_a_live_process_writes_stays) {
    kiv_test::temp_dir root, tmp;
    const std::string own = own_folder(tmp);
    const std::string pack_dir = own + "/http_pack_cache/default/site";
    ASSERT_EQ(mkdir(own.c_str(), 0700), 0);
    ASSERT_EQ(mkdir((own + "/http").c_str(), 0700), 0);
    ASSERT_TRUE(fs::create_directories(pack_dir));
    fs::permissions(own + "/http_pack_cache", fs::perms::owner_all);
    // What a kill -9 leaves: temporaries nobody holds, older than the
    // next start.
    const time_t hour_ago = time(nullptr) - 3600;
    const std::string cut_copy = own + "/http/.0123-4567.gz.tmp.Ab12Cd";
    const std::string cut_pack = pack_dir + "/.lib.pack-js-3a.cfg.tmp.Ef34Gh";
    const std::string live = own + "/http/.89ab-cdef.gz.tmp.Ij56Kl";
    // A copy made for one answer, which the killed run would have deleted.
    const std::string once = own + "/http/once-0123456789abcdef0123456789abcdef.gz";
    for (const std::string& path : {cut_copy, cut_pack, live, once})
        put(path, "partial", hour_ago);
    // Two copies of one file, the older one left by a crash between
    // making the newer one and removing it: only the one the file's
    // record names stays; a record of a copy that is gone goes.
    const std::string stem = "0123456789abcdef0123456789abcdef-";
    const std::string older_copy = own + "/http/" + stem + "00000000000000000000000000000001.gz";
    const std::string newer_copy = own + "/http/" + stem + "00000000000000000000000000000002.gz";
    put(older_copy, "old", hour_ago);
    put(newer_copy, "new", hour_ago);
    ASSERT_EQ(mkdir((own + "/http_latest").c_str(), 0700), 0);
    put(own + "/http_latest/" + stem, stem + "00000000000000000000000000000002.gz", hour_ago);
    const std::string stale_record = own + "/http_latest/fedcba9876543210fedcba9876543210-";
    put(stale_record, "fedcba9876543210fedcba9876543210-00000000000000000000000000000003.gz", hour_ago);
    // This test is the live writer: it holds the lock a writer holds.
    int held = open(live.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    uint16_t port = kiv_test::free_port();
    ASSERT_NE(port, 0);
    {
        server_process server(root.path(), port, 0, {}, "", "", tmp.path());
        ASSERT_EQ(server.first_line(), "listening on 127.0.0.1:" + std::to_string(port));
        EXPECT_FALSE(fs::exists(cut_copy));
        EXPECT_FALSE(fs::exists(cut_pack));
        EXPECT_FALSE(fs::exists(once));
        EXPECT_TRUE(fs::exists(live));
        EXPECT_FALSE(fs::exists(older_copy));
        EXPECT_TRUE(fs::exists(newer_copy));
        EXPECT_FALSE(fs::exists(stale_record));
    }
    close(held);
}

// Two servers of one account on one temp folder, their sources saved
// while they answer: each removes the packs of the versions it replaces,
// which the other may be about to send or to copy. Every answer is a
// pack (the one a server opened, or the one it built), and a copy made
// of a pack that went meanwhile does not stay; one left behind (by a
// run killed between the two) goes at the next start.
TEST(http_serve_temp, two_servers_on_one_temp_folder_answer_every_pack_and_keep_one_copy_of_each) {
    kiv_test::temp_dir root, tmp;
    const std::string own = own_folder(tmp);
    put(root.file("big.pack-js.cfg"), "big.js\n", 1000000000);
    put(root.file("small.pack-js.cfg"), "small.js\n", 1000000000);
    // A pack whose gzip copy takes a while to make.
    const std::string big = letters(8 << 20, 7);
    auto big_text = [&](int version) { return "var v = " + std::to_string(version) + ";\n" + big; };
    auto small_text = [](int version) { return "var v = " + std::to_string(version) + ";\n" + letters(2000, 9); };
    put(root.file("big.js"), big_text(1), 1000000001);
    uint16_t ports[2] = {kiv_test::free_port(), kiv_test::free_port()};
    ASSERT_TRUE(ports[0] != 0 && ports[1] != 0 && ports[0] != ports[1]);
    std::unique_ptr<server_process> servers[2];
    for (int i = 0; i < 2; ++i) {
        servers[i].reset(new server_process(root.path(), ports[i], 0, {}, "", "", tmp.path()));
        ASSERT_EQ(servers[i]->first_line(), "listening on 127.0.0.1:" + std::to_string(ports[i]));
    }
    auto is_copy = [](const std::string& name) { return name[0] != '.'; };
    auto is_temporary = [](const std::string& name) { return name[0] == '.'; };

    // The first server copies the big pack; the second replaces it with a
    // new version while the copy is being made.
    ASSERT_EQ(text_of(kiv_test::ask(ports[0], "GET /pack.js?c=big&u=1 HTTP/1.0\r\n\r\n")), big_text(1));
    kiv_test::response copied;
    std::atomic<bool> answered{false};
    std::thread first([&] {
        copied = get(ports[0], "/pack.js?c=big&u=1");
        answered = true;
    });
    while (files_under(own + "/http", is_temporary).empty() && !answered)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (answered) {
        first.join();
        FAIL() << "the copy was made before the test saw it begin: " << copied.status;
    }
    put(root.file("big.js"), big_text(2), 1000000002);
    kiv_test::response replaced = get(ports[1], "/pack.js?c=big&u=1");
    first.join();
    EXPECT_EQ(copied.status, 200);
    EXPECT_EQ(text_of(copied), big_text(1));
    EXPECT_EQ(replaced.status, 200);
    EXPECT_EQ(text_of(replaced), big_text(2));
    EXPECT_EQ(files_under(own + "/http", is_copy).size(), 1u) << "the copy of the replaced version stayed";

    // Clients of both servers while the small pack's source is saved
    // after each answer.
    std::atomic<int> version{1};
    put(root.file("small.js"), small_text(1), 1000000001);
    std::mutex failures_lock;
    std::vector<std::string> failures;
    std::vector<std::thread> clients;
    for (int c = 0; c < 4; ++c)
        clients.emplace_back([&, c] {
            for (int i = 0; i < 150; ++i) {
                kiv_test::response r = get(ports[(c + i) % 2], "/pack.js?c=small&u=1");
                std::string text = text_of(r);
                if (r.status != 200 || text.compare(0, 8, "var v = ") != 0 ||
                    text != small_text(std::atoi(text.c_str() + 8))) {
                    std::lock_guard<std::mutex> hold(failures_lock);
                    failures.push_back(r.raw.substr(0, 300));
                }
                // Saved whole, as an editor saves: written aside and
                // renamed into place.
                int v = ++version;
                std::string aside = root.file("small.js." + std::to_string(c));
                put(aside, small_text(v), 1000000000 + v);
                rename(aside.c_str(), root.file("small.js").c_str());
            }
        });
    for (std::thread& t : clients)
        t.join();
    EXPECT_TRUE(failures.empty()) << failures.size() << " failed, the first: " << failures.front();
    // (The clients' saves may land out of order: one more names the last.)
    put(root.file("small.js"), small_text(++version), 1000000000 + version);
    for (uint16_t port : ports) {
        EXPECT_EQ(text_of(get(port, "/pack.js?c=small&u=1")), small_text(version));
        EXPECT_EQ(text_of(get(port, "/pack.js?c=big&u=1")), big_text(2));
    }
    // One pack of each configuration, one copy of each pack.
    auto packs = files_under(own + "/http_pack_cache", is_copy);
    EXPECT_EQ(packs.size(), 2u);
    EXPECT_EQ(files_under(own + "/http", is_copy).size(), 2u);

    // A run killed between removing a pack and removing its copy leaves
    // the copy: it goes at the next start.
    for (auto& server : servers)
        server.reset();
    for (const std::string& pack : packs) {
        if (pack.find("small.pack-js") != std::string::npos) {
            ASSERT_EQ(unlink(pack.c_str()), 0);
        }
    }
    server_process again(root.path(), ports[0], 0, {}, "", "", tmp.path());
    ASSERT_EQ(again.first_line(), "listening on 127.0.0.1:" + std::to_string(ports[0]));
    EXPECT_EQ(files_under(own + "/http", is_copy).size(), 1u);
    EXPECT_EQ(text_of(get(ports[0], "/pack.js?c=big&u=1")), big_text(2));
}

TEST(http_serve_temp, a_torn_copy_and_an_emptied_or_zeroed_pack_are_made_again_after_a_restart) {
    kiv_test::temp_dir root, tmp;
    const std::string page = letters(94735, 7);
    const std::string script = "var first = 1;\n" + letters(9000, 3) + ";\n";
    put(root.file("page.txt"), page, 1000000000);
    put(root.file("a.js"), script, 1000000000);
    put(root.file("app.pack-js.cfg"), "a.js\n", 1000000000);
    const std::string own = own_folder(tmp);
    auto any = [](const std::string&) { return true; };
    auto is_pack = [](const std::string& name) { return name.compare(0, 12, "app.pack-js-") == 0; };
    // Each run: a new server, asked as a browser asks.
    std::string packed, pack_file;
    auto serve = [&](int run) {
        SCOPED_TRACE(run);
        uint16_t port = kiv_test::free_port();
        ASSERT_NE(port, 0);
        server_process server(root.path(), port, 0, {}, "", "", tmp.path());
        ASSERT_EQ(server.first_line(), "listening on 127.0.0.1:" + std::to_string(port));
        std::string curl;
        EXPECT_EQ(kiv_test::run_command("curl -s --compressed http://127.0.0.1:" + std::to_string(port) +
                                            "/page.txt",
                                        &curl),
                  0);
        EXPECT_TRUE(same(curl, page));
        kiv_test::response plain = kiv_test::ask(port, "GET /pack.js?c=app HTTP/1.0\r\n\r\n");
        kiv_test::response gzipped = get(port, "/pack.js?c=app");
        EXPECT_EQ(gzipped.headers["content-encoding"], "gzip");
        if (run == 0)
            packed = plain.body;
        EXPECT_TRUE(same(plain.body, packed));
        EXPECT_TRUE(same(text_of(gzipped), packed));
    };
    serve(0);
    ASSERT_GT(packed.size(), 1000u);
    std::vector<std::string> packs = files_under(own + "/http_pack_cache", is_pack);
    ASSERT_EQ(packs.size(), 1u);
    pack_file = packs[0];
    ASSERT_TRUE(same(kiv_test::read_all(pack_file), packed));
    // The page's copy is the larger of the two.
    std::vector<std::string> copies = files_under(own + "/http", any);
    ASSERT_EQ(copies.size(), 2u);
    if (fs::file_size(copies[0]) < fs::file_size(copies[1]))
        std::swap(copies[0], copies[1]);
    const std::string copy = copies[0];
    ASSERT_GT(fs::file_size(copy), 3u * 4096u);
    damage(copy, 4096, 4096);
    ASSERT_NE(kiv_test::run_command("gzip -t < '" + copy + "' 2>/dev/null"), 0) << "the copy is not torn";
    damage(pack_file, 0, 0, true);
    serve(1);
    EXPECT_EQ(kiv_test::run_command("gzip -t < '" + copy + "'"), 0) << "the torn copy stays";
    EXPECT_TRUE(same(kiv_test::read_all(pack_file), packed));
    damage(pack_file, 0, 0);
    serve(2);
    EXPECT_TRUE(same(kiv_test::read_all(pack_file), packed));
}
