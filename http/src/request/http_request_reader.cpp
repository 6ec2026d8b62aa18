// http_request_reader.cpp --
//
//     Reading one request from a non-blocking socket (see
//     http_request_reader.h). The head is scanned only in the bytes that
//     are new, a sized body is read no further than its end, and a
//     chunked body is decoded as it arrives, so a slow or hostile peer
//     costs no more than what it sent, within the caps.

#include "request/http_request_reader.h"

#include "service/http_clock.h"

#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <new>

namespace kiv {

namespace {

const size_t read_chunk = 65536;
// Reads one call makes at most: a peer that sends faster than the
// service thread reads would otherwise keep it from every other
// connection; the rest is read on its next pass.
const int reads_per_call = 16;
// Framing a chunked body may bring beyond as many bytes as its data, and
// beyond the cap on its data: what an honest client needs for its size
// lines and trailers. More is a peer that makes the server parse for
// nothing.
const uint64_t framing_slack = 65536;
// The interim answer to "Expect: 100-continue"; HTTP/1.1, as only such
// clients ask for it.
const char continue_line[] = "HTTP/1.1 100 Continue\r\n\r\n";

// Bytes of all readers taken from http_held_body_budget.
std::atomic<uint64_t> budget_used{0};
// Bodies that wait for their room.
std::atomic<uint64_t> room_waiters{0};
// Bodies that asked for room so far: the last one's place in turn.
std::atomic<uint64_t> room_asked{0};

// Takes `bytes` from the budget. Returns: false, taking nothing, when
//     they do not fit.
bool take_budget(uint64_t bytes) {
    uint64_t used = budget_used.load(std::memory_order_relaxed);
    do {
        if (used + bytes > http_held_body_budget)
            return false;
    } while (!budget_used.compare_exchange_weak(used, used + bytes, std::memory_order_relaxed));
    return true;
}

}  // namespace

uint64_t http_held_body_bytes() {
    return budget_used.load(std::memory_order_relaxed);
}

http_request_reader::~http_request_reader() {
    release();
}

size_t http_request_reader::room(size_t chunk) const {
    if (head_length_ == 0)
        return std::min(chunk, http_head_max + 1 - std::min(in_.size(), http_head_max + 1));
    uint64_t room_end = http_head_max + charged_;
    uint64_t space = room_end - std::min(room_end, received());
    if (!chunked_)
        space = std::min<uint64_t>(space, head_length_ + body_expected_ - in_.size());
    return static_cast<size_t>(std::min<uint64_t>(chunk, space));
}

http_request_reader::result_t http_request_reader::read_from(int socket, uint32_t* last_io_time) {
    char chunk[read_chunk];
    for (int reads = 0; reads < reads_per_call; ++reads) {
        if (complete() || room_wanted_ != 0)
            return short_of_memory_ ? no_memory : wait;
        send_continue(socket);
        size_t space = room(sizeof chunk);
        if (space == 0 && head_length_ == 0) {
            reject(431);
            return wait;
        }
        if (space == 0) {
            // The body filled its room: it asks for more, and waits for it
            // unread when the budget has none for it now.
            ask_room(next_room());
            if (room_wanted_ != 0)
                return wait;
            space = room(sizeof chunk);
            if (space == 0)
                return wait;
        }
        ssize_t n = recv(socket, chunk, space, 0);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                return wait;
            error_ = errno;
            return failed;
        }
        if (n == 0)
            return peer_closed;
        uint32_t now = http_mono_seconds();
        if (in_.empty())
            first_byte_time_ = now;
        *last_io_time = now;
        // Each connection's first bytes (a head's worth) are its own; what
        // it holds beyond them counts against the budget of all.
        uint64_t held = uint64_t(in_.size()) + chunked_body_.size() + static_cast<size_t>(n);
        uint64_t owed = held > http_head_max ? held - http_head_max : 0;
        // What came was taken from the socket: a step that finds no memory
        // from here on ends the request, which would otherwise go on
        // without those bytes.
        try {
            if (owed > charged_) {
                if (!take_budget(owed - charged_)) {
                    end_body(503, "do_io_read: memory allocation error 2: " + std::to_string(received()));
                    return wait;
                }
                charged_ = owed;
            }
            in_.append(chunk, static_cast<size_t>(n));
        } catch (const std::bad_alloc&) {
            run_short();
            return no_memory;
        }
        if (static_cast<size_t>(n) < space)
            return wait;
    }
    return wait;
}

void http_request_reader::send_continue(int socket) {
    if (continue_left_ == 0)
        return;
    const char* rest = continue_line + (sizeof continue_line - 1 - continue_left_);
    ssize_t n = send(socket, rest, continue_left_, MSG_NOSIGNAL | MSG_DONTWAIT);
    // A socket without room now tries again at the next read; a failed
    // one shows at the next recv.
    if (n > 0)
        continue_left_ -= static_cast<size_t>(n);
    else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
        continue_left_ = 0;
}

bool http_request_reader::reject(int status) {
    reject_status_ = status;
    chunked_.reset();
    return true;
}

bool http_request_reader::complete() {
    if (reject_status_ != 0)
        return true;
    // A step that finds no memory ends the request: the decoder may have
    // taken bytes whose data was not kept, so the reading cannot resume.
    try {
        return complete_steps();
    } catch (const std::bad_alloc&) {
        return run_short();
    }
}

bool http_request_reader::run_short() {
    short_of_memory_ = true;
    failed_at_ = static_cast<size_t>(received());
    reject(503);
    return true;
}

bool http_request_reader::complete_steps() {
    if (head_length_ == 0) {
        switch (scanner_.scan(in_.data(), in_.size())) {
        case http_head_scanner::need_more:
            return false;
        case http_head_scanner::bad:
            return reject(400);
        case http_head_scanner::line_too_long:
            return reject(414);
        case http_head_scanner::head_too_large:
            return reject(431);
        case http_head_scanner::complete:
            break;
        }
        // The head counts as read only once its checks and the decoder of
        // its body have the memory they need.
        size_t head_end = scanner_.head_end();
        http_head_info head = http_check_head(in_.data() + scanner_.head_start(), head_end - scanner_.head_start());
        std::unique_ptr<http_chunked_decoder> chunked;
        if (head.status == 0 && head.chunked)
            chunked.reset(new http_chunked_decoder(http_body_max));
        head_ = std::move(head);
        head_length_ = head_end;
        if (head_.status != 0)
            return reject(head_.status);
        body_expected_ = head_.content_length;
        chunked_ = std::move(chunked);
        if (!chunked_)
            ask_room(next_room());
        // A client that waits for leave to send its body gets it once the
        // head passed its checks (a refused one gets its answer at once)
        // and its room is there, unless the body has begun to arrive anyway.
        if (head_.expect_continue && (body_expected_ > 0 || head_.chunked) && in_.size() == head_length_)
            continue_left_ = sizeof continue_line - 1;
    }
    if (room_wanted_ != 0)
        return false;
    if (chunked_)
        return decode_chunks();
    return in_.size() >= head_length_ + body_expected_;
}

bool http_request_reader::decode_chunks() {
    // The raw chunks are dropped as they are decoded; their framing is
    // counted, as it costs the reading as much as data does.
    size_t decoded_before = chunked_body_.size();
    size_t used = 0;
    http_chunked_decoder::result_t result =
        chunked_->feed(in_.data() + head_length_, in_.size() - head_length_, &chunked_body_, &used);
    in_.resize(head_length_);
    framing_ += used - (chunked_body_.size() - decoded_before);
    uint64_t data = chunked_body_.size();
    if (framing_ > data + framing_slack || data + framing_ > http_body_max + framing_slack) {
        end_body(413, "do_io_read: chunk framing too large: " + std::to_string(framing_) + " bytes of framing for " +
                          std::to_string(data) + " bytes of data");
        return true;
    }
    if (result == http_chunked_decoder::need_more)
        return false;
    if (result != http_chunked_decoder::complete)
        return reject(result == http_chunked_decoder::too_large ? 413 : 400);
    body_expected_ = chunked_body_.size();
    in_ += chunked_body_;
    std::string().swap(chunked_body_);
    chunked_.reset();
    return true;
}

uint64_t http_request_reader::next_room() const {
    if (chunked_)
        return http_room_step;
    uint64_t whole = head_length_ + body_expected_;
    uint64_t owed = whole > http_head_max ? whole - http_head_max : 0;
    return owed > charged_ ? owed - charged_ : 0;
}

void http_request_reader::ask_room(uint64_t wanted) {
    if (order_ == 0)
        order_ = room_asked.fetch_add(1, std::memory_order_relaxed) + 1;
    if (wanted == 0)
        return;
    // Those that wait already come first.
    if (room_waiters.load(std::memory_order_relaxed) == 0 && take_budget(wanted)) {
        charged_ += wanted;
        return;
    }
    room_wanted_ = wanted;
    room_wait_start_ = http_mono_seconds();
    room_waiters.fetch_add(1, std::memory_order_relaxed);
}

bool http_request_reader::take_room(uint32_t now) {
    if (room_wanted_ == 0)
        return true;
    if (!take_budget(room_wanted_))
        return false;
    charged_ += room_wanted_;
    room_wanted_ = 0;
    room_waiters.fetch_sub(1, std::memory_order_relaxed);
    // The wait was the server's: the body's pace does not count it.
    pace_.pause(now > room_wait_start_ ? now - room_wait_start_ : 0);
    return true;
}

uint64_t http_request_reader::take_back(uint64_t bytes) {
    uint64_t back = std::min(bytes, promised());
    charged_ -= back;
    budget_used.fetch_sub(back, std::memory_order_relaxed);
    return back;
}

bool http_request_reader::could_complete_with(uint64_t unread) const {
    if (chunked_)
        return unread > 0;
    return in_.size() + unread >= head_length_ + body_expected_;
}

std::string http_request_reader::request_line() const {
    size_t line_start = scanner_.head_start();
    size_t line_end = std::min(in_.find('\n', line_start), in_.size());
    if (line_end > line_start && in_[line_end - 1] == '\r')
        --line_end;
    return in_.substr(line_start, line_end - line_start);
}

bool http_request_reader::is_head_request() const {
    return in_.compare(scanner_.head_start(), 5, "HEAD ") == 0;
}

std::string http_request_reader::body() const {
    return in_.substr(head_length_, static_cast<size_t>(body_expected_));
}

bool http_request_reader::keeps_pace(uint32_t now, const http_body_rules& rules, std::string* shortfall) {
    uint64_t came = body_received();
    if (pace_.keep_up(now, came, rules))
        return true;
    *shortfall = "do_io_read: body too slow: " + pace_.shortfall(now, came, rules);
    return false;
}

void http_request_reader::end_body(int status, const std::string& note) {
    reject(status);
    note_ = note;
    if (head_length_ != 0)
        std::string(in_, 0, head_length_).swap(in_);
    std::string().swap(chunked_body_);
    // What is left is the head, which each connection holds on its own.
    give_back();
}

void http_request_reader::release() {
    std::string().swap(in_);
    std::string().swap(chunked_body_);
    give_back();
}

void http_request_reader::give_back() {
    budget_used.fetch_sub(charged_, std::memory_order_relaxed);
    charged_ = 0;
    if (room_wanted_ != 0)
        room_waiters.fetch_sub(1, std::memory_order_relaxed);
    room_wanted_ = 0;
}

}  // namespace kiv
