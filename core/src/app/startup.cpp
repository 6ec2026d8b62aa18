// startup.cpp --
//
//     Start-up and shut-down of the framework (kiv_initialize,
//     kiv_terminate) and the core's library entry. They sit on top of the
//     core: they start and stop the pool, the event service and the paths
//     below them, which read the process-wide state from core_state.cpp
//     and never call back up here.
//
//     Shut-down releases what others may still be using only once they
//     are gone: the core's threads are stopped before the core (and its
//     registry) can go, and the core object and the loaded libraries stay
//     when threads started through the core outlive the wait, since those
//     threads may still call into the core or run library code.

#include "app/core.h"
#include "app/core_state.h"
#include "script/tcl_start.h"
#include "threads/thread_start.h"
#include "threads/worker_pool.h"
#include "time/clock.h"
#include "time/time_zone.h"

#include "../../platform/platform.h"

#include <kiv/core/env.h>
#include <kiv/core/files.h>
#include <kiv/core/i_event_proc.h>
#include <kiv/core/library_protocol.h>
#include <kiv/core/log.h>
#include <kiv/core/temp_folder.h>

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace kiv {

namespace {

const unsigned core_threads_stop_seconds = 5;
const uint64_t threads_wait_ms = 10 * 1000;

// The process that ran kiv_initialize (0 before): a child forked while
// the core ran has another id. Written and read on the host's main
// thread only.
pid_t started_in = 0;
// The core a child forked while it ran let go, kept reachable; null
// otherwise. The pool and the thread count the child inherited describe
// threads that stayed in the parent, so the framework cannot start
// again in it.
core* forked_core_left = nullptr;

// Cores that threads outlived at shut-down. Kept reachable on purpose:
// a late thread may still be inside one.
std::vector<core*>& abandoned_cores() {
    static std::vector<core*>* list = new std::vector<core*>;
    return *list;
}

// The first candidate that is set, not empty and fits the buffer: "tmp"
// under the root when it exists, TEMP, TMP, then TMPDIR and "/tmp",
// where Linux keeps its temporary files (it sets neither of the first).
// The last two are shared by every account, where Windows' TEMP is each
// user's own: from them the account's own "kiv-UID" under it is taken,
// so two accounts never share or block each other's folders.
void choose_temp_path() {
    set_temp_path("");
    set_temp_path_error("");
    struct candidate {
        std::string path;
        bool shared;
    };
    std::vector<candidate> candidates;
    std::string root = kiv_get_env("KIV_ROOT_PATH");
    if (!root.empty()) {
        std::string tmp = root + "/tmp";
        if (kiv_dir_exists(tmp.c_str()))
            candidates.push_back({tmp, false});
    }
    candidates.push_back({kiv_get_env("TEMP"), false});
    candidates.push_back({kiv_get_env("TMP"), false});
    candidates.push_back({kiv_get_env("TMPDIR"), true});
    candidates.push_back({"/tmp", true});
    for (candidate& c : candidates) {
        if (c.path.empty())
            continue;
        if (c.shared) {
            while (c.path.size() > 1 && c.path.back() == '/')
                c.path.pop_back();
            c.path = (c.path == "/" ? std::string() : c.path) + "/kiv-" + std::to_string(geteuid());
        }
        if (c.path.size() > temp_path_max) {
            kiv_log(0, "kiv_initialize: temp path longer than %zu characters ignored", temp_path_max);
            continue;
        }
        if (c.shared) {
            std::string why = own_private_folder(c.path, "temp folder");
            if (!why.empty()) {
                kiv_log(0, "kiv_initialize: %s", why.c_str());
                set_temp_path_error(why);
                return;
            }
        }
        set_temp_path(c.path, c.shared);
        return;
    }
}

void worker_limit_from_env() {
    int limit = 150;
    std::string value;
    if (kiv_get_env("KIV_MAX_THREADS_COUNT", value)) {
        int asked = std::atoi(value.c_str());
        if (asked > 10)
            limit = asked;
    }
    threads::set_worker_limit(limit);
}

// kiv_terminate in a child forked while the core ran. The core's threads
// and the pool's workers stayed in the parent: every wait for them (the
// services' own as they are released, then the core's) would run to its
// time-out, most of a minute in all, and a lock one of them held at the
// fork stays held here for ever. So the core is only let go: kiv_core()
// is null from here on; nothing is released, waited for or written, and
// no lock is taken. The child is about to exec or end.
void leave_forked_core(core* c) {
    set_running(false);
    set_current_core(nullptr);
    set_cached_clock(0);
    forked_core_left = c;  // kept reachable without allocating
}

}  // namespace

}  // namespace kiv

using namespace kiv;

bool kiv_initialize() {
    if (current_core() != nullptr)
        return false;
    if (forked_core_left != nullptr) {
        kiv_log(0, "kiv_initialize: this process was forked while the framework ran; it cannot start here again");
        return false;
    }
    tcl_start();
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    time_zone_refresh();

    std::string root;
    if (!kiv_get_env("KIV_ROOT_PATH", root)) {
        root = platform::current_dir();
        if (root.empty())
            return false;
        for (char& c : root)
            if (c == '\\')
                c = '/';
        kiv_set_env("KIV_ROOT_PATH", root.c_str());
    }
    platform::sockets_startup();
    choose_temp_path();
    kiv_set_local_charset("cp1251");

    core* c = new core;
    set_current_core(c);
    register_initial_services(*c);
    started_in = getpid();
    set_running(true);
    return true;
}

void kiv_terminate() {
    core* c = current_core();
    if (c != nullptr && getpid() != started_in) {
        leave_forked_core(c);
        return;
    }
    kiv_trace("kiv_terminate()");
    if (c == nullptr)
        return;
    kiv_generate_event("KIV_CORE_EVT_TERMINATING", 0, nullptr, true);
    set_running(false);
    pool_wake_all();

    std::vector<void*> modules = c->library_modules();
    c->release_services();
    bool core_threads_ended = c->stop_threads(core_threads_stop_seconds);
    // The workers that were idle when the flag fell end at once and run
    // nobody's code on their way out: they are waited for here, so the
    // threads counted below are those still busy with someone's work.
    pool_wait_idle_ended(clock::mono_ms() + threads_wait_ms);

    int left = threads::count();
    if (left > 0) {
        kiv_trace("kiv_terminate: awaiting for thread to be finished (%d)", left);
        left = threads::wait_for_zero(clock::mono_ms() + threads_wait_ms);
        kiv_trace("kiv_terminate: threads left: %d", left);
    }

    set_current_core(nullptr);
    if (left == 0 && core_threads_ended) {
        delete c;
        for (void* module : modules)
            platform::dl_close(module);
    } else {
        set_cached_clock(0);
        abandoned_cores().push_back(c);
        if (!modules.empty())
            kiv_trace("kiv_terminate: %zu libraries stay loaded while threads run", modules.size());
    }
    log_close_files();
    platform::sockets_cleanup();
}

namespace {

// Whether the last entry started every thread the framework runs on; a
// host that loads the core through its loader learns from it that
// nothing could be served.
std::atomic<bool> threads_started{true};

}  // namespace

void kiv_library_entry() {
    core* c = current_core();
    if (c == nullptr)
        return;
    worker_limit_from_env();
    threads::permit();
    bool started = register_entry_services(*c);
    if (c->get_threads_count() == 0 && !c->start_threads())
        started = false;
    threads_started.store(started);
    if (!started)
        kiv_log(0, "kiv_core: could not start its threads: the system refused a new thread");
}

const char* kiv_library_name() {
    return "kiv_core";
}

const char* kiv_library_version() {
    return "3.18.0152";
}

bool kiv_library_initialized() {
    return threads_started.load();
}

