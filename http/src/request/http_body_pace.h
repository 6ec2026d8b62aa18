// http_body_pace.h --
//
//     What a client must keep up while it sends a request body, and the
//     measure of how it does. The bytes of unfinished bodies are held
//     against one budget of all connections: a client that sends most of
//     a large body at once and then a byte now and then would hold its
//     share for as long as it likes and keep everybody's uploads out. So
//     each period of a body must bring a minimum number of bytes per
//     second; and when a body waits for room, room is made from those
//     that hold the most for longest at their own pace. An answer
//     the peer takes is held to the same minimum: a peer that reads a
//     byte now and then would hold its connection and file as long.

#ifndef KIV_HTTP_SRC_HTTP_BODY_PACE_H
#define KIV_HTTP_SRC_HTTP_BODY_PACE_H

#include <cstdint>
#include <string>

namespace kiv {

// The figures of the pace rules; the service reads them once, when it is
// made, from the environment (http_body_rules_from_env).
struct http_body_rules {
    uint64_t min_rate = 1024;  // bytes per second each period must bring on average; 0: no floor
    uint32_t period = 10;      // seconds over which the rate is measured; at least 1
    uint32_t patience = 60;    // seconds a body may wait for room; and a body that holds
                               // more than a whole body held that long (its bytes times
                               // the seconds they take at its pace) makes room for it
};

// Returns: the rules, each figure from its variable when that holds a
//     decimal number in its range: KIV_HTTP_BODY_MIN_RATE (bytes per
//     second, 0 to 1 GiB), KIV_HTTP_BODY_PERIOD (1 to 3600 s),
//     KIV_HTTP_BODY_PATIENCE (1 to 86400 s); else the defaults.
http_body_rules http_body_rules_from_env();

// The pace of one body (a request's from the moment its head was
// complete, or an answer's while it goes out), in bytes come or sent.
// Times are whole seconds of the monotonic clock (http_clock.h), so a
// wall clock set forward ends no period early; times that went back
// would start the measure over. Used by the service thread only.
class http_body_pace {
public:
    // Notes that `bytes` of the body have come by `now`; the first call
    // starts the first period, in which all `bytes` count. Returns: false
    // when a period that ended now brought fewer than `rules.min_rate`
    // bytes per second of its length (the body is too slow to be kept),
    // else true.
    bool keep_up(uint32_t now, uint64_t bytes, const http_body_rules& rules);
    // Returns: the seconds `held` bytes would take at the pace of the
    //     last period that ended, not counting the first: a burst that
    //     came with the head or just after it does not vouch for the
    //     body. UINT64_MAX when that period brought nothing; 0 (no pace
    //     to tell yet) until two periods have ended.
    uint64_t seconds_to_pass(uint64_t held) const;
    // Returns: the bytes the body brings in `seconds` at that same pace;
    //     UINT64_MAX while it has no pace to tell.
    uint64_t bytes_within(uint32_t seconds) const;
    // Leaves `seconds` out of the measure: a wait for room the server
    // made the body keep, in which nothing of it was read, is no part of
    // its current period, and the last period keeps its length.
    void pause(uint32_t seconds);

    // Returns: how the current period fell short at `now` with `bytes`
    //     come, for the error log: "N bytes in S s, at least R bytes/s
    //     needed".
    std::string shortfall(uint32_t now, uint64_t bytes, const http_body_rules& rules) const;

private:
    bool started_ = false;
    uint32_t periods_ = 0;        // periods that ended (counted up to 2)
    uint32_t period_start_ = 0;   // start of the current period
    uint64_t period_mark_ = 0;    // bytes come by then
    uint32_t earlier_start_ = 0;  // start of the period before it (the first one's own start)
    uint64_t earlier_mark_ = 0;   // bytes come by then
};

}  // namespace kiv

#endif
