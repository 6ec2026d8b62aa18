// renderer_layer.cpp --
//
//     Loading, reloading and locking of one render layer file. A reload
//     builds the new configuration apart and exchanges it whole, with the
//     guard held and no image using the layer; a file that fails leaves
//     the previous configuration in use.

#include <kiv/core/auto_ptr.h>
#include <kiv/core/files.h>
#include <kiv/core/absolute_path.h>
#include <kiv/core/i_core.h>
#include <kiv/core/i_object_col.h>
#include <kiv/core/i_xml.h>
#include <kiv/core/log.h>
#include <kiv/core/mono_clock.h>
#include <kiv/core/service_ref.h>

#include "render/geometry_styles.h"
#include "render/image_styles.h"
#include "render/label_style.h"
#include "render/parse_range.h"
#include "render/render_context.h"
#include "render/renderer_layer.h"
#include "render/style_attributes.h"


#include <chrono>
#include <cstdlib>
#include <cstring>
#include <new>

namespace kiv {

namespace {

// Longest time a reload waits for the images holding the layer, in
// milliseconds of the monotonic clock (the tests' driven one while they
// drive it), and how often it looks again meanwhile.
constexpr uint64_t reload_wait_ms = 2000;
constexpr auto reload_poll = std::chrono::milliseconds(50);
// Safety net for a driven clock that a test leaves standing: the wait
// never outlasts this much real time.
constexpr auto reload_wait_limit = std::chrono::seconds(10);

const char* const style_types[] = {"line",       "polygon",       "smooth-polygon", "dash",
                                   "line-image", "polygon-image", "image",          "label"};

// Returns: whether `type` names a style class exactly.
bool known_style(const char* type) {
    for (const char* known : style_types)
        if (std::strcmp(type, known) == 0)
            return true;
    return false;
}

// Returns: a new style of the class that `type` names exactly, or null
//     (for a known type: memory ran out).
std::unique_ptr<render_style> create_style(const char* type) {
    render_style* style = nullptr;
    if (std::strcmp(type, "line") == 0)
        style = new (std::nothrow) render_style_line;
    else if (std::strcmp(type, "polygon") == 0)
        style = new (std::nothrow) render_style_polygon;
    else if (std::strcmp(type, "smooth-polygon") == 0)
        style = new (std::nothrow) render_style_smooth_polygon;
    else if (std::strcmp(type, "dash") == 0)
        style = new (std::nothrow) render_style_dash;
    else if (std::strcmp(type, "line-image") == 0)
        style = new (std::nothrow) render_style_line_image;
    else if (std::strcmp(type, "polygon-image") == 0)
        style = new (std::nothrow) render_style_polygon_image;
    else if (std::strcmp(type, "image") == 0)
        style = new (std::nothrow) render_style_image;
    else if (std::strcmp(type, "label") == 0)
        style = new (std::nothrow) render_style_label;
    return std::unique_ptr<render_style>(style);
}

bool layer_stamp(const std::string& path, file_stamp& out) {
    return !path.empty() && file_stamp_at(path.c_str(), &out);
}

uint32_t low_seconds(const file_stamp& stamp) {
    return static_cast<uint32_t>(static_cast<uint64_t>(stamp.mtime_s));
}

// How a read of a layer file ended.
enum class read_result {
    read,           // `out` holds the file
    refused,        // the file is at fault: read again only once it changes
    short_of_memory // memory ran out: the file is to be read again
};

// Parses the file and reads it into `out`, tracing the causes of failure.
read_result read_layer_file(i_xml_proc* xml, const std::string& path, renderer_layer::config& out) {
    try {
        auto_ptr_t<i_xml_node> root(xml->parse_file(path.c_str()));
        // The parser gives null alike for a bad document and for memory
        // that ran out: a file that fails twice in a row is at fault.
        if (!root)
            root = auto_ptr_t<i_xml_node>(xml->parse_file(path.c_str()));
        if (!root) {
            kiv_trace("renderer_layer: error parsing configuration file '%s'.", path.c_str());
            return read_result::refused;
        }
        bool short_of_memory = false;
        if (!renderer_layer::init_styles(root, out, &short_of_memory)) {
            if (short_of_memory)
                throw std::bad_alloc();
            kiv_trace("renderer_layer: error loading styles from configuration file '%s'.", path.c_str());
            return read_result::refused;
        }
        return read_result::read;
    } catch (const std::bad_alloc&) {
        kiv_log(0, "renderer_layer: out of memory reading '%s'; it is read again at the next reload", path.c_str());
        return read_result::short_of_memory;
    }
}

}  // namespace

renderer_layer::~renderer_layer() {
    if (lock_counter_ != 0)
        kiv_trace("destroying renderer_layer '%s' with active lock counter %u", path_.c_str(), lock_counter_);
}

bool renderer_layer::init_styles(i_xml_node* root, config& out, bool* short_of_memory) {
    if (root == nullptr)
        return false;
    out.name = root->get_attribute("name");
    if (out.name.empty()) {
        kiv_trace("renderer_layer::init_styles: error: no layer name.");
        return false;
    }
    const char* bg = root->get_attribute("bg_color");
    out.bg_color = *bg != 0 ? render_attr::to_color(bg) : 0xFFFFFFFF;
    unsigned first = 0, last = 0;
    if (!parse_range(root->get_attribute("levels"), 0, render_level_count - 1, first, last)) {
        kiv_trace("renderer_layer::init_styles: error: 'levels' attribute for root node is incorrect.");
        return false;
    }
    out.first_level = static_cast<uint8_t>(first);
    out.last_level = static_cast<uint8_t>(last);
    out.priority = render_attr::to_int(root->get_attribute("priority"));

    // Every failure below that is not the file's is memory that ran out.
    auto out_of_memory = [short_of_memory] {
        if (short_of_memory != nullptr)
            *short_of_memory = true;
        return false;
    };
    auto_ptr_t<i_object_col> elements(root->select_nodes("style"));
    if (!elements)
        return out_of_memory();
    size_t borders = 0;  // border instances placed so far, all before the other geometry styles
    for (unsigned i = 0; i < elements->get_count(); ++i) {
        auto_ptr_t<i_object> item(elements->get_item_by_pos(i));
        i_xml_node* element = kiv_cast_i_xml_node(item);
        if (element == nullptr)
            continue;
        const char* type = element->get_attribute("type");
        std::unique_ptr<render_style> style = create_style(type);
        if (!style && known_style(type))
            return out_of_memory();
        if (!style) {
            kiv_trace("renderer_layer::init_styles: error: unknown render style '%s'.", type);
            return false;
        }
        if (!style->init(element)) {
            kiv_trace("renderer_layer::init_styles: error initializing style of type '%s'.", type);
            return false;
        }
        bool label = std::strcmp(type, "label") == 0;
        (label ? out.labels : out.geometry).push_back(std::move(style));
        const char* border_color = element->get_attribute("border_color");
        if (label || *border_color == 0)
            continue;
        // A border instance that fails is dropped alone: the style itself
        // initialised, so the file stays usable.
        std::unique_ptr<render_style> border = create_style(type);
        if (border && border->init(element) && border->set_color(render_attr::to_color(border_color))) {
            out.geometry.insert(out.geometry.begin() + static_cast<std::ptrdiff_t>(borders), std::move(border));
            ++borders;
        }
    }
    return true;
}

bool renderer_layer::load(const char* path) {
    std::lock_guard<std::mutex> hold(guard_);
    if (lock_counter_ != 0 || path == nullptr || *path == 0)
        return false;
    std::string abs_path = path[0] != '/' ? kiv::absolute_path(path) : std::string(path);
    if (abs_path.empty())
        return false;
    auto_ptr_t<i_xml_proc> xml = service_ref("svc_xml", kiv_cast_i_xml_proc);
    if (!xml)
        return false;
    // The time is taken before the file is read: a change made meanwhile
    // then shows as a newer time at the next reload.
    file_stamp when;
    if (!layer_stamp(abs_path, when)) {
        kiv_trace("renderer_layer: error parsing configuration file '%s'.", abs_path.c_str());
        return false;
    }
    config fresh;
    if (read_layer_file(xml, abs_path, fresh) != read_result::read)
        return false;
    config_ = std::move(fresh);
    path_ = abs_path;
    stamp_ = when;
    version_.store(low_seconds(when));
    return true;
}

bool renderer_layer::reload() {
    std::string path;
    file_stamp known;
    {
        std::lock_guard<std::mutex> hold(guard_);
        path = path_;
        known = stamp_;
    }
    file_stamp when;
    if (!layer_stamp(path, when))
        return false;
    if (when == known)
        return true;
    auto_ptr_t<i_xml_proc> xml = service_ref("svc_xml", kiv_cast_i_xml_proc);
    if (!xml)
        return false;

    uint64_t deadline = monotonic_ms() + reload_wait_ms;
    auto limit = std::chrono::steady_clock::now() + reload_wait_limit;
    std::unique_lock<std::mutex> hold(guard_);
    while (lock_counter_ != 0) {
        if (monotonic_ms() >= deadline || std::chrono::steady_clock::now() > limit)
            return false;
        unlocked_.wait_for(hold, reload_poll);
    }
    // Another reload may have read this very change while this one waited.
    if (when == stamp_)
        return true;

    // A file at fault counts as read: it is tried again only once it
    // changes. One that could not be read for want of memory is not.
    config fresh;
    read_result result = read_layer_file(xml, path, fresh);
    if (result == read_result::short_of_memory) {
        hold.unlock();
        return false;
    }
    uint32_t seconds = low_seconds(when);
    uint32_t version = version_.load();
    version_.store(seconds == version ? version + 1 : seconds);
    stamp_ = when;
    if (result == read_result::refused) {
        hold.unlock();
        return false;
    }
    std::swap(config_, fresh);
    std::string name = config_.name;
    hold.unlock();
    kiv_trace("renderer_layer: reloaded layer '%s' from '%s'.", name.c_str(), path.c_str());
    return true;
}

bool renderer_layer::lock() {
    std::lock_guard<std::mutex> hold(guard_);
    ++lock_counter_;
    return true;
}

bool renderer_layer::unlock() {
    std::lock_guard<std::mutex> hold(guard_);
    if (lock_counter_ == 0)
        return false;
    if (--lock_counter_ == 0)
        unlocked_.notify_all();
    return true;
}

std::string renderer_layer::get_name() const {
    std::lock_guard<std::mutex> hold(guard_);
    return config_.name;
}

int32_t renderer_layer::get_priority() const {
    std::lock_guard<std::mutex> hold(guard_);
    return config_.priority;
}

uint32_t renderer_layer::get_bg_color() const {
    std::lock_guard<std::mutex> hold(guard_);
    return config_.bg_color;
}

bool renderer_layer::is_visible(uint8_t level) const {
    std::lock_guard<std::mutex> hold(guard_);
    return config_.first_level <= level && level <= config_.last_level;
}

uint32_t renderer_layer::get_lock_count() const {
    std::lock_guard<std::mutex> hold(guard_);
    return lock_counter_;
}

file_stamp renderer_layer::get_stamp() const {
    std::lock_guard<std::mutex> hold(guard_);
    return stamp_;
}

void renderer_layer::add_codes(uint8_t level, ozm::code_set& codes) const {
    for (unsigned pass = 0; pass < 2; ++pass) {
        for (const auto& style : styles(pass)) {
            if (!style->is_visible(level))
                continue;
            const auto* base = dynamic_cast<const render_style_base*>(style.get());
            if (base == nullptr) {
                codes.set();  // a style of unknown reach may draw any code
                return;
            }
            for (unsigned code = base->first_code(); code <= base->last_code(); ++code)
                codes.set(code);
        }
    }
}

void renderer_layer::render(ozm::feature_table& features, ozm::page_set& pages, render_context& ctx,
                            i_gis_viewport* viewport, unsigned pass) const {
    for (const auto& style : styles(pass)) {
        if (style->is_visible(ctx.level))
            style->render(features, pages, ctx, viewport);
    }
}

}  // namespace kiv
