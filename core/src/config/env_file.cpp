// env_file.cpp --
//
//     Environment files: KEY=VALUE lines applied to the process
//     environment one after the other, and kiv_load_environment, which
//     applies a file and hands it to the watcher. The lines of a file are
//     set as one batch: each line sees the lines above it, and the
//     environment changes once, where only the variables whose values
//     changed are written, so a file of N lines costs about N steps to
//     load and to apply again.

#include "config/env_file.h"

#include <kiv/core/auto_ptr.h>
#include <kiv/core/auto_string.h>
#include <kiv/core/config.h>
#include <kiv/core/env.h>
#include <kiv/core/file_stamp.h>
#include <kiv/core/files.h>
#include <kiv/core/i_core.h>
#include <kiv/core/i_string_proc.h>
#include <kiv/core/log.h>
#include <kiv/core/text_convert.h>

#include "../../platform/platform.h"

#include <cstring>
#include <new>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kiv {

namespace {

// Says that the line of `file_path` could not be applied.
void line_failed(const char* file_path, const std::string& line) {
    kiv_log(0, "Environment file '%s': Error setting environment from line: %s", file_path, line.c_str());
}

// Applies one line (its comment already cut).
// Returns: false when the line could not be applied: memory ran out as
//     its key or value was trimmed or expanded, or the variable could
//     not be set (a level-0 line names the line). `name` gets the name
//     the line set, "" when it set none.
bool apply_line(const char* file_path, const std::string& line, i_string_proc* proc, std::string& name) {
    name.clear();
    size_t eq = line.find('=');
    if (eq == std::string::npos)
        return true;
    std::string key = line.substr(0, eq);
    // The "^" mark is the key's last character before trimming, so
    // "A ^=1" is marked and "A^ =1" names a variable "A^".
    bool only_when_unset = !key.empty() && key.back() == '^';
    if (only_when_unset)
        key.pop_back();
    auto_string trimmed_key(kiv_trim(key.c_str()));
    auto_string raw_value(kiv_trim(line.c_str() + eq + 1));
    if (!trimmed_key.is_ok() || !raw_value.is_ok()) {
        line_failed(file_path, line);
        return false;
    }
    if (static_cast<const char*>(trimmed_key)[0] == '\0')
        return true;
    // The expansion gives nothing only when memory runs out: the text
    // unexpanded would set a value the file never asked for.
    auto_string value(proc->process(raw_value, nullptr));
    if (!value.is_ok()) {
        line_failed(file_path, line);
        return false;
    }
    std::string current;
    if (only_when_unset && kiv_get_env(trimmed_key, current))
        return true;
    if (!kiv_set_env(trimmed_key, value)) {
        line_failed(file_path, line);
        return false;
    }
    name = static_cast<const char*>(trimmed_key);
    return true;
}

// Sets the lines of `text`, read from `path`, as one batch.
// Returns: false at the first line that cannot be applied (the lines
//     before it stay set, none after it is tried, since they may use
//     it), or when memory runs out as the batch is applied; each line
//     not set is named at level 0. Throws std::bad_alloc.
bool apply_lines(const char* path, const char* text, i_string_proc* proc) {
    // The lines set, by the name they set: only read when the batch
    // could not be applied whole, to name the lines that failed.
    std::vector<std::pair<std::string, std::string>> set_lines;
    std::vector<std::string> failed;
    {
        platform::env_batch batch;
        const char* p = text;
        std::string name;
        while (*p != '\0') {
            size_t len = std::strcspn(p, "\r\n");
            if (len != 0) {
                std::string line(p, len);
                size_t hash = line.find('#');
                if (hash != std::string::npos)
                    line.erase(hash);
                if (!apply_line(path, line, proc, name))
                    return false;
                if (!name.empty())
                    set_lines.emplace_back(std::move(name), std::move(line));
            }
            p += len;
            p += std::strspn(p, "\r\n");
        }
        if (batch.apply(&failed))
            return true;
    }
    std::unordered_map<std::string, std::string> line_of(set_lines.begin(), set_lines.end());
    for (const std::string& name : failed)
        line_failed(path, line_of[name]);
    return false;
}

}  // namespace

bool apply_environment_file(const char* path) {
    i_core* core = kiv_core();
    if (core == nullptr || path == nullptr)
        return false;
    try {
        auto_ptr_t<i_object> service(core->get_service("svc_string"));
        i_string_proc* proc = kiv_cast_i_string_proc(service);
        if (proc == nullptr)
            return false;
        auto_string text(kiv_read_file(path));
        if (!text.is_ok())
            return false;
        return apply_lines(path, text, proc);
    } catch (const std::bad_alloc&) {
        kiv_log(0, "Environment file '%s': memory allocation error", path);
        return false;
    }
}

bool file_change_mark(const char* absolute_path, std::string* text) {
    file_stamp stamp;
    if (!file_stamp_at(absolute_path, &stamp))
        return false;
    *text = std::to_string(stamp.mtime_s);
    if (stamp.mtime_ns != 0) {
        std::string fraction = std::to_string(stamp.mtime_ns);
        *text += "." + std::string(9 - fraction.size(), '0') + fraction;
    }
    *text += " " + std::to_string(stamp.size) + " " + std::to_string(stamp.device) + ":" +
             std::to_string(stamp.inode) + " " + std::to_string(stamp.ctime_s) + "." + std::to_string(stamp.ctime_ns);
    return true;
}

}  // namespace kiv

using namespace kiv;

bool kiv_load_environment(const char* path) try {
    if (path == nullptr)
        return false;
    kiv_trace("kiv_load_environment('%s')", path);
    if (!apply_environment_file(path))
        return false;
    i_core* core = kiv_core();
    if (core == nullptr)
        return false;
    auto_ptr_t<i_object> service(core->get_service("env_config_reloader"));
    if (!service) {
        // Two threads may get here at once; the registry keeps the first
        // watcher and destroys the refused one.
        core->register_service(new env_config_reloader, "env_config_reloader");
        service.reset(core->get_service("env_config_reloader"));
    }
    env_config_reloader* reloader = kiv_cast_env_config_reloader(service);
    if (reloader != nullptr)
        reloader->add_file(path);
    return true;
} catch (const std::bad_alloc&) {
    kiv_log(0, "kiv_load_environment: memory allocation error");
    return false;
}
