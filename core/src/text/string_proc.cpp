// string_proc.cpp --
//
//     Variable expansion. Texts come from configuration and environment
//     files, so the scan never reads behind the terminator and never
//     expands a value again (a value holding "$" stays as it is).

#include <kiv/core/auto_string.h>
#include <kiv/core/env.h>
#include <kiv/core/object_col.h>
#include <kiv/core/string_proc.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

namespace kiv {

namespace {

// Expands "$name" and "${name}" references in a text into a new malloc'd copy. Each name is looked
// up first in the caller's source, then in each source of the shared collection in order, then in
// the environment; a name found nowhere expands to nothing. Values are appended as they are and
// never scanned again. A "${" with no closing brace, or a "$" with no name letter after it, ends
// the scan, and the rest from there is copied unchanged.
bool is_name_char(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

char* heap_copy(const std::string& text) {
    char* copy = static_cast<char*>(malloc(text.size() + 1));
    if (copy != nullptr)
        std::memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

}  // namespace

// This collection is what lookup searches after the caller's source and what get_global_var_substs
// hands out.
string_proc::string_proc() : var_substs_(kiv_create_col()) {
    set_name("string_service");
}

char* string_proc::lookup(const char* name, i_var_subst* var_subst) {
    if (var_subst != nullptr) {
        char* value = var_subst->get_variable_value(name);
        if (value != nullptr)
            return value;
    }
    // The first source with an answer wins; items without i_var_subst are skipped.
    unsigned count = var_substs_->get_count();
    for (unsigned pos = 0; pos < count; ++pos) {
        auto_ptr_t<i_object> item(var_substs_->get_item_by_pos(pos));
        i_var_subst* source = cast_interface<i_var_subst>(item, "i_var_subst");
        if (source == nullptr)
            continue;
        char* value = source->get_variable_value(name);
        if (value != nullptr)
            return value;
    }
    // A value that finds no memory is no unset variable: the expansion
    // fails rather than leave it out.
    std::string env;
    if (!kiv_get_env(name, env))
        return nullptr;
    char* copy = heap_copy(env);
    if (copy == nullptr)
        throw std::bad_alloc();
    return copy;
}

char* string_proc::process(const char* src, i_var_subst* var_subst) {
    if (src == nullptr)
        return nullptr;
    const char* dollar = std::strchr(src, '$');
    // With no "$" at all, the result is a plain copy.
    if (dollar == nullptr)
        return strdup(src);
    try {
        std::string result;
        std::string name;
        const char* scan = src;
        while (dollar != nullptr) {
            const char* name_end;  // the first byte behind the reference
            // The name runs to the first '}', whatever bytes it holds, so "${A}B" looks up A and
            // keeps "B".
            if (dollar[1] == '{') {
                const char* close = std::strchr(dollar + 2, '}');
                if (close == nullptr)
                    break;
                name.assign(dollar + 2, close);
                name_end = close + 1;
            } else {
                // Names take only letters and underscores, so "$HOME1" looks up HOME and keeps
                // "1".
                const char* p = dollar + 1;
                while (is_name_char(*p))
                    ++p;
                if (p == dollar + 1)
                    break;
                name.assign(dollar + 1, p);
                name_end = p;
            }
            result.append(scan, dollar);
            char* value = lookup(name.c_str(), var_subst);
            if (value != nullptr) {
                // Each value from lookup is handed to auto_string here.
                auto_string held(value);
                result += value;
            }
            scan = name_end;
            dollar = std::strchr(scan, '$');
        }
        result += scan;
        return heap_copy(result);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

i_object_col_x* string_proc::get_global_var_substs() {
    // The caller gets a reference of its own to release.
    var_substs_->addref();
    return var_substs_.get();
}

bool string_proc::get_interface(const char* name, void** out) {
    if (answer_interface(name, "i_string_proc", static_cast<i_string_proc*>(this), out) ||
        answer_interface(name, "i_named_object", static_cast<i_named_object*>(this), out))
        return true;
    return object::get_interface(name, out);
}

}  // namespace kiv

kiv::i_string_proc* kiv_cast_i_string_proc(kiv::i_object* obj) {
    return kiv::cast_interface<kiv::i_string_proc>(obj, "i_string_proc");
}

kiv::i_var_subst* kiv_cast_i_var_subst(kiv::i_object* obj) {
    return kiv::cast_interface<kiv::i_var_subst>(obj, "i_var_subst");
}
