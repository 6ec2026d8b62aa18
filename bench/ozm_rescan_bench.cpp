// ozm_rescan_bench.cpp --
//
//     How the driver's rescan of its maps folder grows with the folder:
//     rescans (load_maps, as the background task runs it every five
//     seconds) of a folder of 800 and of 16,000 small maps, none of them
//     changed. Both sizes look at the same number of map files in an
//     iteration (the small folder twenty times), so a ratio of 1 says
//     each listed file costs the same however many there are; 20 says
//     each costs as much more (the rescan grows with the square of the
//     maps). Before timing, each driver must have loaded every map.

#include <kiv/core/auto_ptr.h>
#include <kiv/core/env.h>
#include <kiv/core/i_core.h>
#include <kiv/core/log.h>
#include <kiv/core/object_col.h>
#include <kiv/ozm_writer/map_writer.h>

#include "driver/ozm_driver.h"
#include "ratio_main.h"

#include <benchmark/benchmark.h>

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

const int few_maps = 800;
const int many_maps = 16000;

kiv_bench::run_folder& folder() {
    static kiv_bench::run_folder root("kiv_ozm_rescan_bench_");
    return root;
}

// A driver over a folder of `count` copies of one small map, by count.
auto_ptr_t<kiv::ozm_driver> drivers[2];

kiv::ozm_driver* driver_of(int count) {
    return drivers[count == few_maps ? 0 : 1].get();
}

// Returns: whether a folder of `count` maps and a driver over it were made.
bool make_driver(int count, const std::string& map_bytes) {
    std::string dir = folder().path() + "/" + std::to_string(count);
    std::string maps = dir + "/maps", layers = dir + "/render/layers";
    std::error_code ignored;
    std::filesystem::create_directories(maps, ignored);
    std::filesystem::create_directories(layers, ignored);
    std::ofstream(layers + "/roads.xml")
        << "<layer name='roads' priority='1' levels='0-16'>"
           "<style type='line' features='1-255' levels='0-16' color='FF0000' width='2'/></layer>";
    for (int i = 0; i < count; ++i)
        std::ofstream(maps + "/map_" + std::to_string(i) + ".ozm", std::ios::binary) << map_bytes;
    auto_ptr_t<kiv::ozm_driver> driver(new kiv::ozm_driver);
    driver->addref();
    if (!driver->init(maps.c_str(), (dir + "/render").c_str()))
        return false;
    auto_ptr_t<kiv::i_object_col> loaded(driver->get_maps(""));
    if (!loaded || loaded->get_count() != static_cast<unsigned>(count))
        return false;
    drivers[count == few_maps ? 0 : 1] = driver;
    return true;
}

// Rescans the folder of `count` maps, 16,000 listed files an iteration.
void bm_rescan(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    kiv::ozm_driver* driver = driver_of(count);
    for (auto _ : state) {
        for (int round = 0; round < many_maps / count; ++round)
            if (!driver->load_maps(true))
                state.SkipWithError("the rescan failed");
    }
}

BENCHMARK(bm_rescan)->Arg(few_maps)->Arg(many_maps)->Unit(benchmark::kMillisecond)->UseRealTime();

// Returns: the bytes of a small map of one road.
std::string small_map() {
    kiv::ozm_writer::map_info info;
    info.name = "Small";
    info.priority = 1;
    kiv::ozm_writer::map_writer writer(info);
    kiv::ozm_writer::feature road;
    road.code = 12;
    road.points = {{53.90f, 27.55f}, {53.91f, 27.56f}};
    road.anchor = road.points[0];
    writer.add_feature(road);
    std::string path = folder().path() + "/small.ozm", error;
    if (!writer.write(path, error))
        return std::string();
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

int main(int argc, char** argv) {
    if (folder().path().empty() || !kiv_set_env("KIV_ROOT_PATH", folder().path().c_str()))
        return 1;
    kiv_enable_trace(false);
    if (!kiv_initialize())
        return 1;
    std::string map_bytes = small_map();
    bool made = !map_bytes.empty() && make_driver(few_maps, map_bytes) && make_driver(many_maps, map_bytes);
    int rc = 1;
    if (kiv_bench::check(made, "every map of both folders loaded")) {
        rc = kiv_bench::run_with_ratios(
            argc, argv, {{"rescan of 16000 vs 800 maps, per map", "bm_rescan/16000", "bm_rescan/800"}}, nullptr,
            [] {
                std::printf("(the ratio: the cost of a listed file in the large folder over that in the small "
                            "one; 1: a rescan grows with the maps, 20: with their square)\n");
            });
    }
    for (auto& driver : drivers)
        driver.reset();
    kiv_terminate();
    return rc;
}
