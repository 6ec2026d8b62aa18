// http_env_number.h --
//
//     The server's figures a user may set in its environment: a variable
//     is taken only when it holds a plain decimal number within its
//     range, so that a typing error leaves the default rather than a
//     figure nobody meant.

#ifndef KIV_HTTP_SRC_HTTP_ENV_NUMBER_H
#define KIV_HTTP_SRC_HTTP_ENV_NUMBER_H

#include <kiv/core/env.h>

#include <cstdint>
#include <string>

namespace kiv {

// Returns: the number the variable `name` holds when it is digits only
//     and within [`low`, `high`], else `fallback`. Reads the
//     environment; safe from any thread.
inline uint64_t http_env_number(const char* name, uint64_t low, uint64_t high, uint64_t fallback) {
    std::string text = kiv_get_env(name);
    if (text.empty() || text.size() > 19)
        return fallback;
    uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return fallback;
        value = value * 10 + static_cast<uint64_t>(c - '0');
    }
    return value >= low && value <= high ? value : fallback;
}

}  // namespace kiv

#endif
