// http_copies_bench.cpp --
//
//     How the cost of a new gzip copy grows with the copies beside it:
//     the web server over 127.0.0.1 answers a text file that changed
//     since its last request (so each answer makes a new copy and the
//     old one goes) with gzip, while its copies folder holds 500 and then
//     6,000 other copies. A ratio of 1 says a new copy costs the same
//     however full the folder; 12 says it costs as much more as the
//     folder holds more copies (each write reads the whole folder).
//     Every answer must be the file's text gzipped.

#include <kiv/core/auto_ptr.h>
#include <kiv/core/env.h>
#include <kiv/core/i_core.h>
#include <kiv/http/i_http_server.h>
#include <kiv/http/i_http_service.h>

#include "../tests/http/http_exchange.h"
#include "ratio_main.h"

#include <benchmark/benchmark.h>

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace {

const int few_copies = 500;
const int many_copies = 6000;

uint16_t port = 0;
std::string www;        // the site's folder
std::string copies;     // the server's folder of gzip copies
int copies_made = 0;    // other copies put in `copies` so far
unsigned version = 0;   // the text file's changes so far
bool mismatch = false;

// Puts copies (of names as the server gives them) into the copies folder
// until it holds `count` besides the server's own.
void fill_copies(int count) {
    std::mt19937_64 random(static_cast<uint64_t>(count));
    for (; copies_made < count; ++copies_made) {
        char name[80];
        std::snprintf(name, sizeof name, "%016llx%016llx-%016llx%016llx.gz",
                      static_cast<unsigned long long>(random()), static_cast<unsigned long long>(random()),
                      static_cast<unsigned long long>(random()), static_cast<unsigned long long>(random()));
        std::ofstream(copies + "/" + name, std::ios::binary) << "\x1f\x8b";
    }
}

// Returns: the text of the file's version `v`: 4 KiB and more, of a size
//     each version has its own, so that no two versions look alike.
std::string text_of(unsigned v) {
    std::string text;
    for (unsigned line = 0; text.size() < 4096 + v % 4096; ++line)
        text += "line " + std::to_string(line) + " of version " + std::to_string(v) + "\n";
    return text.substr(0, 4096 + v % 4096);
}

void bm_new_copy(benchmark::State& state) {
    fill_copies(static_cast<int>(state.range(0)));
    const std::string request = "GET /page.txt HTTP/1.0\r\nHost: site\r\nAccept-Encoding: gzip\r\n\r\n";
    for (auto _ : state) {
        std::string text = text_of(++version);
        std::ofstream(www + "/page.txt", std::ios::binary) << text;
        kiv_test::response r = kiv_test::ask(port, request);
        if (r.status != 200 || r.headers["content-encoding"] != "gzip" || kiv_test::gunzip(r.body) != text) {
            mismatch = true;
            state.SkipWithError("wrong answer");
            break;
        }
    }
}

BENCHMARK(bm_new_copy)->Arg(few_copies)->Arg(many_copies)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    const std::string root = kiv_test::make_temp_folder("kiv_http_copies_bench_");
    if (root.empty() || !kiv_set_env("KIV_ROOT_PATH", root.c_str()))
        return 1;
    kiv_set_env("TEMP", root.c_str());
    for (const char* name : {"KIV_HTTP_PROXY", "http_proxy", "HTTP_PROXY", "no_proxy"})
        kiv_set_env(name, nullptr);
    if (!kiv_initialize())
        return 1;
    int rc = 1;
    www = root + "/www";
    mkdir(www.c_str(), 0700);
    {
        kiv::i_core* core = kiv_core();
        bool loaded = core->load_library(KIV_BIN_DIR "/kiv_core.so") != nullptr &&
                      core->load_library(KIV_BIN_DIR "/kiv_zip.so") != nullptr &&
                      core->load_library(KIV_BIN_DIR "/kiv_http.so") != nullptr;
        auto_ptr_t<kiv::i_object> svc(loaded ? core->get_service("svc_http") : nullptr);
        kiv::i_http_service* http = kiv_cast_i_http_service(svc);
        auto_ptr_t<kiv::i_http_server> site(http != nullptr ? http->create_server("site", www.c_str()) : nullptr);
        port = kiv_test::free_port();
        copies = std::string(kiv_temp_path()) + "/http";
        if (site && port != 0 && http->bind_server(site, "127.0.0.1", port) && std::filesystem::is_directory(copies)) {
            kiv_bench::run_with_ratios(
                argc, argv, {{"new gzip copy beside 6000 vs 500 copies", "bm_new_copy/6000", "bm_new_copy/500"}},
                nullptr, [] {
                    std::printf("(the ratio: 1: a new copy costs the same however full the folder; 12: it "
                                "costs as much more as the folder holds more)\n");
                });
            rc = mismatch ? 1 : 0;
            if (mismatch)
                std::printf("an answer was not the file's text gzipped\n");
            http->unbind_server(site, "127.0.0.1", port);
        }
    }
    kiv_terminate();
    std::filesystem::remove_all(root);
    return rc;
}
