// tcl_output.h --
//
//     A script's output as a stream of texts leaving Tcl one after
//     another (each `puts` of a page). Tcl holds a character beyond
//     U+FFFF as two, so a script that prints a text one character at a
//     time hands out the two halves of an emoji in two calls; converted
//     one by one they would leave as six bytes no browser reads. Tcl's
//     own channels join them, and so does this (tcl_text.cpp converts).

#ifndef KIV_CORE_SRC_TCL_OUTPUT_H
#define KIV_CORE_SRC_TCL_OUTPUT_H

#include <cstddef>
#include <string>

namespace kiv::tcl_text {

// Appends the UTF-8 form of `size` bytes of Tcl's text to `out`, as
// append_from_tcl does, but when the text before, appended by the last
// call, ended with the first half of a pair and this text begins with
// the second, the two leave as the four bytes of their character.
// `open_pair` carries that between calls: the size of `out` after a text
// that ended with a first half, else 0. Start it at 0, and set it to 0
// whenever `out` changes otherwise.
void append_output(const char* text, size_t size, std::string& out, size_t& open_pair);

}  // namespace kiv::tcl_text

#endif
