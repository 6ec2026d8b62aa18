// http_page_fuzz.cpp --
//
//     Translates any bytes as a Tcl page (HTML with code between "<?" and
//     "?>") into the script that prints it, and runs the script of every
//     page without code in a Tcl interpreter whose "puts" collects what
//     it prints, the script crossing into Tcl and the printed text out
//     of it as the script engine converts them: the page text must come
//     out as that crossing gives it (every byte as it was, a zero byte as
//     C0 80), so no byte of it can end the quoted word or run as code.
//     The script is of bounded size.

#include "page/http_page_text.h"

#include <kiv/core/tcl_text.h>

#include <tcl.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz_support.h"

namespace {

Tcl_Interp* interp = nullptr;  // lives as long as the process

// Returns: the UTF-8 form of the Tcl value `obj`.
std::string from_tcl(Tcl_Obj* obj) {
    int length = 0;
    const char* text = Tcl_GetStringFromObj(obj, &length);
    std::string out;
    kiv::tcl_text::append_from_tcl(text, static_cast<size_t>(length), out);
    return out;
}

// Returns: `size` bytes of text after a crossing into Tcl and back.
std::string crossed(const char* text, size_t size) {
    Tcl_Obj* obj = kiv::tcl_text::to_tcl(text, size);
    Tcl_IncrRefCount(obj);
    std::string out = from_tcl(obj);
    Tcl_DecrRefCount(obj);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    interp = Tcl_CreateInterp();
    if (interp == nullptr ||
        Tcl_Eval(interp, "rename puts {}; proc puts {text} {append ::printed $text}") != TCL_OK)
        std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 16))
        return 0;
    const char* text = reinterpret_cast<const char*>(data);
    std::string script = kiv::http_translate_page(text, size);
    // Each byte escapes to at most two, each text stretch adds nine.
    check(script.size() <= 5 * size + 9);
    // Every line of the script comes from a line of the page, in order.
    int page_lines = 1 + static_cast<int>(std::count(text, text + size, '\n'));
    int script_lines = 1 + static_cast<int>(std::count(script.begin(), script.end(), '\n'));
    int before = 1;
    for (int line = 1; line <= script_lines; line += 1 + script_lines / 64) {
        int from = kiv::http_page_line(text, size, line);
        check(from >= before && from <= page_lines);
        before = from;
    }
    std::string page(text, size);
    if (page.find("<?") != std::string::npos)
        return 0;
    Tcl_SetVar(interp, "printed", "", TCL_GLOBAL_ONLY);
    Tcl_Obj* code = kiv::tcl_text::to_tcl(script.data(), script.size());
    check(code != nullptr);
    Tcl_IncrRefCount(code);
    int status = Tcl_EvalObjEx(interp, code, TCL_EVAL_GLOBAL);
    Tcl_DecrRefCount(code);
    check(status == TCL_OK);
    Tcl_Obj* printed = Tcl_GetVar2Ex(interp, "printed", nullptr, TCL_GLOBAL_ONLY);
    check(printed != nullptr && from_tcl(printed) == crossed(text, size));
    return 0;
}
