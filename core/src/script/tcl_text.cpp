// tcl_text.cpp --
//
//     The conversions between the system's UTF-8 and Tcl's own form of
//     text (see tcl_text.h for the rules), also for a script's output
//     leaving in pieces (tcl_output.h). Done here rather than by Tcl's
//     "utf-8" encoding, which reads a stray byte as its Latin-1 character
//     and so gives back two bytes for it: here a stray byte becomes a
//     character set aside for it and leaves as that byte again. ASCII,
//     the common case of page output, is the same in both forms and is
//     copied as it is.

#include <kiv/core/tcl_text.h>

#include "script/tcl_output.h"
#include "script/tcl_start.h"

#include "../../platform/platform.h"

#include <climits>
#include <cstdint>
#include <cstring>
#include <mutex>

namespace kiv {

void tcl_start() {
    static std::once_flag started;
    std::call_once(started, [] {
        platform::env_reading reading;  // Tcl sets up its encodings from the environment
        Tcl_FindExecutable(nullptr);
    });
}

}  // namespace kiv

namespace kiv::tcl_text {

namespace {

// The characters kept for stray bytes: U+DC80 for 0x80 up to U+DCFF for
// 0xFF. Lone low surrogates, so no valid UTF-8 ever gives one.
const uint32_t stray_base = 0xDC00;

// Returns: whether every byte is ASCII other than zero, so that both
//     forms of the text are the same bytes.
bool plain_ascii(const char* text, size_t size) {
    unsigned char seen = 0;
    unsigned char zero = 1;
    for (size_t i = 0; i < size; ++i) {
        unsigned char byte = static_cast<unsigned char>(text[i]);
        seen |= byte;
        zero &= byte != 0 ? 1 : 0;
    }
    return seen < 0x80 && zero != 0;
}

bool continuation(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}

// Reads the UTF-8 sequence of two to four bytes at `p` (`left` bytes
// remain) by the letter of the standard: shortest form, no surrogate,
// nothing above U+10FFFF.
// Returns: its length with its character in *value, or 0 when the byte
//     at `p` starts no such sequence.
size_t strict_sequence(const unsigned char* p, size_t left, uint32_t* value) {
    unsigned char lead = p[0];
    if (lead >= 0xC2 && lead <= 0xDF) {
        if (left < 2 || !continuation(p[1]))
            return 0;
        *value = (uint32_t(lead & 0x1F) << 6) | (p[1] & 0x3F);
        return 2;
    }
    if (lead >= 0xE0 && lead <= 0xEF) {
        // The second byte's range rules out overlong forms (E0) and
        // surrogates (ED).
        unsigned char low = lead == 0xE0 ? 0xA0 : 0x80, high = lead == 0xED ? 0x9F : 0xBF;
        if (left < 3 || p[1] < low || p[1] > high || !continuation(p[2]))
            return 0;
        *value = (uint32_t(lead & 0x0F) << 12) | (uint32_t(p[1] & 0x3F) << 6) | (p[2] & 0x3F);
        return 3;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        // Overlong forms (F0) and code points above U+10FFFF (F4).
        unsigned char low = lead == 0xF0 ? 0x90 : 0x80, high = lead == 0xF4 ? 0x8F : 0xBF;
        if (left < 4 || p[1] < low || p[1] > high || !continuation(p[2]) || !continuation(p[3]))
            return 0;
        *value = (uint32_t(lead & 0x07) << 18) | (uint32_t(p[1] & 0x3F) << 12) | (uint32_t(p[2] & 0x3F) << 6) |
                 (p[3] & 0x3F);
        return 4;
    }
    return 0;
}

// Appends the character `c` (at most U+FFFF) as Tcl writes it: one to
// three bytes, with U+0000 as C0 80.
void put_char(uint32_t c, std::string& out) {
    if (c != 0 && c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Appends `size` bytes of UTF-8 (any bytes) to `out` in Tcl's form.
void append_to_tcl(const char* text, size_t size, std::string& out) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    for (size_t i = 0; i < size;) {
        uint32_t c = p[i];
        size_t n = c < 0x80 ? 1 : strict_sequence(p + i, size - i, &c);
        if (n == 0) {
            put_char(stray_base + p[i], out);
            n = 1;
        } else if (c > 0xFFFF) {
            // Tcl holds a character beyond the basic plane as a pair.
            put_char(0xD800 + ((c - 0x10000) >> 10), out);
            put_char(0xDC00 + ((c - 0x10000) & 0x3FF), out);
        } else {
            put_char(c, out);
        }
        i += n;
    }
}

// Reads the character of Tcl's form at `p` (`left` bytes remain) as Tcl
// reads it: a sequence of two or three bytes (C0 80 being U+0000), a
// four-byte sequence of UTF-8 (which Tcl never makes, but reads as the
// character it stands for), else the one byte as its Latin-1 character.
// Returns: the number of bytes read, with the character in *value.
size_t tcl_char(const unsigned char* p, size_t left, uint32_t* value) {
    unsigned char lead = p[0];
    if (lead >= 0xF0) {
        size_t n = strict_sequence(p, left, value);
        if (n != 0)
            return n;
    } else if (lead >= 0xC0 && lead <= 0xDF && left >= 2 && continuation(p[1])) {
        uint32_t c = (uint32_t(lead & 0x1F) << 6) | (p[1] & 0x3F);
        if (c == 0 || c >= 0x80) {
            *value = c;
            return 2;
        }
    } else if (lead >= 0xE0 && lead <= 0xEF && left >= 3 && continuation(p[1]) && continuation(p[2])) {
        uint32_t c = (uint32_t(lead & 0x0F) << 12) | (uint32_t(p[1] & 0x3F) << 6) | (p[2] & 0x3F);
        if (c >= 0x800) {
            *value = c;
            return 3;
        }
    }
    *value = lead;
    return 1;
}

bool high_surrogate(uint32_t c) {
    return c >= 0xD800 && c <= 0xDBFF;
}

bool low_surrogate(uint32_t c) {
    return c >= 0xDC00 && c <= 0xDFFF;
}

// The longest text either direction takes: going in, a stray byte grows
// to three, and Tcl's lengths are ints.
const size_t max_text = INT_MAX / 3 - 16;

}  // namespace

Tcl_Obj* to_tcl(const char* text, size_t size) {
    if (text == nullptr || size > max_text)
        return nullptr;
    if (plain_ascii(text, size))
        return Tcl_NewStringObj(text, static_cast<int>(size));
    std::string converted;
    converted.reserve(size + size / 2);
    append_to_tcl(text, size, converted);
    return Tcl_NewStringObj(converted.data(), static_cast<int>(converted.size()));
}

Tcl_Obj* to_tcl(const char* text) {
    return text != nullptr ? to_tcl(text, std::strlen(text)) : nullptr;
}

void append_from_tcl(const char* text, size_t size, std::string& out) {
    if (text == nullptr || size == 0)
        return;
    if (plain_ascii(text, size)) {
        out.append(text, size);
        return;
    }
    out.reserve(out.size() + size);
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    for (size_t i = 0; i < size;) {
        if (p[i] != 0 && p[i] < 0x80) {
            out += static_cast<char>(p[i++]);
            continue;
        }
        uint32_t c = 0;
        size_t n = tcl_char(p + i, size - i, &c);
        uint32_t low = 0;
        if (high_surrogate(c) && i + n < size && tcl_char(p + i + n, size - i - n, &low) == 3 &&
            low_surrogate(low)) {
            // A pair: the four-byte form of its character.
            uint32_t joined = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
            out += static_cast<char>(0xF0 | (joined >> 18));
            out += static_cast<char>(0x80 | ((joined >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((joined >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (joined & 0x3F));
            n += 3;
        } else if (c >= stray_base + 0x80 && c <= stray_base + 0xFF && n == 3) {
            out += static_cast<char>(c - stray_base);
        } else if (high_surrogate(c) || low_surrogate(c) || c > 0xFFFF) {
            // A lone surrogate of the script's own making leaves in the
            // three bytes Tcl holds it in; four bytes of UTF-8 as they are.
            out.append(text + i, n);
        } else {
            // U+0000 stays C0 80, so the text is not cut where it is read
            // as a C string.
            put_char(c, out);
        }
        i += n;
    }
}

namespace {

// Returns: whether `size` bytes of Tcl's form at `p` begin with a low
//     surrogate.
bool starts_with_low(const unsigned char* p, size_t size) {
    uint32_t c = 0;
    return size >= 3 && tcl_char(p, size, &c) == 3 && low_surrogate(c);
}

// Returns: whether `size` bytes of Tcl's form at `p` end with a high
//     surrogate (ED is a lead byte, so its three bytes are a character of
//     their own whatever comes before).
bool ends_with_high(const unsigned char* p, size_t size) {
    return size >= 3 && p[size - 3] == 0xED && (p[size - 2] & 0xF0) == 0xA0 && continuation(p[size - 1]);
}

}  // namespace

void append_output(const char* text, size_t size, std::string& out, size_t& open_pair) {
    if (text == nullptr || size == 0)
        return;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    size_t at = open_pair;
    open_pair = 0;
    // A lone high surrogate left in the three bytes Tcl holds it in, so it
    // is read back from the end of `out`.
    if (at >= 3 && at == out.size() && starts_with_low(p, size) &&
        ends_with_high(reinterpret_cast<const unsigned char*>(out.data()), at)) {
        std::string joined(out, at - 3, 3);
        joined.append(text, size);
        out.resize(at - 3);
        append_from_tcl(joined.data(), joined.size(), out);
    } else {
        append_from_tcl(text, size, out);
    }
    if (ends_with_high(p, size))
        open_pair = out.size();
}

const char* from_tcl(Tcl_Obj* obj, std::string& storage) {
    int length = 0;
    const char* text = Tcl_GetStringFromObj(obj, &length);
    size_t size = length > 0 ? static_cast<size_t>(length) : 0;
    if (plain_ascii(text, size))
        return text;
    storage.clear();
    append_from_tcl(text, size, storage);
    return storage.c_str();
}

const char* from_tcl(const char* text, std::string& storage) {
    if (text == nullptr)
        return nullptr;
    size_t size = std::strlen(text);
    if (plain_ascii(text, size))
        return text;
    storage.clear();
    append_from_tcl(text, size, storage);
    return storage.c_str();
}

namespace {

std::string change_case(const std::string& text, int (*change)(char*)) {
    if (plain_ascii(text.data(), text.size())) {
        std::string out = text;
        out.resize(static_cast<size_t>(change(&out[0])));
        return out;
    }
    if (text.size() > max_text)
        return text;
    std::string tcl_form;
    tcl_form.reserve(text.size() + text.size() / 2);
    append_to_tcl(text.data(), text.size(), tcl_form);
    // In Tcl's form a change of case never lengthens the text, and Tcl's
    // form holds no zero byte to stop it early.
    int length = change(&tcl_form[0]);
    std::string out;
    append_from_tcl(tcl_form.data(), static_cast<size_t>(length), out);
    return out;
}

}  // namespace

std::string lower(const std::string& text) {
    return change_case(text, Tcl_UtfToLower);
}

std::string upper(const std::string& text) {
    return change_case(text, Tcl_UtfToUpper);
}

}  // namespace kiv::tcl_text
