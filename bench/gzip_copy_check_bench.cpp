// gzip_copy_check_bench.cpp --
//
//     What the web server's check of a gzip copy costs on the first send
//     of a copy it did not make (one an earlier run left: the copies are
//     not synced, so a power cut may have torn it): the copy of 1 MiB of
//     text is inflated whole and its CRC-32 and length compared with its
//     trailer. Set against zlib's own reader doing the same (gzread to
//     the end, which checks the trailer too), and against making the copy
//     (gzwrite at zlib's default level), the work a first send would do
//     without a copy. Both checks must take the whole copy and refuse one
//     with a page of zeros before the timing.

#include "request/http_files.h"

#include "ratio_main.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

std::string folder;  // the run's folder

const std::string& source() {
    static std::string text = [] {
        std::string out;
        unsigned state = 11;
        const char* words[] = {"map", "road", "river", "bridge", "north", "lane", "mill", "pond"};
        while (out.size() < (1u << 20)) {
            state = state * 1103515245u + 12345u;
            out += words[(state >> 16) % 8];
            out += (state >> 8) % 9 == 0 ? '\n' : ' ';
        }
        out.resize(1u << 20);
        return out;
    }();
    return text;
}

std::string path(const char* name) {
    return folder + "/" + name;
}

// Writes the source gzipped to `target` with zlib's gzip writer.
bool make_copy(const std::string& target) {
    gzFile out = gzopen(target.c_str(), "wb6");
    if (out == nullptr)
        return false;
    bool ok = gzwrite(out, source().data(), static_cast<unsigned>(source().size())) ==
              static_cast<int>(source().size());
    return gzclose(out) == Z_OK && ok;
}

// zlib's reader through to the end. Returns: whether it gave the whole
//     source length without an error (a bad CRC or length is one).
bool gzread_whole(const std::string& copy) {
    gzFile in = gzopen(copy.c_str(), "rb");
    if (in == nullptr)
        return false;
    std::vector<char> chunk(256 * 1024);
    uint64_t total = 0;
    int n;
    while ((n = gzread(in, chunk.data(), static_cast<unsigned>(chunk.size()))) > 0)
        total += static_cast<uint64_t>(n);
    return gzclose(in) == Z_OK && n == 0 && total == source().size();
}

void bm_copy_check(benchmark::State& state) {
    const std::string copy = path("copy.gz");
    for (auto _ : state)
        if (!kiv::http_gzip_copy_sound(copy, source().size()))
            state.SkipWithError("the copy was refused");
}

void bm_copy_gzread(benchmark::State& state) {
    const std::string copy = path("copy.gz");
    for (auto _ : state)
        if (!gzread_whole(copy))
            state.SkipWithError("gzread refused the copy");
}

void bm_copy_make(benchmark::State& state) {
    const std::string copy = path("made.gz");
    for (auto _ : state)
        if (!make_copy(copy))
            state.SkipWithError("the copy was not made");
}

BENCHMARK(bm_copy_check)->Unit(benchmark::kMicrosecond);
BENCHMARK(bm_copy_gzread)->Unit(benchmark::kMicrosecond);
BENCHMARK(bm_copy_make)->Unit(benchmark::kMicrosecond);

void checks() {
    const std::string copy = path("copy.gz"), torn = path("torn.gz");
    if (!kiv_bench::check(make_copy(copy), "the copy is made"))
        return;
    kiv_bench::check(kiv::http_gzip_copy_sound(copy, source().size()) && gzread_whole(copy),
                     "the whole copy is taken");
    std::ifstream in(copy, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    bytes.replace(bytes.size() / 2, 4096, 4096, '\0');
    std::ofstream(torn, std::ios::binary) << bytes;
    kiv_bench::check(!kiv::http_gzip_copy_sound(torn, source().size()) && !gzread_whole(torn),
                     "a copy with a page of zeros is refused");
}

}  // namespace

int main(int argc, char** argv) {
    kiv_bench::run_folder run("kiv_gzip_copy_check_bench_");
    if (run.path().empty())
        return 1;
    folder = run.path();
    return kiv_bench::run_with_ratios(
        argc, argv,
        {{"first send's check of a 1 MiB copy vs zlib's gzread", "bm_copy_check", "bm_copy_gzread"},
         {"first send's check of a 1 MiB copy vs making it", "bm_copy_check", "bm_copy_make"}},
        checks, [] {
            std::printf("note: the check inflates, which takes a small part of the time deflating takes, so "
                        "against making the copy the ratio is far below 1 (it is what the first send adds "
                        "where it finds a copy, once per process)\n");
        });
}
