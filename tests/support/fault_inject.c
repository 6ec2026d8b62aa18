// fault_inject.c --
//
//     kiv_fault_inject.so: a library the tests preload (LD_PRELOAD) into a
//     program they start, so that calls into the system fail as they do
//     on a machine that runs short: memory (malloc, calloc, realloc),
//     threads (pthread_create), files (open, openat, fopen), writes
//     (write), syncs (fsync, fdatasync) and sends on sockets (send). It
//     also counts those calls, for tests that check how often a program
//     syncs. The interface is the environment the program starts with,
//     read once at load; kiv_test/fault_inject.h builds it for C++ tests.
//
//     KIV_FAULT_MALLOC, KIV_FAULT_PTHREAD_CREATE, KIV_FAULT_OPEN,
//     KIV_FAULT_WRITE, KIV_FAULT_FSYNC, KIV_FAULT_SEND: the rule of one
//     family of calls (KIV_FAULT_OPEN covers open, openat and fopen;
//     KIV_FAULT_FSYNC covers fdatasync too), a list separated by ",":
//         count      never fail, only count (the default of a family
//                    that has a rule);
//         all        every call fails;
//         nth=K      the K-th call after arming fails, once (K from 1);
//         times=N    with nth=K: the N calls from the K-th on fail (Tcl
//                    tries pthread_create a second time when the first
//                    fails, so one thread start takes nth=K,times=2);
//         every=N    every N-th call after arming fails;
//         rate=N     each call fails with a chance of 1 in N;
//         after=NAME each call fails that follows, on the same thread, a
//                    failed call of the family NAME ("send", say), once
//                    per such failure: a kernel short of memory fails
//                    both;
//         errno=E    the error a failed call gives (a number; by default
//                    ENOMEM, EAGAIN, EMFILE, ENOSPC, EIO and ENOBUFS);
//         match=GLOB only calls on a path that matches the shell pattern
//                    GLOB count and fail (files only);
//         min=N      only allocations of at least N bytes count and fail
//                    (memory only), so that one large block a program
//                    asks for can fail while its small ones go on;
//         spare=TEXT allocations made for a library whose path holds
//                    TEXT never fail (memory only; several spare= may be
//                    given): the library nearest the allocation on the
//                    caller's stack, past the C and C++ runtimes, is
//                    looked at. Tcl ends the process when it cannot
//                    allocate: spare=libtcl keeps it alive.
//     KIV_FAULT_ARMED=1: the rules apply from the start; =main: from the
//         moment the program's main function is called (its static
//         objects are made by then, so nth= counts the calls of main).
//         Otherwise they apply between SIGUSR1 (arm) and SIGUSR2
//         (disarm), which the library catches; the program must leave
//         both unblocked in some thread.
//     KIV_FAULT_SEED: the seed of rate= (0 by default).
//     KIV_FAULT_REPORT: a file the library appends lines to: "armed" when
//         armed by the signal, "disarmed ..." when disarmed and "exit ..."
//         when the program ends normally, where "..." is one entry per
//         family with a rule, NAME=CALLS/FAILED (the calls since arming
//         and how many of them failed), such as "malloc=52310/52".
//
//     Only what the rules name is touched: a program without any
//     KIV_FAULT_ variable runs as it would without the library. Calls
//     the library makes itself never fail. A program that crashes
//     (SIGSEGV, SIGABRT) prints its stack on stderr first, so that the
//     output of a failed test shows where.

#define _GNU_SOURCE

#include <dlfcn.h>
#include <errno.h>
#include <execinfo.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <pthread.h>
#include <signal.h>
#include <stdarg.h>
#include <stdatomic.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

extern void* __libc_malloc(size_t size);
extern void* __libc_calloc(size_t count, size_t size);
extern void* __libc_realloc(void* block, size_t size);

enum mode { mode_count, mode_all, mode_nth, mode_every, mode_rate, mode_after };

enum { spare_max = 4, text_max = 256 };

struct rule {
    const char* name;     // in the report
    const char* variable; // the environment variable of the rule
    int error;            // errno of a failed call
    int set;              // the family has a rule
    enum mode mode;
    unsigned long n;      // K of nth=, N of every= and rate=; the family of after=
    unsigned long times;  // N of times=; 0 counts as 1
    size_t least;         // N of min=: smaller allocations are left alone; 0 for none
    char match[text_max];               // files: a shell pattern; "" matches every path
    char spare[spare_max][text_max];    // memory: libraries never failed
    int spare_count;
    atomic_ulong calls;   // calls since arming
    atomic_ulong failed;  // of those, the ones failed
};

enum family { f_malloc, f_thread, f_open, f_write, f_fsync, f_send, family_count };

static struct rule rules[family_count] = {
    {.name = "malloc", .variable = "KIV_FAULT_MALLOC", .error = ENOMEM},
    {.name = "pthread_create", .variable = "KIV_FAULT_PTHREAD_CREATE", .error = EAGAIN},
    {.name = "open", .variable = "KIV_FAULT_OPEN", .error = EMFILE},
    {.name = "write", .variable = "KIV_FAULT_WRITE", .error = ENOSPC},
    {.name = "fsync", .variable = "KIV_FAULT_FSYNC", .error = EIO},
    {.name = "send", .variable = "KIV_FAULT_SEND", .error = ENOBUFS},
};

static atomic_int armed;
static int arm_at_main;              // KIV_FAULT_ARMED=main
static atomic_int loaded;            // the rules have been read
static atomic_ulong sequence;        // draws of rate=
static unsigned long seed;
static int report_fd = -1;

// Set while this thread is inside the library: what it calls itself
// (dladdr, fnmatch) is never failed or counted.
static __thread int inside __attribute__((tls_model("initial-exec")));
// Per family, the failures of this thread that no after= rule has met yet.
static __thread unsigned char failed_here[family_count] __attribute__((tls_model("initial-exec")));

static int (*next_pthread_create)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
static int (*next_open)(const char*, int, ...);
static int (*next_openat)(int, const char*, int, ...);
static FILE* (*next_fopen)(const char*, const char*);
static ssize_t (*next_write)(int, const void*, size_t);
static ssize_t (*next_send)(int, const void*, size_t, int);
static int (*next_fsync)(int);
static int (*next_fdatasync)(int);

// The next definition of `name` (the C library's), looked up at the first
// call: a call may come before the library's constructor has run.
static void* resolve(void** slot, const char* name) {
    if (*slot == NULL)
        *slot = dlsym(RTLD_NEXT, name);
    return *slot;
}
#define NEXT_OF(name) ((__typeof__(next_##name))resolve((void**)&next_##name, #name))

// ---- the report (async-signal-safe) -------------------------------------

static size_t put_text(char* out, size_t at, size_t size, const char* text) {
    while (*text != '\0' && at + 1 < size)
        out[at++] = *text++;
    return at;
}

static size_t put_number(char* out, size_t at, size_t size, unsigned long value) {
    char digits[24];
    int n = 0;
    do {
        digits[n++] = (char)('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (n > 0 && at + 1 < size)
        out[at++] = digits[--n];
    return at;
}

static void report(const char* what, int with_counts) {
    if (report_fd < 0)
        return;
    char line[512];
    size_t at = put_text(line, 0, sizeof line, what);
    for (int i = 0; with_counts && i < family_count; ++i) {
        if (!rules[i].set)
            continue;
        at = put_text(line, at, sizeof line, " ");
        at = put_text(line, at, sizeof line, rules[i].name);
        at = put_text(line, at, sizeof line, "=");
        at = put_number(line, at, sizeof line, atomic_load(&rules[i].calls));
        at = put_text(line, at, sizeof line, "/");
        at = put_number(line, at, sizeof line, atomic_load(&rules[i].failed));
    }
    line[at++] = '\n';
    ssize_t written = NEXT_OF(write)(report_fd, line, at);
    (void)written;
}

// Prints the stack, then ends the program by the signal as it would
// have ended.
static void on_crash(int signal_number) {
    void* frames[64];
    int n = backtrace(frames, 64);
    backtrace_symbols_fd(frames, n, 2);
    signal(signal_number, SIG_DFL);
    raise(signal_number);
}

static void on_arm(int signal_number) {
    (void)signal_number;
    int saved = errno;
    for (int i = 0; i < family_count; ++i) {
        atomic_store(&rules[i].calls, 0);
        atomic_store(&rules[i].failed, 0);
    }
    atomic_store(&armed, 1);
    report("armed", 0);
    errno = saved;
}

static void on_disarm(int signal_number) {
    (void)signal_number;
    int saved = errno;
    atomic_store(&armed, 0);
    report("disarmed", 1);
    errno = saved;
}

// ---- rules --------------------------------------------------------------

static void read_rule(struct rule* r) {
    const char* text = getenv(r->variable);
    if (text == NULL || *text == '\0')
        return;
    r->set = 1;
    char copy[1024];
    strncpy(copy, text, sizeof copy - 1);
    copy[sizeof copy - 1] = '\0';
    char* state = NULL;
    for (char* item = strtok_r(copy, ",", &state); item != NULL; item = strtok_r(NULL, ",", &state)) {
        char* value = strchr(item, '=');
        if (value != NULL)
            *value++ = '\0';
        unsigned long number = value != NULL ? strtoul(value, NULL, 10) : 0;
        static const struct {
            const char* word;
            enum mode mode;
        } counted[] = {{"nth", mode_nth}, {"every", mode_every}, {"rate", mode_rate}};
        int mode_word = 0;
        for (size_t m = 0; m < sizeof counted / sizeof counted[0]; ++m) {
            if (strcmp(item, counted[m].word) == 0 && number > 0) {
                r->mode = counted[m].mode;
                r->n = number;
                mode_word = 1;
            }
        }
        if (mode_word) {
            continue;
        } else if (strcmp(item, "after") == 0 && value != NULL) {
            for (int f = 0; f < family_count; ++f)
                if (strcmp(value, rules[f].name) == 0) {
                    r->mode = mode_after;
                    r->n = (unsigned long)f;
                }
        } else if (strcmp(item, "all") == 0) {
            r->mode = mode_all;
        } else if (strcmp(item, "times") == 0 && number > 0) {
            r->times = number;
        } else if (strcmp(item, "errno") == 0 && number > 0) {
            r->error = (int)number;
        } else if (strcmp(item, "min") == 0 && number > 0) {
            r->least = number;
        } else if (strcmp(item, "match") == 0 && value != NULL) {
            strncpy(r->match, value, text_max - 1);
        } else if (strcmp(item, "spare") == 0 && value != NULL && r->spare_count < spare_max) {
            strncpy(r->spare[r->spare_count++], value, text_max - 1);
        }
    }
}


__attribute__((constructor)) static void load(void) {
    inside = 1;
    // Looked up now, so that the signal handlers never look up anything.
    (void)NEXT_OF(pthread_create);
    (void)NEXT_OF(open);
    (void)NEXT_OF(openat);
    (void)NEXT_OF(fopen);
    (void)NEXT_OF(write);
    (void)NEXT_OF(fsync);
    (void)NEXT_OF(fdatasync);
    (void)NEXT_OF(send);
    for (int i = 0; i < family_count; ++i)
        read_rule(&rules[i]);
    const char* seed_text = getenv("KIV_FAULT_SEED");
    seed = seed_text != NULL ? strtoul(seed_text, NULL, 10) : 0;
    const char* report_path = getenv("KIV_FAULT_REPORT");
    if (report_path != NULL && *report_path != '\0')
        report_fd = NEXT_OF(open)(report_path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    // The unwinder is loaded now, not inside a program's allocation.
    void* warm[1];
    backtrace(warm, 1);
    signal(SIGSEGV, on_crash);
    signal(SIGABRT, on_crash);
    action.sa_handler = on_arm;
    sigaction(SIGUSR1, &action, NULL);
    action.sa_handler = on_disarm;
    sigaction(SIGUSR2, &action, NULL);
    const char* armed_text = getenv("KIV_FAULT_ARMED");
    atomic_store(&armed, armed_text != NULL && strcmp(armed_text, "1") == 0);
    arm_at_main = armed_text != NULL && strcmp(armed_text, "main") == 0;
    atomic_store(&loaded, 1);
    inside = 0;
}

__attribute__((destructor)) static void unload(void) {
    inside = 1;
    report("exit", 1);
}

static uint64_t mix(uint64_t x) {
    x += 0x9e3779b97f4a7c15ull;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
    return x ^ (x >> 31);
}

// Returns: whether `path` is a library of the C or C++ runtime (or this
//     one), which allocates on behalf of its callers.
static int runtime_library(const char* path) {
    static const char* const runtimes[] = {"/libc.so", "/libstdc++.so", "/libgcc_s.so", "/ld-linux",
                                           "/libm.so", "/libnss_", "/libresolv.so", "kiv_fault_inject"};
    for (size_t i = 0; i < sizeof runtimes / sizeof runtimes[0]; ++i)
        if (strstr(path, runtimes[i]) != NULL)
            return 1;
    return 0;
}

// Returns: whether the allocation is made for a library the rule spares:
//     the first library on the stack past the runtimes. Looked at only
//     for a call that would fail.
static int spared(const struct rule* r) {
    if (r->spare_count == 0)
        return 0;
    void* frames[64];
    int count = backtrace(frames, 64);
    for (int f = 1; f < count; ++f) {
        Dl_info info;
        if (dladdr(frames[f], &info) == 0 || info.dli_fname == NULL || runtime_library(info.dli_fname))
            continue;
        for (int i = 0; i < r->spare_count; ++i)
            if (strstr(info.dli_fname, r->spare[i]) != NULL)
                return 1;
        return 0;
    }
    return 0;
}

// Counts one call of the family `f` (on `path` for files) and decides
// whether it fails; `spare` asks for the spare= rule to be applied.
// Returns: whether it fails (errno is then set).
static int should_fail(enum family f, const char* path, int spare) {
    struct rule* r = &rules[f];
    if (!r->set || inside || !atomic_load(&loaded) || !atomic_load(&armed))
        return 0;
    inside = 1;
    int fails = 0;
    if (r->match[0] != '\0' && (path == NULL || fnmatch(r->match, path, 0) != 0)) {
        inside = 0;
        return 0;
    }
    unsigned long call = atomic_fetch_add(&r->calls, 1) + 1;
    switch (r->mode) {
    case mode_count: break;
    case mode_all: fails = 1; break;
    case mode_nth: fails = call >= r->n && call - r->n < (r->times > 0 ? r->times : 1); break;
    case mode_every: fails = call % r->n == 0; break;
    case mode_rate: fails = mix(seed + atomic_fetch_add(&sequence, 1)) % r->n == 0; break;
    case mode_after: fails = failed_here[r->n]; break;
    }
    if (fails && spare && spared(r))
        fails = 0;
    if (fails && r->mode == mode_after)
        failed_here[r->n] = 0;
    if (fails) {
        atomic_fetch_add(&r->failed, 1);
        failed_here[f] = 1;
    }
    inside = 0;
    if (fails)
        errno = r->error;
    return fails;
}

// ---- the start of main ----------------------------------------------------

typedef int (*main_function)(int, char**, char**);
static main_function real_main;

static int armed_main(int argc, char** argv, char** envp) {
    if (arm_at_main)
        atomic_store(&armed, 1);
    return real_main(argc, argv, envp);
}

int __libc_start_main(main_function main, int argc, char** argv, void (*init)(void), void (*fini)(void),
                      void (*rtld_fini)(void), void* stack_end) {
    typedef int (*start_function)(main_function, int, char**, void (*)(void), void (*)(void), void (*)(void),
                                  void*);
    start_function next = (start_function)dlsym(RTLD_NEXT, "__libc_start_main");
    real_main = main;
    return next(armed_main, argc, argv, init, fini, rtld_fini, stack_end);
}

// ---- memory -------------------------------------------------------------

// Returns: whether an allocation of `size` bytes fails (errno set).
static int allocation_fails(size_t size) {
    return size >= rules[f_malloc].least && should_fail(f_malloc, NULL, 1);
}

void* malloc(size_t size) {
    if (allocation_fails(size))
        return NULL;
    return __libc_malloc(size);
}

void* calloc(size_t count, size_t size) {
    size_t total = size != 0 && count > SIZE_MAX / size ? SIZE_MAX : count * size;
    if (allocation_fails(total))
        return NULL;
    return __libc_calloc(count, size);
}

void* realloc(void* block, size_t size) {
    // A realloc to 0 bytes frees the block: nothing to fail.
    if (size != 0 && allocation_fails(size))
        return NULL;
    return __libc_realloc(block, size);
}

// ---- threads ------------------------------------------------------------

int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*), void* arg) {
    if (should_fail(f_thread, NULL, 0))
        return rules[f_thread].error;
    return NEXT_OF(pthread_create)(thread, attr, start, arg);
}

// ---- files --------------------------------------------------------------

static mode_t mode_of(int flags, va_list args) {
    return (flags & (O_CREAT | O_TMPFILE)) != 0 ? (mode_t)va_arg(args, int) : 0;
}

int open(const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    mode_t mode = mode_of(flags, args);
    va_end(args);
    if (should_fail(f_open, path, 0))
        return -1;
    return NEXT_OF(open)(path, flags, mode);
}

int openat(int dir, const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    mode_t mode = mode_of(flags, args);
    va_end(args);
    if (should_fail(f_open, path, 0))
        return -1;
    return NEXT_OF(openat)(dir, path, flags, mode);
}

// The 64-bit names are the same calls here (64-bit offsets throughout).
int open64(const char* path, int flags, ...) __attribute__((alias("open")));
int openat64(int dir, const char* path, int flags, ...) __attribute__((alias("openat")));
FILE* fopen64(const char* path, const char* how) __attribute__((alias("fopen")));

FILE* fopen(const char* path, const char* how) {
    if (should_fail(f_open, path, 0))
        return NULL;
    return NEXT_OF(fopen)(path, how);
}


// ---- writes and syncs ---------------------------------------------------

ssize_t write(int fd, const void* data, size_t size) {
    if (fd != report_fd && should_fail(f_write, NULL, 0))
        return -1;
    return NEXT_OF(write)(fd, data, size);
}

int fsync(int fd) {
    if (should_fail(f_fsync, NULL, 0))
        return -1;
    return NEXT_OF(fsync)(fd);
}

int fdatasync(int fd) {
    if (should_fail(f_fsync, NULL, 0))
        return -1;
    return NEXT_OF(fdatasync)(fd);
}

// ---- sockets ------------------------------------------------------------

ssize_t send(int socket, const void* data, size_t size, int flags) {
    if (should_fail(f_send, NULL, 0))
        return -1;
    return NEXT_OF(send)(socket, data, size, flags);
}
