// pack_check_bench.cpp --
//
//     What the packer's check of a pack costs on its first send by a
//     process (packs are not synced, so one an earlier run left may have
//     been emptied or zero-filled by a power cut: it is compared with the
//     pack its sources make, and made again when it differs). A live
//     server on 127.0.0.1 answers "/pack.js?c=app", a pack of five 40 KiB
//     scripts, minified:
//     - checked send: the pack was checked before, as for every send
//       after the first;
//     - first send: the pack's status changed (as another run's pack is
//       new to a process), so it is checked before it goes out;
//     - built: the pack was removed, so it is made and written, as on the
//       first request of a new version.
//     Every answer must be the same pack.

#include <kiv/core/auto_ptr.h>
#include <kiv/core/env.h>
#include <kiv/core/i_core.h>
#include <kiv/http/i_http_server.h>
#include <kiv/http/i_http_service.h>

#include "../tests/http/http_exchange.h"
#include "ratio_main.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

uint16_t port = 0;
std::string temp;         // the framework's temp folder
std::string pack_file;    // the pack in the cache, found after the first answer
std::string other_file;   // a file whose status the checked sends change, as the first sends change the pack's
std::string packed;       // the pack as the first answer brought it
bool mismatch = false;

// Changes the status (not the times) of `path`, as a file another run
// left is new to this one.
void touch_status(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) == 0) {
        struct timespec times[2] = {st.st_atim, st.st_mtim};
        utimensat(AT_FDCWD, path.c_str(), times, 0);
    }
}

void fetch(benchmark::State& state, void (*before)()) {
    for (auto _ : state) {
        before();
        kiv_test::response r = kiv_test::ask(port, "GET /pack.js?c=app HTTP/1.0\r\nHost: site\r\n\r\n");
        if (r.status != 200 || r.body != packed) {
            mismatch = true;
            state.SkipWithError("wrong answer");
            break;
        }
    }
}

void bm_pack_checked_send(benchmark::State& state) {
    fetch(state, [] { touch_status(other_file); });
}
void bm_pack_first_send(benchmark::State& state) {
    fetch(state, [] { touch_status(pack_file); });
}
void bm_pack_built(benchmark::State& state) {
    fetch(state, [] { unlink(pack_file.c_str()); });
}

BENCHMARK(bm_pack_checked_send)->Unit(benchmark::kMicrosecond);
BENCHMARK(bm_pack_first_send)->Unit(benchmark::kMicrosecond);
BENCHMARK(bm_pack_built)->Unit(benchmark::kMicrosecond);

// The first answer, and where its pack lies.
void checks() {
    kiv_test::response r = kiv_test::ask(port, "GET /pack.js?c=app HTTP/1.0\r\nHost: site\r\n\r\n");
    packed = r.body;
    std::error_code ec;
    for (const auto& e : std::filesystem::recursive_directory_iterator(temp + "/http_pack_cache", ec))
        if (e.path().filename().string().compare(0, 12, "app.pack-js-") == 0)
            pack_file = e.path().string();
    std::ifstream in(pack_file, std::ios::binary);
    std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    kiv_bench::check(r.status == 200 && packed.size() > 50000 && kept == packed, "the pack sent is the pack kept");
}

}  // namespace

int main(int argc, char** argv) {
    kiv_bench::run_folder root("kiv_pack_check_bench_");
    if (root.path().empty() || !kiv_set_env("KIV_ROOT_PATH", root.path().c_str()))
        return 1;
    temp = root.path() + "/temp";
    mkdir(temp.c_str(), 0700);
    kiv_set_env("TEMP", temp.c_str());
    for (const char* name : {"KIV_HTTP_PROXY", "http_proxy", "HTTP_PROXY", "no_proxy"})
        kiv_set_env(name, nullptr);
    if (!kiv_initialize())
        return 1;
    int rc = 1;
    const std::string www = root.path() + "/www";
    mkdir(www.c_str(), 0700);
    other_file = root.path() + "/other";
    std::ofstream(other_file) << "x";
    std::string config;
    unsigned state = 5;
    for (char name = 'a'; name <= 'e'; ++name) {
        std::string script;
        for (int line = 0; script.size() < 40 * 1024; ++line) {
            state = state * 1103515245u + 12345u;
            script += "function f_" + std::string(1, name) + std::to_string(line) + "(a, b) {\n    // a comment\n"
                      "    return a * " + std::to_string(state % 1000) + " + b; /* more */\n}\n";
        }
        std::ofstream(www + "/" + name + ".js") << script;
        config += std::string(1, name) + ".js\n";
    }
    std::ofstream(www + "/app.pack-js.cfg") << config;
    {
        kiv::i_core* core = kiv_core();
        bool loaded = core->load_library(KIV_BIN_DIR "/kiv_core.so") != nullptr &&
                      core->load_library(KIV_BIN_DIR "/kiv_zip.so") != nullptr &&
                      core->load_library(KIV_BIN_DIR "/kiv_http.so") != nullptr;
        auto_ptr_t<kiv::i_object> svc(loaded ? core->get_service("svc_http") : nullptr);
        kiv::i_http_service* http = kiv_cast_i_http_service(svc);
        auto_ptr_t<kiv::i_http_server> site(http != nullptr ? http->create_server("site", www.c_str()) : nullptr);
        port = kiv_test::free_port();
        if (site && port != 0 && http->bind_server(site, "127.0.0.1", port)) {
            rc = kiv_bench::run_with_ratios(
                argc, argv,
                {{"pack's first send (checked against its sources) vs a later send", "bm_pack_first_send",
                  "bm_pack_checked_send"},
                 {"pack's first send (checked against its sources) vs making it", "bm_pack_first_send",
                  "bm_pack_built"}},
                checks, [] {
                    std::printf("note: the check makes the pack again from its sources (reading, joining and "
                                "minifying them) and compares it, so the first send of a pack by a process "
                                "costs about what making it costs, several times a later send, which only "
                                "looks at the pack's status; it is paid once per pack and process\n");
                });
            if (mismatch)
                std::printf("an answer was not the pack\n");
            rc = mismatch ? 1 : rc;
            http->unbind_server(site, "127.0.0.1", port);
        }
    }
    kiv_terminate();
    return rc;
}
