// http_connection_test.cpp --
//
//     The end of a connection, through a real socket: after the answer
//     the server shuts its write side and reads and drops what the
//     client still sends, so that nothing of the answer is lost to a
//     reset, and it lets go once the client closes, 64 KiB were dropped,
//     or 2 s passed (on the driven clock) after the client took the
//     last byte; and the time-outs of connections, which a wall clock
//     set back or forward neither stretches nor cuts short.

#include "../core/net_peer.h"
#include "http_exchange.h"
#include "http_fixture.h"

#include <poll.h>
#include <sys/socket.h>

#include <kiv/core/string_impl.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

using namespace kiv_test;

namespace {

class http_connection_test : public http_site_framework {};

// Returns: `size` bytes that differ from one position to the next.
std::string pattern(size_t size) {
    std::string text(size, '\0');
    for (size_t i = 0; i < size; ++i)
        text[i] = static_cast<char>((i * 131 + i / 251) % 256);
    return text;
}

bool ends_with_text(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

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

// Returns: whether the server on `port` holds an accepted socket of the
//     client connection `fd` (the kernel's table, /proc/net/tcp, shows
//     the server's end established).
bool server_accepted(uint16_t port, int fd) {
    char own[16], server[16];
    std::snprintf(own, sizeof own, ":%04X", unsigned(local_port(fd)));
    std::snprintf(server, sizeof server, ":%04X", unsigned(port));
    std::ifstream table("/proc/net/tcp");
    std::string line;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state;
        fields >> slot >> local >> remote >> state;
        if (ends_with_text(local, server) && ends_with_text(remote, own) && state == "01")
            return true;
    }
    return false;
}

// Returns: whether the server has closed `fd` (without an answer).
bool closed_by_server(int fd) {
    char byte;
    ssize_t n = recv(fd, &byte, 1, MSG_DONTWAIT | MSG_PEEK);
    return n == 0 || (n < 0 && errno == ECONNRESET);
}

// The object of a connection event whose listening address cannot be
// told: its get_value throws, as a connection object of another make
// may. Its id is the connection's socket.
class unreadable_connection : public kiv::named_string, public virtual kiv::i_typed_object_impl {
public:
    explicit unreadable_connection(int socket) : kiv::named_string("127.0.0.1", "127.0.0.1") { id_ = socket; }
    const char* get_value() override { throw std::runtime_error("the listening address is gone"); }
    bool get_interface(const char* name, void** out) override {
        return kiv::answer_interface(name, "i_typed_object", static_cast<kiv::i_typed_object*>(this), out) ||
               kiv::named_string::get_interface(name, out);
    }
};

}  // namespace

// A connection the handler fails to take in for a reason other than
// memory is still answered "503" and closed, with an error-log line: the
// failure leaves neither the handler nor a descriptor behind, and the
// server answers the next client.
TEST_F(http_connection_test, a_connection_that_cannot_be_taken_in_is_answered_and_closed) {
    put("a.txt", "answer");
    folder("logs");
    int ends[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    fd_holder client(ends[0]);
    auto* connection = new unreadable_connection(ends[1]);
    connection->addref();
    auto_ptr_t<kiv::i_object> held(static_cast<kiv::i_object*>(static_cast<kiv::named_string*>(connection)));
    // Delivered on this thread, so the connection is dealt with on return.
    EXPECT_NO_THROW(kiv_generate_event("KIV_EVT_TCP_CONN_OPENED", port, held.get(), true));
    ASSERT_TRUE(readable(client.get(), 0)) << "the connection was left open";
    EXPECT_EQ(parse_response(read_until_closed(client.get())).status, 503);
    std::string log = read_all(session.root.file("logs/http_error.log"));
    EXPECT_NE(log.find("connection error: the listening address is gone"), std::string::npos) << log;
    EXPECT_EQ(ask(port, "GET /a.txt HTTP/1.0\r\n\r\n").body, "answer");
}

TEST_F(http_connection_test, answers_arrive_whole_when_the_client_sends_more_after_its_request) {
    const struct {
        const char* name;
        size_t size;
        std::string extra;  // sent once the answer has begun, while the server
                            // still sends or lingers
    } cases[] = {
        {"1m.bin", 1u << 20, "GET /1m.bin HTTP/1.0\r\n\r\n"},             // a pipelined request
        {"20m.bin", 20u << 20, "GET /20m.bin HTTP/1.0\r\n\r\n"},
        {"1m.bin", 1u << 20, std::string(3000, 'b')},                   // a body beyond its length
        {"20m.bin", 20u << 20, std::string(3000, 'b')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " + " + std::to_string(c.extra.size()));
        std::string body = pattern(c.size);
        put(c.name, body);
        fd_holder client(connect_tcp(port));
        ASSERT_GE(client.get(), 0);
        ASSERT_TRUE(send_all(client.get(), "GET /" + std::string(c.name) + " HTTP/1.0\r\nContent-Length: 0\r\n\r\n"));
        ASSERT_TRUE(readable(client.get()));
        ASSERT_TRUE(send_all(client.get(), c.extra));
        response r = parse_response(read_until_closed(client.get()));
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(r.body.size(), c.size);
        EXPECT_TRUE(r.body == body);
    }
}

TEST_F(http_connection_test, lingering_ends_at_its_bounds) {
    put("a.txt", "answer");
    uint32_t now = settle_driven_clock();
    // A client that sent its request and nothing more is let go with the
    // answer: nothing it could still send can cost it the answer.
    fd_holder exact(connect_tcp(port));
    ASSERT_TRUE(send_all(exact.get(), "GET /a.txt HTTP/1.0\r\n\r\n"));
    EXPECT_EQ(parse_response(read_until_closed(exact.get())).body, "answer");
    eventually([&] { return server_let_go(exact.get()); });

    // One that sent more than its request is kept until 2 s after it
    // took the last byte, with the clock standing still before, when it
    // neither closes nor sends much.
    fd_holder quiet(connect_tcp(port));
    ASSERT_TRUE(send_all(quiet.get(), "GET /a.txt HTTP/1.0\r\n\r\nx"));
    EXPECT_EQ(parse_response(read_until_closed(quiet.get())).body, "answer");
    EXPECT_FALSE(server_let_go(quiet.get()));
    EXPECT_FALSE(server_let_go(quiet.get()));
    // The 2 s count from the last byte the client took, which the
    // service thread notes on its next pass: on a loaded machine that
    // pass may come after a move of the clock, so the clock moves on
    // again until the server lets go.
    bool let_go = false;
    while (!let_go) {
        now += 3;
        advance_clock_to(now, 3);
        let_go = holds_within([&] { return server_let_go(quiet.get()); }, 3000);
    }

    // 64 KiB dropped: let go without waiting for the clock.
    fd_holder chatty(connect_tcp(port));
    ASSERT_TRUE(send_all(chatty.get(), "GET /a.txt HTTP/1.0\r\n\r\nx"));
    EXPECT_EQ(parse_response(read_until_closed(chatty.get())).body, "answer");
    send_all(chatty.get(), std::string(100 * 1024, 'c'));
    eventually([&] { return server_let_go(chatty.get()); });

    // A client that closes is let go at once: the server keeps answering.
    for (int i = 0; i < 20; ++i) {
        fd_holder polite(connect_tcp(port));
        ASSERT_TRUE(send_all(polite.get(), "GET /a.txt HTTP/1.0\r\n\r\nmore"));
        EXPECT_EQ(parse_response(read_until_closed(polite.get())).body, "answer");
    }
}

// A client that sends nothing, one that sent half a head, each the
// first thing of a connection, with the wall clock set back and forward
// under them.
TEST_F(http_connection_test, a_wall_clock_set_back_or_forward_moves_no_time_out) {
    put("a.txt", "answer");
    auto ask_a = [&](int fd) {
        EXPECT_TRUE(send_all(fd, "GET /a.txt HTTP/1.0\r\n\r\n"));
        return parse_response(read_until_closed(fd)).body;
    };
    // The server holds both before the clock moves: the kernel hands it
    // a silent client only a second or so after it connected (deferred
    // accept), and a whole exchange behind both is answered after them.
    auto open_pair = [&](fd_holder& silent, fd_holder& half) {
        silent.reset(connect_tcp(port));
        eventually([&] { return server_accepted(port, silent.get()); });
        half.reset(connect_tcp(port));
        ASSERT_TRUE(send_all(half.get(), "GET /a.txt HTTP/1.0\r\n"));
        fd_holder after(connect_tcp(port));
        ASSERT_EQ(ask_a(after.get()), "answer");
    };
    uint32_t wall = settle_driven_clock();

    // Set back ten minutes, as an NTP step may: the silent client goes
    // after 30 s, the half head after 60 s, as without the step. The
    // clock moves in 10 s steps, each looked at for a while.
    fd_holder silent, half;
    ASSERT_NO_FATAL_FAILURE(open_pair(silent, half));
    wall = step_wall_clock(wall, -600);
    unsigned waited = 0, silent_at = 0, half_at = 0;
    while (half_at == 0 && waited < 700) {
        wall += 10;
        waited += 10;
        advance_clock_to(wall, 10);
        if (silent_at == 0 && holds_within([&] { return closed_by_server(silent.get()); }, 100))
            silent_at = waited;
        if (half_at == 0 && holds_within([&] { return closed_by_server(half.get()); }, 100))
            half_at = waited;
    }
    EXPECT_GE(silent_at, 40u);
    EXPECT_LE(silent_at, 50u);
    EXPECT_GE(half_at, 70u);
    EXPECT_LE(half_at, 80u);

    // Set forward a day, as a resume from suspend may: neither is cut. A
    // silent client of 20 s before times out 11 s after the step, which
    // shows that the server has looked at them since.
    fd_holder older, older_half;
    ASSERT_NO_FATAL_FAILURE(open_pair(older, older_half));
    wall += 20;
    advance_clock_to(wall, 20);
    ASSERT_NO_FATAL_FAILURE(open_pair(silent, half));
    wall = step_wall_clock(wall, 86400);
    waited = 0;
    while (!holds_within([&] { return closed_by_server(older.get()); }, 100)) {
        wall += 1;
        advance_clock_to(wall, 1);
        ASSERT_LT(++waited, 60u);
    }
    EXPECT_GE(waited, 10u);
    EXPECT_FALSE(readable(silent.get(), 200));
    EXPECT_FALSE(readable(half.get(), 0));
    ASSERT_TRUE(send_all(half.get(), "\r\n"));
    EXPECT_EQ(parse_response(read_until_closed(half.get())).body, "answer");
    EXPECT_EQ(ask_a(silent.get()), "answer");
}
