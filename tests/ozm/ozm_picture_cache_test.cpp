// ozm_picture_cache_test.cpp --
//
//     The rendered-image cache of kiv_gis_get_image with the ozm driver
//     behind it: a layer file changed with its time kept (copied in as
//     "cp -p", archives and reproducible builds leave it) is drawn anew,
//     in the running session once the driver's background task reloads
//     it, and in the next one, where only the cached pictures remain of
//     the first.

#include <kiv/core/auto_ptr.h>
#include <kiv/gis/gis_lib.h>
#include <kiv/image/i_image.h>
#include <kiv_test/core_hooks.h>

#include "driver/ozm_driver.h"
#include "driver_test_support.h"
#include "gis_service_session.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

using namespace kiv_test;

namespace {

// A layer that draws nothing but its background, of colour `rgb`.
std::string background_layer(const char* rgb) {
    return std::string("<layer name='ground' levels='0-16' bg_color='") + rgb + "'/>";
}

// Returns: the first pixel of the picture, or 0 without one.
uint32_t first_pixel(kiv::i_image* img) {
    uint32_t pixel = 0;
    if (img != nullptr && img->get_data_size() >= sizeof pixel)
        std::memcpy(&pixel, img->get_data(), sizeof pixel);
    return pixel;
}

// The first pixel of the 64 x 64 view of home, from the cache (or drawn
// into it) or drawn alone.
uint32_t home_pixel(bool use_cache) {
    auto_ptr_t<kiv::i_gis_viewport> vp = home_view(100000, 64, 64);
    auto_ptr_t<kiv::i_image> img(kiv_gis_get_image(vp, "", "", use_cache));
    EXPECT_TRUE(img);
    return first_pixel(img);
}

}  // namespace

TEST(ozm_picture_cache, a_layer_file_changed_with_its_time_kept_is_drawn_anew) {
    temp_dir cache;
    std::unique_ptr<driver_folder> made;  // made once the framework runs; outlives both sessions
    std::string layer;
    const time_t kept = 1700000000;
    auto save = [&](const char* rgb) {
        put_file(layer, background_layer(rgb));
        set_file_time(layer, kept, 0);
    };
    uint32_t red = 0;
    {
        ozm_search_test::gis_service_session session(cache.path());
        made.reset(new driver_folder);
        test_map map;
        map.name = "home";
        map.priority = 1;
        made->add_map("a.ozm", map);
        layer = made->layers() + "/ground.xml";
        save("FF0000");
        auto_ptr_t<kiv::ozm_driver> driver = start_driver(*made);
        ASSERT_TRUE(driver);
        ASSERT_TRUE(session.svc->add_driver(driver.get()));
        red = home_pixel(true);
        ASSERT_EQ(home_pixel(true), red);

        // Within the session: the next background run of the driver
        // (every 5 s of the clock, moved here by the test) reloads it.
        save("00FF00");
        kiv_test_clock_drive(true);
        eventually([&] {
            kiv_test_clock_advance(1000);
            return home_pixel(false) != red;
        });
        uint32_t green = home_pixel(false);
        EXPECT_EQ(home_pixel(true), green);
        session.svc->remove_driver(driver.get());
    }

    // The next session, after another change with the time kept: only
    // the pictures on disk remain of the first, whose red one the layer's
    // time alone would name again.
    save("0000FF");
    {
        ozm_search_test::gis_service_session session(cache.path());
        auto_ptr_t<kiv::ozm_driver> driver = start_driver(*made);
        ASSERT_TRUE(driver);
        ASSERT_TRUE(session.svc->add_driver(driver.get()));
        uint32_t shown = home_pixel(true);
        uint32_t blue = home_pixel(false);
        EXPECT_NE(blue, red);
        EXPECT_EQ(shown, blue);
        session.svc->remove_driver(driver.get());
    }
}
