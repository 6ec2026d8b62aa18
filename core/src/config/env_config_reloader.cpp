// env_config_reloader.cpp --
//
//     The watcher of environment files. Each watched file is one
//     named_string: the absolute path as name, the mark of the file last
//     seen as value (its modification time, seconds since 1970, 64-bit
//     decimal, with the nanoseconds the file system keeps as a fraction,
//     then what tells a file changed with its time kept: file_change_mark).
//     Files are only added, never removed; a file that vanishes, or
//     that cannot be read or applied now, is tried again on each pass
//     until it is applied.

#include "config/env_file.h"

#include <kiv/core/auto_ptr.h>
#include <kiv/core/auto_string.h>
#include <kiv/core/config.h>
#include <kiv/core/files.h>
#include <kiv/core/i_core.h>
#include <kiv/core/i_event_proc.h>
#include <kiv/core/log.h>
#include <kiv/core/string_impl.h>

#include <new>
#include <string>

namespace kiv {

namespace {

const char bg_task_event[] = "KIV_CORE_EVT_BG_TASK";

kiv_event_function bg_task_callback() {
    return static_cast<kiv_event_function>(&env_config_reloader::on_bg_task);
}

}  // namespace

// The handler goes through the service held since construction, so the
// watcher can uninstall (and wait for a pass under way) even when the
// registry no longer lists the service.
env_config_reloader::env_config_reloader() {
    events_.reset(find_service("svc_event"));
    i_event_proc* proc = kiv_cast_i_event_proc(events_);
    if (proc != nullptr)
        proc->install_handler(proc->get_event_type(bg_task_event), 0, this, bg_task_callback());
}

env_config_reloader::~env_config_reloader() {
    i_event_proc* proc = kiv_cast_i_event_proc(events_);
    if (proc != nullptr)
        proc->uninstall_handler(proc->get_event_type(bg_task_event), 0, this, bg_task_callback());
}

bool env_config_reloader::get_interface(const char* name, void** out) {
    if (answer_interface(name, "env_config_reloader", this, out))
        return true;
    return object::get_interface(name, out);
}

void env_config_reloader::add_file(const char* path) {
    auto_string absolute(kiv_get_absolute_path(path));
    if (!absolute.is_ok() || !kiv_file_exists(absolute))
        return;
    mutex_locker lock(&files_);
    if (files_.get_item_pos(static_cast<const char*>(absolute)) >= 0)
        return;
    std::string seen;
    if (!file_change_mark(absolute, &seen))
        return;
    auto_ptr_t<i_named_string> entry(kiv_create_named_string(absolute, seen.c_str()));
    if (!entry)
        throw std::bad_alloc();
    files_.add_item(entry, false);
}

unsigned env_config_reloader::check_files() {
    std::lock_guard<std::mutex> pass(pass_lock_);
    if (!kiv_is_running())
        return 0;
    auto_ptr_t<object_col> watched(files_.copy());
    unsigned applied = 0;
    for (unsigned i = 0; i < watched->get_count(); ++i) {
        auto_ptr_t<i_object> item(watched->get_item_by_pos(i));
        i_named_string* entry = kiv_cast_i_named_string(item);
        if (entry == nullptr)
            continue;
        std::string now;
        if (!file_change_mark(entry->get_name(), &now))
            continue;
        // Stored values change only here, under the pass lock. A file
        // that could not be applied keeps the state seen before, so a
        // later pass tries it again: a read that failed for want of
        // memory or handles does not leave the change unapplied.
        if (now == entry->get_value())
            continue;
        kiv_trace("Reloading environment configuration file '%s'", entry->get_name());
        if (!apply_environment_file(entry->get_name()))
            continue;
        entry->set_value(now.c_str());
        ++applied;
        kiv_generate_event("KIV_CORE_EVT_ENV_UPDATED", 0, nullptr, false);
    }
    return applied;
}

bool env_config_reloader::on_bg_task(i_event*) {
    check_files();
    return true;
}

}  // namespace kiv

kiv::env_config_reloader* kiv_cast_env_config_reloader(kiv::i_object* obj) {
    return kiv::cast_interface<kiv::env_config_reloader>(obj, "env_config_reloader");
}
