// image_cache.h --
//
//     The disk cache of rendered map pictures: where it lives and how a
//     picture is named in it. The tree is
//         root / renderer key / scale / CRC of layers / CRC of tags /
//             <lon0>_<lat0>_<lon1>_<lat1>_<width>_<height>.png
//     so a new state of the files the renderer draws from (or a new
//     renderer version, for a renderer that tells no key) starts a new
//     subtree. The library entry
//     sets the root and removes the temporary pictures a killed run
//     left; kiv_gis_get_image reads and writes the files.

#ifndef KIV_GIS_SRC_IMAGE_CACHE_H
#define KIV_GIS_SRC_IMAGE_CACHE_H

#include <kiv/gis/gis_types.h>

#include <cstdint>
#include <string>

namespace kiv {

// Chooses the cache root from KIV_GIS_CACHE_PATH: "disable" (exactly)
// turns the cache off; any other value is the root (a relative one is
// placed under KIV_ROOT_PATH); unset, the root is "gis_cache" in the
// framework's temp folder, and off when there is none. A root the user
// named is created, and the cache is on only when that worked; the one
// in the temp folder is checked (and made) at each use, as
// temp_subfolder does. Temporary pictures under the root that a run
// before this one left, and no one is writing, are removed.
// Changes: the process-wide cache settings. Any thread.
void configure_image_cache();

// Returns: whether the cache is on; its root in `root` when it is.
bool image_cache_root(std::string& root);

// Makes `folder` (under the cache root `root`) when missing. Under the
// temp folder, every folder from the temp folder down is checked to be
// still a private folder of this account (temp_subfolder): one another
// account made or opened is refused, so nothing is read from or written
// to it.
// Returns: whether the folder may be used now. Any thread.
bool image_cache_usable(const std::string& root, const std::string& folder);

// The folder of one renderer key, scale, layer list and tag list:
// "%s/%llu/%d/%d/%d" of the root, the key (the renderer's data key, or
// its version & 0x7FFFFFFF), the scale and the CRC-32 (start 0,
// terminating zero included) of each text, printed as signed numbers.
std::string image_cache_folder(const std::string& root, uint64_t key, unsigned scale, const char* layers,
                               const char* map_tags);

// The file of one picture in `folder`: the north-west corner's
// longitude and latitude, the south-east corner's, with six decimals
// (independent of the C locale), then width and height.
std::string image_cache_file(const std::string& folder, const geo_point& north_west, const geo_point& south_east,
                             int width, int height);

}  // namespace kiv

#endif
