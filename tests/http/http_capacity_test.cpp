// http_capacity_test.cpp --
//
//     Nobody can lock the server out: http_serve, started as a user
//     starts it (under its own descriptor limit or a low one set as
//     `ulimit -n` would), holds thousands of idle connections while
//     ordinary clients are served, lets go of the oldest idle ones when
//     its limit is reached instead of refusing newcomers, and serves a
//     thousand clients at once without a refusal.

#include "../core/net_peer.h"
#include "../core/test_util.h"
#include "http_exchange.h"
#include "serve_process.h"

#include <gtest/gtest.h>

#include <linux/sockios.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace kiv_test;

namespace {

// Raises this process's soft descriptor limit to its hard one.
// Returns: the limit now in force.
uint64_t raise_own_limit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return 0;
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
    getrlimit(RLIMIT_NOFILE, &limit);
    return limit.rlim_cur == RLIM_INFINITY ? 1u << 20 : static_cast<uint64_t>(limit.rlim_cur);
}

const char ordinary_request[] = "GET /a.txt HTTP/1.0\r\n\r\n";

// Returns: the server closed `fd` (after an answer or without one):
//     something or the end came, and what came is read to the end.
bool closed_by_server(int fd) {
    if (!readable(fd, 0))
        return false;
    read_until_closed(fd);
    return true;
}

// A connection that sends nothing reaches the server a second or more
// after it was made. Waits until the server has let go of `wanted` of
// `idle`. Returns: which of them it let go.
std::vector<bool> wait_let_go(const std::vector<std::unique_ptr<fd_holder>>& idle, size_t wanted) {
    std::vector<bool> closed(idle.size(), false);
    size_t count = 0;
    for (;;) {
        for (size_t i = 0; i < idle.size(); ++i)
            if (!closed[i] && closed_by_server(idle[i]->get())) {
                closed[i] = true;
                ++count;
            }
        if (count >= wanted)
            return closed;
        std::vector<pollfd> open;
        for (size_t i = 0; i < idle.size(); ++i)
            if (!closed[i])
                open.push_back(pollfd{idle[i]->get(), POLLIN, 0});
        poll(open.data(), open.size(), 1000);
    }
}

}  // namespace

TEST(http_capacity, idle_connections_do_not_lock_ordinary_clients_out) {
    uint64_t own = raise_own_limit();
    // The test holds every idle connection itself, within its own limit.
    const size_t idle_count = static_cast<size_t>(std::min<uint64_t>(2000, own > 400 ? own - 300 : 0));
    if (idle_count < 1100)
        GTEST_SKIP() << "this process may open only " << own << " descriptors";
    const struct {
        const char* name;
        unsigned limit;  // the server's descriptor limit; 0: as inherited (raised to the hard one)
    } cases[] = {{"own limit", 0}, {"limit 1024", 1024}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        temp_dir root;
        std::ofstream(root.file("a.txt")) << "ordinary";
        uint16_t port = free_port();
        ASSERT_NE(port, 0);
        server_process server(root.path(), port, c.limit);
        ASSERT_EQ(server.first_line(), "listening on 127.0.0.1:" + std::to_string(port));
        // Idle connections come in batches of 100, each followed by five
        // ordinary requests; an answer to one of them shows that the
        // server has taken in every connection made before it.
        std::vector<std::unique_ptr<fd_holder>> idle;
        int served = 0, asked = 0;
        while (idle.size() < idle_count) {
            for (int i = 0; i < 100 && idle.size() < idle_count; ++i) {
                idle.emplace_back(new fd_holder(connect_tcp(port)));
                ASSERT_GE(idle.back()->get(), 0);
            }
            for (int i = 0; i < 5; ++i, ++asked)
                if (ask(port, ordinary_request).body == "ordinary")
                    ++served;
        }
        EXPECT_EQ(served, asked);
        EXPECT_GE(asked, 100);
        // The newest idle connections are still held.
        for (size_t i = idle.size() - 50; i < idle.size(); ++i)
            EXPECT_FALSE(readable(idle[i]->get(), 0)) << i;
        // Beyond its limit the server lets go of idle ones (the oldest it
        // holds; which those are depends on when the kernel handed each
        // over): as many are waited for. Within it, it keeps them all.
        std::vector<bool> closed = wait_let_go(idle, c.limit != 0 ? idle_count - c.limit : 0);
        if (c.limit == 0 && own >= 4096) {
            EXPECT_EQ(std::count(closed.begin(), closed.end(), true), 0);
        }
        EXPECT_EQ(server.stop(), 0);
    }
}

namespace {

// Connects `count` clients, then has each send the ordinary request.
// Returns: how many got the file whole with 200; -1 when a client could
// not connect or send.
int serve_at_once(uint16_t port, int count) {
    std::vector<std::unique_ptr<fd_holder>> clients;
    for (int i = 0; i < count; ++i) {
        clients.emplace_back(new fd_holder(connect_tcp(port)));
        if (clients.back()->get() < 0)
            return -1;
    }
    for (auto& c : clients)
        if (send(c->get(), ordinary_request, sizeof ordinary_request - 1, MSG_NOSIGNAL) !=
            ssize_t(sizeof ordinary_request - 1))
            return -1;
    int served = 0;
    for (auto& c : clients) {
        response answer = parse_response(read_until_closed(c->get()));
        if (answer.status == 200 && answer.body == "ordinary")
            ++served;
    }
    return served;
}

}  // namespace

TEST(http_capacity, a_thousand_clients_at_once_are_all_served) {
    uint64_t own = raise_own_limit();
    if (own < 2200)
        GTEST_SKIP() << "this process may open only " << own << " descriptors";
    temp_dir root;
    std::ofstream(root.file("a.txt")) << "ordinary";
    uint16_t port = free_port();
    ASSERT_NE(port, 0);
    server_process server(root.path(), port);
    ASSERT_EQ(server.first_line(), "listening on 127.0.0.1:" + std::to_string(port));
    // Rounds follow each other at once: connections of the round before
    // that the server still winds down must not count against the next.
    const int count = 1000;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        EXPECT_EQ(serve_at_once(port, count), count);
    }
    EXPECT_EQ(server.stop(), 0);
}

// With a pool of a handful of workers (the thread limit set as a user
// sets it), complete requests wait for a free worker on the service
// thread instead of blocking it, and every client is answered.
TEST(http_capacity, requests_beyond_the_free_workers_wait_for_one_and_are_all_served) {
    uint64_t own = raise_own_limit();
    if (own < 1200)
        GTEST_SKIP() << "this process may open only " << own << " descriptors";
    temp_dir root;
    std::ofstream(root.file("a.txt")) << "ordinary";
    uint16_t port = free_port();
    ASSERT_NE(port, 0);
    setenv("KIV_MAX_THREADS_COUNT", "12", 1);  // inherited by the server only
    server_process server(root.path(), port);
    unsetenv("KIV_MAX_THREADS_COUNT");
    ASSERT_EQ(server.first_line(), "listening on 127.0.0.1:" + std::to_string(port));
    EXPECT_EQ(serve_at_once(port, 500), 500);
    EXPECT_EQ(server.stop(), 0);
}

// Clients that send a whole head and then trickle their body hold their
// descriptors as long as they like: past the server's limit it lets go
// of those silent longest (answering "503" with "Retry-After"), so an
// ordinary client is still answered.
TEST(http_capacity, slow_bodies_do_not_lock_ordinary_clients_out) {
#ifdef KIV_TEST_ASAN
    // The server runs out of descriptors here on purpose, and UBSan checks
    // a vtable's memory through a pipe it makes on the spot: with no
    // descriptor free it reports every object it cannot check as broken.
    GTEST_SKIP() << "the sanitizers need free descriptors the server runs out of on purpose";
#endif
    uint64_t own = raise_own_limit();
    if (own < 1000)
        GTEST_SKIP() << "this process may open only " << own << " descriptors";
    temp_dir root;
    std::ofstream(root.file("a.txt")) << "ordinary";
    uint16_t port = free_port();
    ASSERT_NE(port, 0);
    server_process server(root.path(), port, 256);
    ASSERT_EQ(server.first_line(), "listening on 127.0.0.1:" + std::to_string(port));
    const std::string slow = "POST /a.txt HTTP/1.0\r\nContent-Length: 100000\r\n\r\n0123456789";
    std::vector<std::unique_ptr<fd_holder>> slow_clients;
    for (int i = 0; i < 400; ++i) {
        slow_clients.emplace_back(new fd_holder(connect_tcp(port)));
        ASSERT_GE(slow_clients.back()->get(), 0);
        ASSERT_EQ(send(slow_clients.back()->get(), slow.data(), slow.size(), MSG_NOSIGNAL), ssize_t(slow.size()));
    }
    // Locked out, the ordinary request would never be taken in; the bound
    // only tells that from being answered.
    fd_holder ordinary(connect_tcp(port));
    ASSERT_GE(ordinary.get(), 0);
    ASSERT_EQ(send(ordinary.get(), ordinary_request, sizeof ordinary_request - 1, MSG_NOSIGNAL),
              ssize_t(sizeof ordinary_request - 1));
    auto start = std::chrono::steady_clock::now();
    response r = parse_response(read_until_closed(ordinary.get()));
    auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "ordinary");
    RecordProperty("ordinary_answer_ms", static_cast<int>(took.count()));
    // The slow clients let go read why. Which ones went depends on the
    // order in which the pool's workers handed the connections over and
    // on the whole seconds of their last input, so any may have: every
    // one the server closed is looked at.
    std::vector<pollfd> slow_fds;
    for (const auto& c : slow_clients)
        slow_fds.push_back(pollfd{c->get(), POLLIN, 0});
    while (poll(slow_fds.data(), slow_fds.size(), -1) <= 0) {
    }
    for (size_t i = 0; i < slow_clients.size(); ++i) {
        if (!readable(slow_clients[i]->get(), 0))
            continue;
        // Let go for room (503), or, on a machine slow enough that ten
        // seconds passed, for the pace their bodies did not keep (408).
        response let_go = parse_response(read_until_closed(slow_clients[i]->get()));
        if (let_go.status == 408)
            continue;
        EXPECT_EQ(let_go.status, 503) << i;
        EXPECT_EQ(let_go.headers["retry-after"], "5") << i;
    }
    EXPECT_EQ(server.stop(), 0);
}

namespace {

// Returns: the resident size of process `pid` in bytes (0 when unknown).
uint64_t resident_bytes(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.compare(0, 6, "VmRSS:") == 0)
            return std::strtoull(line.c_str() + 6, nullptr, 10) * 1024;
    return 0;
}

// A page that answers the file "f" uploaded to it by its length and
// CRC-32, and the form variable "note".
const char upload_page[] =
    "<? set d [i_binary_get_data [i_http_file_data_get_contents [i_http_request_get_file $http_request f]]]\n"
    "puts \"[string length $d] [zlib crc32 $d] [i_http_request_get_var_value $http_request note]\" ?>";

// Bytes of a file whose corruption shows in its CRC.
std::string file_bytes(size_t size) {
    std::string data(size, '\0');
    for (size_t i = 0; i < size; ++i)
        data[i] = static_cast<char>((i * 7919) >> 5);
    return data;
}

// Returns: the head and body of a request that uploads `data` as the
//     file "f" with the variable "note" to /up.html (upload_page), split
//     at its head's end; and in `*answer` what the page answers.
std::pair<std::string, std::string> upload_request(const std::string& data, const std::string& note,
                                                   std::string* answer) {
    const std::string boundary = "----kivUploadBoundary";
    std::string form = "--" + boundary + "\r\nContent-Disposition: form-data; name=\"note\"\r\n\r\n" + note +
                       "\r\n--" + boundary + "\r\nContent-Disposition: form-data; name=\"f\"; filename=\"big.bin\"\r\n"
                       "Content-Type: application/octet-stream\r\n\r\n" + data + "\r\n--" + boundary + "--\r\n";
    uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size()));
    *answer = std::to_string(data.size()) + " " + std::to_string(crc) + " " + note;
    return {"POST /up.html HTTP/1.0\r\nContent-Type: multipart/form-data; boundary=" + boundary +
                "\r\nContent-Length: " + std::to_string(form.size()) + "\r\n\r\n",
            form};
}

}  // namespace

// Bodies that never end cost memory summed over the clients that send
// them: the server holds a bounded amount of them all together and
// refuses the rest with 503 and Retry-After, and a large upload through
// a page still arrives whole afterwards.
TEST(http_capacity, unfinished_large_bodies_hold_bounded_memory_and_uploads_still_arrive_whole) {
    temp_dir root;
    std::ofstream(root.file("a.txt")) << "ordinary";
    std::ofstream(root.file("up.html")) << upload_page;
    uint16_t port = free_port();
    ASSERT_NE(port, 0);
    server_process server(root.path(), port);
    ASSERT_EQ(server.first_line(), "listening on 127.0.0.1:" + std::to_string(port));
    ASSERT_EQ(ask(port, ordinary_request).body, "ordinary");
    uint64_t before = resident_bytes(server.pid());
    ASSERT_GT(before, 0u);

    // Twenty clients send all of an 8 MiB - 1 body but its last byte.
    const size_t body_size = 8 * 1024 * 1024 - 1;
    const std::string head = "POST /a.txt HTTP/1.0\r\nContent-Length: " + std::to_string(body_size) + "\r\n\r\n";
    const std::string almost(body_size - 1, 'b');
    const int count = 20;
    std::vector<std::unique_ptr<fd_holder>> bodies;
    std::vector<std::thread> senders;
    std::unique_ptr<std::atomic<bool>[]> delivered(new std::atomic<bool>[count]);
    for (int i = 0; i < count; ++i) {
        bodies.emplace_back(new fd_holder(connect_tcp(port)));
        ASSERT_GE(bodies.back()->get(), 0);
        delivered[i] = false;
    }
    for (int i = 0; i < count; ++i)
        senders.emplace_back([&, i] { delivered[i] = send_all(bodies[i]->get(), head + almost); });
    for (std::thread& t : senders)
        t.join();
    // Wait until the server has taken in everything the clients it did not
    // refuse have sent: nothing left unacknowledged on their side, nothing
    // unread on the server's.
    auto settled = [&] {
        for (int i = 0; i < count; ++i) {
            int unsent = 0;
            if (delivered[i] && !readable(bodies[i]->get(), 0) &&
                (ioctl(bodies[i]->get(), SIOCOUTQ, &unsent) != 0 || unsent != 0))
                return false;
        }
        return server_read_everything(server.pid(), port);
    };
    while (!settled())
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    uint64_t during = resident_bytes(server.pid());
    RecordProperty("resident_growth_mb", static_cast<int>((during - std::min(during, before)) >> 20));
#ifndef KIV_TEST_ASAN
    // (ASan keeps freed blocks resident for a while: no measure there.)
    // Held: at most the 64 MiB budget and each client's first 64 KiB; the
    // allocator may keep about as much again of the blocks the growing
    // buffers left behind. All twenty bodies held would be 168 MB and
    // more.
    EXPECT_LT(during, before + 150u * 1000 * 1000) << "before " << before << ", with the bodies held " << during;
#endif

    // The last bytes: those held are answered whole; the others read why
    // they were refused.
    int served = 0, refused = 0;
    for (int i = 0; i < count; ++i) {
        if (delivered[i])
            send(bodies[i]->get(), "b", 1, MSG_NOSIGNAL);
        response r = parse_response(read_until_closed(bodies[i]->get()));
        if (r.status == 200 && r.body == "ordinary")
            ++served;
        else if ((r.status == 503 && r.headers["retry-after"] == "5") || r.status == 408)
            ++refused;  // (408: a machine so slow that their bodies fell behind their pace)
        else
            ADD_FAILURE() << "client " << i << ": " << r.raw.substr(0, 200);
    }
    EXPECT_GE(refused, 1);
    RecordProperty("served", served);

    // A 7 MiB upload through a page arrives whole.
    std::string whole;
    auto upload = upload_request(file_bytes(7 * 1024 * 1024), "seven", &whole);
    response up = ask(port, upload.first + upload.second);
    EXPECT_EQ(up.status, 200);
    EXPECT_EQ(up.body, whole);
    EXPECT_EQ(server.stop(), 0);
}

namespace {

// A root folder of the test's and http_serve serving it (`start`).
struct served_root {
    // Starts the server, under the descriptor limit `limit` when not 0.
    void start(unsigned limit = 0) {
        ASSERT_NE(port, 0);
        server.reset(new server_process(root.path(), port, limit));
        ASSERT_EQ(server->first_line(), "listening on 127.0.0.1:" + std::to_string(port));
    }

    temp_dir root;
    uint16_t port = free_port();
    std::unique_ptr<server_process> server;  // null until start()
};

}  // namespace

// Eight clients send most of an 8 MiB body at once, which leaves the
// budget of all unfinished bodies without room for an honest 2 MB form,
// then a byte every 20 s. Each period of a body must bring 1 KiB a
// second: the second period after their burst ends them (408), within
// about 20 s, and the form passes again. The bound is 90 s. A slow line
// that keeps the floor finishes meanwhile.
TEST(http_capacity, bodies_that_drip_are_timed_out_and_uploads_pass_again) {
    served_root site;
    std::ofstream(site.root.file("a.txt")) << "ordinary";
    std::ofstream(site.root.file("len.html"))
        << "<? puts [string length [i_http_request_get_var_value $http_request note]] ?>";
    ASSERT_NO_FATAL_FAILURE(site.start());
    uint16_t port = site.port;
    server_process& server = *site.server;
    const std::string head = "POST /a.txt HTTP/1.0\r\nContent-Length: 8388607\r\n\r\n";
    std::vector<std::unique_ptr<fd_holder>> drippers;
    for (int i = 0; i < 8; ++i) {
        drippers.emplace_back(new fd_holder(connect_tcp(port)));
        ASSERT_TRUE(send_all(drippers.back()->get(), head + std::string(8300000, 'd')));
    }
    while (!server_read_everything(server.pid(), port))
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // All eight are held: none was refused.
    for (const auto& d : drippers)
        ASSERT_FALSE(readable(d->get(), 0));
    // Meanwhile a client on a slow line sends a form of 1 MB at 64 KB a
    // second (8000 bytes every 125 ms, some 16 s), once the drippers give
    // their room back: it keeps well above the floor and arrives whole.
    response slow_line;
    std::thread slow_client([&] {
        fd_holder client(connect_tcp(port));
        std::string body = "note=" + std::string(1000000, 'n');
        send_all(client.get(), "POST /len.html HTTP/1.0\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                               "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n");
        auto begun = std::chrono::steady_clock::now();
        for (size_t sent = 0, k = 1; sent < body.size() && send_all(client.get(), body.substr(sent, 8000));
             sent += 8000, ++k)
            std::this_thread::sleep_until(begun + std::chrono::milliseconds(125 * k));
        slow_line = parse_response(read_until_closed(client.get()));
    });

    auto start = std::chrono::steady_clock::now();
    auto bound = start + std::chrono::seconds(90);
    std::vector<bool> answered(drippers.size(), false);
    size_t left = drippers.size();
    while (left > 0 && std::chrono::steady_clock::now() < bound) {
        std::vector<pollfd> fds;
        std::vector<size_t> which;
        for (size_t i = 0; i < drippers.size(); ++i)
            if (!answered[i]) {
                fds.push_back(pollfd{drippers[i]->get(), POLLIN, 0});
                which.push_back(i);
            }
        // A byte every 20 s from each that is still held.
        if (poll(fds.data(), fds.size(), 20000) == 0) {
            for (const pollfd& p : fds)
                send(p.fd, "d", 1, MSG_NOSIGNAL);
            continue;
        }
        for (size_t k = 0; k < fds.size(); ++k) {
            if (fds[k].revents == 0)
                continue;
            response r = parse_response(read_until_closed(fds[k].fd));
            EXPECT_EQ(r.status_line, "HTTP/1.0 408 Request Timeout") << which[k];
            answered[which[k]] = true;
            --left;
        }
    }
    slow_client.join();
    ASSERT_EQ(left, 0u) << "drippers still held after 90 s";
    response form = ask(port, "POST /a.txt HTTP/1.0\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                              "Content-Length: 2000005\r\n\r\nnote=" + std::string(2000000, 'f'));
    auto took = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start);
    EXPECT_EQ(form.status, 200);
    EXPECT_EQ(form.body, "ordinary");
    RecordProperty("seconds_until_uploads_pass", static_cast<int>(took.count()));
    EXPECT_EQ(slow_line.status, 200);
    EXPECT_EQ(slow_line.body, "1000000");
    EXPECT_EQ(server.stop(), 0);
    size_t slow_lines = 0;
    for (const std::string& line : lines_of(server.log_dir() + "/http_error.log"))
        if (line.find("'POST /a.txt HTTP/1.0'; do_io_read: body too slow: ") != std::string::npos)
            ++slow_lines;
    EXPECT_EQ(slow_lines, 8u);
}

// Downloads whose clients take nothing hold a descriptor for the socket
// and one for the file: under a low limit they run the server out of
// descriptors. A file that cannot be opened then is no missing file
// (503 with Retry-After, not 404), and the downloads are given up for
// the pace they do not keep, so that ordinary requests pass again.
TEST(http_capacity, downloads_that_take_nothing_give_their_descriptors_back) {
#ifdef KIV_TEST_ASAN
    GTEST_SKIP() << "the sanitizers need free descriptors the server runs out of on purpose";
#endif
    served_root site;
    std::ofstream(site.root.file("a.txt")) << "ordinary";
    std::ofstream(site.root.file("big.bin")) << std::string(8000000, 'b');
    ASSERT_NO_FATAL_FAILURE(site.start(256));
    uint16_t port = site.port;
    server_process& server = *site.server;
    // Both logs are open before the descriptors run out, as a server's
    // are once it has served a little.
    ASSERT_EQ(ask(port, "GET /missing.txt HTTP/1.0\r\n\r\n").status, 404);
    std::vector<std::unique_ptr<fd_holder>> readers;
    for (int i = 0; i < 200; ++i) {
        readers.emplace_back(new fd_holder(connect_tcp(port, 4096)));
        ASSERT_TRUE(send_all(readers.back()->get(), "GET /big.bin HTTP/1.0\r\n\r\n"));
    }
    int sending = 0, busy = 0;
    for (const auto& r : readers) {
        std::string head;
        char c;
        while (head.find("\r\n\r\n") == std::string::npos && recv(r->get(), &c, 1, 0) == 1)
            head += c;
        response answer = parse_response(head);
        if (answer.status == 200)
            ++sending;
        else if (answer.status == 503 && answer.headers["retry-after"] == "5")
            ++busy;
        else
            ADD_FAILURE() << head;
    }
    EXPECT_GT(busy, 0);
    RecordProperty("downloads_sending", sending);
    // An ordinary request passes again once they are given up, within two
    // periods of their pace (at most 20 s; a client waits between tries).
    for (;;) {
        response r = ask(port, ordinary_request);
        if (r.status == 200) {
            EXPECT_EQ(r.body, "ordinary");
            break;
        }
        ASSERT_EQ(r.status, 503);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    // Every download that was sending is given up with its line.
    size_t refused = 0, given_up = 0;
    while (given_up < static_cast<size_t>(sending)) {
        refused = given_up = 0;
        for (const std::string& line : lines_of(server.log_dir() + "/http_error.log")) {
            refused += line.find("; Too many open files - ") != std::string::npos;
            given_up += line.find("; answer too slow: ") != std::string::npos;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_GT(refused, 0u);
    EXPECT_EQ(server.stop(), 0);
}

namespace {

// http_serve with upload_page at /up.html, beside eight attackers that
// loop bodies of the largest size (8 MiB - 1) to a file, each on a
// connection of its own.
class upload_beside_attackers : public ::testing::Test {
protected:
    void SetUp() override {
        std::ofstream(site.root.file("a.txt")) << "ordinary";
        std::ofstream(site.root.file("up.html")) << upload_page;
        ASSERT_NO_FATAL_FAILURE(site.start());
    }
    void TearDown() override {
        {
            std::lock_guard<std::mutex> hold(lock_);
            stop_ = true;
            // Wakes an attacker blocked on a body the server does not read.
            for (int fd : fds_)
                if (fd >= 0)
                    shutdown(fd, SHUT_RDWR);
        }
        for (std::thread& t : attackers_)
            t.join();
    }

    // Starts the attackers: each sends all of a body at once but its last
    // `tail` bytes, then those at 1280 bytes a second, just above the
    // floor, reads the answer and starts over. Returns once each has sent
    // its first burst.
    void attack(size_t tail) {
        const size_t size = 8 * 1024 * 1024 - 1;
        const std::string head = "POST /a.txt HTTP/1.0\r\nContent-Length: " + std::to_string(size) + "\r\n\r\n";
        fds_.assign(8, -1);
        for (size_t i = 0; i < fds_.size(); ++i)
            attackers_.emplace_back([this, i, size, tail, head] {
                for (;;) {
                    fd_holder fd(connect_tcp(site.port));
                    {
                        std::lock_guard<std::mutex> hold(lock_);
                        if (stop_ || fd.get() < 0)
                            break;
                        fds_[i] = fd.get();
                    }
                    bool open = send_all(fd.get(), head + std::string(size - tail, 'a'));
                    ++bursts_;
                    auto next = std::chrono::steady_clock::now();
                    for (size_t sent = 0; open && sent < tail && !stop_; sent += 1280) {
                        std::this_thread::sleep_until(next += std::chrono::seconds(1));
                        open = send_all(fd.get(), std::string(std::min<size_t>(1280, tail - sent), 'a'));
                    }
                    if (open && !stop_)
                        read_until_closed(fd.get());
                    std::lock_guard<std::mutex> hold(lock_);
                    fds_[i] = -1;
                }
            });
        while (bursts_ < 8)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }

    // Uploads a file of 1 MiB through the page at 8 KiB a second and
    // checks that it arrives whole.
    void upload_honestly() {
        std::string whole;
        auto upload = upload_request(file_bytes(1024 * 1024), "honest", &whole);
        fd_holder client(connect_tcp(site.port));
        ASSERT_TRUE(send_all(client.get(), upload.first));
        const std::string& body = upload.second;
        auto next = std::chrono::steady_clock::now();
        for (size_t sent = 0; sent < body.size(); sent += 8192) {
            ASSERT_TRUE(send_all(client.get(), body.substr(sent, 8192))) << "cut at " << sent;
            std::this_thread::sleep_until(next += std::chrono::seconds(1));
        }
        response r = parse_response(read_until_closed(client.get()));
        EXPECT_EQ(r.status, 200) << r.body;
        EXPECT_EQ(r.body, whole);
    }

    served_root site;
    std::mutex lock_;
    std::atomic<bool> stop_{false};  // set under lock_, so no attacker publishes a connection after
    std::vector<int> fds_;           // each attacker's connection; -1 between them; under lock_
    std::atomic<int> bursts_{0};
    std::vector<std::thread> attackers_;
};

}  // namespace

// Attackers that loop whole bodies at full speed: the honest body gets
// its room among theirs and keeps it.
TEST_F(upload_beside_attackers, an_honest_upload_passes_beside_bodies_sent_at_full_speed) {
    ASSERT_NO_FATAL_FAILURE(attack(0));
    upload_honestly();
}

// Attackers that send a body at once but its last 50 KiB, then keep just
// above the floor: a burst does not vouch for them, and they hold a whole
// body each for their pace. Room for the honest body is made from them.
TEST_F(upload_beside_attackers, an_honest_upload_passes_beside_bodies_that_hold_their_room_at_the_floor) {
    ASSERT_NO_FATAL_FAILURE(attack(50 * 1024));
    upload_honestly();
    EXPECT_EQ(site.server->stop(), 0);
    size_t made_room = 0;
    for (const std::string& line : lines_of(site.server->log_dir() + "/http_error.log")) {
        EXPECT_EQ(line.find("POST /up.html"), std::string::npos) << line;
        if (line.find("'POST /a.txt HTTP/1.0'; do_io_read: body ended to make room: ") != std::string::npos)
            ++made_room;
    }
    EXPECT_GE(made_room, 1u);
}

// A chunked body whose chunk lines carry 8 KB of extensions per byte of
// data makes the server parse for nothing: it is refused long before it
// could take 64 MiB, with one line in the error log.
TEST(http_capacity, chunk_framing_that_outweighs_its_data_is_refused) {
    served_root site;
    std::ofstream(site.root.file("a.txt")) << "ordinary";
    ASSERT_NO_FATAL_FAILURE(site.start());
    fd_holder client(connect_tcp(site.port));
    ASSERT_TRUE(send_all(client.get(), "POST /a.txt HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n"));
    std::string piece;
    for (int i = 0; i < 64; ++i)
        piece += "1;x=" + std::string(8000, 'e') + "\r\nd\r\n";
    uint64_t sent = 0;
    pollfd p{client.get(), POLLIN | POLLOUT, 0};
    while (sent < (uint64_t(64) << 20) && poll(&p, 1, -1) == 1 && (p.revents & POLLIN) == 0) {
        ssize_t n = send(client.get(), piece.data(), piece.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && errno != EAGAIN)
            break;
        sent += static_cast<uint64_t>(std::max<ssize_t>(n, 0));
    }
    ASSERT_LT(sent, uint64_t(64) << 20) << "the server took 64 MiB of framing";
    response r = parse_response(read_until_closed(client.get()));
    EXPECT_EQ(r.status, 413);
    EXPECT_EQ(site.server->stop(), 0);
    std::vector<std::string> lines = lines_of(site.server->log_dir() + "/http_error.log");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("do_io_read: chunk framing too large: "), std::string::npos) << lines[0];
}

namespace {

// Returns: a blocking TCP socket connected to 127.0.0.1:port from the
//     local address `from` (127.0.0.2 and on: another client), or -1.
int connect_from(uint16_t port, const std::string& from) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    inet_pton(AF_INET, from.c_str(), &local.sin_addr);
    sockaddr_in a = loopback(port);
    if (fd >= 0 && (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
                    connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)) {
        close(fd);
        return -1;
    }
    return fd;
}

const std::string largest_head = "POST /a.txt HTTP/1.0\r\nContent-Length: 8388607\r\n\r\n";

// http_serve with upload_page at /up.html under the pace figures `rules`
// ("NAME=VALUE" of the KIV_HTTP_BODY_ variables); clients from several
// addresses.
class uploads_beside_holders : public ::testing::Test {
protected:
    void start(const std::vector<std::string>& rules) {
        std::ofstream(site.root.file("a.txt")) << "ordinary";
        std::ofstream(site.root.file("up.html")) << upload_page;
        for (const std::string& rule : rules)
            setenv(rule.substr(0, rule.find('=')).c_str(), rule.substr(rule.find('=') + 1).c_str(), 1);
        site.start();
        for (const std::string& rule : rules)
            unsetenv(rule.substr(0, rule.find('=')).c_str());
    }

    // Connects from `from` and sends the head of the largest body,
    // `count` times; returns once the server has read them all.
    void hold(const std::string& from, int count) {
        for (int i = 0; i < count; ++i) {
            holders.emplace_back(new fd_holder(connect_from(site.port, from)));
            ASSERT_GE(holders.back()->get(), 0);
            ASSERT_TRUE(send_all(holders.back()->get(), largest_head));
        }
        while (!server_read_everything(site.server->pid(), site.port))
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }

    // A form of 1 MiB uploaded from 127.0.0.1 at full speed, chunked and
    // with a Content-Length: both arrive whole.
    void upload_honestly() {
        std::string whole;
        auto upload = upload_request(file_bytes(1024 * 1024), "honest", &whole);
        std::string head = upload.first;
        head.replace(head.find("HTTP/1.0"), 8, "HTTP/1.1\r\nHost: x");
        size_t length = head.find("Content-Length: ");
        head.replace(length, head.find("\r\n", length) - length, "Transfer-Encoding: chunked");
        std::string chunks;
        for (size_t at = 0; at < upload.second.size(); at += 65536) {
            std::string piece = upload.second.substr(at, 65536);
            char size[32];
            std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
            chunks += size + piece + "\r\n";
        }
        response chunked = ask(site.port, head + chunks + "0\r\n\r\n");
        EXPECT_EQ(chunked.status, 200) << chunked.raw.substr(0, 200);
        EXPECT_EQ(chunked.body, whole);
        response sized = ask(site.port, upload.first + upload.second);
        EXPECT_EQ(sized.status, 200) << sized.raw.substr(0, 200);
        EXPECT_EQ(sized.body, whole);
    }

    served_root site;
    std::vector<std::unique_ptr<fd_holder>> holders;
};

}  // namespace

// Eight clients declare the largest body and send none of it (no floor
// ends them here): what they hold is room they do not fill. An honest
// client gets room at once when they are another address, beyond their
// share; and when they are its own, as soon as their pace (nothing in
// each 1 s period) shows they cannot fill it.
TEST_F(uploads_beside_holders, honest_uploads_pass_beside_eight_slow_reservers) {
    ASSERT_NO_FATAL_FAILURE(start({"KIV_HTTP_BODY_MIN_RATE=0", "KIV_HTTP_BODY_PERIOD=1"}));
    ASSERT_NO_FATAL_FAILURE(hold("127.0.0.2", 8));
    upload_honestly();
    holders.clear();
    ASSERT_NO_FATAL_FAILURE(hold("127.0.0.1", 8));
    upload_honestly();
    EXPECT_EQ(site.server->stop(), 0);
    EXPECT_EQ(read_all(site.server->log_dir() + "/http_error.log"), "");
}

// Eight addresses each hold the largest body and queue twenty more: an
// honest client of a ninth address comes before their queue and gets its
// room from what they hold beyond their share. (Their pace is not
// measured before an hour is out: only their share makes the room.)
TEST_F(uploads_beside_holders, honest_uploads_pass_beside_a_queue_of_attacker_bodies) {
    ASSERT_NO_FATAL_FAILURE(start({"KIV_HTTP_BODY_MIN_RATE=0", "KIV_HTTP_BODY_PERIOD=3600"}));
    for (int a = 2; a <= 9; ++a)
        ASSERT_NO_FATAL_FAILURE(hold("127.0.0." + std::to_string(a), 1));
    for (int a = 2; a <= 9; ++a)
        ASSERT_NO_FATAL_FAILURE(hold("127.0.0." + std::to_string(a), 20));
    upload_honestly();
}

// Eight uploads of the largest body hold all the room, while clients of
// another address send heads asking for as much and hang up at once.
// Their bodies leave the queue at once: no live upload is ended for
// them, though each is too slow to fill its room within the patience.
TEST_F(uploads_beside_holders, live_uploads_are_not_ended_for_bodies_whose_clients_hung_up) {
    ASSERT_NO_FATAL_FAILURE(start({"KIV_HTTP_BODY_PERIOD=1", "KIV_HTTP_BODY_PATIENCE=1"}));
    std::atomic<int> live{8};
    std::vector<response> answers(8);
    std::vector<std::thread> uploads;
    for (int i = 0; i < 8; ++i)
        uploads.emplace_back([&, i] {
            // 8 MiB in 4 s or so.
            fd_holder client(connect_tcp(site.port));
            bool sent = send_all(client.get(), largest_head);
            auto next = std::chrono::steady_clock::now();
            for (size_t at = 0; sent && at < 8388607; at += 262144) {
                sent = send_all(client.get(), std::string(std::min<size_t>(262144, 8388607 - at), 'u'));
                std::this_thread::sleep_until(next += std::chrono::milliseconds(125));
            }
            answers[i] = parse_response(read_until_closed(client.get()));
            --live;
        });
    int vanished = 0;
    while (live > 0) {
        {
            fd_holder gone(connect_from(site.port, "127.0.0.2"));
            ASSERT_GE(gone.get(), 0);
            ASSERT_TRUE(send_all(gone.get(), largest_head));
        }
        ++vanished;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    for (std::thread& t : uploads)
        t.join();
    for (const response& r : answers) {
        EXPECT_EQ(r.status, 200) << r.raw.substr(0, 200);
        EXPECT_EQ(r.body, "ordinary");
    }
    RecordProperty("vanished", vanished);
    EXPECT_EQ(site.server->stop(), 0);
    EXPECT_EQ(read_all(site.server->log_dir() + "/http_error.log"), "");
}

// Seventy chunked uploads at once from one client, each of 2 MiB, which
// take room 1 MiB at a time: once each holds some and waits for more,
// all the room is held by bodies that wait. The last in turn are ended
// to let the first go on, instead of all of them waiting out the
// patience (an hour here).
TEST_F(uploads_beside_holders, chunked_uploads_that_all_wait_for_more_room_let_the_first_go_on) {
    ASSERT_NO_FATAL_FAILURE(start({"KIV_HTTP_BODY_PATIENCE=3600"}));
    std::string chunks;
    for (int i = 0; i < 32; ++i)
        chunks += "10000\r\n" + std::string(65536, 'c') + "\r\n";
    const std::string upload = "POST /a.txt HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n" + chunks + "0\r\n\r\n";
    std::vector<response> answers(70);
    std::vector<std::thread> clients;
    for (size_t i = 0; i < answers.size(); ++i)
        clients.emplace_back([&, i] { answers[i] = ask(site.port, upload); });
    for (std::thread& t : clients)
        t.join();
    int whole = 0;
    for (const response& r : answers) {
        if (r.status == 200 && r.body == "ordinary") {
            ++whole;
            continue;
        }
        EXPECT_EQ(r.status, 503) << r.raw.substr(0, 200);
        EXPECT_EQ(r.headers.at("retry-after"), "5");
    }
    EXPECT_GE(whole, 1);
    RecordProperty("uploads_whole", whole);
}
