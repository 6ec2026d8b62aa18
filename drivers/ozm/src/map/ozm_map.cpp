// ozm_map.cpp --
//
//     The map object's life and its page store: loading (the file's
//     checks, then the coverage areas and the search keys), page locks
//     that read a page on first use through the map's own descriptor,
//     and the idle release that frees pages nobody held for
//     KIV_OZM_MEM_LOCK_TIME minutes.

#include <kiv/core/env.h>
#include <kiv/core/i_core.h>
#include <kiv/core/log.h>
#include <kiv/core/mono_clock.h>

#include "map/ozm_map.h"

#include <cstdlib>
#include <limits>
#include <new>

namespace kiv {

namespace {

// Used when KIV_OZM_MEM_LOCK_TIME is unset, not a number or not above 0.
constexpr long long default_lock_minutes = 60;
// Ten years: longer holds are not a setting but a typo.
constexpr long long max_lock_minutes = 10LL * 366 * 24 * 60;

// Returns: the idle time of a page in minutes, from the environment.
long long lock_minutes() {
    std::string text = kiv_get_env("KIV_OZM_MEM_LOCK_TIME");
    // atoll reads a leading number and gives 0 when there is none, so "abc" falls to the default
    // below; "90" gives 90 minutes, and anything above max_lock_minutes is cut down to it.
    long long minutes = std::atoll(text.c_str());
    if (minutes <= 0)
        return default_lock_minutes;
    return minutes < max_lock_minutes ? minutes : max_lock_minutes;
}

// The default clock of page use: seconds on the monotonic clock.
uint32_t monotonic_seconds() {
    // Milliseconds become whole seconds, truncated, so 59,999 ms is second 59.
    return static_cast<uint32_t>(monotonic_ms() / 1000);
}

}  // namespace

// The clock starts as the monotonic seconds, so now() works before any set_clock.
ozm_map::ozm_map() : clock_(monotonic_seconds) {}

ozm_map::~ozm_map() {
    release_everything();
}

void ozm_map::release_everything() {
    // Coverage areas hold their pages for the map's whole life, so they are unlocked first to keep
    // them out of the still-used trace below.
    for (const coverage_area& area : coverage_)
        unlock_page(area.page);
    coverage_.clear();
    uint32_t count = page_slots();
    // pages_ is null when a load never got as far as allocating it, and the loop then frees
    // nothing.
    for (uint32_t i = 0; pages_ && i < count; ++i) {
        page& p = pages_[i];
        if (p.lock_count != 0)
            kiv_trace("Warning: page %u still being used %u times on map '%s' being destroying", i, p.lock_count,
                      file_.header().name);
        std::free(p.data.load());
    }
    pages_.reset();
    for (auto& order : class_order_)
        order.clear();
    for (auto& boxes : class_boxes_)
        boxes.clear();
    city_keys_.clear();
    street_keys_.clear();
    house_keys_.clear();
}

bool ozm_map::get_interface(const char* name, void** out) {
    if (answer_interface(name, "i_named_object", static_cast<i_named_object*>(this), out))
        return true;
    if (answer_interface(name, "i_gis_map", static_cast<i_gis_map*>(this), out))
        return true;
    return object::get_interface(name, out);
}

bool ozm_map::get_envelope(geo_point& min, geo_point& max) {
    get_envelope(min.lat, min.lon, max.lat, max.lon);
    return true;
}

void ozm_map::get_envelope(double& min_lat, double& min_lon, double& max_lat, double& max_lon) const {
    const ozm::map_header& h = file_.header();
    min_lat = h.min_lat;
    min_lon = h.min_lon;
    max_lat = h.max_lat;
    max_lon = h.max_lon;
}

bool ozm_map::load(const char* path, i_string* error_text, uint32_t load_number, bool /*rescan*/) {
    std::string error;
    // A second load on the same object is refused with its own message and does not replace the
    // file already loaded.
    if (file_.loaded())
        error = "The map is loaded already.";
    // file_.load fills `error` when it fails, so the text handed back is the file's own cause.
    if (file_.loaded() || !file_.load(path, error)) {
        if (error_text != nullptr)
            error_text->set_value(error.c_str());
        return false;
    }
    // The page records and the search keys take memory in proportion to
    // counts the file gives; running out fails this map alone.
    try {
        // Makes one record per page slot, each unloaded and unheld; collect_coverage locks pages,
        // so this must come before it.
        pages_.reset(new page[page_slots()]);
        build_search_keys();
        collect_coverage();
        collect_class_order();
    } catch (const std::bad_alloc&) {
        // Frees whatever the three steps built, including coverage pages already locked, so a
        // failed load holds no page.
        release_everything();
        if (error_text != nullptr)
            error_text->set_value("Error allocating memory for the map's pages and search keys.");
        return false;
    }
    // The path and number are set only once the map is fully built; is_unchanged checks the file
    // at this path.
    path_ = path;
    load_number_ = load_number;
    return true;
}

bool ozm_map::is_unchanged() const {
    // A page that failed to read marks the map changed even when the file's stamp still matches.
    return !page_unreadable_.load() && file_.unchanged_at(path_.c_str());
}

void ozm_map::build_search_keys() {
    const auto& cities = file_.cities();
    const auto& streets = file_.streets();
    const auto& houses = file_.houses();
    // Makes one key map per city and one per street, indexed like the cities and streets arrays.
    street_keys_.resize(cities.size());
    house_keys_.resize(streets.size());
    // emplace keeps the first record of a key: later duplicates stay in
    // their array but cannot be found by key.
    for (uint32_t c = 0; c < cities.size(); ++c) {
        city_keys_.emplace(file_.text_at(cities[c].key), c);
        // Children form a contiguous range: a city with first_child 4 and child_count 3 owns
        // streets 4, 5 and 6.
        for (uint32_t s = cities[c].first_child; s < cities[c].first_child + cities[c].child_count; ++s) {
            street_keys_[c].emplace(file_.text_at(streets[s].key), s);
            for (uint32_t h = streets[s].first_child; h < streets[s].first_child + streets[s].child_count; ++h)
                house_keys_[s].emplace(file_.text_at(houses[h].key), h);
        }
    }
}

void ozm_map::collect_coverage() {
    const ozm::map_header& h = file_.header();
    const float min[2] = {h.min_lat, h.min_lon}, max[2] = {h.max_lat, h.max_lon};
    std::vector<uint32_t> areas;
    // Searches the whole header envelope; returning true keeps the search going.
    file_.index()->search_each(min, max, [&](unsigned feature) {
        const ozm::feature_info& f = file_.features()[feature];
        if (f.code == 0 && !(f.flags & ozm::feature_flag_point))
            areas.push_back(feature);
        return true;
    });
    for (uint32_t feature : areas) {
        const ozm::feature_info& f = file_.features()[feature];
        // The page stays locked until release_everything, because the area's points point into the
        // page bytes.
        if (!lock_page(f.page))
            continue;
        ozm::feature_record rec;
        if (!decode_record(f.page, f.offset, f.flags, rec)) {
            // The lock is given back when the record does not decode, so no page stays held for
            // nothing.
            unlock_page(f.page);
            continue;
        }
        coverage_.push_back(coverage_area{rec.points, rec.point_count, f.page});
    }
}

void ozm_map::collect_class_order() {
    const float inf = std::numeric_limits<float>::infinity();
    // Starts as an inverted box (low +inf, high -inf) before the index writes its reach.
    reach_lo_[0] = reach_lo_[1] = inf;
    reach_hi_[0] = reach_hi_[1] = -inf;
    file_.index()->reach(reach_lo_, reach_hi_);
    std::vector<std::array<float, 4>> boxes[3];
    bool nested = file_.index()->each_leaf([&](const ozm::map_index::Rect& r, unsigned feature) {
        // A feature of class 2 goes into class_order_[0] and [1]; a feature of class 0 goes into
        // none.
        unsigned feature_class = (file_.features()[feature].flags & ozm::feature_class_mask) >> 1;
        for (unsigned c = 1; c <= feature_class; ++c) {
            class_order_[c - 1].push_back(feature);
            boxes[c - 1].push_back({r.min[0], r.min[1], r.max[0], r.max[1]});
        }
    });
    for (unsigned c = 0; c < 3; ++c) {
        // With 10,000 features, a class list of 1,250 is kept as boxes and one of 1,251 is not;
        // neither is kept unless the leaf walk reported nesting.
        if (nested && uint64_t(boxes[c].size()) * 8 <= file_.features().size())
            class_boxes_[c] = std::move(boxes[c]);
    }
}

bool ozm_map::lock_page(uint32_t index) {
    if (!pages_ || index >= page_slots() || !kiv_is_running())
        return false;
    page& p = pages_[index];
    {
        mutex_locker hold(&p.guard);
        if (p.data.load() == nullptr) {
            // The check below uses subtraction so that offset plus size cannot overflow: in a
            // 1,000-byte file, offset 900 with size 200 is refused because 200 exceeds 1,000 -
            // 900.
            const ozm::page_entry& entry = file_.pages()[index];
            // A page claiming more than the file holds is refused before any
            // memory is taken for it.
            if (entry.offset > file_.file_size() || entry.size > file_.file_size() - entry.offset)
                return false;
            // An empty page still gets one byte, so non-null data always means the page is loaded.
            uint8_t* data = static_cast<uint8_t*>(std::malloc(entry.size > 0 ? entry.size : 1));
            if (data == nullptr)
                return false;
            if (!file_.read_page(index, data)) {
                std::free(data);
                data = nullptr;
            }
            // A failed read stores null, so the page stays unloaded and the next lock tries the
            // file again.
            p.data.store(data);
        }
        if (p.data.load() != nullptr) {
            // The stamp and the count change under the guard that release_idle_pages also takes,
            // so a page counted here is not freed.
            p.last_use = now();
            ++p.lock_count;
            return true;
        }
    }
    // The load checked that every page lies inside the file, so the file
    // was cut or rewritten since: said once, outside the page's guard.
    if (!page_unreadable_.exchange(true))
        kiv_log(0, "Map '%s': page %u can no longer be read from '%s'; the next rescan checks the file again.",
                file_.header().name, index, path_.c_str());
    return false;
}

bool ozm_map::unlock_page(uint32_t index) {
    if (!pages_ || index >= page_slots())
        return false;
    page& p = pages_[index];
    mutex_locker hold(&p.guard);
    // An unlock with no matching lock leaves the count at 0 instead of wrapping.
    if (p.lock_count > 0)
        --p.lock_count;
    // Unlocking also stamps the time, so the idle period counts from the moment the last holder
    // lets go.
    p.last_use = now();
    return true;
}

const uint8_t* ozm_map::page_data(uint32_t index, uint32_t offset) const {
    if (!pages_ || index >= page_slots())
        return nullptr;
    // Reads without the guard; the caller's lock is what keeps the idle release from freeing these
    // bytes.
    const uint8_t* data = pages_[index].data.load();
    // The offset must lie inside the page's recorded size: offset 100 in a 100-byte page gives
    // null.
    if (data == nullptr || offset >= file_.pages()[index].size)
        return nullptr;
    return data + offset;
}

bool ozm_map::decode_record(uint32_t index, uint32_t offset, uint8_t feature_flags, ozm::feature_record& out) const {
    if (!pages_ || index >= page_slots())
        return false;
    const uint8_t* data = pages_[index].data.load();
    return data != nullptr && ozm::decode_feature_record(data, file_.pages()[index].size, offset, feature_flags,
                                                         file_.resources(), file_.resources_size(), out);
}

unsigned ozm_map::release_idle_pages() {
    if (!pages_)
        return 0;
    // With the default 60 minutes, idle_seconds is 3,600, so a page last used at second 1,000 is
    // freed once the clock passes 4,600.
    uint64_t idle_seconds = uint64_t(lock_minutes()) * 60;
    uint64_t current = now();
    unsigned freed = 0;
    for (uint32_t i = 0; i < page_slots(); ++i) {
        page& p = pages_[i];
        mutex_locker hold(&p.guard);
        uint8_t* data = p.data.load();
        // Each page is checked under its own guard, so a lock racing with this finds either the
        // bytes or null, and in that case it reads the page again.
        if (p.lock_count == 0 && data != nullptr && uint64_t(p.last_use) + idle_seconds < current) {
            p.data.store(nullptr);
            std::free(data);
            ++freed;
        }
    }
    return freed;
}

uint32_t ozm_map::page_lock_count(uint32_t index) const {
    if (!pages_ || index >= page_slots())
        return 0;
    mutex_locker hold(&pages_[index].guard);
    return pages_[index].lock_count;
}

bool ozm_map::page_loaded(uint32_t index) const {
    return pages_ && index < page_slots() && pages_[index].data.load() != nullptr;
}

namespace ozm {

bool page_set::lock(ozm_map* map, uint32_t page) {
    if (map == nullptr)
        return false;
    // A repeat of the last ask is answered from the cache, whether that ask locked or failed.
    if (map == last_map_ && page == last_page_)
        return last_locked_;
    std::pair<ozm_map*, uint32_t> key(map, page);
    bool locked = locked_.count(key) != 0;
    // A page already in failed_ is not tried again until unlock_all clears the set.
    if (!locked && failed_.count(key) == 0) {
        locked = map->lock_page(page);
        try {
            (locked ? locked_ : failed_).insert(key);
        } catch (const std::bad_alloc&) {
            // The lock is given back when the set cannot note it, so unlock_all never misses a
            // page the set took.
            if (locked)
                map->unlock_page(page);
            throw;
        }
    }
    // The cache is set only after the note has succeeded.
    last_map_ = map;
    last_page_ = page;
    last_locked_ = locked;
    return locked;
}

void page_set::unlock_all() {
    for (const auto& entry : locked_)
        entry.first->unlock_page(entry.second);
    locked_.clear();
    // Failures are cleared too, so the next operation tries those pages again.
    failed_.clear();
    // A null last map can match no ask, because lock refuses a null map before it checks the
    // cache.
    last_map_ = nullptr;
    last_locked_ = false;
}

}  // namespace ozm

}  // namespace kiv
