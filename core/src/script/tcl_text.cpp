// tcl_text.cpp --
//
//     The conversions between the system's UTF-8 and Tcl's own form of
//     text (see tcl_text.h). Tcl's "utf-8" encoding does the work; ASCII,
//     the common case of page output, is copied without it.

#include <kiv/core/tcl_text.h>

#include "script/tcl_start.h"

#include "../../platform/platform.h"

#include <climits>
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

// Tcl's "utf-8" encoding, fetched once and kept for the process (Tcl's
// encodings are shared by all threads and need no lock to convert).
Tcl_Encoding utf8_encoding() {
    static Tcl_Encoding encoding = nullptr;
    static std::once_flag once;
    std::call_once(once, [] {
        tcl_start();
        encoding = Tcl_GetEncoding(nullptr, "utf-8");
    });
    return encoding;
}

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

// A conversion may double a text (each stray byte becomes two); the
// result must still fit Tcl's int lengths.
const size_t max_text = INT_MAX / 2 - 16;

}  // namespace

Tcl_Obj* to_tcl(const char* text, size_t size) {
    if (text == nullptr || size > max_text)
        return nullptr;
    if (plain_ascii(text, size))
        return Tcl_NewStringObj(text, static_cast<int>(size));
    Tcl_DString converted;
    Tcl_ExternalToUtfDString(utf8_encoding(), text, static_cast<int>(size), &converted);
    Tcl_Obj* obj = Tcl_NewStringObj(Tcl_DStringValue(&converted), Tcl_DStringLength(&converted));
    Tcl_DStringFree(&converted);
    return obj;
}

Tcl_Obj* to_tcl(const char* text) {
    return text != nullptr ? to_tcl(text, std::strlen(text)) : nullptr;
}

void append_from_tcl(const char* text, size_t size, std::string& out) {
    if (text == nullptr || size == 0)
        return;
    if (plain_ascii(text, size) || size > max_text) {
        out.append(text, size);
        return;
    }
    Tcl_DString converted;
    Tcl_UtfToExternalDString(utf8_encoding(), text, static_cast<int>(size), &converted);
    // Tcl's U+0000 comes out as a zero byte, which would end the text
    // for every reader of a C string: it keeps the form it came in.
    const char* bytes = Tcl_DStringValue(&converted);
    size_t length = static_cast<size_t>(Tcl_DStringLength(&converted));
    out.reserve(out.size() + length);
    for (const char* zero; (zero = static_cast<const char*>(std::memchr(bytes, '\0', length))) != nullptr;) {
        out.append(bytes, static_cast<size_t>(zero - bytes));
        out.append("\xC0\x80", 2);
        length -= static_cast<size_t>(zero - bytes) + 1;
        bytes = zero + 1;
    }
    out.append(bytes, length);
    Tcl_DStringFree(&converted);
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
    if (text.size() > max_text)
        return text;
    if (plain_ascii(text.data(), text.size())) {
        std::string out = text;
        out.resize(static_cast<size_t>(change(&out[0])));
        return out;
    }
    Tcl_DString tcl_form;
    Tcl_ExternalToUtfDString(utf8_encoding(), text.data(), static_cast<int>(text.size()), &tcl_form);
    // In Tcl's form a change of case never lengthens the text.
    int length = change(Tcl_DStringValue(&tcl_form));
    std::string out;
    append_from_tcl(Tcl_DStringValue(&tcl_form), static_cast<size_t>(length), out);
    Tcl_DStringFree(&tcl_form);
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
