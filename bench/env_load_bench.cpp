// env_load_bench.cpp --
//
//     How the cost of loading configuration grows with its length: an
//     environment file (kiv_load_environment) and the variables of an
//     XML configuration (kiv_load_config) of 2,000 and of 16,000
//     variables, every tenth one referring to the one above it. Each
//     iteration sets every variable to a new value (files of two kinds
//     take turns), and both sizes do the same number of lines in an
//     iteration (the small file eight times), so a ratio of 1 says each
//     line costs the same however long the file; 8 says each costs as
//     much more as the file is longer (the whole load grows with the
//     square of its length). The small files run first, while the
//     environment holds none of the large files' further variables.
//     Before timing, each file must leave every variable with the value
//     it gives.

#include <kiv/core/config.h>
#include <kiv/core/env.h>
#include <kiv/core/i_core.h>
#include <kiv/core/log.h>

#include "ratio_main.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <string>

namespace {

const int small_count = 2000;
const int large_count = 16000;

kiv_bench::run_folder& folder() {
    static kiv_bench::run_folder root("kiv_env_bench_");
    return root;
}

// The value file `kind` ('a' or 'b') gives variable `i`, expanded.
std::string value_of(char kind, int i) {
    std::string own = std::string(1, kind) + "_value_" + std::to_string(i);
    return i % 10 == 9 ? value_of(kind, i - 1) + "/" + own : own;
}

// The text of variable `i`'s value as the files write it.
std::string raw_value(char kind, int i) {
    std::string own = std::string(1, kind) + "_value_" + std::to_string(i);
    return i % 10 == 9 ? "${KIV_BENCH_" + std::to_string(i - 1) + "}/" + own : own;
}

// Returns: the path of the environment file of `count` lines of `kind`.
std::string env_file(int count, char kind) {
    std::string path = folder().path() + "/env_" + std::to_string(count) + kind + ".txt";
    std::ofstream out(path, std::ios::binary);
    for (int i = 0; i < count; ++i)
        out << "KIV_BENCH_" << i << " = " << raw_value(kind, i) << "\n";
    return path;
}

// Returns: the path of the XML configuration of `count` variables of `kind`.
std::string config_file(int count, char kind) {
    std::string path = folder().path() + "/config_" + std::to_string(count) + kind + ".xml";
    std::ofstream out(path, std::ios::binary);
    out << "<config>\n  <variables>\n";
    for (int i = 0; i < count; ++i)
        out << "    <variable name=\"KIV_BENCH_" << i << "\" value=\"" << raw_value(kind, i) << "\"/>\n";
    out << "  </variables>\n</config>\n";
    return path;
}

// Returns: whether every variable of the first `count` holds what a
//     file of `kind` gives it.
bool holds(int count, char kind) {
    for (int i = 0; i < count; ++i) {
        std::string value;
        if (!kiv_get_env(("KIV_BENCH_" + std::to_string(i)).c_str(), value) || value != value_of(kind, i))
            return false;
    }
    return true;
}

typedef bool (*loader)(const char*);

// Loads files of `count` lines, of kinds a and b in turn, so that each
// load changes every variable: 16,000 lines an iteration.
void load_in_turn(benchmark::State& state, loader load, const std::string& a, const std::string& b,
                  const char* what) {
    const int count = static_cast<int>(state.range(0));
    const int rounds = large_count / count;
    // Checked on the first run of each case (the library runs a case
    // more than once while it chooses the iterations).
    static std::set<std::string> checked;
    const std::string label = what + std::string(" of ") + std::to_string(count);
    if (checked.insert(label).second &&
        !kiv_bench::check(load(a.c_str()) && holds(count, 'a') && load(b.c_str()) && holds(count, 'b'), label)) {
        state.SkipWithError("wrong values");
        return;
    }
    bool next_a = true;
    for (auto _ : state) {
        for (int r = 0; r < rounds; ++r) {
            if (!load((next_a ? a : b).c_str()))
                state.SkipWithError("a file did not load");
            next_a = !next_a;
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * large_count);
}

void bm_env_file(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    load_in_turn(state, kiv_load_environment, env_file(count, 'a'), env_file(count, 'b'), "environment file");
}

void bm_config_variables(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    load_in_turn(state, kiv_load_config, config_file(count, 'a'), config_file(count, 'b'), "configuration");
}

BENCHMARK(bm_env_file)->Arg(small_count)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(bm_config_variables)->Arg(small_count)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(bm_env_file)->Arg(large_count)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(bm_config_variables)->Arg(large_count)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    if (folder().path().empty() || !kiv_set_env("KIV_ROOT_PATH", folder().path().c_str()))
        return 1;
    kiv_enable_trace(false);
    if (!kiv_initialize())
        return 1;
    std::string small = std::to_string(small_count), large = std::to_string(large_count);
    int rc = kiv_bench::run_with_ratios(
        argc, argv,
        {{"environment file, " + large + " vs " + small + " lines, per line", "bm_env_file/" + large,
          "bm_env_file/" + small},
         {"configuration, " + large + " vs " + small + " variables, per variable", "bm_config_variables/" + large,
          "bm_config_variables/" + small}},
        nullptr, [] {
            std::printf("(each ratio: the cost of a line in the long file over that in the short one; "
                        "1: a load grows with its length, 8: with its square)\n");
        });
    kiv_terminate();
    return rc;
}
