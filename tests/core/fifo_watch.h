// fifo_watch.h --
//
//     A watch on a FIFO that tells whether a call opened it: how the
//     tests show that a reader refuses a FIFO without waiting on it.

#ifndef KIV_TESTS_CORE_FIFO_WATCH_H
#define KIV_TESTS_CORE_FIFO_WATCH_H

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>

namespace kiv_test {

// Runs `call` on a thread while this one watches the FIFO at `fifo` for
// a reader. A call that opened the FIFO would wait there for a writer;
// the watcher is that writer, so the call ends either way.
// Returns: whether the call opened the FIFO.
inline bool opens_fifo(const std::string& fifo, const std::function<void()>& call) {
    std::atomic<bool> done(false);
    std::thread caller([&] {
        call();
        done = true;
    });
    bool opened = false;
    while (!done) {
        int probe = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (probe >= 0) {
            opened = true;
            close(probe);
        } else {
            std::this_thread::yield();
        }
    }
    caller.join();
    return opened;
}

}  // namespace kiv_test

#endif
