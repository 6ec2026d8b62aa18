// http_page_utf8_test.cpp --
//
//     Text from outside reaching Tcl pages of http_serve, started as a
//     user starts it: an emoji and malformed UTF-8 come in through the
//     query, a form body, a header, a cookie and an upload's file name,
//     to a page that changes their case, escapes them and hands them
//     back as a header and a cookie. The server must keep answering,
//     valid UTF-8 must come out as the bytes that went in, and malformed
//     bytes as the characters Tcl's utf-8 encoding reads them as.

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
// itself, upper-cased and lower-cased (the bytes of each stray byte's
// Latin-1 character).
struct text_case {
    const char* name;
    std::string in, out, upper, lower;
};

const text_case cases[] = {
    {"emoji", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
    {"accents and ideographs", "\xC3\xA9\xE6\x9D\xB1", "\xC3\xA9\xE6\x9D\xB1", "\xC3\x89\xE6\x9D\xB1",
     "\xC3\xA9\xE6\x9D\xB1"},
    {"lone continuation byte", "\x80", "\xC2\x80", "\xC2\x80", "\xC2\x80"},
    {"overlong slash", "\xC0\xAF", "\xC3\x80\xC2\xAF", "\xC3\x80\xC2\xAF", "\xC3\xA0\xC2\xAF"},
    {"cut sequence", "\xF0\x9F\x98", "\xC3\xB0\xC2\x9F\xC2\x98", "\xC3\x90\xC2\x9F\xC2\x98",
     "\xC3\xB0\xC2\x9F\xC2\x98"},
    {"encoded surrogate", "\xED\xA0\x80", "\xED\xA0\x80", "\xED\xA0\x80", "\xED\xA0\x80"},
    {"above U+10FFFF", "\xF4\x90\x80\x80", "\xC3\xB4\xC2\x90\xC2\x80\xC2\x80", "\xC3\x94\xC2\x90\xC2\x80\xC2\x80",
     "\xC3\xB4\xC2\x90\xC2\x80\xC2\x80"},
};

std::string percent(const std::string& bytes) {
    std::string out;
    for (unsigned char c : bytes) {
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
    std::ofstream(root.file("own.html")) << "\xF0\x9F\x98\x80\xC3\xA9<? puts [string toupper \"\xF0\x9F\x98\x80\xC3\xA9\"] ?>";
    // A script error's message, shown in the page where it stopped.
    std::ofstream(root.file("error.html")) << "<? error \"no \xF0\x9F\x98\x80\" ?>";
    uint16_t port = free_port();
    ASSERT_NE(port, 0);
    server_process server(root.path(), port);
    ASSERT_EQ(server.first_line(), "listening on 127.0.0.1:" + std::to_string(port));

    for (const text_case& c : cases) {
        // Wrapped in letters, so the case of valid text around the bytes
        // changes too.
        std::string in = "a" + c.in + "Z", out = "a" + c.out + "Z";
        for (const char* source : {"query", "form", "header", "cookie", "upload"}) {
            SCOPED_TRACE(std::string(c.name) + " through the " + source);
            response r = ask(port, request_for(source, in));
            ASSERT_EQ(r.status, 200) << r.raw;
            EXPECT_EQ(r.body, "U:A" + c.upper + "Z|L:a" + c.lower + "z|T:A" + c.lower + "z|M:" + out);
            EXPECT_EQ(r.headers["x-back"], out);
            EXPECT_NE(r.raw.find("Set-Cookie: back=a" + percent(c.out) + "Z; path=/"), std::string::npos) << r.raw;
        }
    }
    response own = ask(port, "GET /own.html HTTP/1.0\r\n\r\n");
    EXPECT_EQ(own.body, "\xF0\x9F\x98\x80\xC3\xA9\xF0\x9F\x98\x80\xC3\x89");
    response error = ask(port, "GET /error.html HTTP/1.0\r\n\r\n");
    EXPECT_NE(error.body.find("no \xF0\x9F\x98\x80"), std::string::npos) << error.raw;
    // Still up, and ending only when told to.
    EXPECT_EQ(server.stop(), 0);
}
