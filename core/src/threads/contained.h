// contained.h --
//
//     The door where failed work ends and its thread goes on: a pool
//     worker's task, one delivery of a queued event, one pass of an
//     owner thread's loop. An exception that work lets out (std::bad_alloc
//     when the machine is out of memory, above all) ends that work only,
//     with one level-0 log line, never the process. Forced unwinding
//     (Tcl_ExitThread, pthread_exit inside the work) is no failure: it
//     ends the thread, as asked, and passes through.

#ifndef KIV_CORE_SRC_THREADS_CONTAINED_H
#define KIV_CORE_SRC_THREADS_CONTAINED_H

#include <kiv/core/log.h>

#include <cxxabi.h>

#include <exception>
#include <new>

namespace kiv {

// Runs work(). An exception it lets out is logged at level 0 as "WHERE:
// memory allocation error" (std::bad_alloc), "WHERE: WHAT" (another
// std::exception) or "WHERE: unknown error", and swallowed.
// Returns: whether work() returned normally. The log line allocates
//     nothing, so it is written even when memory ran out.
template <class Work>
bool run_contained(const char* where, Work&& work) {
    try {
        work();
        return true;
    } catch (abi::__forced_unwind&) {
        throw;
    } catch (const std::bad_alloc&) {
        kiv_log(0, "%s: memory allocation error", where);
    } catch (const std::exception& e) {
        kiv_log(0, "%s: %s", where, e.what());
    } catch (...) {
        kiv_log(0, "%s: unknown error", where);
    }
    return false;
}

}  // namespace kiv

#endif
