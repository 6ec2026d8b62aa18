// http_request_test.cpp --
//
//     The web server end to end: a server bound on 127.0.0.1 with a
//     document root made by the test, driven by a plain socket client.
//     Static files (ranges, 304, HEAD, gzip copies, caching headers),
//     virtual servers, URL mapping, deny folders, traversal attempts,
//     malformed requests, slow and vanishing peers, large answers,
//     time-outs on the driven clock and the access log.

#include <kiv/core/files.h>
#include <kiv/http/i_http_request.h>
#include <kiv/http/i_http_server.h>

#include "../core/net_peer.h"
#include "http_exchange.h"
#include "http_fixture.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <mutex>
#include <fstream>
#include <map>
#include <memory>
#include <thread>
#include <vector>

using namespace kiv;
using namespace kiv_test;

namespace {

response get(uint16_t port, const std::string& page, const std::string& headers = "") {
    return ask(port, "GET " + page + " HTTP/1.0\r\nHost: site\r\n" + headers + "\r\n");
}

class http_request_test : public http_site_framework {};

std::string digits(size_t size) {
    std::string text;
    for (size_t i = 0; i < size; ++i)
        text += static_cast<char>('0' + i % 10);
    return text;
}

}  // namespace

TEST_F(http_request_test, a_static_answer_has_its_headers_in_order) {
    put("a.txt", digits(100));
    response r = get(port, "/a.txt");
    EXPECT_EQ(r.status_line, "HTTP/1.0 200 OK");
    EXPECT_EQ(r.names, (std::vector<std::string>{"Accept-Ranges", "Cache-Control", "Connection", "Content-Length",
                                                 "Content-Type", "Date", "Expires", "Last-Modified", "Server"}));
    EXPECT_EQ(r.headers["content-length"], "100");
    EXPECT_EQ(r.headers["content-type"], "text/plain");
    EXPECT_EQ(r.headers["cache-control"], "max-age=86400");
    EXPECT_EQ(r.headers["connection"], "Close");
    EXPECT_EQ(r.body, digits(100));
}

TEST_F(http_request_test, byte_ranges) {
    put("a.bin", digits(100));
    struct row {
        const char* range;
        int status;
        const char* content_range;
        std::string body;
    };
    const row rows[] = {
        {"bytes=0-9", 206, "bytes 0-9/100", digits(10)},
        {"bytes=-10", 206, "bytes 90-99/100", digits(100).substr(90)},
        {"bytes=90-", 206, "bytes 90-99/100", digits(100).substr(90)},
        {"bytes=100-", 416, "bytes */100", "416 Requested range not satisfiable"},
        {"bytes=5-2", 416, "bytes */100", "416 Requested range not satisfiable"},
    };
    for (const row& r : rows) {
        response a = get(port, "/a.bin", std::string("Range: ") + r.range + "\r\n");
        EXPECT_EQ(a.status, r.status) << r.range;
        EXPECT_EQ(a.headers["content-range"], r.content_range) << r.range;
        EXPECT_EQ(a.body, r.body) << r.range;
    }
}

TEST_F(http_request_test, conditional_requests_and_head) {
    put("c.txt", "conditional");
    response first = get(port, "/c.txt");
    ASSERT_EQ(first.status, 200);
    std::string modified = first.headers["last-modified"];
    response again = get(port, "/c.txt", "If-Modified-Since: " + modified + "\r\n");
    EXPECT_EQ(again.status, 304);
    EXPECT_EQ(again.headers.count("content-length"), 0u);
    EXPECT_EQ(again.body, "");
    response forced = get(port, "/c.txt", "If-Modified-Since: " + modified + "\r\nCache-Control: max-age=0\r\n");
    EXPECT_EQ(forced.status, 200);
    response other_form = get(port, "/c.txt", "If-Modified-Since: Sunday, 06-Nov-94 08:49:37 GMT\r\n");
    EXPECT_EQ(other_form.status, 200);

    response head = ask(port, "HEAD /c.txt HTTP/1.0\r\n\r\n");
    EXPECT_EQ(head.status, 200);
    EXPECT_EQ(head.headers["content-length"], "11");
    EXPECT_EQ(head.headers["cache-control"], "max-age=86400");
    EXPECT_EQ(head.body, "");
    response post = ask(port, "POST /c.txt HTTP/1.0\r\nContent-Length: 3\r\n\r\nabc");
    EXPECT_EQ(post.status, 200);
    EXPECT_EQ(post.headers.count("expires"), 0u);
    EXPECT_EQ(post.body, "conditional");
}

TEST_F(http_request_test, text_files_of_256_bytes_or_more_go_gzipped) {
    put("small.txt", digits(255));
    put("large.txt", digits(256));
    response small = get(port, "/small.txt", "Accept-Encoding: gzip, deflate\r\n");
    EXPECT_EQ(small.headers.count("content-encoding"), 0u);
    EXPECT_EQ(small.body, digits(255));
    response large = get(port, "/large.txt", "Accept-Encoding: gzip, deflate\r\n");
    EXPECT_EQ(large.headers["content-encoding"], "gzip");
    EXPECT_EQ(large.body.substr(0, 2), "\x1f\x8b");
    EXPECT_EQ(large.headers["content-length"], std::to_string(large.body.size()));
    // A range request of a client that takes gzip gets the whole file gzipped.
    response ranged = get(port, "/large.txt", "Accept-Encoding: gzip\r\nRange: bytes=0-9\r\n");
    EXPECT_EQ(ranged.status, 200);
    EXPECT_EQ(ranged.body, large.body);
    // Upper case does not count, and binary files are never gzipped.
    response upper = get(port, "/large.txt", "Accept-Encoding: GZIP\r\n");
    EXPECT_EQ(upper.body, digits(256));
    put("large.bin", digits(1000));
    EXPECT_EQ(get(port, "/large.bin", "Accept-Encoding: gzip\r\n").body, digits(1000));
}

TEST_F(http_request_test, a_gzip_copy_follows_changes_of_its_file) {
    // A file replaced under its name by another of the same size and
    // time, and one rewritten in place with a new time: the next answer
    // carries the new text, and 304 and HEAD go by the new time.
    struct row {
        const char* change;
        bool replace;  // a new file renamed over the old one, time kept
    };
    const row rows[] = {{"replaced, same size and time", true}, {"rewritten in place", false}};
    int round = 0;
    for (const row& r : rows) {
        std::string name = "follow" + std::to_string(round++) + ".txt";
        std::string old_text = digits(1000), new_text = std::string(1000, 'x');
        std::string path = put(name, old_text);
        response first = get(port, "/" + name, "Accept-Encoding: gzip\r\n");
        ASSERT_EQ(first.headers["content-encoding"], "gzip") << r.change;
        EXPECT_EQ(gunzip(first.body), old_text) << r.change;
        EXPECT_EQ(gunzip(get(port, "/" + name, "Accept-Encoding: gzip\r\n").body), old_text) << r.change;
        struct stat before;
        ASSERT_EQ(stat(path.c_str(), &before), 0);
        if (r.replace) {
            std::string fresh = put(name + ".new", new_text);
            struct timespec times[2] = {before.st_atim, before.st_mtim};
            ASSERT_EQ(utimensat(AT_FDCWD, fresh.c_str(), times, 0), 0);
            ASSERT_EQ(rename(fresh.c_str(), path.c_str()), 0);
        } else {
            // Dated back: a later date would be in the future, and a
            // Last-Modified is never later than the answer's Date.
            put(name, new_text);
            struct timespec times[2] = {before.st_atim, {before.st_mtim.tv_sec - 10, 0}};
            ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
        }
        response later = get(port, "/" + name, "Accept-Encoding: gzip\r\n");
        EXPECT_EQ(later.headers["content-encoding"], "gzip") << r.change;
        EXPECT_EQ(gunzip(later.body), new_text) << r.change;
        response head = ask(port, "HEAD /" + name + " HTTP/1.0\r\nAccept-Encoding: gzip\r\n\r\n");
        EXPECT_EQ(head.headers["last-modified"], later.headers["last-modified"]) << r.change;
        response cached = get(port, "/" + name, "If-Modified-Since: " + later.headers["last-modified"] + "\r\n");
        EXPECT_EQ(cached.status, 304) << r.change;
        if (!r.replace) {
            response stale = get(port, "/" + name, "If-Modified-Since: " + first.headers["last-modified"] + "\r\n");
            EXPECT_EQ(stale.status, 200) << r.change;
            EXPECT_EQ(stale.body, new_text) << r.change;
        }
    }
}

TEST_F(http_request_test, settled_files_held_in_memory_follow_changes) {
    // Small files and gzip copies whose last change is over a second old
    // are answered from memory. Rewritten in place to the same size with
    // the old modification time put back, or replaced by another file of
    // the same size and times, they are read again.
    struct row {
        const char* change;
        bool gzip;
        bool replace;  // a new file renamed over the old one, times kept
    };
    const row rows[] = {{"plain, rewritten in place", false, false},
                        {"plain, replaced", false, true},
                        {"gzip, rewritten in place", true, false},
                        {"gzip, replaced", true, true}};
    std::vector<std::string> paths;
    for (size_t i = 0; i < std::size(rows); ++i)
        paths.push_back(put("held" + std::to_string(i) + ".txt", digits(1000)));
    // Wait until every file has settled: its newest time is over a second ago.
    auto newest = [](const std::string& path) {
        struct stat st;
        EXPECT_EQ(stat(path.c_str(), &st), 0);
        return std::max(st.st_mtim.tv_sec, st.st_ctim.tv_sec);
    };
    time_t settled_at = 0;
    for (const std::string& path : paths)
        settled_at = std::max(settled_at, newest(path) + 2);
    while (time(nullptr) <= settled_at)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    for (size_t i = 0; i < std::size(rows); ++i) {
        const row& r = rows[i];
        std::string page = "/held" + std::to_string(i) + ".txt";
        std::string encoding = r.gzip ? "Accept-Encoding: gzip\r\n" : "";
        auto body = [&](const response& answer) { return r.gzip ? gunzip(answer.body) : answer.body; };
        for (int round = 0; round < 2; ++round) {
            response answer = get(port, page, encoding);
            EXPECT_EQ(answer.headers["content-encoding"], r.gzip ? "gzip" : "") << r.change;
            EXPECT_EQ(body(answer), digits(1000)) << r.change;
        }
        // A range of held bytes is cut from them as from the file.
        response part = get(port, page, encoding + "Range: bytes=10-19\r\n");
        EXPECT_EQ(part.status, r.gzip ? 200 : 206) << r.change;
        EXPECT_EQ(r.gzip ? body(part) : part.body, r.gzip ? digits(1000) : digits(1000).substr(10, 10)) << r.change;
        struct stat before;
        ASSERT_EQ(stat(paths[i].c_str(), &before), 0);
        std::string new_text(1000, 'x');
        std::string target = r.replace ? put(page.substr(1) + ".new", new_text) : put(page.substr(1), new_text);
        struct timespec times[2] = {before.st_atim, before.st_mtim};
        ASSERT_EQ(utimensat(AT_FDCWD, target.c_str(), times, 0), 0);
        if (r.replace) {
            ASSERT_EQ(rename(target.c_str(), paths[i].c_str()), 0);
        }
        response later = get(port, page, encoding);
        EXPECT_EQ(later.headers["content-encoding"], r.gzip ? "gzip" : "") << r.change;
        EXPECT_EQ(body(later), new_text) << r.change;
        EXPECT_EQ(later.headers["last-modified"], get(port, page, encoding).headers["last-modified"]) << r.change;
    }
}

TEST_F(http_request_test, a_deny_file_takes_effect_within_a_second) {
    // Whether a folder holds a deny file is remembered for at most a
    // second: once that has passed since it was added or removed, every
    // answer follows it.
    struct row {
        const char* change;
        bool add;
        int status_after;
    };
    const row rows[] = {{"added", true, 403}, {"removed", false, 200}};
    folder("www/guarded");
    put("guarded/f.txt", "guarded");
    std::string deny = root + "/guarded/.deny_http_access";
    for (const row& r : rows) {
        // Many answers before the change, so that many workers remember
        // the folder as it was.
        int status_before = r.add ? 200 : 403;
        for (int i = 0; i < 20; ++i)
            ASSERT_EQ(get(port, "/guarded/f.txt").status, status_before) << r.change;
        if (r.add)
            put("guarded/.deny_http_access", "");
        else
            ASSERT_EQ(unlink(deny.c_str()), 0);
        // Requests go on until a second has passed since the change was
        // made (a loaded machine may take long to make it); every answer
        // after that follows the change.
        auto changed = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() - changed < std::chrono::milliseconds(1100))
            get(port, "/guarded/f.txt");
        for (int i = 0; i < 20; ++i)
            EXPECT_EQ(get(port, "/guarded/f.txt").status, r.status_after) << r.change;
    }
}

TEST_F(http_request_test, virtual_servers_share_a_port_by_host) {
    ASSERT_NO_FATAL_FAILURE(bind_other());
    EXPECT_EQ(ask(port, "GET /who.txt HTTP/1.0\r\nHost: other\r\n\r\n").body, "other");
    EXPECT_EQ(ask(port, "GET /who.txt HTTP/1.0\r\nHost: www.other:8080\r\n\r\n").body, "other");
    EXPECT_EQ(ask(port, "GET /who.txt HTTP/1.0\r\nHost: site\r\n\r\n").body, "site");
    EXPECT_EQ(ask(port, "GET /who.txt HTTP/1.0\r\n\r\n").body, "site");
}

TEST_F(http_request_test, mapping_deny_folders_directories_and_errors) {
    folder("data");
    std::ofstream(session.root.file("data/m.txt")) << "mapped";
    site->map_url("/alias", session.root.file("data").c_str());
    EXPECT_EQ(get(port, "/alias/m.txt").body, "mapped");

    folder("www/private/inner");
    put("private/f.txt", "secret");
    put("private/.deny_http_access", "");
    put("private/inner/g.txt", "open");
    EXPECT_EQ(get(port, "/private/f.txt").status, 403);
    EXPECT_EQ(get(port, "/private/inner/g.txt").body, "open");

    folder("www/dir");
    put("dir/index.htm", "<p>index</p>");
    response moved = get(port, "/dir");
    EXPECT_EQ(moved.status_line, "HTTP/1.0 301 Moved Permanent");
    EXPECT_EQ(moved.headers["location"], "/dir/");
    EXPECT_EQ(moved.headers["content-length"], "0");
    site->set_default_page("index.htm");
    response index = get(port, "/dir/");
    EXPECT_EQ(index.body, "<p>index</p>");
    EXPECT_EQ(index.headers["content-type"], "text/html");

    response missing = get(port, "/none.txt");
    EXPECT_EQ(missing.status_line, "HTTP/1.0 404 Not Found");
    EXPECT_EQ(missing.body, "404 Not Found");
    EXPECT_EQ(missing.headers["content-length"], "13");
    EXPECT_EQ(missing.headers["content-type"], "text/plain");

    // Script pages are run, never served as files: their code stays private.
    put("page.html", "<? set secret 1 ?>ok");
    response page = get(port, "/page.html");
    EXPECT_EQ(page.status, 200);
    EXPECT_EQ(page.body, "ok");

    ASSERT_EQ(mkfifo((root + "/fifo.txt").c_str(), 0600), 0);
    EXPECT_EQ(get(port, "/fifo.txt").status, 404);
}

TEST_F(http_request_test, requests_never_leave_the_root) {
    std::ofstream(session.root.file("secret.txt")) << "TOP SECRET";
    std::ofstream(session.root.file("www.bak")) << "TOP SECRET";
    const char* pages[] = {
        "/../secret.txt",   "/%2e%2e/secret.txt",    "/%2E%2E%2Fsecret.txt", "/a/../../secret.txt",
        ".bak",             "../secret.txt",         "/..%2fsecret.txt",     "/x%00/../secret.txt",
        "/$KIV_ROOT_PATH/secret.txt", "/%24{KIV_ROOT_PATH}/secret.txt",
    };
    for (const char* page : pages) {
        response r = ask(port, std::string("GET ") + page + " HTTP/1.0\r\n\r\n");
        EXPECT_TRUE(r.status == 400 || r.status == 404) << page << ": " << r.status_line;
        EXPECT_EQ(r.raw.find("TOP SECRET"), std::string::npos) << page;
    }
    std::string with_nul("GET /\0/../secret.txt HTTP/1.0\r\n\r\n", 34);
    response r = ask(port, with_nul);
    EXPECT_EQ(r.raw.find("TOP SECRET"), std::string::npos);
}

TEST_F(http_request_test, malformed_lengths_are_bad_requests) {
    const char* requests[] = {
        "POST /a HTTP/1.0\r\nContent-Length: 2\r\nContent-Length: 2\r\n\r\nab",
        "POST /a HTTP/1.0\r\nContent-Length: 2\r\nTransfer-Encoding: chunked\r\n\r\nab",
        "POST /a HTTP/1.0\r\nContent-Length: -1\r\n\r\n",
        "POST /a HTTP/1.0\r\ncontent-length: 99999999999999999999\r\n\r\n",
    };
    for (const char* request : requests)
        EXPECT_EQ(ask(port, request).status, 400) << request;
}

TEST_F(http_request_test, a_body_that_has_not_arrived_is_waited_for) {
    put("b.txt", "body");
    fd_holder fd(connect_tcp(port));
    ASSERT_GE(fd.get(), 0);
    std::string first = "POST /b.txt HTTP/1.0\r\ncontent-length: 6\r\n\r\nabc";
    ASSERT_EQ(send(fd.get(), first.data(), first.size(), MSG_NOSIGNAL), ssize_t(first.size()));
    // Nothing may come back before the rest of the body: another request
    // is answered meanwhile, on the same service thread.
    EXPECT_EQ(get(port, "/b.txt").body, "body");
    EXPECT_FALSE(readable(fd.get(), 0));
    ASSERT_EQ(send(fd.get(), "def", 3, MSG_NOSIGNAL), 3);
    EXPECT_EQ(parse_response(read_until_closed(fd.get())).body, "body");
}

TEST_F(http_request_test, a_client_silent_for_a_while_after_connecting_is_answered) {
    // The kernel hands a silent connection over a second after it was
    // made; the client here stays silent past that, then asks.
    put("q.txt", "quiet");
    fd_holder fd(connect_tcp(port));
    ASSERT_GE(fd.get(), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_FALSE(readable(fd.get(), 0));
    std::string request = "GET /q.txt HTTP/1.0\r\n\r\n";
    ASSERT_EQ(send(fd.get(), request.data(), request.size(), MSG_NOSIGNAL), ssize_t(request.size()));
    EXPECT_EQ(parse_response(read_until_closed(fd.get())).body, "quiet");
}

TEST_F(http_request_test, slow_and_vanishing_peers_do_not_stop_others) {
    put("s.txt", "served");
    std::vector<std::unique_ptr<fd_holder>> idle;
    for (int i = 0; i < 20; ++i) {
        idle.emplace_back(new fd_holder(connect_tcp(port)));
        send(idle.back()->get(), "GET /s", 6, MSG_NOSIGNAL);
    }
    {
        fd_holder gone(connect_tcp(port));
        send(gone.get(), "GET /s.txt HT", 13, MSG_NOSIGNAL);
    }
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(get(port, "/s.txt").body, "served");
}

TEST_F(http_request_test, large_answers_arrive_whole) {
    std::string big;
    for (int i = 0; i < 200000; ++i)
        big += static_cast<char>(i * 7 % 251);
    put("big.bin", big);
    std::vector<std::thread> clients;
    std::vector<std::string> bodies(4);
    for (int i = 0; i < 4; ++i)
        clients.emplace_back([&, i] { bodies[i] = get(port, "/big.bin").body; });
    for (auto& c : clients)
        c.join();
    for (const std::string& body : bodies)
        EXPECT_TRUE(body == big) << body.size();
}

TEST_F(http_request_test, files_around_64_kib_arrive_whole_and_in_ranges) {
    // Small files go out with the head in one buffer, larger ones stream
    // from the file: the bytes must not depend on which way they took.
    struct row {
        size_t size;
        const char* range;  // "" for the whole file
        uint64_t first, last;
    };
    const row rows[] = {
        {1, "", 0, 0},
        {65535, "", 0, 65534},
        {65536, "", 0, 65535},
        {65537, "", 0, 65536},
        {65537, "bytes=1-65536", 1, 65536},
        {200000, "bytes=100-65635", 100, 65635},
        {200000, "bytes=-3", 199997, 199999},
    };
    for (const row& r : rows) {
        std::string data;
        for (size_t i = 0; i < r.size; ++i)
            data += static_cast<char>((i * 13 + r.size) % 251);
        std::string name = "/s" + std::to_string(r.size) + ".bin";
        put(name.substr(1), data);
        std::string extra = *r.range != '\0' ? std::string("Range: ") + r.range + "\r\n" : std::string();
        response a = get(port, name, extra);
        EXPECT_EQ(a.status, *r.range != '\0' ? 206 : 200) << r.size << " " << r.range;
        EXPECT_TRUE(a.body == data.substr(r.first, r.last - r.first + 1)) << r.size << " " << r.range;
        EXPECT_EQ(a.headers["content-length"], std::to_string(r.last - r.first + 1)) << r.size << " " << r.range;
    }
}

TEST_F(http_request_test, the_access_log_gets_one_line_per_answer) {
    put("l.txt", digits(42));
    site->set_log_file("logs/site.log");
    folder("logs");
    get(port, "/l.txt", "Referer: http://ref.example/\r\nUser-Agent: tester/1.0\r\n");
    get(port, "/none");
    // The line is written when the connection closes, which follows the
    // last byte the client read.
    eventually([&] {
        std::string text = read_all(session.root.file("logs/site.log"));
        return std::count(text.begin(), text.end(), '\n') == 2;
    });
    std::string text = read_all(session.root.file("logs/site.log"));
    std::string first = text.substr(0, text.find('\n'));
    EXPECT_EQ(first.substr(0, 15), "127.0.0.1 - - [") << first;
    EXPECT_NE(first.find(" +0000] \"GET /l.txt HTTP/1.0\" 200 42 \"http://ref.example/\" \"tester/1.0\""),
              std::string::npos)
        << first;
    EXPECT_NE(text.find("\"GET /none HTTP/1.0\" 404 13 \"\" \"\""), std::string::npos) << text;
}

TEST_F(http_request_test, silent_and_stalling_clients_time_out) {
    folder("logs");
    // An answer nobody reads stalls once the socket buffers are full.
    put("huge.bin", std::string(32 * 1024 * 1024, 'h'));
    fd_holder download(connect_tcp(port));
    const std::string request = "GET /huge.bin HTTP/1.0\r\n\r\n";
    ASSERT_EQ(send(download.get(), request.data(), request.size(), MSG_NOSIGNAL), ssize_t(request.size()));
    ASSERT_TRUE(readable(download.get()));
    fd_holder silent(connect_tcp(port));
    fd_holder trickle(connect_tcp(port));
    ASSERT_GE(silent.get(), 0);
    ASSERT_GE(trickle.get(), 0);
    ASSERT_EQ(send(trickle.get(), "G", 1, MSG_NOSIGNAL), 1);
    uint32_t now = settle_driven_clock();
    // The clock moves in 10 s steps (at least seven) while the trickle
    // sends one byte per step: bytes keep coming, but its head never completes, so it too
    // must be dropped. Each connection is looked at after every step
    // until it is closed (a close noticed late is noticed a step later).
    bool silent_closed = false, trickle_closed = false;
    for (int step = 0; !(silent_closed && trickle_closed && step >= 7); ++step) {
        now += 10;
        advance_clock_to(now, 10);
        if (!trickle_closed)
            send(trickle.get(), "E", 1, MSG_NOSIGNAL);
        // Dropped without an answer.
        if (!silent_closed && readable(silent.get(), 100)) {
            EXPECT_EQ(read_until_closed(silent.get()), "");
            silent_closed = true;
        }
        if (!trickle_closed && readable(trickle.get(), 100)) {
            EXPECT_EQ(read_until_closed(trickle.get()), "");
            trickle_closed = true;
        }
    }
    // The download made no progress for 70 s: it was given up, and its
    // reader gets what was in flight, less than the file.
    std::string got = read_until_closed(download.get());
    EXPECT_LT(got.size(), 32u * 1024 * 1024);
    std::string log = read_all(session.root.file("logs/http_error.log"));
    EXPECT_NE(log.find("do_io_read: connection timeout error"), std::string::npos) << log;
    EXPECT_NE(log.find("do_io_write: connection error: curr time="), std::string::npos) << log;
}

namespace {

// Answers some pages itself from the page-request event, as pages and
// the packer do: /echo shows what the request parsed, /session what the
// session is.
class page_handler : public object {
public:
    page_handler() {
        kiv_install_handler("KIV_EVT_HTTP_PAGE_REQUEST", 0, this,
                            static_cast<kiv_event_function>(&page_handler::on_page));
    }
    ~page_handler() override {
        kiv_uninstall_handler("KIV_EVT_HTTP_PAGE_REQUEST", 0, this,
                              static_cast<kiv_event_function>(&page_handler::on_page));
    }
    bool on_page(i_event* event) {
        auto_ptr_t<i_object> payload(event->get_event_object());
        i_http_request* r = kiv_cast_i_http_request(payload);
        if (r == nullptr)
            return true;
        std::string page = r->get_request_page();
        if (page == "/echo") {
            std::string text = std::string(r->get_var_value("Q")) + "|" + r->get_host() + "|" + r->get_cookie("lang") +
                               "|" + r->get_request_method();
            r->send_text(text.c_str(), true);
        } else if (page == "/session") {
            r->force_use_session();
            auto_ptr_t<i_http_session> s(r->get_session());
            r->send_text(s ? s->get_name() : "none", true);
        } else if (page == "/long") {
            r->send_text(std::string(1000, 'L').c_str(), true);
        }
        return true;
    }
};

}  // namespace

TEST_F(http_request_test, requests_show_their_variables_cookies_and_host) {
    page_handler handler;
    response r = get(port, "/echo?q=%26&x=1", "Cookie: lang=ru; theme=dark\r\n");
    EXPECT_EQ(r.body, "&|127.0.0.1|ru|GET");
    EXPECT_EQ(r.headers.count("set-cookie"), 0u);
    // The query wins over a form body.
    response post = ask(port, "POST /echo?q=query HTTP/1.0\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                              "Content-Length: 6\r\n\r\nq=form");
    EXPECT_EQ(post.body, "query|127.0.0.1||POST");
    post = ask(port, "POST /echo HTTP/1.0\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                     "Content-Length: 8\r\n\r\nq=a%2Bb+");
    EXPECT_EQ(post.body, "a+b |127.0.0.1||POST");

    // A trusted forwarder names the client.
    std::string forwarded = "X-Forwarded-Server: proxy1\r\nX-Forwarded-For: 192.0.2.1 198.51.100.7\r\n";
    EXPECT_EQ(get(port, "/echo", forwarded).body, "|127.0.0.1||GET");
    kiv_set_env("KIV_HTTP_FWD_SERVERS", "cache*,proxy?");
    EXPECT_EQ(get(port, "/echo", forwarded).body, "|198.51.100.7||GET");
    EXPECT_EQ(get(port, "/echo", "X-Forwarded-Server: other\r\nX-Forwarded-For: 192.0.2.1\r\n").body,
              "|127.0.0.1||GET");
    kiv_set_env("KIV_HTTP_FWD_SERVERS", nullptr);
}

TEST_F(http_request_test, sessions_get_fresh_ids_and_the_sid_cookie) {
    page_handler handler;
    response first = get(port, "/session", "Cookie: sid=chosen-by-client\r\n");
    std::string id = first.body;
    EXPECT_EQ(id.size(), 32u) << id;
    EXPECT_NE(id, "chosen-by-client");
    EXPECT_EQ(first.headers["set-cookie"], "sid=" + id + "; path=/; HttpOnly; SameSite=Lax");
    auto_ptr_t<i_http_session> unknown(site->find_session("chosen-by-client", false, nullptr));
    EXPECT_FALSE(unknown);
    response again = get(port, "/session", "Cookie: sid=" + id + "\r\n");
    EXPECT_EQ(again.body, id);
    EXPECT_EQ(again.headers.count("set-cookie"), 0u);
    auto_ptr_t<i_http_session> s(site->find_session(id.c_str(), false, nullptr));
    ASSERT_TRUE(s);
    EXPECT_EQ(take_text(s->get_host()), "127.0.0.1");
}

TEST_F(http_request_test, text_answers_go_gzipped_and_callbacks_wrap_them) {
    page_handler handler;
    response plain = get(port, "/long");
    EXPECT_EQ(plain.body, std::string(1000, 'L'));
    response packed = get(port, "/long", "Accept-Encoding: gzip\r\n");
    EXPECT_EQ(packed.headers["content-encoding"], "gzip");
    EXPECT_EQ(packed.body.substr(0, 2), "\x1f\x8b");
    EXPECT_EQ(packed.headers["content-length"], std::to_string(packed.body.size()));
    response short_text = get(port, "/echo?q=1", "Accept-Encoding: gzip\r\n");
    EXPECT_EQ(short_text.headers.count("content-encoding"), 0u);

    response wrapped = get(port, "/echo?q=1&rjsfunc=cb&rjsparam=%227%22");
    EXPECT_EQ(wrapped.body, "cb(\"\\\"7\\\"\",\"1|127.0.0.1||GET\");");
    EXPECT_EQ(wrapped.headers["content-type"], "text/javascript");
    response refused = get(port, "/echo?q=1&rjsfunc=alert(1)");
    EXPECT_EQ(refused.body, "1|127.0.0.1||GET");
}

TEST_F(http_request_test, two_hundred_connections_at_once) {
    put("c.txt", "concurrent");
    const int count = 200;
    std::vector<std::unique_ptr<fd_holder>> clients;
    for (int i = 0; i < count; ++i) {
        clients.emplace_back(new fd_holder(connect_tcp(port)));
        ASSERT_GE(clients.back()->get(), 0);
    }
    const std::string request = "GET /c.txt HTTP/1.0\r\n\r\n";
    for (auto& c : clients)
        ASSERT_EQ(send(c->get(), request.data(), request.size(), MSG_NOSIGNAL), ssize_t(request.size()));
    int served = 0;
    for (auto& c : clients)
        if (parse_response(read_until_closed(c->get())).body == "concurrent")
            ++served;
    EXPECT_EQ(served, count);
}

namespace {

// Sets a small thread limit before the framework starts.
struct small_pool {
    small_pool() { kiv_set_env("KIV_MAX_THREADS_COUNT", "16"); }
    ~small_pool() { kiv_set_env("KIV_MAX_THREADS_COUNT", nullptr); }
};

// Holds every "/block" request on its worker until released.
class blocking_handler : public object {
public:
    blocking_handler() {
        kiv_install_handler("KIV_EVT_HTTP_PAGE_REQUEST", 0, this,
                            static_cast<kiv_event_function>(&blocking_handler::on_page));
    }
    ~blocking_handler() override {
        release_all();
        kiv_uninstall_handler("KIV_EVT_HTTP_PAGE_REQUEST", 0, this,
                              static_cast<kiv_event_function>(&blocking_handler::on_page));
    }
    bool on_page(i_event* event) {
        auto_ptr_t<i_object> payload(event->get_event_object());
        i_http_request* r = kiv_cast_i_http_request(payload);
        if (r == nullptr || std::string(r->get_request_page()) != "/block")
            return true;
        std::unique_lock<std::mutex> hold(lock_);
        ++blocked_;
        // The test releases the workers (also as the handler goes).
        released_cv_.wait(hold, [&] { return released_; });
        hold.unlock();
        r->send_text("done", true);
        return true;
    }
    int blocked() {
        std::lock_guard<std::mutex> hold(lock_);
        return blocked_;
    }
    void release_all() {
        std::lock_guard<std::mutex> hold(lock_);
        released_ = true;
        released_cv_.notify_all();
    }

private:
    std::mutex lock_;
    std::condition_variable released_cv_;
    int blocked_ = 0;
    bool released_ = false;
};

class saturated_pool_test : public small_pool, public http_request_test {};

}  // namespace

TEST_F(saturated_pool_test, answers_under_way_go_on_while_every_worker_is_busy) {
    std::string big(20 * 1024 * 1024, 'b');
    put("big.bin", big);
    blocking_handler handler;
    // A large answer that waits for its slow reader.
    fd_holder download(connect_tcp(port));
    std::string request = "GET /big.bin HTTP/1.0\r\n\r\n";
    ASSERT_EQ(send(download.get(), request.data(), request.size(), MSG_NOSIGNAL), ssize_t(request.size()));
    ASSERT_TRUE(readable(download.get()));
    // Every worker the pool may start now waits in a page.
    std::vector<std::unique_ptr<fd_holder>> blocked;
    for (int i = 0; i < 24; ++i) {
        blocked.emplace_back(new fd_holder(connect_tcp(port)));
        send(blocked.back()->get(), "GET /block HTTP/1.0\r\n\r\n", 23, MSG_NOSIGNAL);
    }
    eventually([&] { return handler.blocked() >= 4; });
    // The service thread still sends the large answer to the end.
    response r = parse_response(read_until_closed(download.get()));
    EXPECT_EQ(r.body.size(), big.size());
    EXPECT_TRUE(r.body == big);
    // Once released, every held request is answered. A request that waited
    // for a worker longer than the pool's hand-over bound is closed without
    // an answer by design, and one complete on the service thread that found
    // no free worker for a second is refused with "503"; how many did
    // depends on the machine's speed, so the others must be either answered,
    // refused or closed empty, never cut.
    int held = handler.blocked();
    handler.release_all();
    int answered = 0, closed_empty = 0, refused = 0;
    for (auto& c : blocked) {
        response r = parse_response(read_until_closed(c->get()));
        if (r.body == "done")
            ++answered;
        else if (r.raw.empty())
            ++closed_empty;
        else if (r.status == 503 && r.headers["retry-after"] == "5" && r.body == "503 Service Unavailable")
            ++refused;
    }
    EXPECT_GE(answered, held);
    EXPECT_EQ(answered + closed_empty + refused, 24);
}

TEST_F(http_request_test, a_binding_without_servers_closes_connections_without_answer) {
    folder("logs");
    put("x.txt", "x");
    http->delete_server(site);
    response r = get(port, "/x.txt");
    EXPECT_EQ(r.raw, "");
    eventually([&] {
        return read_all(session.root.file("logs/http_error.log")).find("'GET /x.txt HTTP/1.0'; process error: 5") !=
               std::string::npos;
    });
}

TEST_F(http_request_test, a_request_over_the_size_limits_leaves_a_buffer_size_line_in_the_error_log) {
    folder("logs");
    put("x.txt", "x");
    const struct {
        std::string request;
        int status;
        const char* line;
    } rows[] = {
        {"POST /x.txt HTTP/1.0\r\nContent-Length: 50000000\r\n\r\n", 413,
         "'POST /x.txt HTTP/1.0'; do_io_read: buffer size error: 50000000"},
        {"GET /x.txt HTTP/1.0\r\nX-Long: " + std::string(70000, 'l') + "\r\n\r\n", 431,
         "'GET /x.txt HTTP/1.0'; do_io_read: buffer size error: "},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(ask(port, row.request).status, row.status);
        eventually([&] {
            return read_all(session.root.file("logs/http_error.log")).find(row.line) != std::string::npos;
        });
    }
}

namespace {

// The site with pace figures of its own, set before the service is made:
// each 10 s period of a body must bring 1000 bytes a second, and while
// the budget is short, a body that needs more than 30 s at its pace
// makes room.
class http_body_pace_test : public http_request_test {
protected:
    http_body_pace_test() {
        kiv_set_env("KIV_HTTP_BODY_MIN_RATE", "1000");
        kiv_set_env("KIV_HTTP_BODY_PATIENCE", "30");
    }
    ~http_body_pace_test() override {
        kiv_set_env("KIV_HTTP_BODY_MIN_RATE", nullptr);
        kiv_set_env("KIV_HTTP_BODY_PATIENCE", nullptr);
    }
    // Moves the driven clock to `to` and waits until the service thread
    // has looked at every connection at that second: a probe whose head
    // is completed after the move is answered only after such a look.
    void look_at(uint32_t to) {
        fd_holder probe(connect_tcp(port));
        ASSERT_TRUE(send_all(probe.get(), "GET /a.txt HTTP/1.0\r\n"));
        eventually([&] { return server_read_everything(getpid(), port); });
        if (to != now)
            advance_clock_to(to, to - now);
        now = to;
        ASSERT_TRUE(send_all(probe.get(), "\r\n"));
        EXPECT_EQ(parse_response(read_until_closed(probe.get())).status, 200);
    }

    uint32_t now = 0;  // the driven clock's second; set by the test
};

}  // namespace

TEST_F(http_body_pace_test, a_body_too_slow_is_timed_out_and_slow_holders_of_the_budget_make_room) {
    folder("logs");
    put("a.txt", "ordinary");
    now = settle_driven_clock();
    // Eight keepers take the room of a body of 8 MiB - 1 each, which
    // leaves too little of the budget for the form below; they send all
    // of it but some 88 kB at once, then 1200 bytes a second: above the
    // floor, but what they hold would take them hours. (The room they
    // hold but have not filled is too little to make the form's room.)
    // A dripper sends 100000 bytes of 120000 and then nothing.
    const std::string keeper_head = "POST /a.txt HTTP/1.0\r\nContent-Length: 8388607\r\n\r\n";
    std::vector<std::unique_ptr<fd_holder>> keepers;
    for (int i = 0; i < 8; ++i) {
        keepers.emplace_back(new fd_holder(connect_tcp(port)));
        ASSERT_TRUE(send_all(keepers.back()->get(), keeper_head + std::string(8300000, 'k')));
    }
    fd_holder dripper(connect_tcp(port));
    ASSERT_TRUE(send_all(dripper.get(), "POST /a.txt HTTP/1.0\r\nContent-Length: 120000\r\n\r\n" +
                                            std::string(100000, 'd')));
    ASSERT_NO_FATAL_FAILURE(look_at(now));
    uint32_t start = now;
    for (int period = 1; period <= 2; ++period) {
        for (const auto& keeper : keepers)
            ASSERT_TRUE(send_all(keeper->get(), std::string(12000, 'k')));
        ASSERT_NO_FATAL_FAILURE(look_at(start + 10 * period));
    }
    // The second period brought the dripper nothing: 408. The form waits
    // for room; a keeper holds its 8 MiB for some 7000 s at its pace:
    // one makes room (503), and the form fits.
    response form = ask(port, "POST /a.txt HTTP/1.0\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                              "Content-Length: 2000005\r\n\r\nnote=" + std::string(2000000, 'f'));
    ASSERT_EQ(form.status, 200);
    EXPECT_EQ(form.body, "ordinary");
    response dropped = parse_response(read_until_closed(dripper.get()));
    EXPECT_EQ(dropped.status_line, "HTTP/1.0 408 Request Timeout");
    std::vector<pollfd> fds;
    for (const auto& keeper : keepers)
        fds.push_back(pollfd{keeper->get(), POLLIN, 0});
    while (poll(fds.data(), fds.size(), -1) <= 0) {
    }
    size_t ended = 0;
    for (size_t i = 0; i < keepers.size(); ++i) {
        if (fds[i].revents == 0)
            continue;
        ++ended;
        response r = parse_response(read_until_closed(keepers[i]->get()));
        EXPECT_EQ(r.status, 503);
        EXPECT_EQ(r.headers["retry-after"], "5");
    }
    // (While the form was held, one more may have made room.)
    EXPECT_LE(ended, 2u);
    std::string log = read_all(session.root.file("logs/http_error.log"));
    EXPECT_NE(log.find("'POST /a.txt HTTP/1.0'; do_io_read: body too slow: 0 bytes in 10 s, at least 1000 bytes/s "
                       "needed"), std::string::npos) << log;
    EXPECT_NE(log.find("'POST /a.txt HTTP/1.0'; do_io_read: body ended to make room: "), std::string::npos) << log;
}

TEST_F(http_body_pace_test, a_slow_holder_is_not_ended_when_ending_it_cannot_make_the_room) {
    folder("logs");
    put("a.txt", "ordinary");
    now = settle_driven_clock();
    // Seven full bodies and a smaller one keep a pace that passes their
    // room within the patience; one body of 1.5 MB keeps just above the
    // floor, far too slow for the room it holds. What is left free with
    // that body's room is less than the full body that comes last wants.
    struct sender {
        std::string head;
        size_t first, each;
    };
    const auto post = [](size_t length) {
        return "POST /a.txt HTTP/1.0\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n";
    };
    std::vector<sender> senders(7, sender{post(8388607), 2000000, 3100000});
    senders.push_back(sender{post(1200000), 200000, 400000});
    senders.push_back(sender{post(1500000), 1400000, 12000});  // the slow one, last
    std::vector<std::unique_ptr<fd_holder>> held;
    for (const sender& s : senders) {
        held.emplace_back(new fd_holder(connect_tcp(port)));
        ASSERT_TRUE(send_all(held.back()->get(), s.head + std::string(s.first, 'k')));
    }
    ASSERT_NO_FATAL_FAILURE(look_at(now));
    uint32_t start = now;
    for (int period = 1; period <= 2; ++period) {
        for (size_t i = 0; i < senders.size(); ++i)
            ASSERT_TRUE(send_all(held[i]->get(), std::string(senders[i].each, 'k')));
        ASSERT_NO_FATAL_FAILURE(look_at(start + 10 * period));
    }
    fd_holder late(connect_tcp(port));
    ASSERT_TRUE(send_all(late.get(), post(8388607)));
    ASSERT_NO_FATAL_FAILURE(look_at(now));
    // The slow body kept its room: it ends whole and is answered.
    ASSERT_TRUE(send_all(held.back()->get(), std::string(1500000 - 1400000 - 2 * 12000, 'k')));
    response slow = parse_response(read_until_closed(held.back()->get()));
    EXPECT_EQ(slow.status, 200);
    EXPECT_EQ(read_all(session.root.file("logs/http_error.log")).find("body ended to make room"), std::string::npos);
}

TEST_F(http_body_pace_test, an_answer_taken_too_slowly_is_given_up) {
    folder("logs");
    put("a.txt", "ordinary");
    std::string file(16 * 1024 * 1024, '\0');
    for (size_t i = 0; i < file.size(); ++i)
        file[i] = static_cast<char>(i * 31 >> 7);
    put("big.bin", file);
    now = settle_driven_clock();
    // Two downloads on small windows: one takes nothing after what its
    // buffer holds, the other 20000 bytes a period, above the floor.
    fd_holder clients[2] = {fd_holder(connect_tcp(port, 4096)), fd_holder(connect_tcp(port, 4096))};
    for (fd_holder& c : clients)
        ASSERT_TRUE(send_all(c.get(), "GET /big.bin HTTP/1.0\r\n\r\n"));
    std::string kept;
    auto take = [&](size_t count) {
        char chunk[4096];
        for (size_t goal = kept.size() + count; kept.size() < goal;) {
            ssize_t n = recv(clients[1].get(), chunk, std::min(sizeof chunk, goal - kept.size()), 0);
            ASSERT_GT(n, 0);
            kept.append(chunk, static_cast<size_t>(n));
        }
    };
    ASSERT_NO_FATAL_FAILURE(take(20000));
    ASSERT_NO_FATAL_FAILURE(look_at(now));
    uint32_t start = now;
    for (int period = 1; period <= 2; ++period) {
        ASSERT_NO_FATAL_FAILURE(take(20000));
        ASSERT_NO_FATAL_FAILURE(look_at(start + 10 * period));
    }
    // The one that took no more than its small buffer holds was given up
    // at the end of the first period, long before 60 s without progress:
    // it gets what was on its way, less than the file.
    EXPECT_LT(read_until_closed(clients[0].get()).size(), file.size() / 2);
    kept += read_until_closed(clients[1].get());
    std::string whole = parse_response(kept).body;
    EXPECT_TRUE(whole == file) << whole.size() << " bytes of " << file.size();
    std::string log = read_all(session.root.file("logs/http_error.log"));
    EXPECT_NE(log.find("'GET /big.bin HTTP/1.0'; do_io_write: connection error: curr time="), std::string::npos) << log;
    EXPECT_NE(log.find(" bytes in 10 s, at least 1000 bytes/s needed"), std::string::npos) << log;
    EXPECT_EQ(log.find("answer too slow", log.find("answer too slow") + 1), std::string::npos) << log;
}
