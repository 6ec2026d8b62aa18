// http_env_number.h --
//
//     The server's figures a user may set in its environment: a variable
//     is taken only when it holds a plain decimal number within its
//     range, so that a typing error leaves the default rather than a
//     figure nobody meant.

#ifndef KIV_HTTP_SRC_HTTP_ENV_NUMBER_H
#define KIV_HTTP_SRC_HTTP_ENV_NUMBER_H

#include <kiv/core/env.h>

#include "parse/http_trim.h"

#include <cstdint>

namespace kiv {

// Returns: the number the variable `name` holds when it is digits only
//     and within [`low`, `high`], else `fallback`. Reads the
//     environment; safe from any thread.
inline uint64_t http_env_number(const char* name, uint64_t low, uint64_t high, uint64_t fallback) {
    uint64_t value = 0;
    if (!http_parse_length(kiv_get_env(name), &value))
        return fallback;
    return value >= low && value <= high ? value : fallback;
}

}  // namespace kiv

#endif
