// ozm_driver_test.cpp --
//
//     The driver's start and its map bookkeeping: what init needs, load
//     numbers, rescans with their traces (a file added, replaced by
//     rename, replaced by one with a bad checksum, removed), the render
//     version, the maps list, and the library entry's work with its
//     environment checks.

#include <kiv/core/object_col.h>
#include <kiv_test/core_hooks.h>
#include <kiv_test/ozm_hooks.h>

#include "../core/failing_new.h"
#include "../gis/gis_loader.h"
#include "driver_test_support.h"

#include <cstdio>
#include <new>
#include <set>

using namespace kiv;
using namespace kiv_test;

namespace {

// Builds a map header with only the name, priority and version chosen; both numbers default to 1,
// so plain("m") is a priority 1, version 1 map and every other field keeps test_map's own
// defaults.
test_map plain(const char* name, uint8_t priority = 1, uint32_t version = 1) {
    test_map m;
    m.name = name;
    m.priority = priority;
    m.version = version;
    return m;
}

// Counts the places `what` occurs in `text`, overlapping ones included, because each search
// restarts one character past the previous hit: "aaa" holds "aa" twice. The rescan test uses it to
// prove an error line was traced exactly once.
size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// Every test gets its own core session, a scratch folder with maps and layers subfolders, and a
// temporary folder where trace captures are written, so nothing carries over from test to test.
class driver_test : public ::testing::Test {
protected:
    core_session session{false};
    driver_folder folder;
    temp_dir trace_dir;
};

TEST_F(driver_test, init_needs_map_files_and_a_layers_folder_with_xml_files) {
    {
        // No map file at all.
        folder.add_layer("a.xml", layer_text("a", 0));
        EXPECT_FALSE(start_driver(folder));
    }
    // The same folder, now with a map beside its layer, starts: a map file and a layer are both
    // needed.
    folder.add_map("m.ozm", plain("m"));
    EXPECT_TRUE(start_driver(folder));
    {
        // A layers folder whose only file is not an .xml file does not count as having layers.
        driver_folder no_xml;
        no_xml.add_map("m.ozm", plain("m"));
        no_xml.add_layer("notes.txt", "x");
        EXPECT_FALSE(start_driver(no_xml));
    }
    {
        driver_folder no_layers;
        no_layers.add_map("m.ozm", plain("m"));
        // With the layers folder gone altogether, the trace names it through the environment
        // variable placeholder, not through the real path.
        ASSERT_EQ(std::system(("rm -rf '" + no_layers.layers() + "'").c_str()), 0);
        trace_capture trace(trace_dir.file("trace.txt"));
        EXPECT_FALSE(start_driver(no_layers));
        EXPECT_NE(trace.text().find("GIS OZM driver: error loading renderer layers configuration. Directory "
                                    "${KIV_OZM_RENDER_CONFIG_PATH}/layers not exists"),
                  std::string::npos);
    }
    // init is called directly on a fresh driver so that each null path can be given alone; either
    // one is enough to make it fail.
    auto_ptr_t<ozm_driver> d(new ozm_driver);
    d->addref();
    EXPECT_FALSE(d->init(nullptr, folder.render().c_str()));
    EXPECT_FALSE(d->init(folder.maps().c_str(), nullptr));
}

TEST_F(driver_test, a_relative_maps_folder_is_read_from_the_root_not_the_working_folder) {
    folder.add_map("m.ozm", plain("m"));
    folder.add_layer("l.xml", layer_text("l", 0));
    std::string root;
    ASSERT_TRUE(kiv_get_env("KIV_ROOT_PATH", root));
    // The fixture's folder must differ from the current root, or the relative path could resolve
    // by chance and the test would prove nothing.
    ASSERT_NE(root, folder.dir.path());
    kiv_set_env("KIV_ROOT_PATH", folder.dir.path().c_str());
    auto_ptr_t<ozm_driver> d(new ozm_driver);
    d->addref();
    trace_capture trace(trace_dir.file("trace.txt"));
    EXPECT_TRUE(d->init("maps", folder.render().c_str()));
    // The root is put back before any assertion can end the test, so a failure here cannot leave
    // KIV_ROOT_PATH pointing at a folder that is about to be deleted.
    kiv_set_env("KIV_ROOT_PATH", root.c_str());
    // Load numbers start at 1, so the first map found is number 1; the trace is printed if it is
    // missing.
    auto_ptr_t<ozm_map> m(d->map_by_load_number(1));
    ASSERT_TRUE(m) << trace.text();
    EXPECT_EQ(m->path(), folder.map_path("m.ozm"));
}

TEST_F(driver_test, layers_that_fail_are_skipped_and_named_in_load_order) {
    folder.add_map("m.ozm", plain("m"));
    folder.add_layer("1.xml", layer_text("late", 5));
    // A layer file that fails to load sits between two good ones, to show that one failure does
    // not stop the rest.
    folder.add_layer("2.xml", "<layer name='broken' levels='0-20'/>");
    folder.add_layer("3.xml", layer_text("early", 1));
    trace_capture trace(trace_dir.file("trace.txt"));
    auto_ptr_t<ozm_driver> d = start_driver(folder);
    ASSERT_TRUE(d);
    // get_layers follows file name order (1.xml, then 3.xml) and leaves out the failed one;
    // layers_by_priority instead puts "early" (priority 1) before "late" (priority 5).
    EXPECT_STREQ(d->get_layers(), "late,early");
    EXPECT_NE(trace.text().find("Loaded layer '" + folder.layers() + "/1.xml' with priority 5"), std::string::npos);
    std::vector<renderer_layer*> by_priority = d->layers_by_priority();
    ASSERT_EQ(by_priority.size(), 2u);
    EXPECT_EQ(by_priority[0]->get_name(), "early");

    // A folder whose only layer fails still starts, with an empty layer list rather than a failed
    // init.
    driver_folder all_bad;
    all_bad.add_map("m.ozm", plain("m"));
    all_bad.add_layer("x.xml", "<layer levels='0-1'/>");
    auto_ptr_t<ozm_driver> empty = start_driver(all_bad);
    ASSERT_TRUE(empty);
    EXPECT_STREQ(empty->get_layers(), "");
}

TEST_F(driver_test, render_version_sums_map_and_layer_versions) {
    folder.add_map("a.ozm", plain("a", 1, 3));
    folder.add_map("b.ozm", plain("b", 2, 4));
    folder.add_layer("l.xml", layer_text("l", 0));
    // With map versions 3 and 4 and the layer file's time set to 2, the driver reports 3 + 4 + 2 =
    // 9, and a renderer made from it reports the same number.
    set_file_time(folder.layers() + "/l.xml", 2, 0);
    auto_ptr_t<ozm_driver> d = start_driver(folder);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->get_render_version(), 9u);
    auto_ptr_t<i_gis_viewport> vp = home_view(3000);
    auto_ptr_t<i_gis_renderer> r(d->create_renderer(vp, "", ""));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->get_version(), 9u);
}

// An empty filter lists both maps, lower priority first ("low" at 2, then "high" at 9). Each item
// is a GIS map whose envelope contains the home point and whose tags are "test".
TEST_F(driver_test, maps_list_by_priority_through_the_tag_filter) {
    folder.add_map("a.ozm", plain("high", 9));
    folder.add_map("b.ozm", plain("low", 2));
    folder.add_layer("l.xml", layer_text("l", 0));
    auto_ptr_t<ozm_driver> d = start_driver(folder);
    ASSERT_TRUE(d);
    auto_ptr_t<i_object_col> maps(d->get_maps(""));
    ASSERT_TRUE(maps);
    ASSERT_EQ(maps->get_count(), 2u);
    std::vector<std::string> names;
    for (unsigned i = 0; i < maps->get_count(); ++i) {
        auto_ptr_t<i_object> item(maps->get_item_by_pos(i));
        i_gis_map* map = kiv_cast_i_gis_map(item);
        ASSERT_NE(map, nullptr);
        names.push_back(map->get_name());
        geo_point min{0, 0}, max{0, 0};
        EXPECT_TRUE(map->get_envelope(min, max));
        EXPECT_LT(min.lat, home_lat);
        EXPECT_GT(max.lon, home_lon);
        EXPECT_STREQ(map->get_tags(), "test");
    }
    EXPECT_EQ(names, (std::vector<std::string>{"low", "high"}));
    // "-test" excludes every map because each of them carries that tag, while a null filter gives
    // no collection at all.
    auto_ptr_t<i_object_col> none(d->get_maps("-test"));
    ASSERT_TRUE(none);
    EXPECT_EQ(none->get_count(), 0u);
    EXPECT_EQ(d->get_maps(nullptr), nullptr);
}

// Load numbers are handed out in increasing order and never reused. 0 is never a valid number, a
// renamed-over file gets a new number, and renderers keep the map objects they were made with.
TEST_F(driver_test, rescans_trace_every_change_and_keep_load_numbers_unique) {
    folder.add_map("a.ozm", plain("first", 3));
    folder.add_layer("l.xml", layer_text("l", 0));
    auto_ptr_t<ozm_driver> d = start_driver(folder);
    ASSERT_TRUE(d);
    auto_ptr_t<ozm_map> first(d->map_by_load_number(1));
    ASSERT_TRUE(first);
    EXPECT_EQ(d->map_by_load_number(0), nullptr);

    // A renderer made now keeps the old map alive.
    auto_ptr_t<i_gis_viewport> vp = home_view(3000);
    auto_ptr_t<ozm_renderer> before = as_ozm(d->create_renderer(vp, "", ""));
    ASSERT_TRUE(before);

    trace_capture trace(trace_dir.file("trace.txt"));
    // Nothing changed: nothing traced.
    EXPECT_TRUE(d->load_maps(true));
    // "oaded map" matches both "Loaded map" and "Unloaded map", so a rescan with nothing changed
    // must trace neither.
    EXPECT_EQ(trace.text().find("oaded map"), std::string::npos);

    // A new file.
    folder.add_map("b.ozm", plain("second", 5));
    EXPECT_TRUE(d->load_maps(true));
    EXPECT_NE(trace.text().find("Loaded map 'second' from '" + folder.map_path("b.ozm") + "' with priority 5"),
              std::string::npos);
    auto_ptr_t<ozm_map> second(d->map_by_load_number(2));
    ASSERT_TRUE(second);

    // "a.ozm" replaced by rename with another header.
    std::string fresh = folder.dir.file("fresh.ozm");
    ASSERT_TRUE(write_test_map(fresh, plain("first again", 4)));
    ASSERT_EQ(std::rename(fresh.c_str(), folder.map_path("a.ozm").c_str()), 0);
    EXPECT_TRUE(d->load_maps(true));
    std::string text = trace.text();
    // The unload of the old "first" must be traced before the load of its replacement, and the
    // replacement gets number 3, not the freed number 1.
    size_t unloaded = text.find("Unloaded map 'first'");
    size_t loaded = text.find("Loaded map 'first again' from '" + folder.map_path("a.ozm") + "' with priority 4");
    ASSERT_NE(unloaded, std::string::npos);
    ASSERT_NE(loaded, std::string::npos);
    EXPECT_LT(unloaded, loaded);
    EXPECT_EQ(d->map_by_load_number(1), nullptr);
    auto_ptr_t<ozm_map> third(d->map_by_load_number(3));
    ASSERT_TRUE(third);
    EXPECT_STREQ(third->get_name(), "first again");
    // The renderer made before still holds the old map, pages and all.
    EXPECT_EQ(map_names(*before), (std::vector<std::string>{"first"}));
    // The old map object is still usable after it was unloaded: its pages can still be locked and
    // unlocked through the pointer this test holds.
    EXPECT_TRUE(first->lock_page(0));
    EXPECT_TRUE(first->unlock_page(0));

    // A file with a bad header checksum is named once, not on every rescan.
    std::string bad = folder.map_path("c.ozm");
    ASSERT_TRUE(write_test_map(bad, plain("bad")));
    {
        // Overwriting one byte at offset 0x10 leaves the file readable but makes its header
        // checksum wrong.
        FILE* f = std::fopen(bad.c_str(), "r+b");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(std::fseek(f, 0x10, SEEK_SET), 0);
        ASSERT_EQ(std::fputc('#', f), '#');
        ASSERT_EQ(std::fclose(f), 0);
    }
    EXPECT_TRUE(d->load_maps(true));
    EXPECT_TRUE(d->load_maps(true));
    // Two rescans happen, but the bad file is named only once; it is then removed so that later
    // steps see only the good maps.
    EXPECT_EQ(count(trace.text(), "Error loading map from '" + bad + "': Invalid map header CRC."), 1u);
    ASSERT_EQ(std::remove(bad.c_str()), 0);

    // A removed file is unloaded.
    ASSERT_EQ(std::remove(folder.map_path("b.ozm").c_str()), 0);
    EXPECT_TRUE(d->load_maps(true));
    EXPECT_NE(trace.text().find("Unloaded map 'second'"), std::string::npos);
    EXPECT_EQ(d->map_by_load_number(2), nullptr);

    // With no file left the rescan changes nothing.
    ASSERT_EQ(std::remove(folder.map_path("a.ozm").c_str()), 0);
    // With no map file left the rescan reports no change and keeps map 3 loaded.
    EXPECT_FALSE(d->load_maps(true));
    auto_ptr_t<ozm_map> still(d->map_by_load_number(3));
    EXPECT_TRUE(still);
    // Load numbers are never given twice.
    ASSERT_TRUE(write_test_map(folder.map_path("d.ozm"), plain("fourth")));
    EXPECT_TRUE(d->load_maps(true));
    auto_ptr_t<ozm_map> fourth(d->map_by_load_number(4));
    ASSERT_TRUE(fourth);
    EXPECT_STREQ(fourth->get_name(), "fourth");
}

// A background run that runs out of memory ends alone: with each of its
// allocations failing in turn, the run after it still reads the changed
// layer and the map that took another's place, and no map is left held
// (the leak checker of the sanitizer build sees those).
TEST_F(driver_test, a_background_run_short_of_memory_leaves_the_next_run_to_read_what_changed) {
    // The clock is driven by the test, so a background run happens only when `run` calls
    // on_bg_task, after moving the clock 5000 forward.
    folder.add_map("a.ozm", plain("first"));
    const std::string layer = folder.layers() + "/l.xml";
    folder.add_layer("l.xml", layer_text("v0", 0));
    kiv_test_clock_drive(true);
    auto_ptr_t<ozm_driver> d = start_driver(folder);
    ASSERT_TRUE(d);
    // A run as the core's event delivery makes it, which ends a handler
    // that throws with a log line.
    // Returns: whether the `fail`-th allocation of the run failed.
    auto run = [&](unsigned fail) {
        kiv_test_clock_advance(5000);
        // fail_allocation_after(n) makes the n-th allocation of the run fail, and 0 makes none
        // fail. The setting is reset at the end so that nothing outside the run fails. A bad_alloc
        // that escapes is swallowed here, as the core's delivery would swallow it.
        fail_allocation_after(fail);
        try {
            d->on_bg_task(nullptr);
        } catch (const std::bad_alloc&) {
        }
        const bool hit = allocation_failed();
        fail_allocation_after(0);
        return hit;
    };
    // The names of the maps the driver lists now. "?" stands for any item that is not an ozm_map,
    // so that such an item makes the comparison fail.
    auto map_names = [&] {
        std::set<std::string> names;
        auto_ptr_t<i_object_col> maps(d->get_maps(""));
        for (unsigned i = 0; maps && i < maps->get_count(); ++i) {
            auto_ptr_t<i_object> item(maps->get_item_by_pos(i));
            ozm_map* map = dynamic_cast<ozm_map*>(kiv_cast_i_gis_map(item));
            names.insert(map != nullptr ? map->get_name() : "?");
        }
        return names;
    };
    run(0);  // the library's first run may only note the time
    unsigned failures = 0;
    // Round n changes the layer to "v<n>" with a newer file time, removes the previous round's map
    // (m0 never exists, so that removal fails harmlessly) and adds m<n> named "v<n>". The n-th
    // allocation of the run then fails. If it did, a plain run follows, and it must read both
    // changes.
    for (unsigned n = 1;; ++n) {
        const std::string name = "v" + std::to_string(n);
        folder.add_layer("l.xml", layer_text(name, 0));
        set_file_time(layer, 1000 + n, 0);
        std::remove(folder.map_path("m" + std::to_string(n - 1) + ".ozm").c_str());
        folder.add_map("m" + std::to_string(n) + ".ozm", plain(name.c_str()));
        const bool hit = run(n);
        if (hit) {
            ++failures;
            run(0);
        }
        // After each round the one layer must carry this round's name and the maps must be "first"
        // and this round's map alone, so a failed run leaves no stale map behind.
        EXPECT_EQ(d->layers_by_priority().at(0)->get_name(), name) << "allocation " << n;
        EXPECT_EQ(map_names(), (std::set<std::string>{"first", name})) << "allocation " << n;
        // The loop ends on the first round whose run finished before reaching its n-th allocation,
        // so every allocation of a run has been failed once.
        if (!hit)
            break;
    }
    // Over 50 failed allocations show the runs did enough work for the check to matter.
    EXPECT_GT(failures, 50u);
}

// The background task through the core's own ticks: the core is loaded
// through its loader so its threads run, and the clock moves only when
// the test moves it.
class background_test : public driver_test {
protected:
    // Loading the core's library here starts its threads, so the driver's background task is
    // reached through the core's own ticks rather than called by hand.
    void SetUp() override { ASSERT_NE(kiv_core()->load_library(KIV_CORE_LIBRARY), nullptr); }
};

TEST_F(background_test, ticks_reload_changed_layers_and_rescan_the_maps_every_five_seconds) {
    folder.add_map("a.ozm", plain("first"));
    std::string layer = folder.layers() + "/l.xml";
    folder.add_layer("l.xml", layer_text("old", 0));
    set_file_time(layer, 1000, 0);
    kiv_test_clock_drive(true);
    auto_ptr_t<ozm_driver> d = start_driver(folder);
    ASSERT_TRUE(d);
    trace_capture trace(trace_dir.file("trace.txt"));
    folder.add_map("b.ozm", plain("second", 2));
    folder.add_layer("l.xml", layer_text("new", 0));
    set_file_time(layer, 2000, 0);

    // The clock moves in steps of 500 and each step waits up to 100 for the trace. The loop ends
    // as soon as the new map's load line appears.
    unsigned advanced_ms = 0;
    auto rescanned = [&] { return trace.text().find("Loaded map 'second'") != std::string::npos; };
    while (!rescanned()) {
        kiv_test_clock_advance(500);
        advanced_ms += 500;
        holds_within(rescanned, 100);
    }
    // The new layer file, with its newer time, is reloaded during the same ticks that rescan the
    // maps.
    EXPECT_GE(advanced_ms, 5000u);  // the first tick only notes the time
    EXPECT_NE(trace.text().find("renderer_layer: reloaded layer 'new'"), std::string::npos);
    // The trace line comes as the map is read; it is listed just after.
    auto_ptr_t<ozm_map> second;
    // The map is polled for because it is listed only after its trace line is written.
    eventually([&] {
        second = auto_ptr_t<ozm_map>(d->map_by_load_number(2));
        return static_cast<bool>(second);
    });
    EXPECT_STREQ(second->get_name(), "second");
}

class entry_test : public driver_test {
protected:
    void SetUp() override {
        // Each test starts with the GIS service loaded and tracing into the test's folder.
        gis = load_gis_service(trace_dir.path());
        ASSERT_TRUE(gis);
    }
    // TearDown unregisters the service and clears both folder variables so that the next test
    // starts with neither set.
    void TearDown() override {
        kiv_core()->unregister_service("svc_gis");
        kiv_set_env("KIV_OZM_MAPS_PATH", "");
        kiv_set_env("KIV_OZM_RENDER_CONFIG_PATH", "");
    }
    auto_ptr_t<i_gis_service> gis;
};

TEST_F(entry_test, the_driver_is_registered_only_with_both_folders_and_maps) {
    folder.add_layer("l.xml", layer_text("l", 0));
    // Each row sets both variables and expects a start to fail with the given message and no "ozm"
    // driver to be registered. A path that is not a folder counts as unset. With both folders
    // given but no map in the maps folder, init is what fails.
    const struct {
        const char* what;
        std::string maps, render;
        const char* message;
    } failures[] = {
        {"maps path unset", "", folder.render(),
         "Error loading OZM GIS driver. Environment varibale KIV_OZM_MAPS_PATH is not set or incorrect."},
        {"maps path not a folder", folder.dir.file("none"), folder.render(),
         "Error loading OZM GIS driver. Environment varibale KIV_OZM_MAPS_PATH is not set or incorrect."},
        {"render path unset", folder.maps(), "",
         "Error loading OZM GIS driver. Environment varibale KIV_OZM_RENDER_CONFIG_PATH is not set or incorrect."},
        {"empty maps folder", folder.maps(), folder.render(), "Error initializing OZM GIS driver."},
    };
    for (const auto& f : failures) {
        kiv_set_env("KIV_OZM_MAPS_PATH", f.maps.c_str());
        kiv_set_env("KIV_OZM_RENDER_CONFIG_PATH", f.render.c_str());
        trace_capture trace(trace_dir.file("trace.txt"));
        EXPECT_FALSE(kiv_ozm_test_start()) << f.what;
        EXPECT_NE(trace.text().find(f.message), std::string::npos) << f.what;
        auto_ptr_t<i_gis_driver> none(gis->get_driver_by_name("ozm"));
        EXPECT_FALSE(none) << f.what;
    }

    // Once the maps folder holds a map, the start succeeds and registers the driver under "ozm"
    // with the one layer "l"; the driver is removed from the service again before teardown.
    folder.add_map("m.ozm", plain("m"));
    kiv_set_env("KIV_OZM_MAPS_PATH", folder.maps().c_str());
    kiv_set_env("KIV_OZM_RENDER_CONFIG_PATH", folder.render().c_str());
    EXPECT_TRUE(kiv_ozm_test_start());
    auto_ptr_t<i_gis_driver> driver(gis->get_driver_by_name("ozm"));
    ASSERT_TRUE(driver);
    EXPECT_STREQ(driver->get_layers(), "l");
    gis->remove_driver(driver);
}

}  // namespace
