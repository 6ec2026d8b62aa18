// chart_file.cpp --
//
//     Reads the stand-in control's text charts. Every field is checked
//     (numbers finite and on the globe, ids in range and unique, layers
//     declared, sizes capped), so whatever a file holds, the control
//     either gets a sound chart or a load code with the failing line.

#include "chart_file.h"

#include <kiv/core/regular_file.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <set>

namespace kiv {

namespace {

// Carriage return counts as a blank because lines are split on '\n' only; this lets files with
// CRLF endings parse like LF files.
bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}

// Cuts words off the front of one line.
class line_reader {
public:
    // Keeps a reference to `line`, so the string must outlive the reader, as the loop body in
    // parse_chart guarantees.
    explicit line_reader(const std::string& line) : line_(line) {}

    // Returns: the next word, "" at the end of the line.
    std::string word() {
        // Skips leading blanks and stops at the next blank, so successive calls return the words
        // in order and "" once the line is used up.
        skip();
        size_t start = pos_;
        while (pos_ < line_.size() && !is_blank(line_[pos_]))
            ++pos_;
        return line_.substr(start, pos_ - start);
    }
    // Returns: the rest of the line without surrounding blanks.
    std::string rest() {
        // Consumes the whole remainder, so any later word() or rest() call returns "".
        skip();
        size_t end = line_.size();
        while (end > pos_ && is_blank(line_[end - 1]))
            --end;
        std::string out = line_.substr(pos_, end - pos_);
        pos_ = line_.size();
        return out;
    }
    // A number spelled with "." (never the locale's separator).
    // Returns: false when the next word is no finite number.
    bool number(double& value) {
        std::string w = word();
        if (w.empty())
            return false;
        const char* end = w.data() + w.size();
        // from_chars ignores the locale and accepts exponents, so "1e3" reads as 1000. The
        // end-pointer test rejects trailing text such as "1.5x", and isfinite rejects "inf" and
        // "nan", which from_chars itself accepts.
        auto res = std::from_chars(w.data(), end, value);
        return res.ec == std::errc() && res.ptr == end && std::isfinite(value);
    }

private:
    void skip() {
        while (pos_ < line_.size() && is_blank(line_[pos_]))
            ++pos_;
    }
    const std::string& line_;
    size_t pos_ = 0;
};

// Both ranges include their limits, so 90 and -180 are valid.
bool valid_lat(double v) {
    return v >= -90.0 && v <= 90.0;
}

bool valid_lon(double v) {
    return v >= -180.0 && v <= 180.0;
}

}  // namespace

// Builds into a local chart and moves it into `out` only at the end, so `out` is unchanged by any
// failure. `error` is written only on failure.
chart_status parse_chart(const std::string& text, chart& out, std::string& error) {
    chart result;
    std::set<long long> ids;
    bool have_bounds = false;
    size_t line_no = 0;
    size_t pos = 0;
    auto fail = [&](chart_status status, const std::string& what) {
        error = "line " + std::to_string(line_no) + ": " + what;
        return status;
    };
    while (pos < text.size()) {
        // A last line without a newline runs to the end of the text. A trailing newline ends the
        // loop without adding an empty line.
        size_t nl = text.find('\n', pos);
        if (nl == std::string::npos)
            nl = text.size();
        std::string line = text.substr(pos, nl - pos);
        pos = nl + 1;
        ++line_no;
        line_reader in(line);
        std::string kind = in.word();
        // The first line must consist of exactly the two words "GWX-CHART" and "1"; any further
        // text on it rejects the file.
        if (line_no == 1) {
            if (kind != "GWX-CHART" || in.word() != "1" || !in.rest().empty())
                return fail(chart_unknown_format, "not a chart file (\"GWX-CHART 1\" expected)");
            continue;
        }
        // Empty lines are skipped, and so are lines whose first word starts with '#'. A '#' later
        // in the line is not a comment.
        if (kind.empty() || kind[0] == '#')
            continue;
        if (kind == "bounds") {
            if (have_bounds)
                return fail(chart_invalid, "second bounds line");
            if (!in.number(result.min_lat) || !in.number(result.min_lon) || !in.number(result.max_lat) ||
                !in.number(result.max_lon) || !in.rest().empty())
                return fail(chart_invalid, "bounds needs four numbers");
            // Bounds must have positive extent: "bounds 10 20 10 30" fails because min_lat equals
            // max_lat.
            if (!valid_lat(result.min_lat) || !valid_lat(result.max_lat) || !valid_lon(result.min_lon) ||
                !valid_lon(result.max_lon) || result.min_lat >= result.max_lat || result.min_lon >= result.max_lon)
                return fail(chart_invalid, "bounds out of range or empty");
            have_bounds = true;
        } else if (kind == "layer") {
            chart_layer layer;
            layer.name = in.word();
            std::string state = in.word();
            if (layer.name.empty() || layer.name.size() > chart_max_name || !in.rest().empty())
                return fail(chart_invalid, "layer needs a name");
            // A missing state word, or "shown", keeps the layer's default state. "hidden" stores
            // 2.
            if (state == "hidden")
                layer.state = 2;
            else if (!state.empty() && state != "shown")
                return fail(chart_invalid, "layer state is shown or hidden");
            for (const chart_layer& other : result.layers)
                if (other.name == layer.name)
                    return fail(chart_invalid, "layer " + layer.name + " declared twice");
            // Going over the layer or object cap is reported as chart_system_error, not
            // chart_invalid.
            if (result.layers.size() >= chart_max_layers)
                return fail(chart_system_error, "too many layers");
            result.layers.push_back(layer);
        } else if (kind == "point" || kind == "area") {
            chart_object obj;
            obj.area = kind == "area";
            double id = 0;
            // The id is read as a double and range-checked before conversion, so the cast cannot
            // overflow. For example, "0" and "3.5" fail, while "1e3" gives id 1000.
            if (!in.number(id) || id < 1 || id > 2147483647.0 || id != std::floor(id))
                return fail(chart_invalid, "object id must be 1 to 2147483647");
            obj.id = static_cast<long long>(id);
            // `ids` is shared by points and areas, so an area may not reuse a point's id.
            if (!ids.insert(obj.id).second)
                return fail(chart_invalid, "object id " + std::to_string(obj.id) + " used twice");
            obj.cls = in.word();
            std::string layer = in.word();
            if (obj.cls.empty() || layer.empty())
                return fail(chart_invalid, "object needs a class and a layer");
            bool found = false;
            // The layer must be declared on an earlier line. obj.layer is its index in declaration
            // order.
            for (size_t i = 0; i < result.layers.size() && !found; ++i)
                if (result.layers[i].name == layer) {
                    obj.layer = static_cast<unsigned>(i);
                    found = true;
                }
            if (!found)
                return fail(chart_invalid, "layer " + layer + " not declared");
            if (obj.area) {
                if (!in.number(obj.min_lat) || !in.number(obj.min_lon) || !in.number(obj.max_lat) ||
                    !in.number(obj.max_lon))
                    return fail(chart_invalid, "area needs four numbers");
            } else {
                if (!in.number(obj.min_lat) || !in.number(obj.min_lon))
                    return fail(chart_invalid, "point needs two numbers");
                // A point is stored as a box of zero size, so the range checks below serve both
                // kinds of object.
                obj.max_lat = obj.min_lat;
                obj.max_lon = obj.min_lon;
            }
            // Unlike the chart bounds, equal minimum and maximum values are allowed here. Objects
            // are not checked against the chart's bounds.
            if (!valid_lat(obj.min_lat) || !valid_lat(obj.max_lat) || !valid_lon(obj.min_lon) ||
                !valid_lon(obj.max_lon) || obj.min_lat > obj.max_lat || obj.min_lon > obj.max_lon)
                return fail(chart_invalid, "object position out of range");
            // The name is the rest of the line; it may contain blanks and may be empty.
            obj.name = in.rest();
            if (obj.name.size() > chart_max_name)
                return fail(chart_invalid, "object name too long");
            if (result.objects.size() >= chart_max_objects)
                return fail(chart_system_error, "too many objects");
            result.objects.push_back(std::move(obj));
        } else {
            // The record word is cut to 40 characters in the message.
            return fail(chart_invalid, "unknown record \"" + kind.substr(0, 40) + "\"");
        }
    }
    // line_no stays 0 only for empty text, since any character makes at least one line.
    if (line_no == 0)
        return fail(chart_unknown_format, "empty file");
    if (!have_bounds)
        return fail(chart_invalid, "no bounds line");
    out = std::move(result);
    return chart_ok;
}

chart_status read_chart(const std::string& path, chart& out, std::string& error) {
    // Only a regular file is opened, and without waiting: a FIFO swapped
    // in for a chart would hold the caller for a writer.
    struct stat st;
    // The file's size comes from the same open descriptor that is then read.
    int fd = open_regular_file(path.c_str(), &st);
    if (fd < 0) {
        error = "cannot open " + path;
        return chart_missing;
    }
    // The size is checked before any reading, so an oversized file is refused without reading it.
    if (static_cast<unsigned long long>(st.st_size) > chart_max_file_size) {
        close(fd);
        error = "file larger than " + std::to_string(chart_max_file_size) + " bytes";
        return chart_system_error;
    }
    std::string text;
    char chunk[65536];
    for (;;) {
        ssize_t n = read(fd, chunk, sizeof chunk);
        // A read interrupted by a signal is retried rather than treated as a read error.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            close(fd);
            error = "cannot read " + path;
            // A read error returns the same code as a failed open.
            return chart_missing;
        }
        if (n == 0)
            break;
        text.append(chunk, static_cast<size_t>(n));
        // The file may grow after the size was taken, so the cap is checked again after each
        // chunk. The text exceeds the cap by less than one chunk before this check fails.
        if (text.size() > chart_max_file_size) {
            close(fd);
            error = "file grew past the size cap while read";
            return chart_system_error;
        }
    }
    close(fd);
    return parse_chart(text, out, error);
}

}  // namespace kiv
