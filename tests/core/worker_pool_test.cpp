// worker_pool_test.cpp --
//
//     The worker pool: tasks before the core's entry, many short tasks,
//     private copies of the data, reuse of idle workers, the thread
//     limit, the 10-second hand-over and the 300-second idle end (both on
//     the driven clock), the race of a new task against an expiring
//     worker, the end of the running flag while a caller waits, and a
//     thread start that fails.

#include <kiv/core/process.h>
#include <kiv/core/threads.h>

#include "core_session.h"

#include <atomic>
#include <cstring>
#include <future>
#include <mutex>
#include <new>
#include <set>
#include <thread>
#include <vector>

using kiv_test::core_session;
using kiv_test::eventually;

namespace {

// What one task saw.
struct sighting {
    // The flag the pool passed to the task. In these tests it is true when a worker ran the task
    // and false when the caller ran it: before the core's entry, after the ten-second wait, after
    // a failed thread start, or during shut-down.
    bool running = false;
    // Compared with the caller's buffer address: a different address means the task got a copy,
    // the same address means it ran on the caller's own bytes.
    void* data = nullptr;
    uint32_t thread = 0;
    std::string text;  // the data's bytes
};

std::mutex sightings_lock;
std::vector<sighting> sightings;

// Matches kiv_bg_thread's task signature. It copies size bytes at run time, so text shows what the
// task saw even if the caller later overwrites its buffer. With null data, text stays empty
// whatever size is passed, for example 16.
void record(bool running, void* data, unsigned size) {
    sighting s;
    s.running = running;
    s.data = data;
    s.thread = kiv_get_thread_id();
    if (data != nullptr)
        s.text.assign(static_cast<char*>(data), size);
    std::lock_guard<std::mutex> guard(sightings_lock);
    sightings.push_back(s);
}

size_t sightings_count() {
    std::lock_guard<std::mutex> guard(sightings_lock);
    return sightings.size();
}

// Returns a copy taken under the lock; callers check first that at least one sighting exists,
// since back() needs a non-empty vector.
sighting last_sighting() {
    std::lock_guard<std::mutex> guard(sightings_lock);
    return sightings.back();
}

// Tasks that wait until a test opens the gate.
std::shared_future<void> gate;
// Rises while a gated task blocks; tests wait for 9 to know every worker slot up to the limit is
// taken.
std::atomic<int> waiting_at_gate{0};
// The highest thread count any gated task observed, checked against the limit of 11.
std::atomic<int> most_threads_seen{0};

// Raises most_threads_seen without a lock. On failure compare_exchange_weak reloads seen, so the
// loop ends once the stored maximum is at least now. Example: seen 10 and now 11 stores 11; if
// another task had stored 12 first, seen becomes 12 and the loop stops.
void wait_at_gate(bool, void*, unsigned) {
    int now = kiv_test_threads_count();
    int seen = most_threads_seen.load();
    while (now > seen && !most_threads_seen.compare_exchange_weak(seen, now)) {
    }
    // Counted before blocking, so a test that sees the count reach 9 knows that all nine tasks
    // hold their workers.
    waiting_at_gate.fetch_add(1);
    gate.wait();
    waiting_at_gate.fetch_sub(1);
}

class worker_pool : public ::testing::Test {
protected:
    // Clears the shared record so indexes such as sightings[0] refer to this test's tasks only.
    void SetUp() override {
        std::lock_guard<std::mutex> guard(sightings_lock);
        sightings.clear();
    }
};

}  // namespace

// Runs first, in a process where the core's entry has not run yet.
TEST_F(worker_pool, before_the_core_entry_a_task_runs_on_the_caller_with_its_own_data) {
    // core_session(false) leaves the core's entry unrun, so kiv_bg_thread calls record
    // synchronously on this thread: one sighting exists as soon as the call returns, with running
    // false, the caller's own buffer and no thread counted.
    core_session session(false);
    char data[] = "abcd";
    kiv_bg_thread(record, data, 4);
    ASSERT_EQ(sightings_count(), 1u);
    sighting s = last_sighting();
    EXPECT_FALSE(s.running);
    EXPECT_EQ(s.data, data);
    EXPECT_EQ(s.thread, kiv_get_thread_id());
    EXPECT_EQ(kiv_test_threads_count(), 0);
}

TEST_F(worker_pool, a_null_task_does_nothing) {
    // With the core started, two threads are counted before any task; a null task starts no worker
    // and leaves the count at 2.
    core_session session(true, true);
    kiv_bg_thread(nullptr, nullptr, 0);
    EXPECT_EQ(kiv_test_threads_count(), 2);
}

TEST_F(worker_pool, many_short_tasks_all_run_on_workers) {
    core_session session(true, true);
    // Static because a lambda without captures is needed to convert to a plain function pointer;
    // reset because statics keep their value from any earlier run.
    static std::atomic<int> ran{0};
    static std::atomic<int> ran_running{0};
    ran = 0;
    ran_running = 0;
    const int tasks = 2000;
    for (int i = 0; i < tasks; ++i)
        kiv_bg_thread(
            [](bool running, void*, unsigned) {
                ran.fetch_add(1);
                if (running)
                    ran_running.fetch_add(1);
            },
            nullptr, 0);
    eventually([] { return ran.load() == tasks; });
    // Every one of the 2000 tasks saw running true, so none fell back to the caller.
    EXPECT_EQ(ran_running.load(), tasks);
    EXPECT_LE(kiv_test_threads_count(), kiv_test_worker_limit());
}

TEST_F(worker_pool, a_task_gets_a_private_copy_of_its_data) {
    core_session session(true, true);
    std::promise<void> opened;
    gate = opened.get_future().share();
    kiv_bg_thread(wait_at_gate, nullptr, 0);  // keeps one worker busy
    char data[] = "wxyz";
    kiv_bg_thread(record, data, 4);
    std::memcpy(data, "0000", 4);  // the task's copy must not see this
    eventually([] { return sightings_count() == 1; });
    sighting s = last_sighting();
    EXPECT_TRUE(s.running);
    // A different address with the original text "wxyz" shows the worker read a copy made at
    // hand-over, before the memcpy changed the caller's buffer.
    EXPECT_NE(s.data, static_cast<void*>(data));
    EXPECT_EQ(s.text, "wxyz");
    EXPECT_NE(s.thread, kiv_get_thread_id());
    // Null data with a non-zero size still reaches the task as null.
    kiv_bg_thread(record, nullptr, 16);
    eventually([] { return sightings_count() == 2; });
    EXPECT_EQ(last_sighting().data, nullptr);
    // Releases the worker held by wait_at_gate before the session ends.
    opened.set_value();
}

TEST_F(worker_pool, an_idle_worker_is_reused_before_a_new_one_starts) {
    core_session session(true, true);
    kiv_bg_thread(record, nullptr, 0);
    eventually([] { return kiv_test_idle_workers() == 1; });
    kiv_bg_thread(record, nullptr, 0);
    eventually([] { return sightings_count() == 2 && kiv_test_idle_workers() == 1; });
    EXPECT_EQ(sightings[0].thread, sightings[1].thread);
    // Three threads means the two core threads plus one worker: the second task did not start a
    // new worker.
    EXPECT_EQ(kiv_test_threads_count(), 3);
}

// A task that runs out of memory ends alone: its worker lives on and
// takes the next task.
TEST_F(worker_pool, a_task_that_runs_out_of_memory_ends_alone_and_its_worker_goes_on) {
    core_session session(true, true);
    kiv_bg_thread(
        [](bool running, void* data, unsigned size) {
            record(running, data, size);
            // Thrown after recording; the worker then turns idle again and the next task runs on
            // the same thread id.
            throw std::bad_alloc();
        },
        nullptr, 0);
    eventually([] { return sightings_count() == 1 && kiv_test_idle_workers() == 1; });
    kiv_bg_thread(record, nullptr, 0);
    eventually([] { return sightings_count() == 2; });
    EXPECT_EQ(sightings[0].thread, sightings[1].thread);
}

TEST_F(worker_pool, workers_never_exceed_the_limit_and_a_waiting_caller_gets_a_freed_worker) {
    // Set only around the session's start so this session gets a limit of 11 and later sessions do
    // not.
    kiv_set_env("KIV_MAX_THREADS_COUNT", "11");
    core_session session(true, true);
    kiv_set_env("KIV_MAX_THREADS_COUNT", nullptr);
    std::promise<void> opened;
    gate = opened.get_future().share();
    most_threads_seen = 0;
    for (int i = 0; i < 9; ++i)  // 9 workers + 2 core threads = the limit
        kiv_bg_thread(wait_at_gate, nullptr, 0);
    eventually([] { return waiting_at_gate.load() == 9; });
    EXPECT_EQ(kiv_test_threads_count(), 11);

    uint32_t caller = 0;
    // At the limit this call blocks until a worker is freed; opening the gate frees one, which
    // runs the task, so running is true and the thread differs from the caller's.
    std::thread late([&] {
        caller = kiv_get_thread_id();
        kiv_bg_thread(record, nullptr, 0);
    });
    opened.set_value();
    late.join();
    eventually([] { return sightings_count() == 1; });
    sighting s = last_sighting();
    EXPECT_TRUE(s.running);
    EXPECT_NE(s.thread, caller);
    EXPECT_LE(most_threads_seen.load(), 11);
    EXPECT_LE(kiv_test_threads_count(), 11);
}

TEST_F(worker_pool, a_caller_at_the_limit_runs_the_task_itself_after_ten_seconds) {
    kiv_set_env("KIV_MAX_THREADS_COUNT", "11");
    core_session session(true, true);
    kiv_set_env("KIV_MAX_THREADS_COUNT", nullptr);
    // From here the hand-over wait is measured on the driven clock: 99 advances of 100 ms are 9.9
    // seconds, short of the 10-second limit.
    kiv_test_clock_drive(true);
    std::promise<void> opened;
    gate = opened.get_future().share();
    for (int i = 0; i < 9; ++i)
        kiv_bg_thread(wait_at_gate, nullptr, 0);
    eventually([] { return waiting_at_gate.load() == 9; });

    char data[] = "mine";
    uint32_t caller = 0;
    auto done = std::async(std::launch::async, [&] {
        caller = kiv_get_thread_id();
        kiv_bg_thread(record, data, 4);
    });
    // 9.9 driven seconds are not enough ...
    for (int i = 0; i < 99; ++i)
        kiv_test_clock_advance(100);
    EXPECT_EQ(sightings_count(), 0u);
    // ... past 10 they are.
    while (done.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready)
        kiv_test_clock_advance(100);
    ASSERT_EQ(sightings_count(), 1u);
    sighting s = last_sighting();
    EXPECT_FALSE(s.running);
    EXPECT_EQ(s.data, static_cast<void*>(data));  // the caller's own buffer
    EXPECT_EQ(s.thread, caller);
    opened.set_value();
}

TEST_F(worker_pool, a_worker_idle_for_300_seconds_ends_and_the_next_task_starts_a_new_one) {
    core_session session(true, true);
    kiv_test_clock_drive(true);
    kiv_bg_thread(record, nullptr, 0);
    eventually([] { return kiv_test_idle_workers() == 1; });

    // 299 seconds is still under the 300-second idle end, so the worker survives and takes the
    // next task.
    kiv_test_clock_advance(299 * 1000);
    kiv_bg_thread(record, nullptr, 0);  // still there: reused
    eventually([] { return sightings_count() == 2 && kiv_test_idle_workers() == 1; });
    EXPECT_EQ(sightings[0].thread, sightings[1].thread);

    // Another 301 idle seconds after the reuse end the worker. The count drops back to the two
    // core threads, and the next task gets a new thread id.
    kiv_test_clock_advance(301 * 1000);
    eventually([] { return kiv_test_threads_count() == 2; });
    EXPECT_EQ(kiv_test_idle_workers(), 0);
    kiv_bg_thread(record, nullptr, 0);
    eventually([] { return sightings_count() == 3; });
    EXPECT_NE(sightings[2].thread, sightings[1].thread);
}

TEST_F(worker_pool, tasks_handed_out_while_idle_workers_expire_all_run_once) {
    core_session session(true, true);
    kiv_test_clock_drive(true);
    static std::atomic<int> ran{0};
    ran = 0;
    std::atomic<bool> stop{false};
    // Advances 150 driven seconds at a time so idle workers keep expiring while tasks are handed
    // out. Waiting for at least 3000 runs and then requiring exactly 3000 catches a task that ran
    // twice.
    std::thread ticker([&] {
        while (!stop.load())
            kiv_test_clock_advance(150 * 1000);
    });
    const int tasks = 3000;
    for (int i = 0; i < tasks; ++i)
        kiv_bg_thread([](bool, void*, unsigned) { ran.fetch_add(1); }, nullptr, 0);
    stop = true;
    ticker.join();
    eventually([] { return ran.load() >= tasks; });
    EXPECT_EQ(ran.load(), tasks);  // each exactly once
}

TEST_F(worker_pool, a_caller_waiting_when_shut_down_begins_runs_the_task_itself) {
    kiv_set_env("KIV_MAX_THREADS_COUNT", "11");
    core_session session(true, true);
    kiv_set_env("KIV_MAX_THREADS_COUNT", nullptr);
    std::promise<void> opened;
    gate = opened.get_future().share();
    for (int i = 0; i < 9; ++i)
        kiv_bg_thread(wait_at_gate, nullptr, 0);
    eventually([] { return waiting_at_gate.load() == 9; });

    uint32_t caller = 0;
    auto waiting = std::async(std::launch::async, [&] {
        caller = kiv_get_thread_id();
        kiv_bg_thread(record, nullptr, 0);
    });
    // Shut-down starts while the caller waits at the limit; the waiting call then runs the task on
    // the caller, with running false.
    auto shut_down = std::async(std::launch::async, [] { kiv_terminate(); });
    waiting.get();
    session.started = false;
    ASSERT_EQ(sightings_count(), 1u);
    EXPECT_FALSE(last_sighting().running);
    EXPECT_EQ(last_sighting().thread, caller);
    // Opening the gate lets the nine gated workers finish so kiv_terminate can return, after which
    // no threads remain.
    opened.set_value();
    shut_down.get();
    EXPECT_EQ(kiv_test_threads_count(), 0);
}

TEST_F(worker_pool, a_failed_thread_start_runs_the_task_on_the_caller_and_restores_the_count) {
    core_session session(true, true);
    // The next thread start fails: the task runs on the caller with its own buffer, and the slot
    // it took is given back, leaving 2 threads.
    kiv_test_fail_thread_starts(1);
    char data[] = "data";
    kiv_bg_thread(record, data, 4);
    ASSERT_EQ(sightings_count(), 1u);
    sighting s = last_sighting();
    EXPECT_FALSE(s.running);
    EXPECT_EQ(s.data, static_cast<void*>(data));
    EXPECT_EQ(s.thread, kiv_get_thread_id());
    EXPECT_EQ(kiv_test_threads_count(), 2);
    kiv_bg_thread(record, nullptr, 0);  // the next start works again
    eventually([] { return sightings_count() == 2; });
    EXPECT_TRUE(last_sighting().running);
}

TEST_F(worker_pool, idle_workers_end_when_shut_down_begins) {
    {
        core_session session(true, true);
        for (int i = 0; i < 20; ++i)
            kiv_bg_thread(record, nullptr, 0);
        eventually([] { return sightings_count() == 20; });
    }
    // Leaving the scope ends the session, and every idle worker ends with it.
    EXPECT_EQ(kiv_test_threads_count(), 0);
    EXPECT_EQ(kiv_test_idle_workers(), 0);
    kiv_bg_thread(record, nullptr, 0);  // after shut-down: on the caller
    EXPECT_FALSE(last_sighting().running);
}

// The hand-over that never waits: every case where kiv_bg_thread would
// wait or run the task on the caller refuses it instead, runs nothing and
// leaves the caller's data alone; a free worker takes it with a copy.
TEST_F(worker_pool, a_hand_over_that_must_not_wait_is_refused_where_the_caller_would_wait_or_run_it) {
    char data[] = "mine";
    EXPECT_FALSE(kiv_bg_thread_try(record, data, 4));  // before the core's entry
    kiv_set_env("KIV_MAX_THREADS_COUNT", "11");
    {
        core_session session(true, true);
        kiv_set_env("KIV_MAX_THREADS_COUNT", nullptr);
        // A null task is refused, not silently dropped.
        EXPECT_FALSE(kiv_bg_thread_try(nullptr, data, 4));
        kiv_test_fail_thread_starts(1);
        EXPECT_FALSE(kiv_bg_thread_try(record, data, 4));
        EXPECT_EQ(kiv_test_threads_count(), 2);  // the failed start's slot is back

        std::promise<void> opened;
        gate = opened.get_future().share();
        for (int i = 0; i < 9; ++i)  // 9 workers + 2 core threads = the limit
            ASSERT_TRUE(kiv_bg_thread_try(wait_at_gate, nullptr, 0));
        eventually([] { return waiting_at_gate.load() == 9; });
        // At the limit the try returns false at once instead of waiting the ten seconds, and runs
        // nothing.
        EXPECT_FALSE(kiv_bg_thread_try(record, data, 4));  // at the limit: at once
        EXPECT_EQ(sightings_count(), 0u);
        opened.set_value();
        // Waiting until all nine are idle ensures the try finds a free worker rather than the
        // limit.
        eventually([] { return kiv_test_idle_workers() == 9; });
        ASSERT_TRUE(kiv_bg_thread_try(record, data, 4));  // an idle worker takes it
        std::memcpy(data, "0000", 4);
        eventually([] { return sightings_count() == 1; });
        sighting s = last_sighting();
        EXPECT_TRUE(s.running);
        EXPECT_EQ(s.text, "mine");
        EXPECT_NE(s.thread, kiv_get_thread_id());
        EXPECT_LE(kiv_test_threads_count(), 11);
    }
    EXPECT_FALSE(kiv_bg_thread_try(record, data, 4));  // after shut-down
    // Still one sighting: none of the refused calls ran the task.
    EXPECT_EQ(sightings_count(), 1u);
}
