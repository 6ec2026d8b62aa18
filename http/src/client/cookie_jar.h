// cookie_jar.h --
//
//     The cookies that replies have set, kept by the host that set them:
//     a cookie goes back only to that host (the port does not count;
//     host names compare without regard to ASCII letter case). The jar
//     is bounded as browsers bound theirs, so no peer can make a client
//     hold or send without limit: a cookie whose name and value pass
//     cookie_jar_cookie_limit bytes is dropped; a host keeps at most
//     cookie_jar_host_limit cookies and the jar cookie_jar_total_limit,
//     the one set longest ago giving way to a new one. Every operation
//     takes the jar's own lock.

#ifndef KIV_HTTP_SRC_COOKIE_JAR_H
#define KIV_HTTP_SRC_COOKIE_JAR_H

#include <kiv/core/ascii_case.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

namespace kiv {

// Bytes of a cookie's name and value together.
constexpr size_t cookie_jar_cookie_limit = 4096;
// Cookies of one host.
constexpr size_t cookie_jar_host_limit = 50;
// Cookies of all hosts together.
constexpr size_t cookie_jar_total_limit = 1000;

class cookie_jar {
public:
    // Cookie name to value, in case-insensitive name order.
    using cookie_map = std::map<std::string, std::string, ascii_iless>;

    cookie_jar() = default;
    cookie_jar(const cookie_jar&) = delete;
    cookie_jar& operator=(const cookie_jar&) = delete;

    // Stores the cookie `name` = `value` for `host`, replacing one of
    // that name in any letter case. A full host or jar lets go of the
    // cookie set longest ago.
    // Returns: false (nothing stored) for an empty name or host, or a
    //     cookie over cookie_jar_cookie_limit.
    bool store(const std::string& host, const std::string& name, const std::string& value);
    // Adds the cookies of `host` to `into`, replacing entries of the same
    // names.
    void add_cookies_of(const std::string& host, cookie_map& into);
    // Returns: the value of the cookie `name` (any letter case) of
    //     `host`, borrowed until that cookie is set again or let go;
    //     null when the host has none of that name.
    const char* find(const std::string& host, const char* name);

private:
    struct entry {
        std::string name;   // as last set
        std::string value;
        uint64_t stamp;     // order of setting over the whole jar
    };
    using host_cookies = std::map<std::string, entry, ascii_iless>;

    // Lets go of the cookie set longest ago among all hosts. Called with
    // lock_ held on a jar that is not empty.
    void drop_oldest();

    std::map<std::string, host_cookies, ascii_iless> hosts_;  // never holds an empty host
    size_t count_ = 0;         // cookies over all hosts
    uint64_t next_stamp_ = 0;  // the stamp the next cookie set gets
    std::mutex lock_;          // guards everything above
};

}  // namespace kiv

#endif
