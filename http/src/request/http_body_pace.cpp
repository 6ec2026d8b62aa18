// http_body_pace.cpp --
//
//     The pace a request body must keep, measured in whole periods (see
//     http_body_pace.h). A period is judged when it ends, on the bytes it
//     brought, so a body may stall within a period and make up for it;
//     the pace a body keeps is that of its last period but its first,
//     so a burst at its start does not vouch for it.

#include "request/http_body_pace.h"

#include "service/http_env_number.h"

#include <algorithm>
#include <limits>

namespace kiv {

http_body_rules http_body_rules_from_env() {
    http_body_rules rules;
    rules.min_rate = http_env_number("KIV_HTTP_BODY_MIN_RATE", 0, uint64_t(1) << 30, rules.min_rate);
    rules.period = static_cast<uint32_t>(http_env_number("KIV_HTTP_BODY_PERIOD", 1, 3600, rules.period));
    rules.patience = static_cast<uint32_t>(http_env_number("KIV_HTTP_BODY_PATIENCE", 1, 86400, rules.patience));
    return rules;
}

bool http_body_pace::keep_up(uint32_t now, uint64_t bytes, const http_body_rules& rules) {
    if (!started_ || now < period_start_ || bytes < period_mark_) {
        // The bytes that came with the head, or before the first look,
        // count in the first period; after a jump of the clock the
        // measure starts from what is there.
        period_mark_ = earlier_mark_ = started_ ? bytes : 0;
        started_ = true;
        period_start_ = earlier_start_ = now;
        periods_ = 0;
        return true;
    }
    uint32_t length = now - period_start_;
    if (length < rules.period)
        return true;
    if (bytes - period_mark_ < rules.min_rate * length)
        return false;
    earlier_start_ = period_start_;
    earlier_mark_ = period_mark_;
    period_start_ = now;
    period_mark_ = bytes;
    periods_ = std::min<uint32_t>(periods_ + 1, 2);
    return true;
}

std::string http_body_pace::shortfall(uint32_t now, uint64_t bytes, const http_body_rules& rules) const {
    return std::to_string(bytes - period_mark_) + " bytes in " + std::to_string(now - period_start_) +
           " s, at least " + std::to_string(rules.min_rate) + " bytes/s needed";
}

uint64_t http_body_pace::seconds_to_pass(uint64_t held) const {
    if (periods_ < 2)
        return 0;
    uint64_t came = period_mark_ - earlier_mark_;
    if (came == 0)
        return std::numeric_limits<uint64_t>::max();
    // held is at most the budget of all bodies (below 2^27), the span a
    // clock span (below 2^32): the product stays in 64 bits.
    uint64_t spent = period_start_ - earlier_start_;
    return (held * spent + came - 1) / came;
}

uint64_t http_body_pace::bytes_within(uint32_t seconds) const {
    if (periods_ < 2)
        return std::numeric_limits<uint64_t>::max();
    // A period brings at most a body (below 2^24 bytes), the seconds are
    // at most a day's patience: the product stays in 64 bits.
    uint64_t came = period_mark_ - earlier_mark_;
    uint64_t spent = std::max<uint64_t>(period_start_ - earlier_start_, 1);
    return came * seconds / spent;
}

void http_body_pace::pause(uint32_t seconds) {
    if (!started_)
        return;
    period_start_ += seconds;
    earlier_start_ += seconds;
}

}  // namespace kiv
