// i_gis_render_key.h --
//
//     What a driver's renderer may answer beside i_gis_renderer, through
//     get_interface("i_gis_render_key"), so that the rendered-image cache
//     of kiv_gis_get_image keys its pictures by the state of every file a
//     picture is drawn from. The renderer's version sums times only, so
//     a layer or map file changed with its time kept ("cp -p", a file
//     put back from an archive) would keep its old pictures, also across
//     a restart; the key sees its size, inode and status-change time.
//     It also tells whether a picture was drawn whole, so that one drawn
//     while a face or a page of a map could not be read is shown but
//     never kept. A renderer without it has its pictures keyed by its
//     version, and every picture of the viewport's size kept.
//
//     For the framework's own drivers; never wrapped for scripts.

#ifndef KIV_GIS_I_GIS_RENDER_KEY_H
#define KIV_GIS_I_GIS_RENDER_KEY_H

#include <kiv/core/i_object.h>

#include <cstdint>

namespace kiv {

class i_gis_render_key : public virtual i_object {
public:
    // Returns: a hash of the state (kiv/core/file_stamp.h) of every file
    //     the renderer draws from, as it was read, and of its version:
    //     another picture may come of another key only. Any thread.
    virtual uint64_t get_data_key() = 0;
    // Returns: whether the last picture of render_image holds all it
    //     should: false after a null picture, or when something it
    //     needed failed on the way (a face or a page of a map that could
    //     not be read then), so the picture may be shown but is not to
    //     be kept. The thread that drew it.
    virtual bool last_image_complete() = 0;

protected:
    ~i_gis_render_key() = default;
};

}  // namespace kiv

#endif
