// tcl_text.h --
//
//     Text crossing into and out of Tcl. The system's texts are UTF-8;
//     Tcl 8.6 holds text in a form of its own, where a character above
//     U+FFFF is a pair of surrogates of three bytes each and U+0000 is
//     C0 80. Bytes handed to Tcl as they came make its string commands
//     run past a four-byte sequence (`string tolower` of an emoji writes
//     out of bounds), and its text handed out as it is gives an emoji
//     as six bytes no browser reads. Every crossing therefore converts
//     here:
//
//       - valid UTF-8 (shortest forms, no surrogates, nothing above
//         U+10FFFF) goes in as Tcl's characters, one beyond U+FFFF as a
//         pair, and comes back out as the same bytes;
//       - every other byte (a lone continuation byte, a lead byte cut
//         short, C0, C1, F5-FF, each byte of an overlong form, of an
//         encoded surrogate or of a code point above U+10FFFF) goes in
//         as a character kept for stray bytes, the lone low surrogate
//         U+DC80 + (byte - 0x80), and comes back out as that byte. Tcl's
//         string commands leave these characters alone (they have no
//         case), so any text without a zero byte makes the round trip
//         exactly, as with Python's "surrogateescape";
//       - a zero byte is Tcl's U+0000 (C0 80 in Tcl's form), which comes
//         out as C0 80, since the texts handed out are zero-terminated;
//       - what a script makes itself comes out as Tcl reads it: a pair
//         of surrogates as the four bytes of its character (also when the
//         low one is in the stray range), a lone one in the stray range
//         as its byte, any other lone surrogate as the three bytes Tcl
//         holds it in, and a byte that is no sequence of
//         Tcl's form (only C code that bypassed these functions leaves
//         one) as its Latin-1 character.
//
//     ASCII is the same in both forms and skips the conversion. All
//     functions are safe from any thread, also in a program that never
//     starts the core; a Tcl value goes only to the thread of its
//     interpreter.

#ifndef KIV_CORE_TCL_TEXT_H
#define KIV_CORE_TCL_TEXT_H

#include <kiv/core/export.h>

#include <tcl.h>

#include <cstddef>
#include <string>

namespace kiv::tcl_text {

// Makes a Tcl value of `size` bytes of text, valid UTF-8 or not (a zero
// byte among them is Tcl's U+0000).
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
// Returns: the converted text; stray bytes come back as they were.
KIV_EXPORT std::string lower(const std::string& text);
KIV_EXPORT std::string upper(const std::string& text);

}  // namespace kiv::tcl_text

#endif
