// http_request.cpp --
//
//     One connection of the web server (see http_request.h): its state
//     machine on the service thread, which has the request read and the
//     answer sent without blocking, with the time-outs, the lingering
//     close and the end of the connection.

#include "request/http_request.h"
#include "request/http_files.h"
#include "request/http_log.h"
#include "service/http_clock.h"
#include "service/http_server.h"
#include "parse/http_request_text.h"

#include <kiv/core/auto_string.h>
#include <kiv/core/i_core.h>

#include <linux/sockios.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>

namespace kiv {

namespace {

const uint32_t first_byte_timeout = 30;
const uint32_t head_timeout = 60;
const uint32_t progress_timeout = 60;
// A complete request waits this long for a free worker of the pool (a
// burst of a thousand clients holds every worker for milliseconds), then
// is refused with "503".
const uint32_t worker_wait_timeout = 1;
// After the answer, input is dropped until the peer closes, at most this
// much of it, for at most this long after the peer took the last byte.
const size_t linger_max = 64 * 1024;
const uint32_t linger_timeout = 2;
const size_t linger_chunk = 16 * 1024;
// Sends one call makes at most: a peer that takes a large answer as fast
// as the kernel copies it would otherwise keep the service thread from
// every other connection; the rest goes on its next pass.
const int sends_per_call = 16;

// Returns: whether every byte written to `socket` has been sent.
bool all_sent(int socket) {
    int unsent = 0;
    return ioctl(socket, SIOCOUTQNSD, &unsent) == 0 && unsent == 0;
}

// Returns: the bytes the peer has not yet acknowledged, 0 when unknown.
int unsent_bytes(int socket) {
    int unsent = 0;
    if (ioctl(socket, SIOCOUTQ, &unsent) != 0)
        return 0;
    return unsent;
}

// Returns: the error-log line of an answer on `socket` given up at `now`,
//     its last progress at `since` (monotonic seconds; the line names
//     them on the wall clock), with `unsent` bytes of its buffer not yet
//     sent.
std::string send_stalled_text(uint32_t now, uint32_t since, int socket, size_t unsent) {
    char message[160];
    std::snprintf(message, sizeof message,
                  "do_io_write: connection error: curr time=%u, last op time=%u, sock=%d, buf=%zx",
                  http_wall_time_of(now), http_wall_time_of(since), socket, unsent);
    return message;
}

}  // namespace

void http_send_busy_answer(int socket) {
    static const char busy[] =
        "HTTP/1.0 503 Service Unavailable\r\nConnection: Close\r\nContent-Length: 23\r\n"
        "Content-Type: text/plain\r\nRetry-After: 5\r\n\r\n503 Service Unavailable";
    static_assert(http_retry_after[0] == '5' && http_retry_after[1] == '\0', "the answer names Retry-After");
    ssize_t sent = send(socket, busy, sizeof busy - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
    (void)sent;
}

http_wakeup::http_wakeup() : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

http_wakeup::~http_wakeup() {
    if (fd_ >= 0)
        close(fd_);
}

void http_wakeup::wake() {
    if (fd_ < 0)
        return;
    uint64_t one = 1;
    ssize_t written = write(fd_, &one, sizeof one);
    (void)written;  // a full counter wakes the thread as well
}

void http_wakeup::drain() {
    if (fd_ < 0)
        return;
    uint64_t count = 0;
    ssize_t got = read(fd_, &count, sizeof count);
    (void)got;  // only the wake-up matters
}

http_request::http_request(int socket, uint16_t local_port, const char* peer, const char* listen_address,
                           std::shared_ptr<http_wakeup> wakeup, const http_body_rules& body_rules)
    : wakeup_(std::move(wakeup)),
      socket_(socket),
      local_port_(local_port),
      listen_address_(listen_address != nullptr ? listen_address : "*"),
      host_(peer != nullptr ? peer : ""),
      last_io_time_(http_mono_seconds()),
      body_rules_(body_rules) {
    object_col* files = new object_col;
    files->addref();
    files_.reset(files);
    host_ = host_.substr(0, host_.find(':'));
    peer_ = host_;
}

http_request::~http_request() {
    file_.close();
    if (socket_ >= 0 && !socket_closed_)
        close(socket_);
}

bool http_request::get_interface(const char* name, void** out) {
    if (answer_interface(name, "i_http_request", static_cast<i_http_request*>(this), out) ||
        answer_interface(name, "i_http_cookie_manager", static_cast<i_http_cookie_manager*>(this), out))
        return true;
    return object::get_interface(name, out);
}

// ---- service thread: reading and sending --------------------------------

short http_request::poll_events() const {
    switch (state()) {
    case reading:
        // A body that waits for room is left in the socket meanwhile.
        return reader_.room_wanted() != 0 ? 0 : POLLIN;
    case lingering:
        return POLLIN;
    case sending:
    case refilling:
        return POLLOUT;
    default:
        return 0;
    }
}

void http_request::on_io(short revents) {
    state_t s = state();
    if (s == reading && (revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
        if (!read_some())
            return;
        if (!reader_.complete())
            return;
        if (reader_.short_of_memory())
            refuse_short_of_memory();
        else
            set_state(ready);
    } else if ((s == sending || s == refilling) && (revents & (POLLOUT | POLLHUP | POLLERR)) != 0) {
        write_some();
    } else if (s == lingering && (revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
        drop_input();
    }
}

bool http_request::read_some() {
    switch (reader_.read_from(socket_, &last_io_time_)) {
    case http_request_reader::wait:
        return true;
    case http_request_reader::peer_closed:
        close_connection(nullptr);
        return false;
    case http_request_reader::failed:
        after_io_error(reader_.error(), "do_io_read: recv error");
        return false;
    case http_request_reader::no_memory:
        refuse_short_of_memory();
        return false;
    }
    return false;
}

void http_request::refuse_short_of_memory() {
    // Nothing of an answer went out while the request was read. The line
    // is made without the heap, which has just failed.
    char message[80];
    if (reader_.failed_at() == 0)
        std::snprintf(message, sizeof message, "do_io_read: memory allocation error");
    else
        std::snprintf(message, sizeof message, "do_io_read: memory allocation error 2: %zu", reader_.failed_at());
    http_send_busy_answer(socket_);
    close_connection(message);
}

bool http_request::worker_wait_over(uint32_t now) const {
    return state() == ready && uint64_t(last_io_time_) + worker_wait_timeout < now;
}

void http_request::check_time(uint32_t now) {
    state_t s = state();
    if (s == lingering) {
        // The bound runs from the last byte the peer took, so a slow
        // reader of a large answer is not cut off while it still reads.
        // The queue is looked at only when the bound has passed, not on
        // every pass: a peer that took bytes since earns another period.
        if (uint64_t(linger_since_) + linger_timeout >= now)
            return;
        int unsent = unsent_bytes(socket_);
        if (unsent < linger_unsent_) {
            linger_unsent_ = unsent;
            linger_since_ = now;
            return;
        }
        close_connection(nullptr);
        return;
    }
    if (s != reading && s != sending && s != refilling)
        return;
    if (s == reading && reader_.room_wanted() != 0) {
        // Nothing is read while the body waits for room: no other bound
        // runs meanwhile.
        if (uint64_t(reader_.room_wait_start()) + body_rules_.patience < now)
            end_body(503, "do_io_read: memory allocation error 2: " + std::to_string(reader_.received()));
        return;
    }
    std::string shortfall;
    if (s == reading && !reader_.awaiting_head() && !reader_.keeps_pace(now, body_rules_, &shortfall)) {
        end_body(408, shortfall);
        return;
    }
    // An answer the peer takes too slowly would hold its connection and
    // its file for as long as the peer likes: it is given up, with the
    // line of an answer that made no progress and how far it fell short.
    // What the peer took is what it acknowledged: the bytes handed to the
    // socket come in bursts, as the kernel's buffer drains.
    if (s != reading) {
        uint64_t taken = answer_.bytes_sent();
        taken -= std::min<uint64_t>(taken, static_cast<uint64_t>(std::max(0, unsent_bytes(socket_))));
        if (!answer_pace_.keep_up(now, taken, body_rules_)) {
            close_connection((send_stalled_text(now, last_io_time_, socket_, answer_.unsent()) +
                              "; answer too slow: " + answer_pace_.shortfall(now, taken, body_rules_))
                                 .c_str());
            return;
        }
    }
    uint32_t limit;
    uint32_t since;
    if (s == reading && reader_.empty()) {
        limit = first_byte_timeout;
        since = last_io_time_;
    } else if (s == reading && reader_.awaiting_head()) {
        limit = head_timeout;
        since = reader_.first_byte_time();
    } else {
        limit = progress_timeout;
        since = last_io_time_;
    }
    if (uint64_t(since) + limit >= now)
        return;
    if (s != reading) {
        close_connection(send_stalled_text(now, since, socket_, answer_.unsent()).c_str());
        return;
    }
    char message[160];
    std::snprintf(message, sizeof message,
                  "do_io_read: connection timeout error: curr time=%u, last op time=%u, timeout=%u",
                  http_wall_time_of(now), http_wall_time_of(since), limit);
    close_connection(message);
}

bool http_request::take_room() {
    uint32_t now = http_mono_seconds();
    if (state() != reading || !reader_.take_room(now))
        return false;
    room_passes_ = 0;
    last_io_time_ = now;
    // A client that waits for "100 Continue" sends nothing before it.
    on_io(POLLIN);
    return true;
}

bool http_request::drop_if_hung_up(short revents) {
    if (room_wanted() == 0 || (revents & (POLLRDHUP | POLLHUP | POLLERR)) == 0)
        return false;
    // Shut only for sending, a client may still read the answer: it
    // stays while the socket holds all its body lacks.
    int unread = 0;
    if ((revents & (POLLHUP | POLLERR)) == 0 && ioctl(socket_, FIONREAD, &unread) == 0 &&
        reader_.could_complete_with(static_cast<uint64_t>(std::max(unread, 0)))) {
        half_closed_whole_ = true;
        return false;
    }
    reader_.release();
    close_connection(nullptr);
    return true;
}

void http_request::end_body(int status, const std::string& note) {
    if (state() != reading)
        return;
    reader_.end_body(status, note);
    // Its wait for a worker runs from now.
    last_io_time_ = http_mono_seconds();
    set_state(ready);
}

bool http_request::write_some() {
    state_t s = state();
    if (s != sending && s != refilling && s != worker_sending) {
        close_connection("do_io_write: unknown error");
        return false;
    }
    for (int sends = 0; sends < sends_per_call; ++sends) {
        ssize_t n;
        const char* what;
        if (answer_.unsent() > 0) {
            n = answer_.send_some(socket_, file_.remaining() == 0);
            what = "do_io_write: send error";
        } else if (file_.remaining() > 0) {
            if (state() == sending)
                set_state(refilling);
            n = file_.send_some(socket_);
            what = "do_io_write: file read error";
            if (n == 0) {
                // The file shrank under us: the answer cannot be completed.
                close_connection("do_io_write: file read error 0: the file ended early");
                return false;
            }
            if (n < 0 && errno == EBADF) {
                close_connection("do_io_write: bad file handle error");
                return false;
            }
            if (n > 0)
                answer_.count_sent(static_cast<uint64_t>(n));
        } else {
            start_lingering();
            return false;
        }
        if (n < 0) {
            io_next next = after_io_error(errno, what);
            if (next == io_retry)
                continue;
            return next == io_wait;
        }
        last_io_time_ = http_mono_seconds();
    }
    return true;
}

void http_request::send_at_once() {
    int expected = answered;
    if (!state_.compare_exchange_strong(expected, worker_sending, std::memory_order_acq_rel))
        return;
    // Only this worker has the connection now: the service thread neither
    // sends on nor times out one that is being sent, so a failure here
    // closes it here.
    try {
        if (!write_some())
            return;  // lingering or closed
    } catch (const std::exception& e) {
        char message[160];
        std::snprintf(message, sizeof message, "do_io_write: send error: %s", e.what());
        close_connection(message);
        return;
    }
    // The socket is full: the service thread sends the rest.
    set_state(answer_.unsent() > 0 ? sending : refilling);
}

void http_request::start_lingering() {
    bool read_exactly = reader_.read_exactly();
    bool held_back = answer_.held_back();
    write_access_log();
    file_.close();
    file_.remove_files();
    answer_.release();
    reader_.release();
    // A client that sent its request and nothing after it only waits for
    // the answer. Once the last byte of the answer has left, closing sends
    // a plain FIN behind it, and the client has nothing left to lose:
    // what it may still send would be answered with a reset, which only
    // drops bytes the server has not yet sent. A small answer held back
    // for the FIN leaves with it as the socket closes, within the first
    // window. Otherwise the write side is shut and input dropped until
    // the client closes, so that a reset cannot cut the answer.
    if (read_exactly && (held_back || all_sent(socket_))) {
        char byte;
        ssize_t n = recv(socket_, &byte, 1, MSG_PEEK);
        if (n == 0 || (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))) {
            close_socket();
            return;
        }
    }
    shutdown(socket_, SHUT_WR);
    write_shut_ = true;
    linger_since_ = http_mono_seconds();
    // The input that is there already is read before the state is
    // published: from then on the service thread may read it too. A
    // client that took the answer has often closed by now, and then the
    // connection ends here.
    if (!drop_input())
        return;
    linger_unsent_ = unsent_bytes(socket_);
    set_state(lingering);
}

void http_request::close_socket() {
    close(socket_);
    socket_closed_ = true;
    set_state(closed);
}

bool http_request::drop_input() {
    char chunk[linger_chunk];
    for (;;) {
        ssize_t n = recv(socket_, chunk, sizeof chunk, 0);
        if (n < 0) {
            io_next next = after_io_error(errno, "lingering close: recv error");
            if (next == io_retry)
                continue;
            return next == io_wait;
        }
        linger_dropped_ += static_cast<size_t>(n);
        if (n == 0 || linger_dropped_ >= linger_max) {
            close_connection(nullptr);
            return false;
        }
    }
}

http_request::io_next http_request::after_io_error(int error, const char* what) {
    if (error == EINTR)
        return io_retry;
    if (error == EAGAIN || error == EWOULDBLOCK)
        return io_wait;
    if (error == ECONNRESET || error == EPIPE) {
        close_connection(nullptr);
    } else {
        // Made without the heap: a socket that fails for want of kernel
        // memory (ENOBUFS, ENOMEM) meets a process short of it as well, and
        // the connection must end whatever the heap gives.
        char message[160];
        std::snprintf(message, sizeof message, "%s %d: %s", what, error, std::strerror(error));
        close_connection(message);
    }
    return io_ended;
}

void http_request::close_connection(const char* message) {
    if (message != nullptr)
        log_error(message);
    state_t s = state();
    if (s == closed)
        return;
    // The line is in the log before the peer sees the connection end.
    write_access_log();
    // A connection whose answer is out has shut its write side already;
    // the read side goes with the descriptor.
    if (socket_ >= 0 && !write_shut_)
        shutdown(socket_, SHUT_RDWR);
    file_.close();
    // The transfer ends here: files sent for deletion go now, not when
    // the last reference to the request goes.
    file_.remove_files();
    set_state(closed);
}

void http_request::write_access_log() {
    if (!answer_.head_built() || !server_ || answer_.bytes_sent() < answer_.head_size() || request_line_.empty())
        return;
    int status = std::atoi(answer_.status().c_str());
    if (status == 0)
        return;
    // The line is written whole before the connection closes. Out of
    // memory it is lost, and the error log says so.
    try {
        // The server's open log; a server of another make is asked for
        // its path.
        std::shared_ptr<http_log> log;
        if (auto* own = dynamic_cast<http_server*>(server_.get())) {
            log = own->access_log();
        } else {
            auto_string log_file(server_->get_log_file());
            if (log_file.is_ok())
                log = http_log_at(static_cast<const char*>(log_file));
        }
        if (!log || !answer_.take_log_turn())
            return;
        std::string line;
        line.reserve(512);
        http_append_access_log_line(&line, host_, start_time_, request_line_, status,
                                    answer_.bytes_sent() - answer_.head_size(), answer_.referer(),
                                    answer_.user_agent());
        log->write(line.data(), line.size());
    } catch (const std::bad_alloc&) {
        log_error("memory allocation error: the access-log line is lost");
    }
}

void http_request::end_on_failure(const char* message) {
    if (state() != processing) {
        log_error(message);
        return;
    }
    http_send_busy_answer(socket_);
    close_connection(message);
}

void http_request::log_error(const char* message) {
    http_write_error_log(request_line_.c_str(), message);
}

bool http_request::bg_task(i_http_service* hs) {
    if (hs == nullptr || socket_ < 0)
        return false;
    switch (state()) {
    case reading:
    case lingering:
        on_io(POLLIN);
        break;
    case sending:
    case refilling:
        on_io(POLLOUT);
        break;
    case ready:
    case processing:
    case answered:
    case worker_sending:
        return true;  // the worker has it, or is about to
    case finished:
        return false;
    default:
        close_connection("unknown mode error");
        return false;
    }
    check_time(http_mono_seconds());
    state_t s = state();
    return s != closed && s != finished;
}

}  // namespace kiv
