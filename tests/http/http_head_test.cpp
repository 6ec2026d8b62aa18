// http_head_test.cpp --
//
//     The framing of received requests alone: the end of the head found
//     in bytes that arrive one at a time as in one piece, the checks of
//     the request line and header lines, chunked bodies split anywhere,
//     Accept-Encoding weights, log escaping and the pace a body must
//     keep. The same behaviour through a live server is in
//     http_standards_test.cpp and http_capacity_test.cpp.

#include "parse/http_head.h"
#include "request/http_body_pace.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

using namespace kiv;

namespace {

// Scans `text` whole and again one byte more per call.
// Returns: the result of the whole scan; both must agree.
http_head_scanner::result_t scan_both_ways(const std::string& text, size_t* start, size_t* end) {
    // The whole text is scanned in one call, and that result is the one the caller's rows are
    // checked against.
    http_head_scanner whole;
    http_head_scanner::result_t result = whole.scan(text.data(), text.size());
    // Fed the same buffer one byte longer per call, so it must carry its state between calls and
    // give the same answer it would give on the whole text.
    http_head_scanner bytewise;
    // Starts as need_more so that an empty text, where the loop never runs, still compares like a
    // scan that found nothing yet.
    http_head_scanner::result_t last = http_head_scanner::need_more;
    for (size_t i = 1; i <= text.size(); ++i)
        last = bytewise.scan(text.data(), i);
    // Only the last bytewise result is compared; earlier calls are expected to report need_more
    // until the deciding byte arrives.
    EXPECT_EQ(last, result) << text.substr(0, 40);
    EXPECT_EQ(bytewise.head_start(), whole.head_start());
    EXPECT_EQ(bytewise.head_end(), whole.head_end());
    *start = whole.head_start();
    *end = whole.head_end();
    return result;
}

}  // namespace

TEST(http_head, the_end_of_the_head_is_found_in_new_bytes_with_any_line_end) {
    struct row {
        std::string text;
        http_head_scanner::result_t result;
        size_t start, end;
    };
    // Worked ends: "GET / HTTP/1.0\r\n" is 16 bytes, so a bare CR LF after it ends the head at 18;
    // with "A: b\n" (5) and "\r\n" (2) it ends at 23. The leading "\r\n\n" is skipped, so that
    // head starts at 3 and ends at 3 + 18 = 21.
    const row rows[] = {
        {"GET / HTTP/1.0\r\n\r\nbody", http_head_scanner::complete, 0, 18},
        {"GET / HTTP/1.0\n\nbody", http_head_scanner::complete, 0, 16},
        {"GET / HTTP/1.0\r\nA: b\n\r\n", http_head_scanner::complete, 0, 23},
        {"\r\n\nGET / HTTP/1.0\r\n\r\n", http_head_scanner::complete, 3, 21},
        {"GET / HTTP/1.0\r\nA: b\r\n", http_head_scanner::need_more, 0, 0},
        {"GET / HTTP/1.0\r", http_head_scanner::need_more, 0, 0},
        {"GET / HTTP/1.0\rA", http_head_scanner::bad, 0, 0},
        {std::string("GET /\0 HTTP/1.0\r\n\r\n", 20), http_head_scanner::bad, 0, 0},
        {std::string(7000, '\r'), http_head_scanner::bad, 0, 0},
        {"GET /" + std::string(8200, 'x'), http_head_scanner::line_too_long, 0, 0},
        {"GET / HTTP/1.0\r\nA: " + std::string(8200, 'x'), http_head_scanner::head_too_large, 0, 0},
        {std::string(70000, '\n'), http_head_scanner::head_too_large, 0, 0},
    };
    // The start and end in the rows are 0 placeholders for every result but complete, so they are
    // only checked there.
    for (const row& r : rows) {
        size_t start = 0, end = 0;
        EXPECT_EQ(scan_both_ways(r.text, &start, &end), r.result) << r.text.substr(0, 40);
        if (r.result == http_head_scanner::complete) {
            EXPECT_EQ(start, r.start) << r.text;
            EXPECT_EQ(end, r.end) << r.text;
        }
    }
}

TEST(http_head, request_lines_and_header_lines_are_checked) {
    struct row {
        std::string head;
        int status;
        bool chunked;
        uint64_t length;
    };
    // Status 0 means the head is accepted; any other value is the status to answer with. The
    // Content-Length rows put the bound exactly between 8388607, accepted, and 8388608, refused
    // with 413.
    const row rows[] = {
        {"GET /a HTTP/1.1\r\nHost: x\r\n\r\n", 0, false, 0},
        {"POST /a HTTP/1.0\nContent-Length: 12\n\n", 0, false, 12},
        {"POST /a HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: Chunked\r\n\r\n", 0, true, 0},
        {"POST /a HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked, chunked\r\n\r\n", 400, false, 0},
        {"POST /a HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: gzip\r\n\r\n", 501, false, 0},
        {"POST /a HTTP/1.1\r\nHost: x\r\nTransfer-Encoding:\r\n\r\n", 400, false, 0},
        {"POST /a HTTP/1.1\r\nHost: x\r\nContent-Length: 8388607\r\n\r\n", 0, false, 8388607},
        {"POST /a HTTP/1.1\r\nHost: x\r\nContent-Length: 8388608\r\n\r\n", 413, false, 8388608},
        {"POST /a HTTP/1.1\r\nHost: x\r\nContent-Length: 1\r\nContent-Length: 1\r\n\r\n", 400, false, 0},
        {"POST /a HTTP/1.1\r\nHost: x\r\nContent-Length: +1\r\n\r\n", 400, false, 0},
        {"POST /a HTTP/1.1\r\nHost: x\r\nContent-Length: 99999999999999999999\r\n\r\n", 400, false, 0},
        {"GET /a HTTP/1.1\r\nHost : x\r\n\r\n", 400, false, 0},
        {"GET /a HTTP/1.1\r\nHost: x\r\nA: 1\r\n\tfolded\r\n\r\n", 400, false, 0},
        {"PUT /a HTTP/1.1\r\n\r\n", 501, false, 0},
        {"GET /a HTTP/3.0\r\n\r\n", 505, false, 0},
        {"GET /a HTTP/1.10\r\n\r\n", 400, false, 0},
        {"GET  /a  HTTP/1.1\r\nHost: x\r\n\r\n", 0, false, 0},
        // HTTP/1.1 names its host once; HTTP/1.0 may leave it out.
        {"GET /a HTTP/1.1\r\n\r\n", 400, false, 0},
        {"GET /a HTTP/1.1\r\nHost: x\r\nhost: y\r\n\r\n", 400, false, 0},
        {"GET /a HTTP/1.0\r\n\r\n", 0, false, 0},
        // A line that is no field.
        {"GET /a HTTP/1.0\r\nNoColon\r\n\r\n", 400, false, 0},
    };
    for (const row& r : rows) {
        http_head_info info = http_check_head(r.head.data(), r.head.size());
        EXPECT_EQ(info.status, r.status) << r.head;
        if (info.status == 0) {
            EXPECT_EQ(info.chunked, r.chunked) << r.head;
            EXPECT_EQ(info.content_length, r.length) << r.head;
            // The kept head ends in CR LF CR LF even for the row written with bare LFs, so the
            // head is handed on with its line ends made uniform.
            EXPECT_EQ(info.head.substr(info.head.size() - 4), "\r\n\r\n") << r.head;
        }
    }
}

TEST(http_head, chunked_bodies_decode_the_same_in_any_pieces) {
    struct row {
        std::string chunks;
        http_chunked_decoder::result_t result;
        std::string body;
    };
    // Each decoder below takes 4096 as its bound on the body. Hex 1001 is 4097, so it is refused
    // before any data. 800 and 801 are 2048 and 2049, so the first chunk is delivered and the
    // second goes over. The "next" after the trailer is left unread, and 17 hex digits overflow 64
    // bits.
    const row rows[] = {
        {"5\r\nhello\r\n0\r\n\r\n", http_chunked_decoder::complete, "hello"},
        {"5;a=b\r\nhello\r\nA\r\n0123456789\r\n0\r\nT: 1\r\n\r\nnext", http_chunked_decoder::complete,
         "hello0123456789"},
        // Every line of the framing ends with CR LF.
        {"5\nhello\r\n0\r\n\r\n", http_chunked_decoder::bad, ""},
        {"5\r\nhello\n0\r\n\r\n", http_chunked_decoder::bad, "hello"},
        {"5;x\nhello\r\n", http_chunked_decoder::bad, ""},
        {"0\r\nT: 1\n\r\n", http_chunked_decoder::bad, ""},
        {"0\r\n\n", http_chunked_decoder::bad, ""},
        {"5\r\nhello\r\n", http_chunked_decoder::need_more, "hello"},
        {"5\r\nhelloX\r\n", http_chunked_decoder::bad, "hello"},
        {"\r\n", http_chunked_decoder::bad, ""},
        {"-1\r\n", http_chunked_decoder::bad, ""},
        {"1ffffffffffffffff\r\n", http_chunked_decoder::bad, ""},
        {"1001\r\n", http_chunked_decoder::too_large, ""},
        {"800\r\n" + std::string(2048, 'a') + "\r\n801\r\n", http_chunked_decoder::too_large, std::string(2048, 'a')},
        {"1;" + std::string(9000, 'e') + "\r\n", http_chunked_decoder::bad, ""},
    };
    for (const row& r : rows) {
        http_chunked_decoder whole(4096);
        std::string body;
        // The body is appended as it is decoded, so a failing or unfinished row still shows the
        // bytes that came before the fault, as in the "hello" rows.
        EXPECT_EQ(whole.feed(r.chunks.data(), r.chunks.size(), &body), r.result) << r.chunks.substr(0, 30);
        EXPECT_EQ(body, r.body) << r.chunks.substr(0, 30);
        http_chunked_decoder bytewise(4096);
        std::string pieces;
        http_chunked_decoder::result_t last = http_chunked_decoder::need_more;
        // One byte per feed call splits the framing at every possible point: inside sizes,
        // extensions, CR LF pairs and trailers.
        for (char c : r.chunks)
            last = bytewise.feed(&c, 1, &pieces);
        EXPECT_EQ(last, r.result) << r.chunks.substr(0, 30);
        EXPECT_EQ(pieces, r.body) << r.chunks.substr(0, 30);
    }
}

TEST(http_head, small_texts_of_answers_and_logs) {
    // An x-gzip alias is accepted, but the coding name is matched case-sensitively, and a q of 0
    // or above 1 refuses it.
    EXPECT_TRUE(http_accepts_gzip("gzip"));
    EXPECT_TRUE(http_accepts_gzip("x-gzip;q=1.0"));
    EXPECT_FALSE(http_accepts_gzip("gzip;q=0"));
    EXPECT_FALSE(http_accepts_gzip("GZIP"));
    EXPECT_FALSE(http_accepts_gzip(nullptr));
    EXPECT_FALSE(http_accepts_gzip("gzip;q=1.0001"));
    // Runs of slashes collapse to one, and control bytes and DEL are percent-encoded in upper-case
    // hex while a space stays.
    EXPECT_EQ(http_location_path("//a///b/"), "/a/b/");
    EXPECT_EQ(http_location_path("/a\x0b\x7f b//"), "/a%0B%7F b/");
    // Line ends, the quote, the backslash, DEL and control bytes become \xHH, so one request
    // always stays on one log line.
    EXPECT_EQ(http_log_escape("a\nb\r\"\\\x7f\x01 ok"), "a\\x0Ab\\x0D\\x22\\x5C\\x7F\\x01 ok");
    EXPECT_STREQ(http_status_text(431), "431 Request Header Fields Too Large");
}

// A cut log text keeps whole escapes and whole UTF-8 characters, with
// the mark inside its bound.
TEST(http_head, log_texts_are_cut_to_their_bound_between_characters) {
    struct row {
        std::string text;
        size_t max;
        std::string out;
    };
    // "[...]" takes 5 bytes of the bound. With 6 only "a" fits before it. With 7, "ab" plus the
    // 4-byte \x22 plus the mark would be 11, so the escape is dropped whole. With 9, a second é
    // would make 5 + 5 = 10. A bound of 2 cannot hold the mark, so nothing is written.
    const row rows[] = {
        {"abcdef", 6, "abcdef"},
        {"abcdefg", 6, "a[...]"},
        {"ab\"", 6, "ab\\x22"},
        {"ab\"cd", 7, "ab[...]"},
        {"ab\"cdefgh", 11, "ab\\x22[...]"},
        {"a\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9z", 8, "a\xC3\xA9[...]"},
        {"a\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9z", 9, "a\xC3\xA9[...]"},
        {"\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xACz", 9, "\xE2\x82\xAC[...]"},
        {"abc", 2, ""},
    };
    for (const row& r : rows) {
        // The "<" already in `out` checks that the text is appended, not assigned, and is left out
        // of the size compared with the bound.
        std::string out = "<";
        http_append_log_escaped(&out, r.text, r.max);
        EXPECT_EQ(out, "<" + r.out) << r.text << " " << r.max;
        EXPECT_LE(out.size() - 1, r.max) << r.text;
    }
}

// A worked example: 100 bytes/s over 10 s makes 1000 bytes due per period. The late look spans 10
// to 35, with 4000 bytes in 25 s, which is 160 bytes/s, so 100000 / 160 = 625.
TEST(http_head, a_body_keeps_its_pace_period_by_period) {
    // Rules of 100 bytes/s over 10 s periods. Each step notes the bytes
    // come by a second; the pace is judged when a period ends, and the
    // seconds 100000 bytes held take at it (0: none to tell) come from
    // the last period that ended, never the first.
    struct step {
        uint32_t now;
        uint64_t bytes;
        bool kept;
        // The value stays unchanged across a failing step, as the rows at 45 and 120 show.
        uint64_t to_pass;  // seconds 100000 bytes held take at the pace
    };
    struct row {
        const char* name;
        std::vector<step> steps;
    };
    // In the first row the period from 100 to 110 has 90000 bytes. The period from 110 to 120 has
    // only 100 of the 1000 due, so the check at 120 fails. The look at 119 falls inside a period
    // and judges nothing.
    const row rows[] = {
        {"a burst, then drops: the second period fails",
         {{100, 0, true, 0}, {101, 90000, true, 0}, {110, 90000, true, 0}, {119, 90100, true, 0},
          {120, 90100, false, 0}}},
        {"a steady 100 bytes/s passes every period",
         {{0, 0, true, 0}, {10, 1000, true, 0}, {20, 2000, true, 1000}, {30, 3000, true, 1000}}},
        {"one byte short of a period's due fails",
         {{0, 0, true, 0}, {10, 999, false, 0}}},
        {"a stall within a period is made up before it ends",
         {{0, 0, true, 0}, {9, 0, true, 0}, {10, 1000, true, 0}}},
        {"a late look judges the longer period by its length",
         {{0, 0, true, 0}, {10, 1000, true, 0}, {35, 5000, true, 625}, {45, 5000, false, 625}}},
        {"a burst at the start does not vouch for the body",
         {{0, 0, true, 0}, {1, 50000, true, 0}, {10, 50000, true, 0}, {20, 51000, true, 1000},
          {30, 53000, true, 500}}},
        {"bytes that came before the first look count in the first period",
         {{0, 5000, true, 0}, {10, 5000, true, 0}, {20, 5000, false, 0}}},
        {"a clock that goes back starts the measure over",
         {{50, 0, true, 0}, {60, 1000, true, 0}, {70, 2000, true, 1000}, {40, 2010, true, 0},
          {50, 2010, false, 0}}},
    };
    // The same rules serve every row; only the pace object is made anew per row, so no row
    // inherits another's measure.
    http_body_rules rules;
    rules.min_rate = 100;
    rules.period = 10;
    for (const row& r : rows) {
        http_body_pace pace;
        // A fresh pace has no ended period yet, so it reports 0 rather than a guess.
        EXPECT_EQ(pace.seconds_to_pass(100000), 0u) << r.name;
        for (const step& s : r.steps) {
            EXPECT_EQ(pace.keep_up(s.now, s.bytes, rules), s.kept) << r.name << " at " << s.now;
            EXPECT_EQ(pace.seconds_to_pass(100000), s.to_pass) << r.name << " at " << s.now;
        }
    }
}
