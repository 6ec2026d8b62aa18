// http_session.cpp --
//
//     Sessions of a virtual server (see http_session.h).

#include "service/http_session.h"

#include "service/http_clock.h"

#include <cstdlib>
#include <cstring>

namespace kiv {

// Holds one session of a virtual server: its id as a fixed name, the host last seen, wall-clock
// start and access times, and a touch time in monotonic milliseconds that expiry is judged by.
// touch refreshes both times and, under the host lock, the host.
http_session::http_session(const char* sid, const char* host)
    : start_time_(kiv_get_curr_time()), access_time_(start_time_), touched_ms_(monotonic_ms()), exp_interval_(3600) {
    i_named_object_impl::set_name(sid);
    if (host != nullptr)
        host_ = host;
}

bool http_session::get_interface(const char* name, void** out) {
    if (answer_interface(name, "i_http_session", static_cast<i_http_session*>(this), out) ||
        answer_interface(name, "i_named_object", static_cast<i_named_object*>(this), out) ||
        answer_interface(name, "i_property_manager", static_cast<i_property_manager*>(this), out))
        return true;
    return object::get_interface(name, out);
}

// The id is set once, through the base, in the constructor; renaming afterwards is refused.
bool http_session::set_name(const char*) {
    return false;
}

void http_session::touch(const char* host) {
    access_time_.store(kiv_get_curr_time());
    touched_ms_.store(monotonic_ms());
    if (host != nullptr && *host != '\0') {
        std::lock_guard<std::mutex> hold(host_lock_);
        host_ = host;
    }
}

char* http_session::get_host() {
    std::lock_guard<std::mutex> hold(host_lock_);
    // A malloc'd copy stays valid after the lock is released.
    return strdup(host_.c_str());
}

bool http_session::expired_at(uint64_t now_ms) const {
    // Example: touched at 1000 ms with the default 3600 s, it expires only once now passes
    // 3,601,000 ms.
    return touched_ms_.load() + uint64_t(exp_interval_.load()) * 1000 < now_ms;
}

}  // namespace kiv
