// tcl_text_fuzz.cpp --
//
//     Any bytes as a text crossing into Tcl and back out, with a change
//     of case in Tcl's form between: nothing may be read or written out
//     of bounds, Tcl must count in its form the characters meant (one
//     for each stray byte), and the text must come out as the very bytes
//     that went in, a zero byte as C0 80, with or without the change of
//     case for stray bytes. The same bytes are also taken as Tcl's form
//     of a script's own text (lone surrogates and all): what comes out
//     of that crosses again unchanged. Printed in two pieces (a script's
//     two `puts`), split at any character, the text leaves the same.

#include <kiv/core/tcl_text.h>

#include "script/tcl_output.h"

#include <tcl.h>

#include <cstdint>
#include <string>

#include "fuzz_support.h"

namespace {

// Returns: the length of the UTF-8 sequence at `i` by the letter of the
//     standard (shortest form, no surrogate, nothing above U+10FFFF),
//     or 0 when the byte there starts none.
size_t strict_sequence(const std::string& text, size_t i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    size_t n = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
    if (n == 0 || i + n > text.size())
        return 0;
    uint32_t value = n == 1 ? c : c & (0x7F >> n);
    for (size_t k = 1; k < n; ++k) {
        unsigned char next = static_cast<unsigned char>(text[i + k]);
        if ((next & 0xC0) != 0x80)
            return 0;
        value = (value << 6) | (next & 0x3F);
    }
    static const uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (value < least[n] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return 0;
    return n;
}

// Returns: the number of characters Tcl should see in `text`: one for
//     each character of valid UTF-8, two for one beyond U+FFFF (a pair),
//     one for each other byte.
int characters(const std::string& text) {
    int count = 0;
    for (size_t i = 0; i < text.size();) {
        size_t n = strict_sequence(text, i);
        count += n == 4 ? 2 : 1;
        i += n != 0 ? n : 1;
    }
    return count;
}

// The text after one crossing in and out, with `change` applied to
// Tcl's form between; when `split` is given, Tcl's form leaves in two
// pieces, split at the character where the byte at that offset lies.
std::string cross(const std::string& text, int (*change)(char*), size_t* split = nullptr) {
    Tcl_Obj* obj = kiv::tcl_text::to_tcl(text.data(), text.size());
    check(obj != nullptr);
    Tcl_IncrRefCount(obj);
    int length = 0;
    std::string tcl_form(Tcl_GetStringFromObj(obj, &length));
    check(static_cast<size_t>(length) == tcl_form.size());
    Tcl_DecrRefCount(obj);
    check(Tcl_NumUtfChars(tcl_form.c_str(), length) == characters(text));
    if (change != nullptr)
        tcl_form.resize(static_cast<size_t>(change(&tcl_form[0])));
    std::string out;
    if (split == nullptr) {
        kiv::tcl_text::append_from_tcl(tcl_form.data(), tcl_form.size(), out);
        return out;
    }
    size_t at = tcl_form.empty() ? 0 : *split % tcl_form.size();
    while (at > 0 && (static_cast<unsigned char>(tcl_form[at]) & 0xC0) == 0x80)
        --at;
    size_t open_pair = 0;
    kiv::tcl_text::append_output(tcl_form.data(), at, out, open_pair);
    kiv::tcl_text::append_output(tcl_form.data() + at, tcl_form.size() - at, out, open_pair);
    return out;
}

// Returns: the bytes of `text` outside valid UTF-8, in order.
std::string stray_bytes(const std::string& text) {
    std::string stray;
    for (size_t i = 0; i < text.size();) {
        size_t n = strict_sequence(text, i);
        if (n == 0)
            stray += text[i];
        i += n != 0 ? n : 1;
    }
    return stray;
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
    std::string expected;
    for (char c : text)
        expected += c != '\0' ? std::string(1, c) : std::string("\xC0\x80", 2);
    check(cross(text, nullptr) == expected);
    size_t split = size > 0 ? data[0] * 7u + size / 2 : 0;
    check(cross(text, nullptr, &split) == expected);
    std::string upper = cross(text, Tcl_UtfToUpper);
    std::string lower = cross(text, Tcl_UtfToLower);
    check(upper == kiv::tcl_text::upper(text) && lower == kiv::tcl_text::lower(text));
    if (text.find('\0') == std::string::npos)
        check(stray_bytes(upper) == stray_bytes(text) && stray_bytes(lower) == stray_bytes(text));

    std::string made;
    kiv::tcl_text::append_from_tcl(text.data(), text.size(), made);
    check(made.find('\0') == std::string::npos && cross(made, nullptr) == made);
    return 0;
}
