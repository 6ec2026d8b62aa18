// tcl_text.h --
//
//     Text crossing into and out of Tcl. The system's texts are UTF-8;
//     Tcl 8.6 holds text in a form of its own, where a character above
//     U+FFFF is a pair of surrogates of three bytes each and U+0000 is
//     C0 80. Bytes handed to Tcl as they came make its string commands
//     run past a four-byte sequence (`string tolower` of an emoji writes
//     out of bounds), and its text handed out as it is gives an emoji
//     as six bytes no browser reads. Every crossing therefore converts
//     here, as Tcl's own "utf-8" encoding does:
//
//       - valid UTF-8 goes in and comes back out as the same bytes;
//       - a byte that starts no valid sequence (a lone continuation
//         byte, a lead byte cut short, F5-FF, the first byte of an
//         overlong form or of a code point above U+10FFFF) becomes the
//         character of the same number (Latin-1), and leaves as that
//         character's two bytes;
//       - an encoded surrogate stays a surrogate and leaves as the three
//         bytes it came as, but two in a row that form a pair leave as
//         the four-byte form of their character;
//       - C0 80 is Tcl's U+0000 and leaves as C0 80 again, since the
//         texts handed out are zero-terminated.
//
//     ASCII is the same in both forms and skips the conversion. All
//     functions are safe from any thread, also in a program that never
//     starts the core (the first conversion starts Tcl's encodings then);
//     a Tcl value goes only to the thread of its interpreter.

#ifndef KIV_CORE_TCL_TEXT_H
#define KIV_CORE_TCL_TEXT_H

#include <kiv/core/export.h>

#include <tcl.h>

#include <cstddef>
#include <string>

namespace kiv::tcl_text {

// Makes a Tcl value of `size` bytes of UTF-8 text (a zero byte among
// them is Tcl's U+0000).
// Returns: a new value with no reference taken, or null for a null text
//     or one too long for a Tcl value.
KIV_EXPORT Tcl_Obj* to_tcl(const char* text, size_t size);
// The same for a zero-terminated text.
KIV_EXPORT Tcl_Obj* to_tcl(const char* text);

// Appends the UTF-8 form of `size` bytes of Tcl's text to `out`.
KIV_EXPORT void append_from_tcl(const char* text, size_t size, std::string& out);

// The UTF-8 form of a Tcl value, for handing to C++.
// Returns: Tcl's own bytes of `obj` when they are ASCII (valid while
//     `obj` keeps its text), else the converted text stored in `storage`.
KIV_EXPORT const char* from_tcl(Tcl_Obj* obj, std::string& storage);
// The same for a zero-terminated text of Tcl's (an interpreter's string
// result): `text` itself when it is ASCII.
KIV_EXPORT const char* from_tcl(const char* text, std::string& storage);

// The UTF-8 text `text` in lower or upper case, by Tcl's tables. Tcl
// changes case only in its own form (in place on raw UTF-8 it writes past
// a four-byte sequence), so the text makes the round trip above.
// Returns: the converted text; malformed bytes come back as their
//     characters, as described above.
KIV_EXPORT std::string lower(const std::string& text);
KIV_EXPORT std::string upper(const std::string& text);

}  // namespace kiv::tcl_text

#endif
