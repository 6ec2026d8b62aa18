// http_shortage_test.cpp --
//
//     http_serve on a machine that runs short, seen by clients over a
//     socket: allocations failing at random under a mixed load (files,
//     gzip copies, a pack, a Tcl page, uploads) end only the requests
//     they hit; a file size limit makes the gzip copy go out plain and
//     the access log say once that its lines are lost, and the server
//     goes on; while no thread can be made no connection is closed
//     without an answer; a server that cannot start the threads it
//     serves with says why and ends with status 1; and a gzip copy
//     that finds no memory, a page that includes one that cannot be
//     read and a pack the answer cannot take are answered 503, the copy
//     leaving nothing of itself, and no failure leaves a file open. The
//     failures come
//     from kiv_fault_inject.so (kiv_test/fault_inject.h) and from the
//     file size limit `prlimit --fsize` would set.

#include "../core/net_peer.h"
#include "../core/test_util.h"
#include "http_exchange.h"
#include "serve_process.h"

#include <kiv_test/fault_inject.h>
#include <kiv_test/run_command.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace kiv_test;

namespace {

// Letters that compress to a little over half their size.
std::string letters(size_t size) {
    std::string text;
    unsigned seed = 7;
    for (size_t i = 0; i < size; ++i) {
        seed = seed * 1103515245u + 12345u;
        text += static_cast<char>('a' + (seed >> 16) % 26);
    }
    return text;
}

void wait_for(const std::function<bool()>& done) {
    while (!done())
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

// Sends `first` to the server `pid` on `port`, waits until it has read
// what came so far, then sends `rest`: the connection is taken in with
// its request unfinished, and the service thread reads the rest and hands
// the request to a worker. Returns: the answer (status 0 for a connection
// closed without one).
response ask_in_two(pid_t pid, uint16_t port, const std::string& first, const std::string& rest) {
    fd_holder fd(connect_tcp(port));
    if (fd.get() < 0 || !send_all(fd.get(), first))
        return response();
    wait_for([&] { return server_read_everything(pid, port); });
    send_all(fd.get(), rest);
    return parse_response(read_until_closed(fd.get()));
}

// A site of every kind of answer, and the requests that ask for them.
struct mixed_site {
    temp_dir root;
    temp_dir out;  // the server's stderr, the fault report
    temp_dir tmp;  // the server's TMPDIR
    uint16_t port = free_port();
    const std::string big = letters(120000);
    std::unique_ptr<server_process> server;

    mixed_site() {
        std::ofstream(root.file("a.txt")) << "small file";
        std::ofstream(root.file("big.txt")) << big;
        std::ofstream(root.file("page.html")) << "<? puts \"page [i_http_request_get_var_value $http_request n]\" ?>";
        std::ofstream(root.file("a.js")) << "var  a = 1 ;";
        std::ofstream(root.file("lib.pack-js.cfg")) << "a.js\n";
    }
    void start(const std::vector<std::string>& env, rlim_t file_size_limit = 0) {
        server.reset(new server_process(root.path(), port, 0, {}, "", err(), tmp.path(), env, file_size_limit));
    }
    // The folder of the server's gzip copies.
    std::string copies() const { return tmp.file("kiv-" + std::to_string(geteuid()) + "/http"); }
    std::string err() const { return out.file("stderr.txt"); }
    std::string report() const { return out.file("faults.txt"); }
    std::string error_log() const { return server->log_dir() + "/http_error.log"; }

    response get(const std::string& page, bool gzip = false) {
        return ask(port, "GET " + page + " HTTP/1.0\r\nHost: site\r\n" +
                             (gzip ? "Accept-Encoding: gzip\r\n" : "") + "\r\n");
    }
    response upload(int n) {
        std::string part = "--b\r\nContent-Disposition: form-data; name=\"f\"; filename=\"f.txt\"\r\n\r\n" +
                           letters(2000) + "\r\n--b\r\nContent-Disposition: form-data; name=\"n\"\r\n\r\n" +
                           std::to_string(n) + "\r\n--b--\r\n";
        return ask(port, "POST /page.html HTTP/1.0\r\nHost: site\r\nContent-Type: multipart/form-data; boundary=b\r\n"
                         "Content-Length: " + std::to_string(part.size()) + "\r\n\r\n" + part);
    }
    // Asks for every kind once. Returns: for each kind, whether the answer
    // was the right one; `*other` gets the statuses of answers that were
    // not (0 for a connection closed without one).
    std::map<std::string, bool> ask_each(int n, std::vector<int>* other = nullptr) {
        std::map<std::string, response> got = {
            {"file", get("/a.txt")},
            {"gzip", get("/big.txt", true)},
            {"pack", get("/pack.js?c=lib&r=" + std::to_string(n))},
            {"page", get("/page.html?n=" + std::to_string(n))},
            {"upload", upload(n)},
        };
        const std::string page = "page " + std::to_string(n);
        std::map<std::string, bool> right = {
            {"file", got["file"].status == 200 && got["file"].body == "small file"},
            // A copy that cannot be made sends the file plain.
            {"gzip", got["gzip"].status == 200 && (gunzip(got["gzip"].body) == big || got["gzip"].body == big)},
            {"pack", got["pack"].status == 200 && got["pack"].body.find("var a=1;") != std::string::npos},
            {"page", got["page"].status == 200 && got["page"].body.find(page) != std::string::npos},
            {"upload", got["upload"].status == 200 && got["upload"].body.find(page) != std::string::npos},
        };
        for (const auto& kind : right)
            if (!kind.second && other != nullptr)
                other->push_back(got[kind.first].status);
        return right;
    }
};

// One allocation in 300 fails while four clients ask for everything at
// once: a request a failure hits is answered 503 or closed, the others
// are answered right, the failures are in the error log, and once memory
// is back every kind is answered right again by the same process, which
// then stops cleanly.
TEST(http_shortage, failed_allocations_end_only_their_requests) {
    if (!faults_unavailable().empty())
        GTEST_SKIP() << faults_unavailable();
    mixed_site s;
    // Tcl ends the process when it cannot allocate: its own requests are
    // spared.
    s.start(fault_environment({"KIV_FAULT_MALLOC=rate=300,spare=libtcl", "KIV_FAULT_SEED=88"}, s.report()));
    ASSERT_EQ(s.server->first_line(), "listening on 127.0.0.1:" + std::to_string(s.port));
    ASSERT_TRUE(arm_faults(s.server->pid(), s.report()));
    std::atomic<int> wrong{0}, right{0};
    std::vector<std::thread> clients;
    std::vector<std::vector<int>> statuses(4);
    for (int c = 0; c < 4; ++c)
        clients.emplace_back([&, c] {
            for (int n = 0; n < 25; ++n)
                for (const auto& kind : s.ask_each(c * 100 + n, &statuses[static_cast<size_t>(c)]))
                    (kind.second ? right : wrong).fetch_add(1);
        });
    for (std::thread& t : clients)
        t.join();
    fault_counts met = disarm_faults(s.server->pid(), s.report());
    EXPECT_GT(met.failed("malloc"), 10u);
    EXPECT_GT(right.load(), 0);
    for (const std::vector<int>& seen : statuses)
        for (int status : seen)
            EXPECT_TRUE(status == 503 || status == 0) << "a request a failure hit was answered " << status;
    for (const auto& kind : s.ask_each(1000))
        EXPECT_TRUE(kind.second) << kind.first << " after the shortage";
    EXPECT_NE(read_all(s.error_log()).find("memory allocation error"), std::string::npos) << read_all(s.err());
    EXPECT_EQ(s.server->stop(), 0) << read_all(s.err());
}

// One allocation in 25 fails while chunked uploads with large heads come
// in two pieces: the first part of the head, then, once the server has
// read it, the rest of the head and the body in chunks, so that the
// service thread reads the head and decodes the body. A request whose
// reading found no memory is answered 503 or closed: never refused as
// malformed ("400"), never answered 200 with its body lost or changed.
// Once memory is back the same server echoes an upload whole.
TEST(http_shortage, uploads_read_short_of_memory_are_refused_not_mangled) {
    if (!faults_unavailable().empty())
        GTEST_SKIP() << faults_unavailable();
    mixed_site s;
    std::ofstream(s.root.file("echo.html")) << "<? puts \"got [i_http_request_get_var_value $http_request d] end\" ?>";
    s.start(fault_environment({"KIV_FAULT_MALLOC=rate=25,spare=libtcl", "KIV_FAULT_SEED=88"}, s.report()));
    ASSERT_EQ(s.server->first_line(), "listening on 127.0.0.1:" + std::to_string(s.port));
    pid_t pid = s.server->pid();
    // Returns: the answer to a chunked upload of `data`.
    auto upload = [&](const std::string& data) {
        std::string pad;
        for (int i = 0; i < 8; ++i)
            pad += "X-Pad-" + std::to_string(i) + ": " + letters(1000) + "\r\n";
        std::string body = "d=" + data, chunks;
        for (size_t at = 0; at < body.size(); at += 700) {
            std::string piece = body.substr(at, 700);
            char size[16];
            std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
            chunks += size + piece + "\r\n";
        }
        return ask_in_two(pid, s.port, "POST /echo.html HTTP/1.1\r\nHost: site\r\n",
                          pad + "Connection: close\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                                "Transfer-Encoding: chunked\r\n\r\n" + chunks + "0\r\n\r\n");
    };
    ASSERT_TRUE(arm_faults(pid, s.report()));
    std::atomic<int> refused{0}, echoed{0};
    std::vector<std::thread> clients;
    std::vector<std::vector<std::string>> wrong(4);
    for (int c = 0; c < 4; ++c)
        clients.emplace_back([&, c] {
            for (int n = 0; n < 25; ++n) {
                std::string data = letters(3000 + static_cast<size_t>(c * 100 + n));
                response r = upload(data);
                if (r.status == 200 && r.body.find("got " + data + " end") != std::string::npos)
                    echoed.fetch_add(1);
                else if (r.status == 503 || r.status == 0)
                    refused.fetch_add(1);
                else
                    wrong[static_cast<size_t>(c)].push_back(std::to_string(r.status) + ": " +
                                                            r.body.substr(0, 60));
            }
        });
    for (std::thread& t : clients)
        t.join();
    fault_counts met = disarm_faults(pid, s.report());
    EXPECT_GT(met.failed("malloc"), 10u);
    EXPECT_GT(refused.load(), 0);
    for (const std::vector<std::string>& seen : wrong)
        for (const std::string& answer : seen)
            ADD_FAILURE() << "an upload read short of memory was answered " << answer;
    const std::string data = letters(5000);
    EXPECT_NE(upload(data).body.find("got " + data + " end"), std::string::npos) << "after the shortage";
    EXPECT_EQ(s.server->stop(), 0) << read_all(s.err());
}

// Every send fails as a kernel short of buffers fails it (ENOBUFS), and
// the allocation that follows on the same thread fails too, while the
// worker that built an answer sends it: each connection is closed, with
// an error-log line; none is left open with nobody to send on it or to
// time it out. A connection left so would keep its client waiting for
// good: the suite's time-out ends the test then. Once sends go through
// again, the same server answers.
TEST(http_shortage, an_answer_that_cannot_be_sent_ends_its_connection) {
    if (!faults_unavailable().empty())
        GTEST_SKIP() << faults_unavailable();
    mixed_site s;
    s.start(fault_environment({"KIV_FAULT_SEND=all", "KIV_FAULT_MALLOC=after=send"}, s.report()));
    ASSERT_EQ(s.server->first_line(), "listening on 127.0.0.1:" + std::to_string(s.port));
    pid_t pid = s.server->pid();
    // The error log is open already when memory runs short.
    EXPECT_EQ(s.get("/missing.txt").status, 404);
    ASSERT_TRUE(arm_faults(pid, s.report()));
    std::atomic<int> answered{0};
    std::vector<std::thread> clients;
    for (int c = 0; c < 4; ++c)
        clients.emplace_back([&] {
            for (int n = 0; n < 10; ++n)
                answered += ask_in_two(pid, s.port, "GET /a.txt HTTP/1.0\r\n", "Host: site\r\n\r\n").status != 0;
        });
    for (std::thread& t : clients)
        t.join();
    fault_counts met = disarm_faults(pid, s.report());
    EXPECT_GE(met.failed("send"), 40u);
    EXPECT_GT(met.failed("malloc"), 0u);
    EXPECT_EQ(answered.load(), 0);
    EXPECT_EQ(count_in(s.error_log(), "do_io_write: send error 105"), 40u) << read_all(s.error_log());
    EXPECT_EQ(s.get("/a.txt").body, "small file");
    EXPECT_EQ(s.server->stop(), 0) << read_all(s.err());
}

// Under a file size limit of 50,000 bytes the gzip copy of a 120 KB file
// cannot be written: the file goes out plain. The access log, close to
// the limit from the start, reaches it: its lines are lost, said once,
// and the server answers on.
TEST(http_shortage, a_file_size_limit_ends_no_write_and_no_server) {
    mixed_site s;
    temp_dir logs;
    const std::string access = logs.file("access.log");
    std::ofstream(access) << std::string(49900, '#') << "\n";
    s.server.reset(new server_process(s.root.path(), s.port, 0, {"--access-log", access}, "", s.err(), "", {},
                                      50000));
    ASSERT_EQ(s.server->first_line(), "listening on 127.0.0.1:" + std::to_string(s.port));
    for (int n = 0; n < 3; ++n) {
        response r = s.get("/big.txt", true);
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(r.headers.count("content-encoding"), 0u);
        EXPECT_TRUE(r.body == s.big) << r.body.size() << " bytes";
    }
    for (int n = 0; n < 10; ++n)
        EXPECT_EQ(s.get("/a.txt").body, "small file");
    // A server a signal ended would never say it.
    wait_for([&] {
        return count_in(s.err(), "cannot write the log " + access) == 1 || process_ended(s.server->pid());
    });
    EXPECT_NE(read_all(s.err()).find("File too large; its lines are lost"), std::string::npos) << read_all(s.err());
    EXPECT_LE(read_all(access).size(), 50000u);
    EXPECT_EQ(s.server->stop(), 0) << read_all(s.err());
}

// No thread can be made from the moment the server listens: 32 clients
// at once still get an answer on every connection (the threads that run
// take the work; one that waits too long for a worker gets "503"), none
// a connection closed without a byte.
TEST(http_shortage, no_connection_is_dropped_while_threads_cannot_be_made) {
    if (!faults_unavailable().empty())
        GTEST_SKIP() << faults_unavailable();
    mixed_site s;
    s.start(fault_environment({"KIV_FAULT_PTHREAD_CREATE=all"}, s.report()));
    ASSERT_EQ(s.server->first_line(), "listening on 127.0.0.1:" + std::to_string(s.port));
    ASSERT_TRUE(arm_faults(s.server->pid(), s.report()));
    std::atomic<int> answered{0}, dropped{0};
    std::vector<std::thread> clients;
    for (int c = 0; c < 32; ++c)
        clients.emplace_back([&] {
            for (int n = 0; n < 20; ++n) {
                response r = s.get("/a.txt");
                bool ok = (r.status == 200 && r.body == "small file") || r.status == 503;
                (ok ? answered : dropped).fetch_add(1);
            }
        });
    for (std::thread& t : clients)
        t.join();
    fault_counts met = disarm_faults(s.server->pid(), s.report());
    EXPECT_GT(met.failed("pthread_create"), 0u);
    EXPECT_EQ(dropped.load(), 0) << answered.load() << " answered";
    EXPECT_EQ(s.get("/a.txt").body, "small file");
    EXPECT_EQ(s.server->stop(), 0) << read_all(s.err());
}

// A server that cannot start a single thread never says it listens: it
// says why on stderr and ends with status 1.
TEST(http_shortage, a_server_without_threads_says_why_and_ends_1) {
    if (!faults_unavailable().empty())
        GTEST_SKIP() << faults_unavailable();
    mixed_site s;
    s.start(fault_environment({"KIV_FAULT_PTHREAD_CREATE=all"}, s.report(), "1"));
    EXPECT_EQ(s.server->first_line(), "");
    EXPECT_EQ(s.server->stop(), 1);
    EXPECT_NE(read_all(s.err()).find("could not start its threads: the system refused a new thread"),
              std::string::npos)
        << read_all(s.err());
}

// Returns: what each file in the folder `dir` holds, unpacked by gzip
//     ("not gzip" for one gzip does not take whole).
std::map<std::string, std::string> unpacked_files(const std::string& dir) {
    std::map<std::string, std::string> files;
    for (const std::string& name : names_in(dir)) {
        std::string text;
        bool whole = run_command("gzip -dc " + shell_quoted(dir + "/" + name), &text) == 0;
        files[name] = whole ? text : "not gzip";
    }
    return files;
}

// The chunk a gzip copy is made with cannot be had (every allocation of
// 300,000 bytes or more fails; a page's output takes less), for a file kept and for one sent once and
// deleted: each is answered 503 with "Allocation error 2" in the error
// log, and nothing of either copy is left in the copies folder. Once
// memory is back the file goes out gzipped from a whole copy.
TEST(http_shortage, a_gzip_copy_without_memory_is_answered_503_and_leaves_no_copy) {
    if (!faults_unavailable().empty())
        GTEST_SKIP() << faults_unavailable();
    mixed_site s;
    const std::string big = letters(400000);
    std::ofstream(s.root.file("big400.txt")) << big;
    std::ofstream(s.root.file("once.html"))
        << "<? set t $http_doc_root/sent-[clock clicks].txt\n"
           "file copy $http_doc_root/big400.txt $t\n"
           "i_http_request_send_file $http_request $t 1 ?>";
    s.start(fault_environment({"KIV_FAULT_MALLOC=all,min=300000,spare=libtcl"}, s.report()));
    ASSERT_EQ(s.server->first_line(), "listening on 127.0.0.1:" + std::to_string(s.port));
    ASSERT_TRUE(arm_faults(s.server->pid(), s.report()));
    for (const char* page : {"/big400.txt", "/once.html"}) {
        SCOPED_TRACE(page);
        EXPECT_EQ(s.get(page, true).status, 503);
        // Whatever the request did with the copy, it did before it
        // answered.
        EXPECT_EQ(unpacked_files(s.copies()), (std::map<std::string, std::string>{}));
    }
    fault_counts met = disarm_faults(s.server->pid(), s.report());
    EXPECT_GT(met.failed("malloc"), 0u);
    EXPECT_EQ(count_in(s.error_log(), "Allocation error 2"), 2u) << read_all(s.error_log());
    response r = s.get("/big400.txt", true);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.headers["content-encoding"], "gzip");
    EXPECT_TRUE(gunzip(r.body) == big);
    std::map<std::string, std::string> left = unpacked_files(s.copies());
    ASSERT_EQ(left.size(), 1u);
    EXPECT_TRUE(left.begin()->second == big) << left.begin()->first;
    EXPECT_EQ(s.server->stop(), 0) << read_all(s.err());
}

// A page included by another that cannot be read for want of a
// descriptor ends the request with 503, also when the page around it
// catches the error; with descriptors back it is included.
TEST(http_shortage, an_include_without_a_descriptor_ends_the_request_with_503) {
    if (!faults_unavailable().empty())
        GTEST_SKIP() << faults_unavailable();
    mixed_site s;
    std::ofstream(s.root.file("inner.html")) << "inner";
    std::ofstream(s.root.file("outer.html")) << "[<? include $http_doc_root/inner.html ?>]";
    std::ofstream(s.root.file("catching.html")) << "[<? catch {include $http_doc_root/inner.html} ?>]";
    s.start(fault_environment({"KIV_FAULT_OPEN=all,match=*/inner.html"}, s.report()));
    ASSERT_EQ(s.server->first_line(), "listening on 127.0.0.1:" + std::to_string(s.port));
    ASSERT_TRUE(arm_faults(s.server->pid(), s.report()));
    response plain = s.get("/outer.html"), caught = s.get("/catching.html");
    fault_counts met = disarm_faults(s.server->pid(), s.report());
    EXPECT_EQ(met.failed("open"), 2u);
    EXPECT_EQ(plain.status, 503) << plain.body;
    EXPECT_EQ(caught.status, 503) << caught.body;
    EXPECT_EQ(count_in(s.error_log(), "the page could not be read: Too many open files"), 2u)
        << read_all(s.error_log());
    EXPECT_EQ(s.get("/outer.html").body, "[inner]");
    EXPECT_EQ(s.server->stop(), 0) << read_all(s.err());
}

// A pack made in memory (its cache file cannot be opened) that the
// answer finds no memory for is refused with 503, not left to the
// static files, which have no such page (404); with memory back it goes
// out.
TEST(http_shortage, a_pack_the_answer_cannot_take_is_answered_503) {
    if (!faults_unavailable().empty())
        GTEST_SKIP() << faults_unavailable();
    mixed_site s;
    const std::string script = "var b = 1;\n" + letters(200000) + ";\n";
    std::ofstream(s.root.file("b.js")) << script;
    std::ofstream(s.root.file("big.pack-js.cfg")) << "b.js\n";
    // The source and the pack are read and made in blocks of its size;
    // only the answer asks for more (room for its head).
    const std::string least = std::to_string(script.size() + 600);
    s.start(fault_environment({"KIV_FAULT_MALLOC=all,min=" + least, "KIV_FAULT_OPEN=all,match=*.pack-js1-*.cfg"},
                              s.report()));
    ASSERT_EQ(s.server->first_line(), "listening on 127.0.0.1:" + std::to_string(s.port));
    ASSERT_TRUE(arm_faults(s.server->pid(), s.report()));
    response r = s.get("/pack.js?c=big&u=1");
    fault_counts met = disarm_faults(s.server->pid(), s.report());
    EXPECT_GT(met.failed("malloc"), 0u);
    EXPECT_EQ(r.status, 503) << r.status_line;
    EXPECT_NE(read_all(s.error_log()).find("the pack could not be sent"), std::string::npos) << read_all(s.error_log());
    r = s.get("/pack.js?c=big&u=1");
    EXPECT_EQ(r.status, 200);
    EXPECT_TRUE(r.body == script) << r.body.size() << " bytes";
    EXPECT_EQ(s.server->stop(), 0) << read_all(s.err());
}

// Allocations failing while a file is answered (one in 30, for 300
// requests of a large file, which is opened for each) leave no
// descriptor of it open: each answer, or its failure, has closed the
// file before the client learns of it.
TEST(http_shortage, failed_allocations_leave_no_file_open) {
    if (!faults_unavailable().empty())
        GTEST_SKIP() << faults_unavailable();
    mixed_site s;
    std::ofstream(s.root.file("big.bin")) << letters(3 << 20);
    s.start(fault_environment({"KIV_FAULT_MALLOC=rate=30,spare=libtcl", "KIV_FAULT_SEED=88"}, s.report()));
    ASSERT_EQ(s.server->first_line(), "listening on 127.0.0.1:" + std::to_string(s.port));
    ASSERT_TRUE(arm_faults(s.server->pid(), s.report()));
    // HEAD: the file is closed on the worker, before the head goes out.
    std::map<int, int> statuses;
    for (int n = 0; n < 300; ++n)
        ++statuses[ask(s.port, "HEAD /big.bin HTTP/1.0\r\nHost: site\r\n\r\n").status];
    fault_counts met = disarm_faults(s.server->pid(), s.report());
    EXPECT_GT(met.failed("malloc"), 100u);
    EXPECT_GT(statuses[200], 0);
    const std::string file = s.root.file("big.bin");
    int open_on_file = 0;
    const std::string fds = "/proc/" + std::to_string(s.server->pid()) + "/fd";
    for (const std::string& name : names_in(fds)) {
        char target[4096];
        ssize_t n = readlink((fds + "/" + name).c_str(), target, sizeof target);
        open_on_file += n > 0 && std::string(target, static_cast<size_t>(n)) == file;
    }
    EXPECT_EQ(open_on_file, 0);
    EXPECT_EQ(s.get("/big.bin").body.size(), 3u << 20);
    EXPECT_EQ(s.server->stop(), 0) << read_all(s.err());
}

}  // namespace
