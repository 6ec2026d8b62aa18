// tcl_text_fuzz.cpp --
//
//     Any bytes as a text crossing into Tcl and back out, with a change
//     of case in Tcl's form between: nothing may be read or written out
//     of bounds, what comes out holds no zero byte and crosses again
//     unchanged, and strictly valid UTF-8 without zero bytes comes out
//     as the very bytes that went in.

#include <kiv/core/tcl_text.h>

#include <tcl.h>

#include <cstdint>
#include <string>

#include "fuzz_support.h"

namespace {

// Returns: whether `text` is UTF-8 by the letter of the standard (shortest
//     forms, no surrogates, nothing above U+10FFFF) and holds no zero byte.
bool strict_utf8(const std::string& text) {
    for (size_t i = 0; i < text.size();) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        size_t n = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
        if (c == 0 || n == 0 || i + n > text.size())
            return false;
        uint32_t value = n == 1 ? c : c & (0x7F >> n);
        for (size_t k = 1; k < n; ++k) {
            unsigned char next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80)
                return false;
            value = (value << 6) | (next & 0x3F);
        }
        static const uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
        if (value < least[n] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
            return false;
        i += n;
    }
    return true;
}

// The text after one crossing in and out, with `change` applied to
// Tcl's form between.
std::string cross(const std::string& text, int (*change)(char*)) {
    Tcl_Obj* obj = kiv::tcl_text::to_tcl(text.data(), text.size());
    check(obj != nullptr);
    Tcl_IncrRefCount(obj);
    int length = 0;
    std::string tcl_form(Tcl_GetStringFromObj(obj, &length));
    check(static_cast<size_t>(length) == tcl_form.size());
    Tcl_DecrRefCount(obj);
    if (change != nullptr)
        tcl_form.resize(static_cast<size_t>(change(&tcl_form[0])));
    std::string out;
    kiv::tcl_text::append_from_tcl(tcl_form.data(), tcl_form.size(), out);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char*** argv) {
    Tcl_FindExecutable((*argv)[0]);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 16))
        return 0;
    std::string text(reinterpret_cast<const char*>(data), size);
    std::string out = cross(text, nullptr);
    check(out.find('\0') == std::string::npos);
    check(cross(out, nullptr) == out);
    if (strict_utf8(text))
        check(out == text);
    std::string upper = cross(text, Tcl_UtfToUpper);
    check(upper.find('\0') == std::string::npos && upper == kiv::tcl_text::upper(text));
    check(cross(text, Tcl_UtfToLower) == kiv::tcl_text::lower(text));
    return 0;
}
