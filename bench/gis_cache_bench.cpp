// gis_cache_bench.cpp --
//
//     The rendered-image cache of kiv_gis_get_image: a hit (reading the
//     cached PNG of a 1024 x 768 picture) against a miss (rendering it
//     with a test driver whose picture is a function of the viewport,
//     then storing the PNG), in one run. The service is reached as the
//     map view reaches it, after kiv_gis's entry. Both sides must give
//     the same pixels as the driver draws, and the hits must not render;
//     otherwise the program exits with 1. The first ratio is hit time
//     over miss time.
//
//     Then how a miss grows with the pictures beside it: misses of a
//     64 x 64 picture whose folder holds 250 and then 4,000 other
//     pictures. A ratio of 1 says a miss costs the same however full the
//     folder; 16 says it costs as much more as the folder holds more.

#include <kiv/core/auto_ptr.h>
#include <kiv/core/env.h>
#include <kiv/core/i_core.h>
#include <kiv/core/library_protocol.h>
#include <kiv/gis/gis_lib.h>
#include <kiv/gis/i_gis_service.h>
#include <kiv/image/i_image.h>

#include "../tests/gis/drawing_driver.h"
#include "ratio_main.h"

#include <benchmark/benchmark.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

const int few_pictures = 250;
const int many_pictures = 4000;

auto_ptr_t<kiv_test::drawing_driver> driver;  // registered with "svc_gis"
auto_ptr_t<kiv::i_gis_viewport> view;         // 1024 x 768 at 1:100000
std::string cached_file;                      // the PNG of that view in the cache
auto_ptr_t<kiv::i_gis_viewport> small_view;   // 64 x 64 at 1:20000
std::string small_file;                       // the PNG of that view in the cache
int pictures_beside = 0;                      // other pictures put beside small_file so far
bool mismatch = false;                        // a picture differed from the driver's own

auto_ptr_t<kiv::i_image>& reference() {
    static auto_ptr_t<kiv::i_image> img(kiv_test::draw_view(view));
    return img;
}

void check(kiv::i_image* img) {
    if (!kiv_test::same_pixels(img, reference()))
        mismatch = true;
}

void bm_cache_hit(benchmark::State& state) {
    auto_ptr_t<kiv::i_image> primed(kiv_gis_get_image(view, "roads", "", true));
    check(primed);
    const int renders = driver->renders.load();
    for (auto _ : state) {
        auto_ptr_t<kiv::i_image> img(kiv_gis_get_image(view, "roads", "", true));
        benchmark::DoNotOptimize(img.get());
        check(img);
    }
    if (driver->renders.load() != renders)
        mismatch = true;
}

void bm_cache_miss(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        unlink(cached_file.c_str());
        state.ResumeTiming();
        auto_ptr_t<kiv::i_image> img(kiv_gis_get_image(view, "roads", "", true));
        benchmark::DoNotOptimize(img.get());
        check(img);
    }
}

// Misses the small view's picture while `state.range(0)` other pictures
// lie beside it.
void bm_miss_beside(benchmark::State& state) {
    const std::string folder = small_file.substr(0, small_file.rfind('/'));
    for (; pictures_beside < state.range(0); ++pictures_beside)
        std::filesystem::copy_file(small_file, folder + "/" + std::to_string(pictures_beside) + "_beside.png");
    for (auto _ : state) {
        state.PauseTiming();
        unlink(small_file.c_str());
        state.ResumeTiming();
        auto_ptr_t<kiv::i_image> img(kiv_gis_get_image(small_view, "roads", "", true));
        if (!img || img->get_width() != 64) {
            mismatch = true;
            state.SkipWithError("no picture");
            break;
        }
    }
    struct stat st;
    if (stat(small_file.c_str(), &st) != 0)
        mismatch = true;
}

BENCHMARK(bm_cache_hit)->Unit(benchmark::kMillisecond);
BENCHMARK(bm_cache_miss)->Unit(benchmark::kMillisecond);
BENCHMARK(bm_miss_beside)->Arg(few_pictures)->Arg(many_pictures)->Unit(benchmark::kMicrosecond);

// Returns: a PNG under `dir` other than `other`, "" when there is none.
std::string find_png(const std::string& dir, const std::string& other = "") {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir))
        if (entry.path().extension() == ".png" && entry.path().string() != other)
            return entry.path().string();
    return std::string();
}

}  // namespace

int main(int argc, char** argv) {
    const std::string root = kiv_test::make_temp_folder("kiv_gis_bench_");
    if (root.empty() || !kiv_set_env("KIV_ROOT_PATH", root.c_str()) || !kiv_initialize())
        return 1;
    const std::string fonts = root + "/fonts";
    const std::string cache = root + "/cache";
    mkdir(fonts.c_str(), 0700);
    kiv_set_env("KIV_FONT_PATH", fonts.c_str());
    kiv_set_env("KIV_GIS_CACHE_PATH", cache.c_str());
    kiv_set_env("PATH", KIV_BIN_DIR);
    int rc = 1;
    if (kiv_core()->load_library(KIV_BIN_DIR "/kiv_core.so") != nullptr) {
        // The program lists kiv_gis first: this is kiv_gis's entry.
        kiv_library_entry();
        auto_ptr_t<kiv::i_object> svc(kiv_core()->get_service("svc_gis"));
        kiv::i_gis_service* gis = kiv_cast_i_gis_service(svc);
        driver = kiv_test::make_drawing_driver("ozm", 1);
        view.reset(kiv_gis_create_viewport(1024, 768));
        if (gis != nullptr && gis->add_driver(driver) && view->set_center(55.75, 37.62, 100000)) {
            auto_ptr_t<kiv::i_image> first(kiv_gis_get_image(view, "roads", "", true));
            check(first);
            cached_file = find_png(cache);
            small_view.reset(kiv_gis_create_viewport(64, 64));
            auto_ptr_t<kiv::i_image> small(small_view && small_view->set_center(55.75, 37.62, 20000)
                                               ? kiv_gis_get_image(small_view, "roads", "", true)
                                               : nullptr);
            small_file = cached_file.empty() ? std::string() : find_png(cache, cached_file);
            if (!cached_file.empty() && !small_file.empty()) {
                std::string few = std::to_string(few_pictures), many = std::to_string(many_pictures);
                kiv_bench::run_with_ratios(
                    argc, argv,
                    {{"cache hit vs miss (1024x768)", "bm_cache_hit", "bm_cache_miss"},
                     {"miss beside " + many + " vs " + few + " pictures (64x64)", "bm_miss_beside/" + many,
                      "bm_miss_beside/" + few}},
                    nullptr, [] {
                        std::printf("(the second ratio: 1: a miss costs the same however full its folder; 16: "
                                    "it costs as much more as the folder holds more)\n");
                    });
                rc = mismatch ? 1 : 0;
                if (mismatch)
                    std::printf("a picture differed from the driver's, or a hit rendered\n");
            }
        }
    }
    reference().reset();
    small_view.reset();
    view.reset();
    driver.reset();
    kiv_terminate();
    std::filesystem::remove_all(root);
    return rc;
}
