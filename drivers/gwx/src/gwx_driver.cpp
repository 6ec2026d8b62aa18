// gwx_driver.cpp --
//
//     The "gwx" driver's start-up (control, maps folder, maps list), its
//     answers that need no search, its layers and the renderer factory.
//     The three searches are in gwx_driver_search.cpp.

#include "gwx_driver.h"

#include "gwx_map.h"
#include "gwx_renderer.h"
#include "gwx_text.h"

#include <kiv/core/env.h>
#include <kiv/core/file_writer.h>
#include <kiv/core/files.h>
#include <kiv/core/absolute_path.h>
#include <kiv/core/i_core.h>
#include <kiv/core/log.h>
#include <kiv/core/temp_folder.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <set>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kiv {

namespace {

// Uses the steady clock, so a change of the wall clock cannot distort the reported time.
long elapsed_ms(std::chrono::steady_clock::time_point start) {
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
}

// KIV_GWX_MAPS_LOAD as atoi read it, without atoi's overflow: digits
// after an optional sign; anything else reads as 0.
long maps_load_value(const std::string& text) {
    // strtol sets errno only on error, so errno is reset first. Leading blanks are skipped and
    // trailing text is ignored: "12abc" gives 12, "abc" gives 0, "-5" gives -5, and
    // "99999999999999999999" clamps to LONG_MAX.
    errno = 0;
    char* end = nullptr;
    long value = std::strtol(text.c_str(), &end, 10);
    if (end == text.c_str())
        return 0;
    if (errno == ERANGE)
        return value < 0 ? LONG_MIN : LONG_MAX;
    return value;
}

// A text as it comes back from the control after its code-page round.
std::string as_control_sees(const char* text) {
    // Names from callers go through the same conversion as names the control reports, so
    // characters the code page cannot hold change identically on both sides before comparison.
    return from_control_text(to_control_text(text));
}

// Returns: the process number in the name of a snapshot file,
//     "gwx_<process>_<counter>.bmp", or 0 for any other name.
long snapshot_process(const char* name) {
    if (std::strncmp(name, "gwx_", 4) != 0)
        return 0;
    const char* p = name + 4;
    long pid = 0;
    // The loop stops once pid reaches nine digits, so a longer number leaves a digit where '_' is
    // expected and the name is rejected. "gwx_4711_3.bmp" gives 4711, "gwx__3.bmp" gives 0, and
    // "gwx_4711_.bmp" gives 0 because the counter needs a digit.
    for (; *p >= '0' && *p <= '9' && pid < 100000000; ++p)
        pid = pid * 10 + (*p - '0');
    if (*p++ != '_' || *p < '0' || *p > '9')
        return 0;
    while (*p >= '0' && *p <= '9')
        ++p;
    return std::strcmp(p, ".bmp") == 0 ? pid : 0;
}

// Removes the snapshot files that killed runs left in the temp folder:
// those of a process that no longer runs, and those of an earlier
// process that had this one's number (made before this run's start),
// whose names this run's renderings would otherwise find taken. A
// snapshot of another running process of this account stays. So do the
// temporaries a control is writing; those a killed one left go.
void remove_dead_snapshots() {
    std::string temp = temp_subfolder("");
    if (temp.empty())
        return;
    // Temporaries with the ".gwx_" prefix are handed to remove_dead_temporaries, using the same
    // start time as the snapshot test below.
    remove_dead_temporaries(temp, ".gwx_", temp_folder_chosen_at());
    // Opening the folder once and using fstatat and unlinkat on that descriptor keeps the checks
    // and removals in the same directory even if the path is replaced meanwhile. After fdopendir
    // succeeds, closedir closes the descriptor; before that, it is closed by hand.
    int dir_fd = open(temp.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = dir_fd >= 0 ? fdopendir(dir_fd) : nullptr;
    if (dir == nullptr) {
        if (dir_fd >= 0)
            close(dir_fd);
        return;
    }
    const long self = static_cast<long>(getpid());
    const long long started = temp_folder_chosen_at();
    while (struct dirent* entry = readdir(dir)) {
        long pid = snapshot_process(entry->d_name);
        struct stat st;
        // Without following links, only regular files count, so symbolic links and other entry
        // types are never removed.
        if (pid <= 0 || fstatat(dir_fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
            continue;
        // A file with this process's number is dead if its modification time, in nanoseconds, is
        // before `started`. For another number, kill with signal 0 only probes: ESRCH means no
        // such process, while EPERM, a process of another account, keeps the file.
        bool dead = pid == self ? st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec < started
                                : kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
        if (dead)
            unlinkat(dir_fd, entry->d_name, 0);
    }
    closedir(dir);
}

}  // namespace

gwx_driver::gwx_driver(gwx_control_factory factory) : factory_(std::move(factory)) {
    set_name("gwx");
    // maps_ is created here, so it is never null, as get_maps relies on.
    object_col* col = new object_col;
    col->addref();
    maps_.reset(col);
}

gwx_driver::~gwx_driver() {
    host_.close();
    maps_.reset();
}

bool gwx_driver::get_interface(const char* name, void** out) {
    if (answer_interface(name, "i_gwx_driver", static_cast<i_gwx_driver*>(this), out))
        return true;
    if (answer_interface(name, "i_gis_driver", static_cast<i_gis_driver*>(this), out))
        return true;
    if (answer_interface(name, "i_named_object", static_cast<i_named_object*>(this), out))
        return true;
    return object::get_interface(name, out);
}

bool gwx_driver::init() {
    kiv_trace("gwx_driver::init - start");
    // Runs before the control is created, so no snapshot of this run can exist yet.
    remove_dead_snapshots();
    if (!host_.create(factory_)) {
        kiv_trace("gwx_driver::init - CreateControl - FAILED (%s)", "Failed to create GWX Control");
        return false;
    }
    // If load_maps fails, init fails too; the control that was already created is closed later by
    // the destructor.
    if (!load_maps())
        return false;
    gwx_control* c = control();
    c->set_auto_redraw(1);
    c->set_tool(0);
    return true;
}

bool gwx_driver::load_maps() {
    gwx_control* c = control();
    if (c == nullptr)
        return false;
    c->open_workspace(u"");
    std::string path;
    if (!kiv_get_env("KIV_GWX_MAPS_PATH", path) || path.empty()) {
        kiv_trace("Error: set evironment variable KIV_GWX_MAPS_PATH.");
        return false;
    }
    // A relative folder is under the installation root, as everywhere in
    // the framework; existence test and scan then agree on it.
    if (path[0] != '/') {
        // If the path cannot be resolved, the relative text is kept as it is.
        std::string abs = kiv::absolute_path(path);
        if (!abs.empty())
            path = abs;
    }
    maps_path_ = path;
    if (!kiv_dir_exists(path.c_str())) {
        kiv_trace("Error: invalid map path '%s' in environment variable KIV_GWX_MAPS_PATH.", path.c_str());
        return false;
    }
    auto_ptr_t<i_object_col> files(kiv_scan_dir(path.c_str(), "*.chart", 1));
    if (!files || files->get_count() == 0) {
        kiv_trace("Error: maps not found in directory '%s'.", path.c_str());
        return false;
    }
    std::string load;
    // If the variable is unset or negative, loading is skipped but init still succeeds, with the
    // maps collection empty. "0" and larger values load the maps.
    if (!kiv_get_env("KIV_GWX_MAPS_LOAD", load) || maps_load_value(load) < 0) {
        kiv_trace("Warning: skipping loading GWX maps.");
        return true;
    }
    auto start = std::chrono::steady_clock::now();
    for (unsigned i = 0; i < files->get_count(); ++i) {
        auto_ptr_t<i_object> item(files->get_item_by_pos(i));
        i_string* file = kiv_cast_i_string(item);
        if (file == nullptr)
            continue;
        // A failed allocation skips only that chart rather than stopping the whole load.
        gwx_map* map = new (std::nothrow) gwx_map(host_.control());
        if (map == nullptr)
            continue;
        map->addref();
        // `held` drops this function's reference at the end of each pass, whether or not the map
        // was added to the collection.
        auto_ptr_t<gwx_map> held(map);
        std::string full = path + "/" + file->get_value();
        if (map->pre_load_map(full.c_str()))
            maps_->add_item(static_cast<i_gwx_map*>(map), false);
    }
    kiv_trace("gwx_driver::load_maps(), time: %ld ms.", elapsed_ms(start));
    return true;
}

i_gis_renderer* gwx_driver::create_renderer(i_gis_viewport* vp, const char* layers, const char* map_tags) {
    // `layers` and `map_tags` are only checked for null; they are not passed to the renderer.
    if (vp == nullptr || layers == nullptr || map_tags == nullptr || control() == nullptr)
        return nullptr;
    gis_gwx_renderer* r = new (std::nothrow) gis_gwx_renderer(this, vp);
    if (r == nullptr)
        return nullptr;
    r->addref();
    return r;
}

char* gwx_driver::get_location_text(double lat, double lon, double, double*) {
    gwx_control* c = control();
    std::u16string name;
    if (c == nullptr || !c->get_place_name(lat, lon, name))
        return nullptr;
    // The caller owns the returned copy and frees it with free. Null means there is no control or
    // it gave no name.
    return strdup(from_control_text(name).c_str());
}

i_object_col* gwx_driver::get_locations_text(double*, double*, unsigned, double) {
    return nullptr;
}

i_gis_road_lock* gwx_driver::lock_points_to_road(double*, double*, unsigned, double, bool) {
    return nullptr;
}

bool gwx_driver::lock_point_to_road(double, double, double, geo_point&) {
    return false;
}

unsigned gwx_driver::get_render_version() {
    return 0;
}

i_object_col* gwx_driver::get_maps(const char*) {
    return maps_->copy();
}

const char* gwx_driver::get_layers() {
    return nullptr;
}

std::string gwx_driver::next_snapshot_name() {
    // The temp folder may have been removed, or made by another account
    // in its place, since the start: it is checked before each snapshot.
    std::string temp = temp_subfolder("");
    if (temp.empty())
        return std::string();
    // fetch_add gives each call its own number even without render_mutex. When the temp folder
    // check fails, no number is used up. For example, process 4711 with counter 3 gives
    // ".../gwx_4711_3.bmp".
    unsigned n = snapshot_counter_.fetch_add(1);
    last_snapshot_ = temp + "/gwx_" + std::to_string(static_cast<long>(getpid())) + "_" +
                     std::to_string(n) + ".bmp";
    return last_snapshot_;
}

void gwx_driver::for_each_layer(const std::function<bool(gwx_record_set& layer)>& fn) {
    gwx_control* c = control();
    std::unique_ptr<gwx_record_set> maps;
    if (c == nullptr || !c->get_maps(maps) || !maps)
        return;
    // Iteration ends when the record set returns a negative position.
    for (long pos = maps->move_first(); pos >= 0; pos = maps->move_next()) {
        std::u16string name;
        // Map records whose field 1 cannot be read as text are skipped.
        if (!maps->get_field_text(1, name))
            continue;
        if (name == u"{topo}" || name == u"{plan}")
            continue;
        std::unique_ptr<gwx_record_set> layers;
        if (!maps->get_child(3, layers) || !layers)
            continue;
        // `fn` receives the layer record set positioned on the current record. Returning false
        // ends the walk across all maps, not just the current one.
        for (long lpos = layers->move_first(); lpos >= 0; lpos = layers->move_next())
            if (!fn(*layers))
                return;
    }
}

i_object_col* gwx_driver::get_layer_names() {
    object_col* col = new (std::nothrow) object_col;
    if (col == nullptr)
        return nullptr;
    col->addref();
    // The callback always returns true, so every layer is listed. A layer name found in several
    // maps appears once for each map.
    for_each_layer([col](gwx_record_set& layer) {
        std::u16string name;
        if (layer.get_field_text(1, name)) {
            string* s = new (std::nothrow) string(from_control_text(name).c_str());
            if (s != nullptr)
                col->add_item(static_cast<i_string*>(s), false);
        }
        return true;
    });
    return col;
}

bool gwx_driver::set_visible_layers(i_object_col* names) {
    // A null or empty list is refused and no layer state changes.
    if (names == nullptr || names->get_count() == 0)
        return false;
    std::set<std::string> shown;
    for (unsigned i = 0; i < names->get_count(); ++i) {
        auto_ptr_t<i_object> item(names->get_item_by_pos(i));
        if (i_string* s = kiv_cast_i_string(item))
            shown.insert(as_control_sees(s->get_value()));
    }
    gwx_control* c = control();
    // Every layer of every map is set: layers named in the list are shown and all others are
    // hidden.
    for_each_layer([&](gwx_record_set& layer) {
        std::u16string name;
        if (layer.get_field_text(1, name))
            c->set_layer_state(layer, shown.count(from_control_text(name)) != 0, u"VMCT");
        return true;
    });
    return true;
}

bool gwx_driver::is_layer_visible(const char* name) {
    if (name == nullptr)
        return false;
    std::string wanted = as_control_sees(name);
    bool visible = false;
    // The first layer with a matching name decides the answer, and the walk stops there.
    for_each_layer([&](gwx_record_set& layer) {
        std::u16string text;
        if (!layer.get_field_text(1, text) || from_control_text(text) != wanted)
            return true;
        double state = 0;
        // A layer that is found counts as visible if its state cannot be read.
        visible = true;
        // The state must be finite and within long long range before the cast, which would
        // otherwise be undefined. Low bits equal to 2 mean hidden: 6 is hidden, 3 is visible.
        if (layer.get_field_value(0, state) && std::isfinite(state) && std::fabs(state) < 9.0e18)
            visible = (static_cast<long long>(state) & 3) != 2;
        return false;
    });
    // Also false when no layer has the name.
    return visible;
}

}  // namespace kiv
