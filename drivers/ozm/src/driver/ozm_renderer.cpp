// ozm_renderer.cpp --
//
//     The renderer object: what create_renderer hands it, its version
//     and the data key that names its pictures in the GIS service's
//     image cache, and its lifetime. The drawing itself is in
//     ozm_renderer_draw.cpp.

#include "driver/ozm_renderer.h"

namespace kiv {

ozm_renderer::~ozm_renderer() {
    release_maps();
}

void ozm_renderer::release_maps() {
    for (ozm_map* map : maps_)
        map->release();
    maps_.clear();
}

bool ozm_renderer::get_interface(const char* name, void** out) {
    if (answer_interface(name, "i_gis_renderer", static_cast<i_gis_renderer*>(this), out) ||
        answer_interface(name, "i_gis_render_key", static_cast<i_gis_render_key*>(this), out))
        return true;
    return object::get_interface(name, out);
}

bool ozm_renderer::init(const std::vector<renderer_layer*>& layers, const std::vector<ozm_map*>& maps,
                        i_gis_viewport* vp, uint8_t level, uint8_t detail_class, const geo_point& box_min,
                        const geo_point& box_max) {
    // The lists are copied first: a copy that finds no memory throws
    // before anything changed, the maps' references still the caller's.
    std::vector<renderer_layer*> layer_list(layers);
    std::deque<ozm_map*> map_list(maps.begin(), maps.end());
    if (vp != nullptr)
        vp->addref();
    viewport_.reset(vp);
    level_ = level;
    detail_class_ = detail_class;
    layers_.swap(layer_list);
    release_maps();
    maps_.swap(map_list);
    box_min_ = box_min;
    box_max_ = box_max;
    return true;
}

unsigned ozm_renderer::get_version() {
    uint32_t sum = 0;
    for (ozm_map* map : maps_)
        sum += map->map_version();
    for (renderer_layer* layer : layers_)
        sum += layer->get_version();
    return sum;
}

uint64_t ozm_renderer::get_data_key() {
    // The version seeds the chain of the files' stamps; mixed once, so
    // that even a renderer without files names no folder a plain version
    // number names.
    uint64_t key = file_stamp().hash(get_version());
    for (ozm_map* map : maps_)
        key = map->file().stamp().hash(key);
    for (renderer_layer* layer : layers_)
        key = layer->get_stamp().hash(key);
    return key;
}

}  // namespace kiv
