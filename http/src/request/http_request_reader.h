// http_request_reader.h --
//
//     The reading side of one connection: takes what the socket gives,
//     without blocking, until the buffer holds a whole request (head and
//     body, a chunked body decoded as it arrives) or one that is refused
//     already (a bad head, a line or head over its limit, a body over
//     its cap). A client that sent "Expect: 100-continue" is told to go
//     on once its head is accepted. Used only by the service thread while the connection
//     reads; the pool worker reads the finished request afterwards.

#ifndef KIV_HTTP_SRC_HTTP_REQUEST_READER_H
#define KIV_HTTP_SRC_HTTP_REQUEST_READER_H

#include "parse/http_head.h"
#include "request/http_body_pace.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace kiv {

// Bytes of received requests all connections together may hold beyond
// the first http_head_max of each, so that clients holding large
// unfinished bodies cannot exhaust the memory. A body is read only into
// the room it holds of this budget. A body of known length asks for all
// it still has to send once its head is in; a chunked one, whose length
// is not known, asks for http_room_step at a time once it fills the
// first http_head_max. A body whose room is not free, or that others
// wait before, waits for it, unread; the service thread gives room in
// turn and makes it (see http_service.h), which may take back room a
// body holds but nothing came into yet: such a body reads on into what
// it kept and then asks again.
const uint64_t http_held_body_budget = 64u * 1024 * 1024;
// The room a chunked body asks for at a time.
const uint64_t http_room_step = 1024 * 1024;

// Returns: the bytes all readers hold against http_held_body_budget now.
//     Safe from any thread.
uint64_t http_held_body_bytes();

class http_request_reader {
public:
    http_request_reader() = default;
    // Gives back the bytes it held to the process-wide budget.
    ~http_request_reader();
    http_request_reader(const http_request_reader&) = delete;
    http_request_reader& operator=(const http_request_reader&) = delete;

    // What one read left.
    enum result_t {
        wait,         // nothing more for now (or the request is complete)
        peer_closed,  // the peer closed its side
        failed,       // recv failed; error() holds errno
        no_memory,    // a step of the reading found no memory (short_of_memory())
    };

    // Reads what the socket gives until it has nothing more, the request
    // is complete or refused (503 when the process-wide budget of held
    // request bytes has no room for what came). `*last_io_time` becomes
    // the monotonic second (http_clock.h) of the read when bytes came in.
    result_t read_from(int socket, uint32_t* last_io_time);
    // Whether the buffer holds a whole request, or one that is refused
    // already (reject_status()). Decodes a chunked body as it arrives.
    bool complete();

    // Whether the head has not been seen whole yet.
    bool awaiting_head() const { return head_length_ == 0; }
    // Whether not a byte has come in yet.
    bool empty() const { return in_.empty(); }
    // Bytes held (the raw head and body, or the head and decoded body).
    uint64_t received() const { return uint64_t(in_.size()) + chunked_body_.size(); }
    // errno of the last failed recv.
    int error() const { return error_; }
    // Bytes held when memory for more failed (no_memory); 0 when nothing
    // was held yet.
    size_t failed_at() const { return failed_at_; }
    // Whether a step of the reading found no memory: the request is
    // complete then, refused with 503, and what it held is not to be
    // read on (read_from gave no_memory, or complete() true).
    bool short_of_memory() const { return short_of_memory_; }
    // Monotonic second of the first byte; 0 before.
    uint32_t first_byte_time() const { return first_byte_time_; }

    // -- the complete request (pool worker) --
    // 0, or the error status the request gets at once.
    int reject_status() const { return reject_status_; }
    // The checked head; filled once the head is complete.
    const http_head_info& head() const { return head_; }
    // The first line of the request as received (empty lines before it
    // skipped, without its line end).
    std::string request_line() const;
    // Whether the received request line begins with "HEAD ".
    bool is_head_request() const;
    // The body: Content-Length bytes, or the decoded chunked body.
    std::string body() const;
    // Whether the request ended exactly where the received bytes end:
    // complete, not refused, with a sized body (a chunked one may have
    // been followed by more). Before release() only.
    bool read_exactly() const {
        return reject_status_ == 0 && head_length_ != 0 && !head_.chunked &&
               in_.size() == head_length_ + body_expected_;
    }
    // Drops the received bytes (after the answer went out) and gives
    // them back to the budget.
    void release();

    // -- a body on its way (service thread) --
    // Bytes of the body come so far: for a chunked one, its decoded
    // bytes and its framing (size lines, extensions, trailers).
    uint64_t body_received() const {
        return head_length_ == 0 ? 0 : received() - head_length_ + framing_;
    }
    // Bytes this reader holds against the process-wide budget (its room).
    uint64_t held_budget() const { return charged_; }
    // Bytes of its room that came: what the client sent beyond the first
    // http_head_max that the reader holds.
    uint64_t held_sent() const {
        uint64_t held = received() > http_head_max ? received() - http_head_max : 0;
        return std::min(held, charged_);
    }
    // Bytes of its room that nothing came into yet.
    uint64_t promised() const { return charged_ - held_sent(); }
    // Gives back up to `bytes` of the room nothing came into yet.
    // Returns: the bytes given back.
    uint64_t take_back(uint64_t bytes);
    // Bytes of the budget the body waits for before it is read on; 0 when
    // it does not wait.
    uint64_t room_wanted() const { return room_wanted_; }
    // The body's place in turn: the order in which bodies first asked for
    // room (1 for the first); 0 before it asked.
    uint64_t room_order() const { return order_; }
    // Monotonic second of the start of that wait.
    uint32_t room_wait_start() const { return room_wait_start_; }
    // Gives a waiting body its room when the budget has it. The wait is
    // left out of its pace (`now`: a monotonic second). Returns: whether it has
    // it now.
    bool take_room(uint32_t now);
    // Whether a waiting body whose client sends no more could still be
    // whole with the `unread` bytes the socket holds for it (for a
    // chunked body: whether any are there).
    bool could_complete_with(uint64_t unread) const;
    // Returns: the bytes the body brings in `seconds` at its pace;
    //     UINT64_MAX while it has no pace to tell (http_body_pace).
    uint64_t bytes_within(uint32_t seconds) const { return pace_.bytes_within(seconds); }
    // Measures the body's pace at `now` (a monotonic second). Returns: false, with
    //     `*shortfall` set to the error-log line telling how far it fell
    //     short, when a period of the body that ended now brought less
    //     than `rules` ask.
    bool keeps_pace(uint32_t now, const http_body_rules& rules, std::string* shortfall);
    // Returns: the seconds the bytes that came into its room would take
    //     at its pace; see http_body_pace::seconds_to_pass.
    uint64_t seconds_to_pass_held() const { return pace_.seconds_to_pass(held_sent()); }
    // Refuses the request with `status` and the error-log line `note`,
    // drops what came of its body and gives it back to the budget at once.
    void end_body(int status, const std::string& note);
    // The error-log line of a refusal made by end_body; "" for others.
    const std::string& note() const { return note_; }

private:
    // Refuses the request with `status`. Returns: true (it is complete).
    bool reject(int status);
    // Sends what is left of "100 Continue", without blocking.
    void send_continue(int socket);
    // The bytes the next recv may take: a head may take http_head_max
    // bytes before its end (one more shows it is too large); a body as
    // much as its room holds, a sized one to its end only.
    size_t room(size_t chunk) const;
    // Asks for `wanted` bytes more of room: takes them, unless they do
    // not fit or others wait already; then the body waits for them
    // (room_wanted()).
    void ask_room(uint64_t wanted);
    // Returns: the room a body that filled its room asks for next: all
    //     a sized body still has to send, http_room_step for a chunked one.
    uint64_t next_room() const;
    // The steps of complete(); may throw std::bad_alloc.
    bool complete_steps();
    // Ends a reading that found no memory (short_of_memory()). Returns:
    // true (it is complete).
    bool run_short();
    // Decodes the chunks that came. Returns: whether the body is whole
    // (or refused).
    bool decode_chunks();
    // Gives back what it holds of the budget, and its place among those
    // that wait for room.
    void give_back();

    std::string in_;                // received bytes
    uint32_t first_byte_time_ = 0;  // monotonic second of the first byte; 0 before
    http_head_scanner scanner_;     // finds the end of the head in the new bytes only
    http_head_info head_;           // the checked head; filled when the head is complete
    size_t head_length_ = 0;        // bytes up to and with the blank line; 0 until seen
    uint64_t body_expected_ = 0;    // Content-Length, or the decoded length of a chunked body
    int reject_status_ = 0;         // 0, or the error status the request gets at once
    std::unique_ptr<http_chunked_decoder> chunked_;  // while a chunked body arrives; else null
    std::string chunked_body_;      // the body decoded so far
    int error_ = 0;                 // errno of the last failed recv
    size_t continue_left_ = 0;      // bytes of "100 Continue" still to send; 0 for none
    size_t failed_at_ = 0;          // bytes held when memory for more failed
    bool short_of_memory_ = false;  // a step of the reading found no memory
    uint64_t charged_ = 0;          // bytes taken from the process-wide budget
    uint64_t room_wanted_ = 0;      // budget bytes the body waits for; 0 for none
    uint32_t room_wait_start_ = 0;  // monotonic second when it began to wait
    uint64_t order_ = 0;            // place in turn (room_order()); 0 before it asked
    uint64_t framing_ = 0;          // bytes of a chunked body's framing taken so far
    http_body_pace pace_;           // the body's pace, measured by the service thread
    std::string note_;              // the error-log line of end_body; "" for none
};

}  // namespace kiv

#endif
