// header_store_test.cpp --
//
//     The cookie and header stores: letter case, replacement rules,
//     listings, the bound of the client's cookie jar over all hosts, and
//     the parser of received header blocks (line ends,
//     blanks, incomplete heads and bodies, hostile Content-Length).

#include <kiv/core/auto_ptr.h>
#include <kiv/core/object.h>

#include "client/cookie_jar.h"
#include "parse/cookie_manager.h"
#include "parse/http_header_map.h"

#include "../core/test_util.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace kiv;

namespace {

// A reference-counted cookie store, as the request and the client are.
class counted_cookies : public object, public cookie_manager {};

// A receive buffer: the message and one spare byte, with guard bytes
// around it that the parser must never touch.
struct guarded_buffer {
    // The vector holds the message, one spare byte and 16 guard bytes on each side, all first set
    // to '#'. For "ab" that is 2 + 1 + 32 = 35 bytes: guards at 0..15, the message at 16..17, the
    // spare byte at 18 and guards again at 19..34.
    explicit guarded_buffer(const std::string& text) : bytes(text.size() + 1 + 2 * guard, '#') {
        std::memcpy(data(), text.data(), text.size());
        // The spare byte starts as '~' rather than '\0', so a later check can tell whether the
        // parser wrote a terminator there.
        data()[text.size()] = '~';
        // The length leaves out the spare byte, so the parser is told only the size of the message
        // itself.
        length = static_cast<uint32_t>(text.size());
    }
    char* data() { return &bytes[guard]; }
    // Each pass of the loop checks one byte from the front guard and the matching byte counted
    // back from the end.
    bool guards_intact() const {
        for (size_t i = 0; i < guard; ++i)
            if (bytes[i] != '#' || bytes[bytes.size() - 1 - i] != '#')
                return false;
        return true;
    }
    static const size_t guard = 16;
    std::vector<char> bytes;
    uint32_t length;
};

}  // namespace

// A lookup finds the cookie under any letter case. Setting it again under another spelling
// replaces its value and lifetime, and the listing then shows the newest spelling, "SID".
TEST(cookie_manager, names_ignore_letter_case_and_keep_the_last_spelling) {
    counted_cookies jar;
    jar.set_cookie("Sid", "one", 0);
    EXPECT_STREQ(jar.get_cookie("sid"), "one");
    EXPECT_STREQ(jar.get_cookie("SID"), "one");
    jar.set_cookie("SID", "two", 60);
    auto list = jar.get_cookie_list();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].name, "SID");
    EXPECT_EQ(list[0].value, "two");
    EXPECT_EQ(list[0].lifetime, 60u);
    EXPECT_STREQ(jar.get_cookie("sId"), "two");
}

// A missing name yields an empty string but a null name yields null. A set with a null name or a
// null value stores nothing.
TEST(cookie_manager, absent_and_null_names_and_values) {
    counted_cookies jar;
    EXPECT_STREQ(jar.get_cookie("none"), "");
    EXPECT_EQ(jar.get_cookie(nullptr), nullptr);
    jar.set_cookie(nullptr, "v", 0);
    jar.set_cookie("n", nullptr, 0);
    EXPECT_TRUE(jar.get_cookie_list().empty());
}

// The caller's arrays are overwritten after the call, yet the lookup still sees "ru", so the store
// cannot be holding the caller's pointers. The cookie_from_request lifetime comes back as it was
// given.
TEST(cookie_manager, the_store_keeps_its_own_copies) {
    counted_cookies jar;
    char name[] = "lang";
    char value[] = "ru";
    jar.set_cookie(name, value, cookie_from_request);
    std::strcpy(name, "xxxx");
    std::strcpy(value, "en");
    EXPECT_STREQ(jar.get_cookie("lang"), "ru");
    EXPECT_EQ(jar.get_cookie_list()[0].lifetime, cookie_from_request);
}

// Even an empty store returns a collection object, not null. Entries list as "name=value" ordered
// without regard to case, so "Alpha" comes before "beta".
TEST(cookie_manager, listing_gives_named_strings_in_case_insensitive_order) {
    counted_cookies jar;
    auto_ptr_t<i_object_col> empty(jar.get_cookies());
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->get_count(), 0u);
    jar.set_cookie("beta", "2", 0);
    jar.set_cookie("Alpha", "1", 0);
    jar.set_cookie("gamma", "3", 0);
    auto_ptr_t<i_object_col> col(jar.get_cookies());
    EXPECT_EQ(kiv_test::entries(col), (std::vector<std::string>{"Alpha=1", "beta=2", "gamma=3"}));
    jar.clear_cookies();
    EXPECT_STREQ(jar.get_cookie("beta"), "");
}

// Past the jar's bound the cookie set longest ago goes, whichever host
// set it; hosts compare without regard to letter case.
TEST(cookie_jar, the_jar_keeps_its_newest_cookies_over_all_hosts) {
    cookie_jar jar;
    // One more host than the jar can hold when every host is filled to its own limit. If the total
    // were 300 and the per-host limit 50, seven hosts would store 350 cookies and the 50 oldest,
    // all of host0, would go.
    size_t hosts = cookie_jar_total_limit / cookie_jar_host_limit + 1;
    for (size_t h = 0; h < hosts; ++h) {
        for (size_t c = 0; c < cookie_jar_host_limit; ++c)
            ASSERT_TRUE(jar.store("host" + std::to_string(h), "c" + std::to_string(c), "v"));
    }
    cookie_jar::cookie_map first, last;
    // The upper-case "HOST0" must match the stored "host0". An empty result shows that its cookies
    // were the ones dropped.
    jar.add_cookies_of("HOST0", first);
    jar.add_cookies_of("host" + std::to_string(hosts - 1), last);
    EXPECT_EQ(first.size(), 0u);
    EXPECT_EQ(last.size(), cookie_jar_host_limit);
    // host1 was filled right after host0 and must survive whole. The map is reused because it is
    // still empty.
    jar.add_cookies_of("host1", first);
    EXPECT_EQ(first.size(), cookie_jar_host_limit);
}

// With replace set to false, a second set under another case leaves the existing "a". With replace
// set to true, the value changes but the entry keeps the spelling it was first stored under.
TEST(http_header_map, replace_rules_and_lookups) {
    http_header_map map;
    map.set("Accept", "a", false);
    map.set("ACCEPT", "b", false);
    EXPECT_STREQ(map.find("accept"), "a");
    map.set("accept", "c", true);
    EXPECT_STREQ(map.find("Accept"), "c");
    // The entry keeps its first name.
    EXPECT_EQ(map.get_list()[0].first, "Accept");
    // Setting the same value hands out the same text.
    const char* before = map.find("Accept");
    // Setting an unchanged value must not reallocate the text, so the pointer found before is
    // still returned.
    map.set("accept", "c", true);
    EXPECT_EQ(map.find("Accept"), before);
    EXPECT_STREQ(map.find("missing"), "");
    // The second argument chooses between null and an empty string for a missing name.
    EXPECT_EQ(map.find("missing", true), nullptr);
    EXPECT_EQ(map.find(nullptr), nullptr);
    // A null name or a null value is ignored, so only the Accept entry remains.
    map.set(nullptr, "x", true);
    map.set("x", nullptr, true);
    EXPECT_EQ(map.size(), 1u);
    map.clear();
    EXPECT_EQ(map.size(), 0u);
}

TEST(http_header_map, parsing_splits_lines_and_blanks) {
    // Lines with no colon or an empty name are dropped, and so are headers whose value is empty or
    // only blank. A single blank after the colon is skipped, so "X-Two:  two" keeps " two". The
    // later "host" replaces the value of "Host" but keeps the first spelling.
    guarded_buffer buf(
        "GET / HTTP/1.0\r\n"
        "Host: example\r\n"
        "X-Tight:value\r\n"
        "X-Two:  two\r\n"
        "no colon line\r\n"
        ": empty name\r\n"
        "X-Empty:\r\n"
        "X-Empty-Blank: \r\n"
        "host: again\r\n"
        "\r\n");
    http_header_map map;
    char* body = nullptr;
    EXPECT_EQ(http_header_map::parse(buf.data(), buf.length, &body, map), http_header_map::complete);
    // With no Content-Length, the body starts right where the data ends.
    EXPECT_EQ(body, buf.data() + buf.length);
    auto list = map.get_list();
    std::vector<std::string> seen;
    for (const auto& h : list)
        seen.push_back(h.first + "=" + h.second);
    EXPECT_EQ(seen, (std::vector<std::string>{"Host=again", "X-Tight=value", "X-Two= two"}));
    // The request line stays in the buffer, cut at its line end.
    EXPECT_STREQ(buf.data(), "GET / HTTP/1.0");
    EXPECT_TRUE(buf.guards_intact());
}

TEST(http_header_map, heads_and_bodies_complete_only_when_all_bytes_are_there) {
    struct row {
        const char* what;
        std::string message;
        http_header_map::parse_result expected;
        std::string body;  // when complete
    };
    // Each row gives a message, the result it must produce and, for complete messages, the body
    // text. Lengths must be plain decimal and fit in 32 bits; the largest such length is accepted
    // but waits for more bytes.
    const row rows[] = {
        {"no empty line yet", "GET / HTTP/1.0\r\nHost: a\r\n", http_header_map::need_more, ""},
        {"bare LF lines never end the head", "GET / HTTP/1.0\nHost: a\n\n", http_header_map::need_more, ""},
        {"CRLF head without body", "GET / HTTP/1.0\r\nHost: a\r\n\r\n", http_header_map::complete, ""},
        {"leading CRLF is skipped", "\r\nGET / HTTP/1.0\r\nA: b\r\n\r\n", http_header_map::complete, ""},
        {"body cut short", "POST / HTTP/1.0\r\nContent-Length: 10\r\n\r\n12345", http_header_map::need_more, ""},
        {"whole body", "POST / HTTP/1.0\r\ncontent-length: 5\r\n\r\n12345", http_header_map::complete, "12345"},
        {"bytes beyond the body", "POST / HTTP/1.0\r\nContent-Length: 3\r\n\r\n12345", http_header_map::complete,
         "123"},
        {"length with blanks", "POST / HTTP/1.0\r\nContent-Length:  2 \r\n\r\nab", http_header_map::complete, "ab"},
        {"zero length", "POST / HTTP/1.0\r\nContent-Length: 0\r\n\r\n", http_header_map::complete, ""},
        {"negative length", "POST / HTTP/1.0\r\nContent-Length: -5\r\n\r\n12345", http_header_map::bad_request,
         ""},
        {"not a number", "POST / HTTP/1.0\r\nContent-Length: 5x\r\n\r\n12345", http_header_map::bad_request, ""},
        {"hexadecimal", "POST / HTTP/1.0\r\nContent-Length: 0x5\r\n\r\n12345", http_header_map::bad_request, ""},
        {"over 32 bits", "POST / HTTP/1.0\r\nContent-Length: 4294967296\r\n\r\n1", http_header_map::bad_request,
         ""},
        {"far over 64 bits", "POST / HTTP/1.0\r\nContent-Length: 99999999999999999999999\r\n\r\n1",
         http_header_map::bad_request, ""},
        {"largest 32-bit length waits", "POST / HTTP/1.0\r\nContent-Length: 4294967295\r\n\r\n1",
         http_header_map::need_more, ""},
        {"empty buffer", "", http_header_map::need_more, ""},
        {"only a line feed", "\n", http_header_map::need_more, ""},
    };
    // A fresh buffer and map for each row keep one row's writes from affecting the next.
    for (const row& r : rows) {
        guarded_buffer buf(r.message);
        http_header_map map;
        char* body = nullptr;
        EXPECT_EQ(http_header_map::parse(buf.data(), buf.length, &body, map), r.expected) << r.what;
        if (r.expected == http_header_map::complete) {
            ASSERT_NE(body, nullptr) << r.what;
            // An empty body is not terminated: it starts where the data ends.
            if (r.body.empty())
                EXPECT_EQ(body, buf.data() + buf.length) << r.what;
            else
                EXPECT_EQ(std::string(body), r.body) << r.what;
        } else {
            // Any result other than complete must leave the body pointer untouched.
            EXPECT_EQ(body, nullptr) << r.what;
        }
        // Guards are checked for every row, including the empty buffer and the huge length, where
        // reading or writing out of bounds would be easiest.
        EXPECT_TRUE(buf.guards_intact()) << r.what;
    }
}

// Here the body ends exactly at the given length, so its terminator can only go in the spare byte,
// replacing the '~' placed there.
TEST(http_header_map, a_body_ending_at_the_buffer_end_is_terminated_in_the_spare_byte) {
    guarded_buffer buf("POST / HTTP/1.0\r\nContent-Length: 4\r\n\r\nabcd");
    http_header_map map;
    char* body = nullptr;
    ASSERT_EQ(http_header_map::parse(buf.data(), buf.length, &body, map), http_header_map::complete);
    EXPECT_EQ(buf.data()[buf.length], '\0');
    EXPECT_STREQ(body, "abcd");
    EXPECT_TRUE(buf.guards_intact());
}
