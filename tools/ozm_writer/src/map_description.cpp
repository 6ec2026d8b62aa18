// map_description.cpp --
//
//     The text form of a map that the command-line writer reads: one item
//     per line, tab-separated fields (see map_writer.h). Numbers are
//     parsed without the C locale, so "55.75" reads the same everywhere.
//     The string streams let a failed allocation out (badbit in their
//     exception mask), which they would otherwise turn into a failed
//     read, blaming the line for a shortage of memory.

#include <kiv/ozm_writer/map_writer.h>

#include <cerrno>
#include <cstdlib>
#include <new>
#include <sstream>

namespace kiv {
namespace ozm_writer {

namespace {

// Splits on every separator, so two tabs in a row give an empty field, while a trailing separator
// adds no extra field. A non-empty line always yields at least one field, which is why the caller
// may read f[0] without a check.
std::vector<std::string> split(const std::string& line, char separator) {
    std::vector<std::string> fields;
    std::string field;
    std::istringstream in(line);
    in.exceptions(std::ios::badbit);
    while (std::getline(in, field, separator))
        fields.push_back(field);
    return fields;
}

// The leading minus is refused here because strtoul would accept "-1" and wrap it around. Base 0
// takes decimal and 0x-hexadecimal, and also reads a leading 0 as octal, so "010" gives 8.
bool parse_unsigned(const std::string& text, unsigned long max, unsigned long& out) {
    if (text.empty() || text[0] == '-')
        return false;
    char* end = nullptr;
    errno = 0;
    unsigned long v = std::strtoul(text.c_str(), &end, 0);
    // errno catches an out-of-range value, *end rejects trailing text such as "12x", and max caps
    // the value at its field's width: 256 fails for a byte field given max 255.
    if (errno != 0 || *end != 0 || v > max)
        return false;
    out = v;
    return true;
}

// strtof follows LC_NUMERIC; read through a classic-locale stream.
bool parse_float(const std::string& text, float& out) {
    std::istringstream in(text);
    in.exceptions(std::ios::badbit);
    in.imbue(std::locale::classic());
    float v;
    if (!(in >> v))
        return false;
    char rest;
    // The second read skips whitespace, so trailing spaces are accepted, but any other character
    // left over, as in "55.75x", makes the field bad.
    if (in >> rest)
        return false;
    out = v;
    return true;
}

// Binds one line's fields and the cause string by reference. Each failing check writes its cause
// there, and read_description then adds the "line N: " prefix.
struct line_reader {
    const std::vector<std::string>& fields;
    std::string& error;

    std::string text(size_t i) const { return i < fields.size() ? fields[i] : std::string(); }
    template <class T>
    bool number(size_t i, T& out, unsigned long max, T fallback) {
        // A missing or empty number field takes the fallback. For example, "map\tDemo" leaves
        // max_level at 16 and map_version at 1.
        if (i >= fields.size() || fields[i].empty()) {
            out = fallback;
            return true;
        }
        unsigned long v;
        if (!parse_unsigned(fields[i], max, v)) {
            error = "bad number '" + fields[i] + "'";
            return false;
        }
        // The narrowing to T cannot lose bits, because the caller's max fits the field.
        out = T(v);
        return true;
    }
    bool coordinate(size_t i, float& out) {
        if (i >= fields.size() || !parse_float(fields[i], out)) {
            error = "bad coordinate '" + text(i) + "'";
            return false;
        }
        return true;
    }
    // Reads lat from field `first` and lon from field first+1. && stops at the first failure, so
    // the cause names the field that failed.
    bool place(size_t first, point& at) { return coordinate(first, at.lat) && coordinate(first + 1, at.lon); }
};

// Points are separated by spaces and each one is "lat,lon"; empty pieces left by doubled spaces
// are skipped. For example, "55.7,37.6  55.8,37.7" gives two points. The point count is not
// checked here: build does that.
bool parse_points(const std::string& text, std::vector<point>& out, std::string& error) {
    for (const std::string& pair : split(text, ' ')) {
        if (pair.empty())
            continue;
        size_t comma = pair.find(',');
        point p;
        if (comma == std::string::npos || !parse_float(pair.substr(0, comma), p.lat) ||
            !parse_float(pair.substr(comma + 1), p.lon)) {
            error = "bad point '" + pair + "'";
            return false;
        }
        out.push_back(p);
    }
    return true;
}

}  // namespace

// Everything is gathered first and the writer is made only at the end, so a failing line returns
// null and no partial writer is left behind.
std::unique_ptr<map_writer> read_description(const std::string& text, std::string& error) try {
    map_info info;
    uint32_t page_limit = 0;
    std::vector<feature> features;
    std::vector<city> cities;
    std::istringstream in(text);
    in.exceptions(std::ios::badbit);
    std::string line;
    unsigned line_number = 0;
    auto failed = [&](const std::string& cause) {
        error = "line " + std::to_string(line_number) + ": " + cause;
        return nullptr;
    };
    while (std::getline(in, line)) {
        ++line_number;
        // Drops the carriage return of CRLF text before the comment and empty-line tests.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line[0] == '#')
            continue;
        std::vector<std::string> f = split(line, '\t');
        std::string cause;
        line_reader r{f, cause};
        const std::string& kind = f[0];
        bool ok = true;
        if (kind == "map") {
            info.name = r.text(1);
            info.tags = r.text(2);
            info.copyright = r.text(3);
            ok = r.number(4, info.priority, 255, uint8_t(0)) && r.number(5, info.min_level, 16, uint8_t(0)) &&
                 r.number(6, info.max_level, 16, uint8_t(16)) && r.number(7, info.flags, 0xFFFFFFFFul, 0u) &&
                 r.number(8, info.map_version, 0xFFFFFFFFul, 1u);
        } else if (kind == "page_limit") {
            ok = r.number(1, page_limit, 0xFFFFFFFFul, 0u);
        } else if (kind == "point" || kind == "line") {
            feature ft;
            bool is_point = kind == "point";
            // A point line is code, flags, lat, lon, label, place; a line item has record_flags,
            // the anchor and the point list first, so its names start at field 7.
            size_t names_at = is_point ? 5 : 7;
            ok = r.number(1, ft.code, 255, uint8_t(1)) && r.number(2, ft.flags, 255, uint8_t(0));
            if (ok && is_point) {
                // A point item always carries flag 0x01, whatever its flags field says; box_of,
                // encode_record and build treat that bit as marking a point.
                ft.flags |= 0x01;
                ok = r.place(3, ft.anchor);
            } else if (ok) {
                ok = r.number(3, ft.record_flags, 255, uint8_t(0)) && r.place(4, ft.anchor) &&
                     parse_points(r.text(6), ft.points, cause);
            }
            // The names are copied even when a check has failed. The feature pushed next is then
            // dropped with everything else when the function returns null below.
            ft.label = r.text(names_at);
            ft.place = r.text(names_at + 1);
            features.push_back(ft);
        } else if (kind == "city" || kind == "street" || kind == "house") {
            point at{0, 0};
            // City, street and house share one layout: name in field 1, lat and lon in fields 2
            // and 3.
            ok = r.place(2, at);
            if (ok && kind == "city") {
                cities.push_back(city{r.text(1), at, {}});
            } else if (ok && kind == "street") {
                if (cities.empty())
                    return failed("a street needs a city before it");
                cities.back().streets.push_back(street{r.text(1), at, {}});
            } else if (ok) {
                if (cities.empty() || cities.back().streets.empty())
                    return failed("a house needs a street before it");
                cities.back().streets.back().houses.push_back(house{r.text(1), at});
            }
        } else {
            return failed("unknown item '" + kind + "'");
        }
        if (!ok)
            return failed(cause);
    }
    auto writer = std::make_unique<map_writer>(info);
    // 0 stands for "not given", so the writer keeps its 32768-byte default; a page_limit line of 0
    // cannot set a zero limit.
    if (page_limit > 0)
        writer->set_page_limit(page_limit);
    // Features are numbered in the order their point and line items appear.
    for (const feature& ft : features)
        writer->add_feature(ft);
    for (const city& c : cities)
        writer->add_city(c);
    return writer;
} catch (const std::bad_alloc&) {
    error = "out of memory";
    return nullptr;
}

}  // namespace ozm_writer
}  // namespace kiv
