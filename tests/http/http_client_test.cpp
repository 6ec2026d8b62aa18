// http_client_test.cpp --
//
//     The HTTP client against a Python http.server peer on 127.0.0.1 (two
//     ports), the library's own server, a recording proxy of the test's
//     own and tinyproxy: reply statuses and redirects, headers, cookies,
//     chunked and early body bytes, replies cut short or kept open past
//     their end, an oversized head, the request the client sends, and
//     the proxy with its bypass list.

#include "http_fixture.h"
#include "serve_process.h"

#include <kiv/core/ascii_case.h>
#include <kiv/core/i_binary.h>
#include <kiv/core/process.h>
#include <kiv/core/text_convert.h>
#include <kiv/http/i_http_client.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

using kiv_test::take_text;

namespace {

// The Python peer: started with pipes on its standard input and output;
// closing its input ends it.
class python_peer {
public:
    // The constructor forks a child that runs python3 on the KIV_CLIENT_PEER script. The child
    // reads the parent's pipe as its standard input and writes to the other pipe as its standard
    // output. The parent blocks until the child prints two unsigned port numbers, then closes its
    // read side. If anything fails, both ports stay 0.
    python_peer() {
        int to_child[2], from_child[2];
        // If either pipe cannot be made, the constructor returns with both ports at 0, and SetUp's
        // check on other_port then stops the test.
        if (pipe(to_child) != 0 || pipe(from_child) != 0)
            return;
        pid_ = fork();
        if (pid_ == 0) {
            // In the child, the pipe ends become descriptors 0 and 1, so the script reads what the
            // parent writes and prints its ports where the parent reads them.
            dup2(to_child[0], 0);
            dup2(from_child[1], 1);
            close(to_child[1]);
            close(from_child[0]);
            execlp("python3", "python3", KIV_CLIENT_PEER, static_cast<char*>(nullptr));
            // The child is a copy of the test process, so if exec fails, _exit ends it at once
            // without running atexit handlers or flushing the parent's stdio buffers a second
            // time.
            _exit(127);
        }
        // The parent drops the child's ends. Otherwise fscanf would never see end of file if the
        // child died before printing, and closing input_ later would not deliver end of file to
        // the child.
        close(to_child[0]);
        close(from_child[1]);
        input_ = to_child[1];
        FILE* out = fdopen(from_child[0], "r");
        if (out != nullptr) {
            unsigned first = 0, second = 0;
            // The peer is only taken as started when both numbers parse. With one number or none,
            // port and other_port stay 0.
            if (std::fscanf(out, "%u %u", &first, &second) == 2) {
                port = static_cast<unsigned short>(first);
                other_port = static_cast<unsigned short>(second);
            }
            std::fclose(out);
        }
    }
    // Closing the write end gives the peer end of file on its input, which ends it. waitpid then
    // reaps it, so the destructor blocks until the peer has exited.
    ~python_peer() {
        if (input_ >= 0)
            close(input_);
        if (pid_ > 0) {
            int status = 0;
            waitpid(pid_, &status, 0);
        }
    }
    unsigned short port = 0;
    unsigned short other_port = 0;  // the same paths at a second origin

private:
    pid_t pid_ = -1;
    int input_ = -1;
};

// Opens a listening socket on `address` (127.0.0.1 unless told) and a
// free port.
int listen_local(unsigned short* port, const char* address = "127.0.0.1") {
    // Binding port 0 lets the kernel choose a free port, and getsockname reads the chosen one
    // back. On any failure the socket is closed, -1 is returned and *port is left as it was.
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    inet_pton(AF_INET, address, &addr.sin_addr);
    socklen_t len = sizeof addr;
    // Short-circuit order matters: a failed socket() skips bind, listen and getsockname. Each
    // later call runs only if the one before it succeeded.
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 8) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        if (fd >= 0)
            close(fd);
        return -1;
    }
    *port = ntohs(addr.sin_port);
    return fd;
}

// A proxy or origin that records the head of every request and answers
// the n-th with answers[n] (the last one again once they run out); a
// silent one accepts and never answers.
class recording_proxy {
public:
    // With the default answer, an HTTP/1.0 reply without Content-Length, the body "proxied" ends
    // only when run() closes the connection. If listen_local fails, fd_ is -1, accept fails at
    // once, run returns and port stays 0.
    explicit recording_proxy(bool silent = false,
                             std::vector<std::string> answers = {"HTTP/1.0 200 OK\r\nX-Proxy: yes\r\n\r\nproxied"},
                             const char* address = "127.0.0.1")
        : silent_(silent), answers_(std::move(answers)) {
        fd_ = listen_local(&port, address);
        thread_ = std::thread([this] { run(); });
    }
    // shutdown on the listening socket makes the blocked accept in run() return an error, so the
    // join can finish. held_ is touched by run without the lock, so it is only closed after the
    // join.
    ~recording_proxy() {
        shutdown(fd_, SHUT_RDWR);
        thread_.join();
        close(fd_);
        for (int c : held_)
            close(c);
    }
    // Returns a copy taken under the lock, because run() may append a head on its own thread at
    // the same time.
    std::vector<std::string> heads() {
        std::lock_guard<std::mutex> hold(lock_);
        return heads_;
    }
    unsigned short port = 0;

private:
    // Serves one connection at a time on its own thread. For each, it reads the request head,
    // records it, sends the chosen answer and closes; the close is what ends a reply without a
    // length.
    void run() {
        for (;;) {
            int c = accept(fd_, nullptr, nullptr);
            if (c < 0)
                return;
            // A silent instance keeps each connection open without reading or writing, so the
            // client waits for a reply head until its timeout. The descriptors are closed only by
            // the destructor.
            if (silent_) {
                held_.push_back(c);
                continue;
            }
            std::string head;
            char block[4096];
            // Reading stops at the blank line that ends the head, at 64 KiB, or on close or error.
            // The size is checked before each recv, so the head may exceed 65536 by up to 4095
            // bytes, and body bytes that arrive with the head are recorded too.
            while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
                ssize_t n = recv(c, block, sizeof block, 0);
                if (n <= 0)
                    break;
                head.append(block, static_cast<size_t>(n));
            }
            size_t n;
            {
                std::lock_guard<std::mutex> hold(lock_);
                heads_.push_back(head);
                // Picks the answer for this request: the count of heads so far minus one, clamped
                // to the last answer. With two answers, the first request gets index 0, and the
                // second and third get min(2,2)-1 and min(3,2)-1, both 1.
                n = std::min(heads_.size(), answers_.size()) - 1;
            }
            kiv_test::send_all(c, answers_[n]);
            close(c);
        }
    }
    bool silent_;
    std::vector<std::string> answers_;
    int fd_ = -1;
    std::thread thread_;
    std::vector<int> held_;  // the silent proxy's connections
    std::mutex lock_;
    std::vector<std::string> heads_;
};

// Waits until the stream has delivered its whole body, then takes it.
std::string read_body(kiv::i_http_stream* stream) {
    // Polls every 5 ms with no upper bound, so a stream that never finishes makes the test hang
    // rather than fail.
    while (!stream->is_finished())
        sleepms(5);
    auto_ptr_t<kiv::i_binary> bin(stream->get_binary(0, true));
    // "<null>" marks a missing binary, so it cannot be mistaken for an empty body, which compares
    // equal to "".
    if (!bin)
        return "<null>";
    return std::string(static_cast<const char*>(bin->get_data()), bin->get_data_size());
}

class http_client_test : public kiv_test::http_framework {
protected:
    void SetUp() override {
        kiv_test::http_framework::SetUp();
        // peer is a member, so the Python process was already started when the fixture was built.
        // A port of 0 here means it never printed its two ports.
        ASSERT_NE(peer.other_port, 0) << "python3 peer did not start";
        client.reset(http->create_client());
        ASSERT_TRUE(client);
    }
    void TearDown() override {
        // The client is released before the framework tears down, because it was created by the
        // framework's http object. The peer member ends later, when the fixture is destroyed.
        client.reset();
        kiv_test::http_framework::TearDown();
    }
    // Every request through this helper goes to the peer's first port on 127.0.0.1. Tests that
    // need the second origin or another listener call client->open directly.
    kiv::i_http_stream* open(const char* path, const void* body = nullptr, unsigned size = 0) {
        return client->open(path, "127.0.0.1", peer.port, body, size);
    }

    python_peer peer;
    auto_ptr_t<kiv::i_http_client> client;
};

TEST_F(http_client_test, http_client_defaults_and_refused_arguments) {
    EXPECT_EQ(client->get_timeout(), 30u);
    EXPECT_TRUE(client->get_use_proxy());
    EXPECT_EQ(client->get_error_code(), 0);
    EXPECT_NE(kiv_cast_i_http_client(client), nullptr);
    // Only exact upper-case method names are accepted; lower case, an unsupported verb, an empty
    // string and null are all refused.
    for (const char* method : {"PUT", "get", "", static_cast<const char*>(nullptr)})
        EXPECT_FALSE(client->set_request_method(method)) << (method ? method : "null");

    struct bad_call {
        const char* resource;
        const char* host;
        unsigned short port;
    } cases[] = {
        {"ok", "127.0.0.1", peer.port},
        {nullptr, "127.0.0.1", peer.port},
        {"/ok", "", peer.port},
        {"/ok", nullptr, peer.port},
        {"/ok", "127.0.0.1", 0},
        {"/ok HTTP/1.0\r\nX: y", "127.0.0.1", peer.port},  // would split the request
        {"/ok", "origin\r\nX: y", peer.port},
    };
    // Each bad argument makes open return null before any connection and sets
    // http_client_bad_call. Covered are a resource without a leading slash, a null or empty
    // resource or host, port 0, and CR LF in the resource or host.
    for (const bad_call& c : cases) {
        EXPECT_EQ(client->open(c.resource, c.host, c.port, nullptr, 0), nullptr);
        EXPECT_EQ(client->get_error_code(), kiv::http_client_bad_call);
    }

    // Binding and then closing gives a port that most likely has no listener, so the connect is
    // refused and the error is no_connection rather than bad_reply.
    unsigned short closed_port = 0;
    int fd = listen_local(&closed_port);
    ASSERT_GE(fd, 0);
    close(fd);
    EXPECT_EQ(client->open("/ok", "127.0.0.1", closed_port, nullptr, 0), nullptr);
    EXPECT_EQ(client->get_error_code(), kiv::http_client_no_connection);
}

TEST_F(http_client_test, http_client_reply_statuses) {
    struct status_case {
        const char* path;
        bool stream;
        const char* body;
    } cases[] = {
        {"/ok", true, "hello world"},
        {"/empty", true, ""},
        {"/moved", false, nullptr},
        {"/missing", false, nullptr},
    };
    for (const status_case& c : cases) {
        SCOPED_TRACE(c.path);
        auto_ptr_t<kiv::i_http_stream> reply(open(c.path));
        // Non-200 replies such as the redirect and the 404 give no stream, and set bad_reply on
        // the client instead of an error on a stream.
        if (!c.stream) {
            EXPECT_FALSE(reply);
            EXPECT_EQ(client->get_error_code(), kiv::http_client_bad_reply);
            continue;
        }
        ASSERT_TRUE(reply);
        EXPECT_EQ(client->get_error_code(), 0);
        EXPECT_EQ(kiv_cast_i_http_stream(reply), reply.get());
        EXPECT_EQ(read_body(reply), c.body);
    }

    auto_ptr_t<kiv::i_http_stream> reply(open("/ok"));
    ASSERT_TRUE(reply);
    // Header lookup ignores case: "x-peer" finds X-Peer. An absent header gives "" rather than
    // null, which EXPECT_STREQ relies on.
    EXPECT_STREQ(reply->get_header_value("x-peer"), "ok");
    EXPECT_STREQ(reply->get_header_value("X-Absent"), "");
    auto_ptr_t<kiv::i_object_col> headers(reply->get_headers());
    ASSERT_TRUE(headers);
    std::vector<std::string> names;
    for (unsigned i = 0; i < headers->get_count(); ++i) {
        auto_ptr_t<kiv::i_object> item(headers->get_item_by_pos(i));
        names.push_back(kiv_cast_i_named_string(item)->get_name());
    }
    EXPECT_NE(std::find(names.begin(), names.end(), "Content-Type"), names.end());
    // The header collection is checked to be ordered by ascii_stricmp, the same case-insensitive
    // order the lookups use.
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        return kiv::ascii_stricmp(a.c_str(), b.c_str()) < 0;
    }));
    EXPECT_EQ(read_body(reply), "hello world");
    EXPECT_EQ(reply->get_error_code(), kiv::http_client_ok);
    // The pump has dropped the finished stream; its headers stay.
    reply->disconnect();
    EXPECT_STREQ(reply->get_header_value("X-Peer"), "ok");
    headers.reset(reply->get_headers());
    EXPECT_TRUE(headers);
}

TEST_F(http_client_test, http_client_keeps_the_status_and_headers_of_refused_replies) {
    struct row {
        const char* path;
        int status;
        const char* header;
        std::string value;
    } rows[] = {
        {"/redirect", 302, "location", "http://127.0.0.1:" + std::to_string(peer.other_port) + "/echo"},
        {"/missing", 404, "Content-Type", ""},
        {"/ok", 200, "X-Peer", "ok"},
    };
    for (const row& r : rows) {
        // Whether the stream is refused or not, the client keeps the last reply's status and
        // headers. The 404 has no Content-Type, so its lookup gives "".
        auto_ptr_t<kiv::i_http_stream> reply(open(r.path));
        EXPECT_EQ(bool(reply), r.status == 200) << r.path;
        EXPECT_EQ(client->get_error_code(), r.status == 200 ? 0 : kiv::http_client_bad_reply) << r.path;
        EXPECT_EQ(client->get_status(), r.status) << r.path;
        EXPECT_EQ(client->get_reply_header(r.header), r.value) << r.path;
    }

    // The caller follows the redirect to the other origin; Host names
    // that origin's port.
    ASSERT_TRUE(client->get_reply_header("X-Peer") != nullptr);
    auto_ptr_t<kiv::i_http_stream> refused(open("/redirect"));
    std::string location = client->get_reply_header("Location");
    unsigned short to_port = 0;
    char path[64] = "";
    ASSERT_EQ(std::sscanf(location.c_str(), "http://127.0.0.1:%hu%63s", &to_port, path), 2) << location;
    auto_ptr_t<kiv::i_http_stream> reply(client->open(path, "127.0.0.1", to_port, nullptr, 0));
    ASSERT_TRUE(reply);
    std::string text = read_body(reply);
    // The /echo body lists the request it received one line per header, ending in "\n". The check
    // shows the Host header names the port actually opened, not the first origin's.
    EXPECT_NE(text.find("Host: 127.0.0.1:" + std::to_string(peer.other_port) + "\n"), std::string::npos) << text;

    // Without a reply head there is nothing to read.
    unsigned short closed_port = 0;
    int fd = listen_local(&closed_port);
    ASSERT_GE(fd, 0);
    close(fd);
    // A failed connection resets the remembered reply: the status goes back to 0 and headers read
    // as "", so nothing from the earlier 302 survives.
    EXPECT_EQ(client->open("/ok", "127.0.0.1", closed_port, nullptr, 0), nullptr);
    EXPECT_EQ(client->get_status(), 0);
    EXPECT_STREQ(client->get_reply_header("Location"), "");
}

// A body cut before its announced end ends the stream with an error;
// one that reaches its end, by length, last chunk or close, does not.
// The headers stay readable after the end.
TEST_F(http_client_test, http_client_reports_replies_cut_short) {
    struct row {
        const char* path;
        const char* body;
        int error;
    } rows[] = {
        {"/cut/length", "0123456789", kiv::http_client_cut_reply},
        {"/cut/chunk", "hello0123", kiv::http_client_cut_reply},
        {"/cut/between", "hello", kiv::http_client_cut_reply},
        {"/cut/trailer", "hello", kiv::http_client_cut_reply},
        {"/badchunk", "abc", kiv::http_client_cut_reply},
        {"/ok", "hello world", kiv::http_client_ok},
        {"/length/5", "hello", kiv::http_client_ok},
        {"/chunked", "hello 0123456789abcdefghijklmnopqrstuvwxyz", kiv::http_client_ok},
        {"/early", "first-second", kiv::http_client_ok},  // no length: the close ends it
    };
    // Each reply is accepted when its head arrives, so open succeeds and the client error is ok.
    // The outcome of the body shows only on the stream, after read_body has collected what arrived
    // before the cut.
    for (const row& r : rows) {
        SCOPED_TRACE(r.path);
        auto_ptr_t<kiv::i_http_stream> reply(open(r.path));
        ASSERT_TRUE(reply);
        EXPECT_EQ(client->get_error_code(), kiv::http_client_ok);
        EXPECT_EQ(read_body(reply), r.body);
        EXPECT_EQ(reply->get_error_code(), r.error);
    }
    auto_ptr_t<kiv::i_http_stream> reply(open("/cut/length"));
    ASSERT_TRUE(reply);
    read_body(reply);
    // The announced length stays readable after a cut: /cut/length promises 100 bytes but the peer
    // sends the ten digits, so the stream ends with cut_reply.
    EXPECT_STREQ(reply->get_header_value("Content-Length"), "100");
}

// The peer keeps each connection open after a whole reply (until the
// test ends): the stream ends at the body's end by itself, and takes no
// byte past it.
TEST_F(http_client_test, http_client_ends_at_the_body_end_on_a_connection_kept_open) {
    struct row {
        const char* method;
        const char* path;
        const char* body;
    } rows[] = {
        {"GET", "/keep/length", "hello"},
        {"GET", "/keep/chunked", "hello"},
        {"GET", "/keep/empty", ""},
        {"GET", "/keep/zero", ""},
        {"HEAD", "/keep/length", ""},
    };
    // The peer does not close these connections, so is_finished can only come from the announced
    // length, the last chunk or, for HEAD, the absence of a body. Otherwise read_body would wait
    // forever.
    for (const row& r : rows) {
        SCOPED_TRACE(std::string(r.method) + " " + r.path);
        // The method stays set on the client for later opens, which is why HEAD comes last in the
        // rows. The HEAD reply is expected to be empty even though /keep/length announces a
        // length.
        ASSERT_TRUE(client->set_request_method(r.method));
        auto_ptr_t<kiv::i_http_stream> reply(open(r.path));
        ASSERT_TRUE(reply);
        EXPECT_EQ(read_body(reply), r.body);
        EXPECT_EQ(reply->get_error_code(), kiv::http_client_ok);
    }
}

TEST_F(http_client_test, http_client_bodies_chunked_early_and_oversized_head) {
    struct body_case {
        const char* path;
        const char* body;
    } cases[] = {
        {"/chunked", "hello 0123456789abcdefghijklmnopqrstuvwxyz"},
        {"/badchunk", "abc"},  // a bad chunk line ends the body; nothing after it
        {"/early", "first-second"},
    };
    for (const body_case& c : cases) {
        SCOPED_TRACE(c.path);
        auto_ptr_t<kiv::i_http_stream> reply(open(c.path));
        ASSERT_TRUE(reply);
        EXPECT_EQ(read_body(reply), c.body);
    }
    // A reply head too large for the client is refused as a whole: no stream, and bad_reply on the
    // client.
    EXPECT_EQ(open("/bighead"), nullptr);
    EXPECT_EQ(client->get_error_code(), kiv::http_client_bad_reply);
}

TEST_F(http_client_test, http_client_refuses_replies_whose_lengths_cannot_be_trusted) {
    struct row {
        const char* path;
        bool accepted;
    };
    // Going by the paths, repeated equal lengths are accepted, and differing, negative,
    // non-numeric, empty or overflowing ones are refused. 9223372036854775808 is 2^63, one past
    // the largest signed 64-bit value, and the 20-digit value exceeds even the unsigned 64-bit
    // range.
    const row rows[] = {
        {"/length/5", true},
        {"/length/5+5", true},
        {"/length/5,5", true},
        {"/length/99999999999999999999", false},
        {"/length/9223372036854775808", false},
        {"/length/-1", false},
        {"/length/5+6", false},
        {"/length/5,6", false},
        {"/length/5x", false},
        {"/length/", false},
    };
    for (const row& r : rows) {
        auto_ptr_t<kiv::i_http_stream> reply(open(r.path));
        EXPECT_EQ(bool(reply), r.accepted) << r.path;
        if (r.accepted) {
            EXPECT_EQ(read_body(reply), "hello") << r.path;
        } else {
            EXPECT_EQ(client->get_error_code(), kiv::http_client_bad_reply) << r.path;
        }
    }
}

TEST_F(http_client_test, http_client_refuses_headers_with_line_breaks) {
    const char* refused[][2] = {
        {"X-Injected", "a\r\nX-Evil: 1"},
        {"X-Injected", "a\nX-Evil: 1"},
        {"X-Injected", "a\rX-Evil: 1"},
        {"X-Evil: 1\r\nX-Injected", "a"},
        {"X-Evil:", "a"},
        {"", "a"},
    };
    // set_header's result is ignored; each refused pair is simply left out of the request. Refused
    // are CR or LF in the value or name, a colon in the name, and an empty name.
    for (const auto& header : refused)
        client->set_header(header[0], header[1]);
    // A colon in the value is allowed, since only the name ends at the first colon.
    client->set_header("X-Plain", "a: b");
    auto_ptr_t<kiv::i_http_stream> reply(open("/echo"));
    ASSERT_TRUE(reply);
    std::string text = read_body(reply);
    EXPECT_EQ(text.find("X-Evil"), std::string::npos) << text;
    EXPECT_EQ(text.find("X-Injected"), std::string::npos) << text;
    EXPECT_NE(text.find("X-Plain: a: b\n"), std::string::npos) << text;
}

TEST_F(http_client_test, http_client_request_headers_methods_and_cookies) {
    auto_ptr_t<kiv::i_http_stream> reply(open("/echo"));
    ASSERT_TRUE(reply);
    std::string text = read_body(reply);
    // rfind with a start of 0 only matches at position 0, so comparing its result with 0 tests
    // that the text starts with the request line.
    EXPECT_EQ(text.rfind("GET /echo HTTP/1.1\n", 0), 0u) << text;
    std::string host = "Host: 127.0.0.1:" + std::to_string(peer.port) + "\n";
    for (const std::string& line : {std::string("Accept: */*\n"), std::string("Connection: Close\n"),
                                    std::string("User-Agent: kiv_http_client/"), host})
        EXPECT_NE(text.find(line), std::string::npos) << line << " in " << text;
    EXPECT_EQ(text.find("Cookie:"), std::string::npos);
    // A GET without a body gets no Content-Length at all, unlike the bodiless POST further down.
    EXPECT_EQ(text.find("Content-Length"), std::string::npos) << text;  // a GET without a body

    // Set-Cookie with attributes: only the name and the whole value.
    reply.reset(open("/cookie"));
    ASSERT_TRUE(reply);
    // Attributes after the first ';' are dropped, and the value is kept whole, including its '='
    // characters.
    EXPECT_STREQ(client->get_cookie("sid"), "abc==");
    auto_ptr_t<kiv::i_object_col> cookies(client->get_cookies());
    EXPECT_EQ(cookies->get_count(), 1u);

    client->set_header("host", "example.test");
    ASSERT_TRUE(client->set_request_method("POST"));
    const char body[] = "a=1&b=2";
    reply.reset(open("/echo", body, sizeof body - 1));
    ASSERT_TRUE(reply);
    text = read_body(reply);
    EXPECT_EQ(text.rfind("POST /echo HTTP/1.1\n", 0), 0u) << text;
    // The stored cookie goes back in the form kiv_text_encode gives its value, not as the raw
    // "abc==".
    std::string encoded = take_text(kiv_text_encode("abc=="));
    EXPECT_NE(text.find("Cookie: sid=" + encoded + "\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Content-Length: 7\n"), std::string::npos) << text;
    EXPECT_NE(text.find("ost: example.test\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("Host: 127.0.0.1"), std::string::npos) << text;
    EXPECT_NE(text.find("body:a=1&b=2"), std::string::npos) << text;

    // A POST without a body still says so.
    auto_ptr_t<kiv::i_http_client> poster(http->create_client());
    ASSERT_TRUE(poster->set_request_method("POST"));
    reply.reset(poster->open("/echo", "127.0.0.1", peer.port, nullptr, 0));
    ASSERT_TRUE(reply);
    text = read_body(reply);
    EXPECT_NE(text.find("Content-Length: 0\n"), std::string::npos) << text;

    ASSERT_TRUE(client->set_request_method("HEAD"));
    reply.reset(open("/echo"));
    ASSERT_TRUE(reply);
    // The peer marks a HEAD request with X-Peer "head" and reports no Content-Length in it. The
    // stream then ends with an empty body.
    EXPECT_STREQ(reply->get_header_value("X-Peer"), "head");
    EXPECT_STREQ(reply->get_header_value("X-Content-Length"), "none");
    EXPECT_EQ(read_body(reply), "");
}

TEST_F(http_client_test, http_client_proxy_and_bypass) {
    recording_proxy proxy;
    ASSERT_NE(proxy.port, 0);
    // The proxy is set on the shared http object, so it applies to every client it creates. It is
    // cleared at the end of the test so later tests go direct.
    http->set_proxy_server("127.0.0.1", proxy.port, "");

    struct target_case {
        const char* host;
        unsigned short port;
        const char* request_line;
        const char* host_line;
    } cases[] = {
        {"origin.test", 8080, "GET http://origin.test:8080/p?q=1 HTTP/1.1\r\n", "\r\nHost: origin.test:8080\r\n"},
        {"origin.test", 80, "GET http://origin.test/p?q=1 HTTP/1.1\r\n", "\r\nHost: origin.test\r\n"},
    };
    for (const target_case& c : cases) {
        // origin.test is never resolved: the client connects to the recording proxy and sends the
        // absolute target. The recording proxy answers each request with "proxied".
        auto_ptr_t<kiv::i_http_stream> reply(client->open("/p?q=1", c.host, c.port, nullptr, 0));
        ASSERT_TRUE(reply);
        EXPECT_EQ(read_body(reply), "proxied");
    }
    std::vector<std::string> heads = proxy.heads();
    ASSERT_EQ(heads.size(), 2u);
    for (size_t i = 0; i < heads.size(); ++i) {
        // Port 80 is left out of both the absolute target and Host, and any other port is written
        // after the host in both, as the second and first rows show.
        EXPECT_EQ(heads[i].rfind(cases[i].request_line, 0), 0u) << heads[i];
        EXPECT_NE(heads[i].find(cases[i].host_line), std::string::npos) << heads[i];
    }

    // A host on the bypass list, or a client told not to, goes direct.
    http->set_proxy_server("127.0.0.1", proxy.port, "other.test;127.0.0.*");
    auto_ptr_t<kiv::i_http_stream> reply(open("/ok"));
    ASSERT_TRUE(reply);
    EXPECT_EQ(read_body(reply), "hello world");
    http->set_proxy_server("127.0.0.1", proxy.port, "");
    client->set_use_proxy(false);
    reply.reset(open("/ok"));
    ASSERT_TRUE(reply);
    EXPECT_EQ(read_body(reply), "hello world");
    EXPECT_EQ(proxy.heads().size(), 2u);
    http->set_proxy_server(nullptr, 0, "");
}

TEST_F(http_client_test, http_client_timeout_ends_a_silent_peer) {
    recording_proxy silent(true);
    // The silent proxy accepts the connection and never answers. Because connect succeeds, the
    // one-unit timeout ends the wait as bad_reply rather than no_connection.
    client->set_timeout(1);
    EXPECT_EQ(client->get_timeout(), 1u);
    EXPECT_EQ(client->open("/x", "127.0.0.1", silent.port, nullptr, 0), nullptr);
    EXPECT_EQ(client->get_error_code(), kiv::http_client_bad_reply);
}

// Returns: the path of the program `name` on PATH (or in /usr/sbin);
//     "" when there is none.
std::string find_program(const char* name) {
    // PATH is searched first, then /usr/sbin and /usr/bin are appended. An empty PATH entry means
    // the current directory; the first executable match wins.
    const char* path = std::getenv("PATH");
    std::stringstream dirs(std::string(path != nullptr ? path : "") + ":/usr/sbin:/usr/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        std::string file = (dir.empty() ? "." : dir) + "/" + name;
        if (access(file.c_str(), X_OK) == 0)
            return file;
    }
    return "";
}

// tinyproxy on 127.0.0.1 at a free port, with its configuration, log and
// pid file in a temp folder of its own; stopped by SIGTERM at the end.
class tinyproxy_process {
public:
    // Returns: "" once it accepts connections, else why not.
    std::string start() {
        std::string program = find_program("tinyproxy");
        if (program.empty())
            return "tinyproxy is not installed (scripts/setup installs it)";
        port = kiv_test::free_port();
        if (port == 0)
            return "no free port";
        std::string conf = folder_.file("tinyproxy.conf");
        // The ofstream is a temporary, so the file is flushed and closed at the end of this
        // statement, before the fork, and tinyproxy reads the whole config.
        std::ofstream(conf) << "Port " << port << "\nListen 127.0.0.1\nTimeout 60\nMaxClients 20\n"
                            << "Allow 127.0.0.1\nLogLevel Info\nLogFile \"" << log_file() << "\"\nPidFile \""
                            << folder_.file("tinyproxy.pid") << "\"\n";
        pid_ = fork();
        if (pid_ == 0) {
            execl(program.c_str(), "tinyproxy", "-d", "-c", conf.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        if (pid_ < 0)
            return "fork failed";
        // Ready once it accepts.
        for (;;) {
            int status = 0;
            // If the child has already exited, its log usually says why, so the log goes into the
            // message; pid_ is cleared so the destructor does not signal a reaped pid.
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return "tinyproxy ended at start: " + kiv_test::read_all(log_file());
            }
            int fd = socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in addr = kiv_test::loopback(port);
            bool up = fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
            if (fd >= 0)
                close(fd);
            if (up)
                return "";
            // There is no limit on attempts: a tinyproxy that stays alive but never accepts makes
            // start wait forever.
            sleepms(20);
        }
    }
    ~tinyproxy_process() {
        if (pid_ > 0) {
            // SIGTERM then a blocking waitpid, so the proxy has exited and been reaped before
            // folder_ and its files are removed.
            kill(pid_, SIGTERM);
            int status = 0;
            waitpid(pid_, &status, 0);
        }
    }
    std::string log_file() const { return folder_.file("tinyproxy.log"); }
    unsigned short port = 0;

private:
    kiv_test::temp_dir folder_;
    pid_t pid_ = -1;
};

// Through tinyproxy: whole, cut, kept-open and redirected replies, and
// the origin's port in the absolute target and the Host header.
TEST_F(http_client_test, http_client_through_tinyproxy) {
    tinyproxy_process proxy;
    std::string why = proxy.start();
    ASSERT_EQ(why, "");
    http->set_proxy_server("127.0.0.1", proxy.port, "");

    struct row {
        const char* path;
        bool stream;
        const char* body;  // "/echo": the start of the body
        int error;
    } rows[] = {
        {"/ok", true, "hello world", kiv::http_client_ok},
        {"/echo", true, "GET /echo HTTP/1.1\n", kiv::http_client_ok},
        {"/cut/length", true, "0123456789", kiv::http_client_cut_reply},
        {"/cut/chunk", true, "hello0123", kiv::http_client_cut_reply},
        {"/keep/length", true, "hello", kiv::http_client_ok},
        {"/redirect", false, nullptr, 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.path);
        auto_ptr_t<kiv::i_http_stream> reply(open(r.path));
        // On a mismatch the proxy's log goes into the failure message, since it records why
        // tinyproxy refused or changed the request.
        ASSERT_EQ(bool(reply), r.stream) << kiv_test::read_all(proxy.log_file());
        if (!r.stream)
            continue;
        // tinyproxy adds a Via header naming itself, which shows the reply really passed through
        // it and not straight from the peer.
        EXPECT_NE(std::string(reply->get_header_value("Via")).find("tinyproxy"), std::string::npos);
        std::string body = read_body(reply);
        if (std::strcmp(r.path, "/echo") == 0) {
            EXPECT_EQ(body.rfind(r.body, 0), 0u) << body;
            EXPECT_NE(body.find("Host: 127.0.0.1:" + std::to_string(peer.port) + "\n"), std::string::npos) << body;
        } else {
            EXPECT_EQ(body, r.body);
        }
        EXPECT_EQ(reply->get_error_code(), r.error);
    }
    // The last row is /redirect, so the client still holds tinyproxy's relayed 302 and its
    // Location naming the second origin.
    EXPECT_EQ(client->get_status(), 302);
    EXPECT_EQ(std::string(client->get_reply_header("Location")),
              "http://127.0.0.1:" + std::to_string(peer.other_port) + "/echo");
    // Every request reached tinyproxy in the absolute form, port included.
    std::string log = kiv_test::read_all(proxy.log_file());
    // tinyproxy's log shows the absolute target with the peer's port, confirming the client writes
    // the port into the target.
    EXPECT_NE(log.find("GET http://127.0.0.1:" + std::to_string(peer.port) + "/keep/length HTTP/1.1"),
              std::string::npos)
        << log;
    http->set_proxy_server(nullptr, 0, "");
}

// Against the library's own server on a port other than 80: a static
// file arrives whole, a missing one leaves its status readable.
class http_client_site_test : public kiv_test::http_site_framework {};

TEST_F(http_client_site_test, http_client_fetches_from_the_library_server) {
    std::string text;
    // The file is built from numbered lines until it reaches 300000 bytes, large enough to take
    // many reads to arrive.
    for (int i = 0; text.size() < 300000; ++i)
        text += "line " + std::to_string(i) + "\n";
    put("big.txt", text);
    auto_ptr_t<kiv::i_http_client> client(http->create_client());
    auto_ptr_t<kiv::i_http_stream> reply(client->open("/big.txt", "127.0.0.1", port, nullptr, 0));
    ASSERT_TRUE(reply);
    EXPECT_EQ(client->get_status(), 200);
    EXPECT_EQ(read_body(reply), text);
    EXPECT_EQ(reply->get_error_code(), kiv::http_client_ok);

    // The library server's 404 is refused as a stream, but its status stays readable on the
    // client.
    EXPECT_EQ(client->open("/absent.txt", "127.0.0.1", port, nullptr, 0), nullptr);
    EXPECT_EQ(client->get_error_code(), kiv::http_client_bad_reply);
    EXPECT_EQ(client->get_status(), 404);
}

// Two Set-Cookie lines: both kept, both sent back.
TEST_F(http_client_test, http_client_keeps_every_cookie_of_a_reply) {
    // The first request gets two Set-Cookie lines and the second gets a plain reply, so the second
    // recorded head shows what the client sends back: both cookies joined by "; ", with the Path
    // attribute left out.
    recording_proxy origin(false, {"HTTP/1.1 200 OK\r\nSet-Cookie: a=1; Path=/\r\nSet-Cookie: b=2\r\n"
                                   "Content-Length: 0\r\n\r\n",
                                   "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"});
    for (int i = 0; i < 2; ++i) {
        auto_ptr_t<kiv::i_http_stream> reply(client->open("/", "127.0.0.1", origin.port, nullptr, 0));
        ASSERT_TRUE(reply);
    }
    EXPECT_STREQ(client->get_cookie("a"), "1");
    std::vector<std::string> heads = origin.heads();
    ASSERT_EQ(heads.size(), 2u);
    EXPECT_NE(heads[1].find("\r\nCookie: a=1; b=2\r\n"), std::string::npos) << heads[1];
}

// The built http_serve: a page that starts the session, counts visits in
// it and then sets a cookie of its own.
TEST_F(http_client_test, http_client_keeps_a_session_with_http_serve) {
    kiv_test::temp_dir root;
    // The script in the page starts a session, stores the visit count in it and sets a theme
    // cookie. The body reads "visit n" only if the client sends the session cookie back together
    // with its other cookies.
    std::ofstream(root.file("v.html")) << "<? i_http_request_force_use_session $http_request\n"
                                          "set s [i_http_request_get_session $http_request]\n"
                                          "set n [i_property_manager_get_property $s visits]\n"
                                          "if {$n eq {}} {set n 0}\n"
                                          "i_property_manager_set_property $s visits [incr n]\n"
                                          "i_http_cookie_manager_set_cookie $http_request theme dark 0\n"
                                          "puts \"visit $n\" ?>";
    uint16_t port = kiv_test::free_port();
    kiv_test::server_process server(root.path(), port);
    // server_process's first output line must begin "listening on" before any request is made.
    ASSERT_EQ(server.first_line().rfind("listening on", 0), 0u) << server.first_line();
    for (int visit = 1; visit <= 3; ++visit) {
        auto_ptr_t<kiv::i_http_stream> reply(client->open("/v.html", "127.0.0.1", port, nullptr, 0));
        ASSERT_TRUE(reply) << client->get_error_code();
        EXPECT_EQ(read_body(reply), "visit " + std::to_string(visit));
    }
}

// Interim answers before the answer are passed over; 101 is no answer
// the client takes.
TEST_F(http_client_test, http_client_reads_past_interim_answers) {
    // The first answer sends 100 and 103 heads before the final 200. The client passes over both
    // and takes the 200's own headers and body. The second request gets the 101 answer alone.
    recording_proxy origin(false, {"HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 103 Early Hints\r\n"
                                   "Link: </s.css>; rel=preload\r\n\r\nHTTP/1.1 200 OK\r\nX-Final: yes\r\n"
                                   "Content-Length: 5\r\n\r\nhello",
                                   "HTTP/1.1 101 Switching Protocols\r\nUpgrade: x\r\n\r\n"});
    auto_ptr_t<kiv::i_http_stream> reply(client->open("/", "127.0.0.1", origin.port, nullptr, 0));
    ASSERT_TRUE(reply) << client->get_status();
    EXPECT_EQ(client->get_status(), 200);
    EXPECT_STREQ(reply->get_header_value("X-Final"), "yes");
    EXPECT_EQ(read_body(reply), "hello");
    // A 101 is refused as a stream, but its status is kept on the client.
    EXPECT_EQ(client->open("/", "127.0.0.1", origin.port, nullptr, 0), nullptr);
    EXPECT_EQ(client->get_status(), 101);
}

// A cookie goes back to the host that set it (any port), not to another;
// one over 4 KiB is dropped, and a host keeps its 50 newest.
TEST_F(http_client_test, http_client_sends_cookies_only_to_their_host_within_bounds) {
    std::string many = "HTTP/1.1 200 OK\r\n";
    for (int i = 0; i < 60; ++i)
        many += "Set-Cookie: c" + std::to_string(i) + "=" + std::to_string(i) + "\r\n";
    many += "Set-Cookie: big=" + std::string(5000, 'x') + "\r\n";
    recording_proxy setter(false, {many + "Content-Length: 0\r\n\r\n"});
    recording_proxy same_host(false, {"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"});
    recording_proxy other_host(false, {"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"}, "127.0.0.2");
    auto_ptr_t<kiv::i_http_stream> reply(client->open("/", "127.0.0.1", setter.port, nullptr, 0));
    ASSERT_TRUE(reply);
    reply.reset(client->open("/", "127.0.0.2", other_host.port, nullptr, 0));
    ASSERT_TRUE(reply);
    reply.reset(client->open("/", "127.0.0.1", same_host.port, nullptr, 0));
    ASSERT_TRUE(reply);

    ASSERT_EQ(other_host.heads().size(), 1u);
    EXPECT_EQ(other_host.heads()[0].find("Cookie:"), std::string::npos) << other_host.heads()[0];
    ASSERT_EQ(same_host.heads().size(), 1u);
    std::string head = same_host.heads()[0];
    size_t at = head.find("\r\nCookie: ");
    ASSERT_NE(at, std::string::npos) << head;
    // at points at the "\r\n" before "Cookie: ", which is 10 characters, so the value starts at
    // at+10. Searching from at+2 finds the end of that line rather than the start of this one.
    std::string sent = head.substr(at + 10, head.find("\r\n", at + 2) - at - 10);
    // Values are digits only, so counting '=' counts the cookies. Keeping the 50 newest of 60
    // means c0 to c9 are dropped and c10 is the oldest one sent.
    EXPECT_EQ(std::count(sent.begin(), sent.end(), '='), 50) << sent;
    EXPECT_NE(sent.find("c10=10"), std::string::npos) << sent;
    EXPECT_NE(sent.find("c59=59"), std::string::npos) << sent;
    EXPECT_EQ(sent.find("c9=9"), std::string::npos) << sent;
    EXPECT_EQ(sent.find("big="), std::string::npos);
}

// A peer that answers one request with `head` and then sends `unit`
// again and again: until `budget` bytes, or until the client hangs up.
class flood_peer {
public:
    // Serves one connection only: it sends the head, then repeats unit until budget bytes are out
    // or a send fails. A failed send is taken as the client having hung up.
    flood_peer(std::string head, std::string unit, size_t budget)
        : head_(std::move(head)), unit_(std::move(unit)), budget_(budget) {
        fd_ = listen_local(&port);
        thread_ = std::thread([this] { run(); });
    }
    // shutdown unblocks accept when no client ever connected. A send blocked on a client that
    // neither reads nor closes would still stall the join, so tests wait for done first.
    ~flood_peer() {
        shutdown(fd_, SHUT_RDWR);
        thread_.join();
        close(fd_);
    }
    unsigned short port = 0;
    // These fields are atomic because the test thread polls them while run() updates them on its
    // own thread.
    std::atomic<size_t> sent{0};
    std::atomic<bool> hung_up{false};  // the client closed before the budget was sent
    std::atomic<bool> done{false};

private:
    void run() {
        kiv_test::fd_holder c(accept(fd_, nullptr, nullptr));
        if (c.get() >= 0 && kiv_test::send_all(c.get(), head_)) {
            while (sent < budget_ && !hung_up) {
                if (kiv_test::send_all(c.get(), unit_))
                    sent += unit_.size();
                else
                    hung_up = true;
            }
        }
        done = true;
    }
    std::string head_, unit_;
    size_t budget_;
    int fd_ = -1;
    std::thread thread_;
};

// A chunked reply whose trailer never ends, or whose chunk lines carry
// far more extension than data, ends with an error by itself while a
// download beside it arrives whole; disconnect from another thread ends
// such a reply while its peer is still sending.
TEST_F(http_client_test, http_client_ends_floods_of_chunk_framing_without_holding_other_streams) {
    // The budget is 64 MiB. Each trailer unit is 1000 header lines of 8 bytes, and each extended
    // unit is a one-byte chunk with about 4000 bytes of extension. The 1 MiB body comes from a
    // peer that sends it whole with a length.
    const size_t budget = size_t(64) << 20;
    const std::string chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    std::string trailer;
    for (int i = 0; i < 1000; ++i)
        trailer += "X-T: y\r\n";
    const std::string extended = "1;e=" + std::string(4000, 'e') + "\r\nx\r\n";
    std::string body(1 << 20, 'b');
    recording_proxy honest(false, {"HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
                                   "\r\n\r\n" + body});
    struct flood {
        std::string head, unit;
    } floods[] = {{chunked + "0\r\n", trailer}, {chunked, extended}};
    // The flooding stream is opened first, so the whole download of the good one happens while the
    // flood is still arriving. This shows the streams are read side by side rather than one after
    // the other.
    for (const flood& f : floods) {
        flood_peer hostile(f.head, f.unit, budget);
        auto_ptr_t<kiv::i_http_stream> bad(client->open("/", "127.0.0.1", hostile.port, nullptr, 0));
        ASSERT_TRUE(bad);
        auto_ptr_t<kiv::i_http_stream> good(client->open("/", "127.0.0.1", honest.port, nullptr, 0));
        ASSERT_TRUE(good);
        EXPECT_EQ(read_body(good), body);
        while (!bad->is_finished())
            sleepms(5);
        EXPECT_EQ(bad->get_error_code(), kiv::http_client_cut_reply);
        while (!hostile.done)
            sleepms(5);
        // hung_up shows the client closed the connection once it gave up, before the peer could
        // send its 64 MiB.
        EXPECT_TRUE(hostile.hung_up) << hostile.sent << " bytes sent";
    }

    std::string trailers;
    // 128 trailer units make one unit of 1,024,000 bytes, so the peer sends a lot at a time while
    // the test waits for 16 MiB to go out.
    for (int i = 0; i < 128; ++i)
        trailers += trailer;
    flood_peer hostile(chunked + "0\r\n", trailers, budget);
    auto_ptr_t<kiv::i_http_stream> bad(client->open("/", "127.0.0.1", hostile.port, nullptr, 0));
    ASSERT_TRUE(bad);
    // Once the pump reads the flood (or the reply has ended), another
    // thread hangs up.
    while (hostile.sent < (size_t(16) << 20) && !hostile.done)
        sleepms(5);
    // disconnect is called on another thread and joined. is_finished must already be true when the
    // join returns, without waiting for the peer to stop sending.
    std::thread([&] { bad->disconnect(); }).join();
    EXPECT_TRUE(bad->is_finished());
    while (!hostile.done)
        sleepms(5);
    EXPECT_TRUE(hostile.hung_up) << hostile.sent << " bytes sent";
}

}  // namespace
