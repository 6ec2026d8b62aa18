// slow_read_shim.cpp --
//
//     A pread that takes the C library's place, as an LD_PRELOAD shim
//     does: the test program links this shared object ahead of the C
//     library (and of the sanitizers' interceptors' next lookup), so the
//     driver's reads land here. A read of the held file's head (offset 0,
//     where loading a map begins) waits until the test releases it, the
//     way a read from a folder that does not answer would; every other
//     read, the pages a render reads among them, goes straight to the C
//     library.

#include "slow_read_shim.h"

#include <dlfcn.h>
#include <limits.h>
#include <sys/types.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <string>

namespace {

std::mutex guard;
std::condition_variable changed;
std::string held_path;  // guarded; empty: nothing is held
bool released = false;  // guarded; true once slow_read_release ran
int waiting = 0;        // guarded; reads of the held file waiting now

using pread_fn = ssize_t (*)(int, void*, size_t, off_t);

pread_fn next_pread() {
    static pread_fn next = reinterpret_cast<pread_fn>(dlsym(RTLD_NEXT, "pread"));
    return next;
}

// Returns: the path the descriptor `fd` was opened by.
std::string path_of(int fd) {
    char link[PATH_MAX];
    ssize_t n = readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), link, sizeof link);
    return n > 0 ? std::string(link, size_t(n)) : std::string();
}

void wait_if_held(int fd, off_t offset) {
    std::unique_lock<std::mutex> lock(guard);
    if (offset != 0 || held_path.empty() || released || path_of(fd) != held_path)
        return;
    ++waiting;
    changed.notify_all();
    changed.wait(lock, [] { return released; });
    --waiting;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) ssize_t pread(int fd, void* buf, size_t count, off_t offset) {
    wait_if_held(fd, offset);
    return next_pread()(fd, buf, count, offset);
}

__attribute__((visibility("default"))) ssize_t pread64(int fd, void* buf, size_t count, off_t offset) {
    wait_if_held(fd, offset);
    return next_pread()(fd, buf, count, offset);
}

__attribute__((visibility("default"))) void slow_read_hold(const char* path) {
    std::lock_guard<std::mutex> lock(guard);
    held_path = path;
    released = false;
}

__attribute__((visibility("default"))) void slow_read_wait_blocked() {
    std::unique_lock<std::mutex> lock(guard);
    changed.wait(lock, [] { return waiting > 0; });
}

__attribute__((visibility("default"))) void slow_read_release() {
    std::lock_guard<std::mutex> lock(guard);
    released = true;
    changed.notify_all();
}
}
