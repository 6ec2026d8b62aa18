// gwx_text.cpp --
//
//     The conversions of gwx_text.h over the core's charset functions and
//     Tcl's case mapping.

#include "gwx_text.h"

#include <kiv/core/charset.h>
#include <kiv/core/tcl_text.h>

#include <cstdlib>
#include <memory>

namespace kiv {

namespace {

// A malloc-ed block, freed however the copy out of it ends.
template <class Char>
using heap_block = std::unique_ptr<Char, void (*)(void*)>;

// Takes over a malloc-ed block.
std::string take(char* text) {
    heap_block<char> held(text, std::free);
    return held ? std::string(held.get()) : std::string();
}

}  // namespace

std::u16string utf8_to_utf16(const char* text) {
    if (text == nullptr)
        return std::u16string();
    heap_block<char16_t> wide(kiv_iconv_to_utf16(text), std::free);
    return wide ? std::u16string(wide.get()) : std::u16string();
}

std::string utf16_to_utf8(const std::u16string& text) {
    return take(kiv_iconv_from_utf16(text.c_str()));
}

std::u16string to_control_text(const char* text) {
    if (text == nullptr)
        return std::u16string();
    std::string ext = take(kiv_iconv_to_ext(text));
    std::string back = take(kiv_iconv_to_int(ext.c_str()));
    return utf8_to_utf16(back.c_str());
}

std::string from_control_text(const std::u16string& text) {
    std::string utf8 = utf16_to_utf8(text);
    std::string ext = take(kiv_iconv_to_ext(utf8.c_str()));
    return take(kiv_iconv_to_int(ext.c_str()));
}

std::string utf8_lower(const std::string& text) {
    return tcl_text::lower(text);
}

}  // namespace kiv
