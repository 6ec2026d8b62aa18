// cookie_jar.cpp --
//
//     The client's per-host cookie store and its bounds.

#include "client/cookie_jar.h"

#include <algorithm>

namespace kiv {

bool cookie_jar::store(const std::string& host, const std::string& name, const std::string& value) {
    if (host.empty() || name.empty() || name.size() + value.size() > cookie_jar_cookie_limit)
        return false;
    std::lock_guard<std::mutex> hold(lock_);
    // operator[] makes an empty map for a new host; it never stays empty, since a cookie is always
    // added below.
    host_cookies& cookies = hosts_[host];
    auto found = cookies.find(name);
    if (found != cookies.end()) {
        // The key keeps the spelling it was first stored under; updating the entry's name keeps
        // the letter case of the latest set for add_cookies_of.
        found->second.name = name;
        found->second.value = value;
        // A fresh stamp makes a re-set cookie the newest, so eviction spares it.
        found->second.stamp = next_stamp_++;
        return true;
    }
    // The host's own oldest cookie goes first; only then is the jar-wide total checked.
    if (cookies.size() >= cookie_jar_host_limit) {
        auto oldest = std::min_element(cookies.begin(), cookies.end(), [](const auto& a, const auto& b) {
            return a.second.stamp < b.second.stamp;
        });
        cookies.erase(oldest);
        --count_;
    }
    cookies.emplace(name, entry{name, value, next_stamp_++});
    ++count_;
    // One cookie is added per call, so the total is at most one over and one drop suffices.
    if (count_ > cookie_jar_total_limit)
        drop_oldest();
    return true;
}

void cookie_jar::drop_oldest() {
    auto oldest_host = hosts_.end();
    host_cookies::iterator oldest;
    for (auto host = hosts_.begin(); host != hosts_.end(); ++host) {
        for (auto cookie = host->second.begin(); cookie != host->second.end(); ++cookie) {
            // This is a linear scan of every cookie of every host; the first cookie seen seeds the
            // minimum.
            if (oldest_host == hosts_.end() || cookie->second.stamp < oldest->second.stamp) {
                oldest_host = host;
                oldest = cookie;
            }
        }
    }
    oldest_host->second.erase(oldest);
    --count_;
    // Erasing the emptied host keeps hosts_ free of empty hosts.
    if (oldest_host->second.empty())
        hosts_.erase(oldest_host);
}

void cookie_jar::add_cookies_of(const std::string& host, cookie_map& into) {
    std::lock_guard<std::mutex> hold(lock_);
    auto found = hosts_.find(host);
    if (found == hosts_.end())
        return;
    for (const auto& cookie : found->second) {
        auto same = into.find(cookie.second.name);
        // emplace alone would keep the existing entry, so it is erased first.
        if (same != into.end())
            into.erase(same);  // the host's letter case replaces the caller's
        into.emplace(cookie.second.name, cookie.second.value);
    }
}

const char* cookie_jar::find(const std::string& host, const char* name) {
    std::lock_guard<std::mutex> hold(lock_);
    auto found = hosts_.find(host);
    if (found == hosts_.end())
        return nullptr;
    auto cookie = found->second.find(name);
    return cookie != found->second.end() ? cookie->second.value.c_str() : nullptr;
}

}  // namespace kiv
