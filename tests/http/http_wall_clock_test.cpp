// http_wall_clock_test.cpp --
//
//     http_serve with its wall clock moved under it, as an NTP step, a
//     resume from suspend or a clock kept in local time and corrected at
//     boot moves it: the server runs under libfaketime (Debian's
//     libfaketime) with the monotonic clock left alone, and the test
//     sets the offset in a file the library reads at every call. The
//     time-outs and paces of connections and the idleness of sessions
//     run on the monotonic clock, so a step back holds nothing and a step
//     forward cuts nothing; the dates the server sends stay well formed.

#include "../core/core_session.h"
#include "../core/net_peer.h"
#include "../core/test_util.h"
#include "http_exchange.h"
#include "serve_process.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <vector>

using namespace kiv_test;

namespace {

const char faketime_library[] = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1";

// Returns: milliseconds of the machine's monotonic clock.
int64_t monotonic_ms() {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Returns: the seconds since 1970 an HTTP date names; -1 for another text.
int64_t date_seconds(const std::string& date) {
    struct tm fields = {};
    const char* end = strptime(date.c_str(), "%a, %d %b %Y %H:%M:%S GMT", &fields);
    return end != nullptr && *end == '\0' ? static_cast<int64_t>(timegm(&fields)) : -1;
}

// http_serve on a folder of the test under libfaketime, its wall clock
// off by what set_offset last wrote.
class moved_clock_site {
public:
    moved_clock_site() { set_offset(0); }

    // Starts the server; `env` holds more variables of it.
    void start(const std::vector<std::string>& env = {}) {
        std::vector<std::string> all = {"LD_PRELOAD=" + std::string(faketime_library),
                                        "FAKETIME_TIMESTAMP_FILE=" + offset_file, "FAKETIME_NO_CACHE=1",
                                        "FAKETIME_DONT_FAKE_MONOTONIC=1"};
        // A sanitizer's runtime wants to come first among the preloaded.
        const char* asan = std::getenv("ASAN_OPTIONS");
        all.push_back(std::string("ASAN_OPTIONS=") + (asan != nullptr ? asan : "") + ":verify_asan_link_order=0");
        all.insert(all.end(), env.begin(), env.end());
        put("probe.txt", "probe");
        server.reset(new server_process(dir.file("www"), port, 0, {}, "", "", tmp.path(), all));
        ASSERT_EQ(server->first_line(), "listening on 127.0.0.1:" + std::to_string(port));
    }
    // Sets the server's wall clock `seconds` off the real one, at once.
    void set_offset(long long seconds) {
        std::string next = offset_file + ".new";
        std::ofstream(next) << (seconds < 0 ? "" : "+") << seconds << "\n";
        ASSERT_EQ(rename(next.c_str(), offset_file.c_str()), 0);
        offset = seconds;
    }
    // Waits until the server dates its answers by the offset set last.
    void wait_for_offset() {
        eventually([&] {
            int64_t date = date_seconds(get("/probe.txt").headers["date"]);
            int64_t expected = static_cast<int64_t>(std::time(nullptr)) + offset;
            return date >= expected - 5 && date <= expected + 5;
        });
    }
    std::string put(const std::string& name, const std::string& text) {
        std::string path = dir.file("www/" + name);
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    response get(const std::string& target, const std::string& headers = "") {
        return ask(port, "GET " + target + " HTTP/1.0\r\n" + headers + "\r\n");
    }

    temp_dir dir;        // www/ holds the site, "offset" the clock's offset
    temp_dir tmp;        // the server's TMPDIR
    std::string offset_file = dir.file("offset");
    long long offset = 0;
    uint16_t port = free_port();
    std::unique_ptr<server_process> server;
};

class http_wall_clock : public ::testing::Test {
protected:
    void SetUp() override {
        if (access(faketime_library, R_OK) != 0)
            GTEST_SKIP() << faketime_library << " is missing: scripts/setup installs Debian's libfaketime";
        ASSERT_EQ(mkdir(site.dir.file("www").c_str(), 0755), 0);
    }
    moved_clock_site site;
};

// Sends one byte and waits up to 50 ms for the reset a closed socket
// answers with (the server's end of input shows as readable throughout,
// so only an error or a hang-up counts). One byte a look keeps the
// bytes the server reads and drops meanwhile far below its 64 KiB.
// Returns: true once the server has let go of the connection.
bool server_let_go(int fd) {
    if (send(fd, "x", 1, MSG_NOSIGNAL) < 0)
        return errno == EPIPE || errno == ECONNRESET;
    pollfd hang_up{fd, 0, 0};
    return poll(&hang_up, 1, 50) == 1 && (hang_up.revents & (POLLERR | POLLHUP)) != 0;
}

// Reads exactly `size` bytes of `fd` into `*out`. Returns: whether they came.
bool read_exactly(int fd, size_t size, std::string* out) {
    char chunk[16384];
    while (size > 0) {
        ssize_t n = recv(fd, chunk, std::min(size, sizeof chunk), 0);
        if (n <= 0)
            return false;
        out->append(chunk, static_cast<size_t>(n));
        size -= static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

// A day forward in the middle of an upload and a download, both well
// above the pace the server asks for: both complete. The download is
// read on first; larger than what the kernel buffers between the two,
// and read through a small window, it spans many passes of the server,
// which look at the upload as well.
TEST_F(http_wall_clock, a_step_forward_cuts_no_upload_or_download_in_progress) {
    const std::string big(32u << 20, 'd');
    site.put("big.bin", big);
    site.put("small.txt", "small");
    ASSERT_NO_FATAL_FAILURE(site.start());

    const size_t body_size = 1u << 20;
    fd_holder upload(connect_tcp(site.port));
    ASSERT_TRUE(send_all(upload.get(), "POST /small.txt HTTP/1.0\r\nContent-Length: " + std::to_string(body_size) +
                                           "\r\n\r\n" + std::string(body_size / 4, 'u')));
    fd_holder download(connect_tcp(site.port, 65536));
    ASSERT_TRUE(send_all(download.get(), "GET /big.bin HTTP/1.0\r\n\r\n"));
    std::string got;
    ASSERT_TRUE(read_exactly(download.get(), 256 * 1024, &got));

    site.set_offset(86400);
    site.wait_for_offset();
    got += read_until_closed(download.get());
    response whole = parse_response(got);
    EXPECT_EQ(whole.status, 200);
    EXPECT_TRUE(whole.body == big) << whole.body.size() << " of " << big.size() << " bytes";
    ASSERT_TRUE(send_all(upload.get(), std::string(body_size - body_size / 4, 'u')));
    response answer = parse_response(read_until_closed(upload.get()));
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body, "small");
    std::string errors = read_all(site.server->log_dir() + "/http_error.log");
    EXPECT_EQ(errors.find("too slow"), std::string::npos) << errors;
}

// Five minutes back after the answer: the connection that lingers after
// it is let go 2 s after the client took the last byte, as without the
// step.
TEST_F(http_wall_clock, a_step_back_holds_no_lingering_connection) {
    site.put("a.txt", "answer");
    ASSERT_NO_FATAL_FAILURE(site.start());
    fd_holder quiet(connect_tcp(site.port));
    ASSERT_TRUE(send_all(quiet.get(), "GET /a.txt HTTP/1.0\r\n\r\nx"));
    EXPECT_EQ(parse_response(read_until_closed(quiet.get())).body, "answer");
    site.set_offset(-300);
    site.wait_for_offset();
    eventually([&] { return server_let_go(quiet.get()); });
}

// Two users under a cap of two sessions; an hour back, the first uses
// its session again. A newcomer ends the one idle longest, the second
// user's, not the one just used.
TEST_F(http_wall_clock, a_step_back_keeps_the_session_used_last_under_the_cap) {
    site.put("s.html", "<? i_http_request_force_use_session $http_request\n"
                       "puts [i_named_object_get_name [i_http_request_get_session $http_request]] ?>");
    ASSERT_NO_FATAL_FAILURE(site.start({"KIV_HTTP_MAX_SESSIONS=2"}));
    auto visit = [&](const std::string& sid) {
        return site.get("/s.html", sid.empty() ? "" : "Cookie: sid=" + sid + "\r\n").body;
    };
    std::string first = visit("");
    ASSERT_EQ(first.size(), 32u) << first;
    ASSERT_EQ(visit(first), first);
    std::string second = visit("");
    ASSERT_EQ(second.size(), 32u) << second;
    ASSERT_EQ(visit(second), second);
    // The server notes uses to the millisecond of the monotonic clock:
    // the next one comes at least a millisecond later.
    const int64_t second_used = monotonic_ms();
    eventually([&] { return monotonic_ms() > second_used; });

    site.set_offset(-3600);
    site.wait_for_offset();
    ASSERT_EQ(visit(first), first);
    std::string newcomer = visit("");
    ASSERT_EQ(newcomer.size(), 32u) << newcomer;
    EXPECT_EQ(visit(first), first) << "the session used last was ended";
    EXPECT_NE(visit(second), second) << "the session idle longest was kept";
}

// Dates stay as HTTP has them: Last-Modified never after Date (a file
// dated in the future gets the Date), and four-digit years however far
// the clock or a file's time goes.
TEST_F(http_wall_clock, dates_are_never_in_the_future_and_keep_four_digit_years) {
    const std::regex form("[A-Z][a-z]{2}, [0-9]{2} [A-Z][a-z]{2} [0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2} GMT");
    std::string future = site.put("future.txt", "future");
    struct timespec ahead[2] = {{std::time(nullptr) + 3600, 0}, {std::time(nullptr) + 3600, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, future.c_str(), ahead, 0), 0);
    std::string past = site.put("past.txt", "past");
    struct timespec before[2] = {{-2000000000, 0}, {-2000000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, past.c_str(), before, 0), 0);
    ASSERT_NO_FATAL_FAILURE(site.start());

    response now = site.get("/future.txt");
    EXPECT_EQ(now.body, "future");
    EXPECT_EQ(now.headers["last-modified"], now.headers["date"]);
    response old = site.get("/past.txt");
    EXPECT_EQ(old.headers["last-modified"], "Thu, 16 Aug 1906 20:26:40 GMT");

    // A clock far past the year 9999: Date and Expires say its last
    // second.
    site.set_offset(254000000000LL - std::time(nullptr));
    eventually([&] {
        int64_t date = date_seconds(site.get("/probe.txt").headers["date"]);
        return date == -1 || date > std::time(nullptr) + 1000000000;
    });
    response far = site.get("/future.txt");
    EXPECT_EQ(far.headers["date"], "Fri, 31 Dec 9999 23:59:59 GMT");
    EXPECT_EQ(far.headers["expires"], "Fri, 31 Dec 9999 23:59:59 GMT");
    for (const response* r : {&now, &old, &far})
        for (const char* name : {"date", "expires", "last-modified"})
            EXPECT_TRUE(std::regex_match(r->headers.at(name), form)) << name << ": " << r->headers.at(name);
}
