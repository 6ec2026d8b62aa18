// http_clock.h --
//
//     The clock of the server's durations: every time-out and pace of a
//     connection, every wait for room or a worker, the lingering close,
//     the passes of the service thread and the idleness of sessions are
//     measured in whole seconds of the monotonic clock, so that a wall
//     clock set back holds no connection for the length of the jump and
//     one set forward cuts no exchange in progress. The wall clock
//     (kiv_get_curr_time, wall_seconds_now) only dates things: the error
//     and access logs, the headers, the cookies and the times sessions
//     report. Any thread.

#ifndef KIV_HTTP_SRC_HTTP_CLOCK_H
#define KIV_HTTP_SRC_HTTP_CLOCK_H

#include <kiv/core/i_core.h>
#include <kiv/core/mono_clock.h>

#include <cstdint>

namespace kiv {

// Returns: seconds on the monotonic clock (from the machine's boot; 32
//     bits last 136 years of uptime).
inline uint32_t http_mono_seconds() {
    return static_cast<uint32_t>(monotonic_ms() / 1000);
}

// Returns: the wall-clock second (kiv_get_curr_time) at which the
//     monotonic second `mono` was, for lines of the error log that name
//     when something happened.
inline uint32_t http_wall_time_of(uint32_t mono) {
    return kiv_get_curr_time() - (http_mono_seconds() - mono);
}

}  // namespace kiv

#endif
