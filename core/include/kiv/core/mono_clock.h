// mono_clock.h --
//
//     The two clocks the framework's libraries read beside the cached
//     second of kiv_get_curr_time. A duration (a time-out, a pace, a
//     wait, "idle longest") is measured on the monotonic clock, which a
//     wall clock set back or forward (an NTP step, a resume from suspend,
//     a clock kept in local time and corrected at boot) never moves; the
//     wall clock only dates things (logs, headers, cookies). While the
//     project's tests drive the core's clocks (host_offer.h), both follow
//     the driven pair, so a test moves time without waiting for it.
//
//     For the C++ code of the framework's libraries; never wrapped for
//     scripts. Both functions are safe from any thread.

#ifndef KIV_CORE_MONO_CLOCK_H
#define KIV_CORE_MONO_CLOCK_H

#include <kiv/core/export.h>

#include <cstdint>

namespace kiv {

// Returns: milliseconds on the monotonic clock, counted from an
//     unspecified start (the machine's boot); never smaller than an
//     earlier result.
KIV_EXPORT uint64_t monotonic_ms();

// Returns: seconds since 1970-01-01 UTC read from the wall clock now,
//     not the cached second of kiv_get_curr_time (which the housekeeping
//     thread moves about every 50 ms, and so lags this by up to that).
KIV_EXPORT int64_t wall_seconds_now();

}  // namespace kiv

#endif
