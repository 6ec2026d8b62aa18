// http_page_utf8_test.cpp --
//
//     Text from outside reaching Tcl pages of http_serve, started as a
//     user starts it: an emoji and malformed UTF-8 come in through the
//     query, a form body, a header, a cookie and an upload's file name,
//     to a page that changes their case, escapes them and hands them
//     back as a header and a cookie. The server must keep answering, and
//     every text must come out as the bytes that went in, changed only
//     where a valid character changed case.

#include "../core/net_peer.h"
#include "../core/test_util.h"
#include "http_exchange.h"
#include "serve_process.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

using namespace kiv_test;

namespace {

// A text as it goes in, and the forms it must take on the way out: as
// itself, upper-cased and lower-cased. Bytes that are not UTF-8 leave as
// they came, whatever the case change.
struct text_case {
    const char* name;
    std::string in, upper, lower;
};

const text_case cases[] = {
    {"emoji", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
    {"accents and ideographs", "\xC3\xA9\xE6\x9D\xB1", "\xC3\x89\xE6\x9D\xB1", "\xC3\xA9\xE6\x9D\xB1"},
    {"Latin-1 and stray bytes", "caf\xE9\x80\xFF", "CAF\xE9\x80\xFF", "caf\xE9\x80\xFF"},
    {"lone continuation byte", "\x80", "\x80", "\x80"},
    {"overlong slash", "\xC0\xAF", "\xC0\xAF", "\xC0\xAF"},
    {"overlong C1", "\xC1\xBF", "\xC1\xBF", "\xC1\xBF"},
    {"cut sequence", "\xF0\x9F\x98", "\xF0\x9F\x98", "\xF0\x9F\x98"},
    {"encoded surrogate", "\xED\xA0\x80", "\xED\xA0\x80", "\xED\xA0\x80"},
    {"encoded surrogate pair", "\xED\xA0\xBD\xED\xB8\x80", "\xED\xA0\xBD\xED\xB8\x80",
     "\xED\xA0\xBD\xED\xB8\x80"},
    {"above U+10FFFF", "\xF4\x90\x80\x80", "\xF4\x90\x80\x80", "\xF4\x90\x80\x80"},
    {"F5 to FF", "\xF5\xF8\xFE\xFF", "\xF5\xF8\xFE\xFF", "\xF5\xF8\xFE\xFF"},
    {"stray bytes around a four-byte sequence", "\x80\xF0\xF0\x9F\x98\x80\xBF",
     "\x80\xF0\xF0\x9F\x98\x80\xBF", "\x80\xF0\xF0\x9F\x98\x80\xBF"},
    {"C1 controls", "\xC2\x85\xC2\x9F", "\xC2\x85\xC2\x9F", "\xC2\x85\xC2\x9F"},
};

// The bytes escaped as the server escapes a cookie: letters kept.
std::string percent(const std::string& bytes) {
    std::string out;
    for (unsigned char c : bytes) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
            out += static_cast<char>(c);
            continue;
        }
        char hex[4];
        std::snprintf(hex, sizeof hex, "%%%02X", c);
        out += hex;
    }
    return out;
}

// The request that brings `value` through `source`.
std::string request_for(const std::string& source, const std::string& value) {
    std::string line = "/case.html?src=" + source, head, body;
    if (source == "query") {
        line += "&v=" + percent(value);
    } else if (source == "form") {
        body = "v=" + percent(value);
        head = "Content-Type: application/x-www-form-urlencoded\r\n";
    } else if (source == "header") {
        head = "X-Text: " + value + "\r\n";
    } else if (source == "cookie") {
        head = "Cookie: v=" + percent(value) + "\r\n";
    } else {
        body = "--b\r\nContent-Disposition: form-data; name=\"up\"; filename=\"" + value +
               "\"\r\nContent-Type: text/plain\r\n\r\nx\r\n--b--\r\n";
        head = "Content-Type: multipart/form-data; boundary=b\r\n";
    }
    return "POST " + line + " HTTP/1.0\r\nHost: site\r\n" + head +
           "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

}  // namespace

TEST(http_page_utf8, texts_from_every_source_survive_case_changes_and_leave_as_utf8) {
    temp_dir root;
    std::ofstream(root.file("case.html"))
        << "<? set src [i_http_request_get_var_value $http_request src]\n"
           "switch $src {\n"
           "  header {set v [i_http_request_get_header_value $http_request X-Text]}\n"
           "  cookie {set v [i_http_cookie_manager_get_cookie $http_request v]}\n"
           "  upload {set v [i_http_file_data_get_file_name [i_http_request_get_file $http_request up]]}\n"
           "  default {set v [i_http_request_get_var_value $http_request v]}\n"
           "}\n"
           "i_http_request_send_header $http_request X-Back $v\n"
           "i_http_cookie_manager_set_cookie $http_request back $v 0\n"
           "puts \"U:[string toupper $v]|L:[string tolower $v]|T:[string totitle $v]|\"\n"
           "puts \"M:[string map {& &amp; < &lt;} $v]\" ?>";
    // A page's own text: printed as it stands and upper-cased by its code.
    std::ofstream(root.file("own.html"))
        << "\xF0\x9F\x98\x80\xC3\xA9\xE9<? puts [string toupper \"\xF0\x9F\x98\x80\xC3\xA9\xE9\x80\"] ?>";
    // Printed one character at a time: the halves of an emoji join again,
    // stray bytes (an encoded surrogate among them) stay apart.
    std::ofstream(root.file("split.html"))
        << "<? set e \"\xF0\x9F\x98\x80\xED\xA0\xBD\x80\"\n"
           "for {set i 0} {$i < [string length $e]} {incr i} { puts [string index $e $i] } ?>";
    // A script error's message, shown in the page where it stopped.
    std::ofstream(root.file("error.html")) << "<? error \"no \xF0\x9F\x98\x80\" ?>";
    uint16_t port = free_port();
    ASSERT_NE(port, 0);
    server_process server(root.path(), port);
    ASSERT_EQ(server.first_line(), "listening on 127.0.0.1:" + std::to_string(port));

    for (const text_case& c : cases) {
        // Wrapped in letters, so the case of valid text around the bytes
        // changes too.
        std::string in = "a" + c.in + "Z";
        for (const char* source : {"query", "form", "header", "cookie", "upload"}) {
            SCOPED_TRACE(std::string(c.name) + " through the " + source);
            response r = ask(port, request_for(source, in));
            ASSERT_EQ(r.status, 200) << r.raw;
            EXPECT_EQ(r.body, "U:A" + c.upper + "Z|L:a" + c.lower + "z|T:A" + c.lower + "z|M:" + in);
            EXPECT_EQ(r.headers["x-back"], in);
            EXPECT_NE(r.raw.find("Set-Cookie: back=" + percent(in) + "; path=/"), std::string::npos) << r.raw;
        }
    }
    response own = ask(port, "GET /own.html HTTP/1.0\r\n\r\n");
    EXPECT_EQ(own.body, "\xF0\x9F\x98\x80\xC3\xA9\xE9\xF0\x9F\x98\x80\xC3\x89\xE9\x80");
    EXPECT_EQ(ask(port, "GET /split.html HTTP/1.0\r\n\r\n").body, "\xF0\x9F\x98\x80\xED\xA0\xBD\x80");
    response error = ask(port, "GET /error.html HTTP/1.0\r\n\r\n");
    EXPECT_NE(error.body.find("no \xF0\x9F\x98\x80"), std::string::npos) << error.raw;
    // Still up, and ending only when told to.
    EXPECT_EQ(server.stop(), 0);
}
