// map_view.cpp --
//
//     The map view's window set-up, the routing of mouse and key input to
//     the active mode, centre and scale with the wheel step, the mode
//     collection and its menu commands, and the driver, layer and tag
//     settings. The picture itself is made and painted in
//     map_view_render.cpp.

#include "map_pictures.h"

#include <kiv/core/auto_ptr.h>
#include <kiv/core/env.h>
#include <kiv/core/i_core.h>
#include <kiv/core/i_event_proc.h>
#include <kiv/gis/i_gis_service.h>
#include <kiv/gui/i_gui_event_proc.h>
#include <kiv/gui/i_gui_frame.h>
#include <kiv/gui_addin/addin_lib.h>
#include <kiv/gui_addin/map_view.h>
#include <kiv/gui_addin/tooltip_wnd.h>

#include <wx/app.h>
#include <wx/frame.h>
#include <wx/settings.h>
#include <wx/statusbr.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace kiv {

namespace {

// Returns: the position of `scale` in the scale table, -1 when absent.
int scale_index_of(unsigned scale) {
    // A linear search for an exact match in get_scale_values' table; a scale that falls between
    // two entries counts as absent.
    wxArrayLong* table = get_scale_values();
    for (size_t i = 0; i < table->GetCount(); ++i)
        if ((*table)[i] == static_cast<long>(scale))
            return static_cast<int>(i);
    return -1;
}

// Returns: KIV_MAP_MOUSE_MODE as a base-10 number; 0 when unset or not one.
long mouse_mode() {
    // strtol reads leading digits only, so "2" and "2x" give 2 and "x2" gives 0. Values other than
    // 0, 1 and 2 make on_wheel leave the view unchanged.
    std::string value;
    if (!kiv_get_env("KIV_MAP_MOUSE_MODE", value))
        return 0;
    char* end = nullptr;
    long number = std::strtol(value.c_str(), &end, 10);
    return end == value.c_str() ? 0 : number;
}

}  // namespace

// The index comes from the scale the view starts with, and is -1 when that scale is not in the
// table.
map_view::map_view(wxWindow* parent) : panel(parent) {
    scale_index_ = scale_index_of(scale_);
    marker_ = wxBitmap(wxImage(kiv_addin::marker_xpm));
    scale_font_ = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
    scale_font_.SetWeight(wxFONTWEIGHT_BOLD);
}

map_view::~map_view() {
    // The active mode is ended while the view and its window still exist.
    if (active_) {
        active_->on_end_mode();
        active_.reset();
    }
    uninstall_handlers();
    // handlers_installed_ is set only at the end of a successful initialize_sdi and cleared by
    // close, so these handlers are never removed twice.
    if (handlers_installed_) {
        kiv_uninstall_gui_handler(0, "AVL_EVT_MAP_REDRAW", kiv_gui_event_handler(map_view::on_redraw_event), this);
        kiv_uninstall_gui_handler(0, "AVL_EVT_FEATURE_FOUND", kiv_gui_event_handler(map_view::on_feature_found), this);
        kiv_uninstall_handler("KIV_GIS_EVT_MAPS_CHANGED", 0, this,
                              static_cast<kiv_event_function>(&map_view::on_maps_changed));
    }
    if (map_wnd_ != nullptr) {
        // The owner did not close the view: its window must not call
        // back into a destroyed view.
        bind_window(false);
        map_wnd_->Unbind(wxEVT_DESTROY, &map_view::on_window_destroy, this);
        aui_.DetachPane(map_wnd_);
        map_wnd_->Destroy();
        map_wnd_ = nullptr;
    }
    map_dc_.reset();
}

bool map_view::get_interface(const char* name, void** out) {
    if (answer_interface(name, "i_map_view", static_cast<i_map_view*>(this), out))
        return true;
    // Also answers "map_view" with the object itself, for callers that need the concrete view
    // rather than an interface.
    if (answer_interface(name, "map_view", this, out))
        return true;
    return panel::get_interface(name, out);
}

bool map_view::initialize_sdi() {
    if (wnd_ == nullptr)
        return false;
    // A second call first closes the earlier window, which ends the mode and removes the handlers.
    if (map_wnd_ != nullptr)
        close();
    map_wnd_ = new wxWindow(wnd_, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxWANTS_CHARS);
    // Every pixel is painted from a buffer: no erasing, no flicker.
    map_wnd_->SetBackgroundStyle(wxBG_STYLE_PAINT);
    // The window may go with its parent before the view is closed.
    map_wnd_->Bind(wxEVT_DESTROY, &map_view::on_window_destroy, this);
    // Each call starts a new, empty mode collection, so modes added before are dropped.
    object_col* modes = new object_col;
    modes->addref();
    modes_.reset(modes);
    tooltip_ = new tooltip_wnd(map_wnd_, wxString(), 100, nullptr);
    auto_ptr_t<i_object> gis_object(find_service("svc_gis"));
    i_gis_service* gis = kiv_cast_i_gis_service(gis_object);
    // Returns false before any input or event handler is hooked up, with the window and tooltip
    // made but not yet in the pane.
    if (gis == nullptr)
        return false;
    // The driver, its layer list as renderer_, and the tags gathered from its maps all come from
    // the same driver name.
    driver_ = "ozm";
    const char* layers = gis->get_layers("ozm");
    renderer_ = layers != nullptr ? layers : "";
    set_default_tags("ozm");
    // Input is routed only once the driver settings are in place. handlers_installed_ tells close
    // and the destructor what to undo.
    bind_window(true);
    kiv_install_gui_handler(0, "AVL_EVT_MAP_REDRAW", kiv_gui_event_handler(map_view::on_redraw_event), this);
    kiv_install_gui_handler(0, "AVL_EVT_FEATURE_FOUND", kiv_gui_event_handler(map_view::on_feature_found), this);
    kiv_install_handler("KIV_GIS_EVT_MAPS_CHANGED", 0, this, static_cast<kiv_event_function>(&map_view::on_maps_changed));
    handlers_installed_ = true;
    aui_.AddPane(map_wnd_, wxAuiPaneInfo().CenterPane().CaptionVisible(false));
    aui_.Update();
    return true;
}

bool map_view::close() {
    // detach empties active_ before on_end_mode runs, so anything the ending mode calls sees no
    // active mode. Unlike activate_mode_by_name, no disabled event is fired here.
    if (active_) {
        auto_ptr_t<i_map_mode> ending(active_.detach());
        ending->on_end_mode();
    }
    if (handlers_installed_) {
        kiv_uninstall_gui_handler(0, "AVL_EVT_MAP_REDRAW", kiv_gui_event_handler(map_view::on_redraw_event), this);
        kiv_uninstall_gui_handler(0, "AVL_EVT_FEATURE_FOUND", kiv_gui_event_handler(map_view::on_feature_found), this);
        // Waits for a call under way on a driver's thread.
        kiv_uninstall_handler("KIV_GIS_EVT_MAPS_CHANGED", 0, this,
                              static_cast<kiv_event_function>(&map_view::on_maps_changed));
        handlers_installed_ = false;
    }
    // A second close, or one after the window was destroyed, stops here and still returns true.
    if (map_wnd_ == nullptr)
        return true;
    bind_window(false);
    map_wnd_->Unbind(wxEVT_DESTROY, &map_view::on_window_destroy, this);
    aui_.DetachPane(map_wnd_);
    map_wnd_->Destroy();  // the tooltip goes with it
    map_wnd_ = nullptr;
    tooltip_ = nullptr;
    return true;
}

void map_view::bind_window(bool bind) {
    // One list serves both binding and unbinding, so every handler bound with true is removed by
    // the same call with false.
    wxWindow* w = map_wnd_;
    auto connect = [&](auto type, auto method) {
        if (bind)
            w->Bind(type, method, this);
        else
            w->Unbind(type, method, this);
    };
    connect(wxEVT_PAINT, &map_view::on_paint);
    connect(wxEVT_ERASE_BACKGROUND, &map_view::on_erase_background);
    connect(wxEVT_SIZE, &map_view::on_size);
    connect(wxEVT_LEFT_DOWN, &map_view::on_left_down);
    connect(wxEVT_MOTION, &map_view::on_motion);
    connect(wxEVT_LEFT_UP, &map_view::on_left_up);
    connect(wxEVT_LEFT_DCLICK, &map_view::on_left_dclick);
    connect(wxEVT_RIGHT_DOWN, &map_view::on_right_down);
    connect(wxEVT_MOUSEWHEEL, &map_view::on_wheel);
    connect(wxEVT_ENTER_WINDOW, &map_view::on_enter_leave);
    connect(wxEVT_LEAVE_WINDOW, &map_view::on_enter_leave);
    connect(wxEVT_KEY_DOWN, &map_view::on_key_down);
    connect(wxEVT_MOUSE_CAPTURE_LOST, &map_view::on_capture_lost);
}

void map_view::on_window_destroy(wxWindowDestroyEvent& event) {
    // Only the map window's own destruction counts. Its pointers are cleared so that close and the
    // destructor no longer touch it.
    if (event.GetEventObject() == map_wnd_) {
        map_wnd_->Unbind(wxEVT_DESTROY, &map_view::on_window_destroy, this);
        bind_window(false);
        map_wnd_ = nullptr;
        tooltip_ = nullptr;
    }
    event.Skip();
}

i_gis_viewport* map_view::get_viewport() {
    // The caller gets a reference of its own to release; the result is null while no viewport
    // exists.
    if (viewport_)
        viewport_->addref();
    return viewport_.get();
}

// --- modes -----------------------------------------------------------------

i_map_mode* map_view::find_mode(const char* name) {
    // The mode comes back with a reference added for the caller. The result is null when there is
    // no collection, the name is null or unknown, or the item is not a map mode.
    if (!modes_ || name == nullptr)
        return nullptr;
    auto_ptr_t<i_object> item(modes_->get_item_by_name(name));
    i_map_mode* mode = kiv_cast_i_map_mode(item);
    if (mode != nullptr)
        mode->addref();
    return mode;
}

void map_view::enable_modes(bool flag) {
    if (!modes_)
        return;
    // on_mode_update reads this flag to enable or grey out each mode's menu item.
    for (unsigned i = 0; i < modes_->get_count(); ++i) {
        auto_ptr_t<i_object> item(modes_->get_item_by_pos(i));
        if (i_map_mode* mode = kiv_cast_i_map_mode(item))
            mode->set_enable(flag);
    }
}

i_map_mode* map_view::get_active_mode() {
    // Input handlers hold this reference for the whole call, so a mode switched away meanwhile
    // stays alive until its handler returns.
    if (active_)
        active_->addref();
    return active_.get();
}

void map_view::add_mode(i_map_mode* mode) {
    if (mode == nullptr || !modes_)
        return;
    // Modes are keyed by name: a second mode with a name already present is not added, and the
    // first one stays.
    auto_ptr_t<i_map_mode> same(find_mode(mode->get_name()));
    if (!same)
        modes_->add_item(mode, false);
}

void map_view::remove_mode(i_map_mode* mode) {
    if (mode != nullptr && modes_)
        modes_->remove_item(mode);
}

void map_view::activate_mode(i_map_mode* mode) {
    if (mode != nullptr)
        activate_mode_by_name(mode->get_name());
}

void map_view::fire_mode_event(const char* event_name, i_map_mode* mode) {
    gui_event event(event_name, 0, mode);
    kiv_fire_gui_event(&event, true);
}

void map_view::activate_mode_by_name(const char* name) {
    if (name == nullptr || *name == 0)
        return;
    auto_ptr_t<i_map_mode> mode(find_mode(name));
    // Asking again for the active mode does nothing and fires no event. A name not in the
    // collection still ends the active mode and leaves none active.
    if (mode && mode.get() == active_.get())
        return;
    if (active_) {
        auto_ptr_t<i_map_mode> ending(active_.detach());
        ending->on_end_mode();
        fire_mode_event("AVL_EVT_MAP_MODE_DISABLED", ending);
    }
    if (mode) {
        // active_ is set before on_begin_mode, so the new mode is already the view's active one
        // when it starts.
        active_ = mode;
        active_->on_begin_mode(this);
        fire_mode_event("AVL_EVT_MAP_MODE_ENABLED", mode);
    }
}

void map_view::install_handlers() {
    // Removing first keeps a repeated call from binding the same ids twice.
    uninstall_handlers();
    auto_ptr_t<i_object> proc_object(find_service("svc_gui_event"));
    i_gui_event_proc* proc = kiv_cast_i_gui_event_proc(proc_object);
    if (proc == nullptr || !modes_)
        return;
    for (unsigned i = 0; i < modes_->get_count(); ++i) {
        auto_ptr_t<i_object> item(modes_->get_item_by_pos(i));
        i_map_mode* mode = kiv_cast_i_map_mode(item);
        if (mode == nullptr)
            continue;
        // Each mode's name is its command. The service maps the name to an id, which gets a menu
        // handler and an update-UI handler, and the id is kept for uninstall_handlers.
        int id = proc->get_cmd_id(mode->get_name());
        proc->install_gui_handler(id, wxEVT_MENU, wxCommandEventHandler(map_view::on_mode_command), this);
        proc->install_gui_handler(id, wxEVT_UPDATE_UI, wxUpdateUIEventHandler(map_view::on_mode_update), this);
        command_ids_.push_back(id);
    }
}

void map_view::uninstall_handlers() {
    if (command_ids_.empty())
        return;
    auto_ptr_t<i_object> proc_object(find_service("svc_gui_event"));
    i_gui_event_proc* proc = kiv_cast_i_gui_event_proc(proc_object);
    for (int id : command_ids_) {
        if (proc != nullptr) {
            proc->uninstall_gui_handler(id, wxEVT_MENU, wxCommandEventHandler(map_view::on_mode_command), this);
            proc->uninstall_gui_handler(id, wxEVT_UPDATE_UI, wxUpdateUIEventHandler(map_view::on_mode_update), this);
        } else if (wxTheApp != nullptr) {
            // The service went first: the bindings still point here.
            wxTheApp->Disconnect(id, wxEVT_MENU, wxCommandEventHandler(map_view::on_mode_command), nullptr, this);
            wxTheApp->Disconnect(id, wxEVT_UPDATE_UI, wxUpdateUIEventHandler(map_view::on_mode_update), nullptr,
                                 this);
        }
    }
    command_ids_.clear();
}

void map_view::on_mode_command(wxCommandEvent& event) {
    auto_ptr_t<i_object> proc_object(find_service("svc_gui_event"));
    i_gui_event_proc* proc = kiv_cast_i_gui_event_proc(proc_object);
    if (proc == nullptr || map_wnd_ == nullptr)
        return;
    // The id is turned back into the command name and the name into the mode. An unknown name
    // gives null, which activate_mode ignores.
    auto_ptr_t<i_map_mode> mode(find_mode(proc->get_cmd_str(event.GetId())));
    activate_mode(mode);
}

void map_view::on_mode_update(wxUpdateUIEvent& event) {
    auto_ptr_t<i_object> proc_object(find_service("svc_gui_event"));
    i_gui_event_proc* proc = kiv_cast_i_gui_event_proc(proc_object);
    // With no active mode the menu item's state is left as it is.
    if (proc == nullptr || !active_ || !modes_)
        return;
    const char* command = proc->get_cmd_str(event.GetId());
    for (unsigned i = 0; i < modes_->get_count(); ++i) {
        auto_ptr_t<i_object> item(modes_->get_item_by_pos(i));
        i_map_mode* mode = kiv_cast_i_map_mode(item);
        // A menu item is enabled as its mode's flag says, and checked only for the active mode's
        // name.
        if (mode != nullptr && std::strcmp(mode->get_name(), command) == 0)
            event.Enable(mode->get_enable());
    }
    event.Check(std::strcmp(active_->get_name(), command) == 0);
}

// --- input -----------------------------------------------------------------

void map_view::on_left_down(wxMouseEvent& event) {
    // Focus on click lets keys reach on_key_down. Each mode handler returns false to keep the
    // event; a true result, or no active mode, lets it go on.
    map_wnd_->SetFocus();
    auto_ptr_t<i_map_mode> mode(get_active_mode());
    if (mode && !mode->click_down_proc(event.GetPosition()))
        return;
    event.Skip();
}

void map_view::on_left_up(wxMouseEvent& event) {
    auto_ptr_t<i_map_mode> mode(get_active_mode());
    if (mode && !mode->click_up_proc(event.GetPosition()))
        return;
    event.Skip();
}

void map_view::on_motion(wxMouseEvent& event) {
    wxPoint pt = event.GetPosition();
    // Stored before the mode sees the motion, even when the mode keeps it, because on_wheel zooms
    // about this point.
    last_mouse_ = pt;
    auto_ptr_t<i_map_mode> mode(get_active_mode());
    if (mode && !mode->motion_proc(pt))
        return;
    tooltip_proc(pt);
    event.Skip();
}

void map_view::on_left_dclick(wxMouseEvent& event) {
    auto_ptr_t<i_map_mode> mode(get_active_mode());
    if (mode && !mode->db_click_proc(event.GetPosition()))
        return;
    db_click_proc(event.GetPosition());
    event.Skip();
}

void map_view::on_right_down(wxMouseEvent& event) {
    auto_ptr_t<i_map_mode> mode(get_active_mode());
    if (mode && !mode->context_menu_proc(event.GetPosition()))
        return;
    // By default a right click re-centres the map on the clicked point and keeps the scale.
    context_menu_proc(event.GetPosition());
    event.Skip();
}

void map_view::on_key_down(wxKeyEvent& event) {
    // Keys for the menus go on to the frame: there the toolkit turns them
    // into accelerators, mnemonics and the menu bar's F10 only once the
    // focused window has let them pass (a desktop whose accelerators come
    // before the window would never show them to it).
    if ((event.GetModifiers() & (wxMOD_CONTROL | wxMOD_ALT)) != 0 || event.GetKeyCode() == WXK_F10) {
        event.Skip();
        return;
    }
    // Every other key stays here: the map window keeps even Tab and Enter.
    auto_ptr_t<i_map_mode> mode(get_active_mode());
    // Because the event is not skipped here, no wxEVT_CHAR is made from the key.
    if (mode)
        mode->key_down_proc(event.GetKeyCode());
}

void map_view::on_enter_leave(wxMouseEvent& event) {
    event.Skip();
}

void map_view::on_capture_lost(wxMouseCaptureLostEvent&) {
    auto_ptr_t<i_map_mode> mode(get_active_mode());
    // The active mode hears that it lost the mouse capture.
    if (mode)
        mode->on_capture_lost();
}

void map_view::on_size(wxSizeEvent& event) {
    // A window manager repeats the size it gave while it frames the
    // window: a picture of that size already is what would be rendered.
    wxSize size = map_wnd_ != nullptr ? map_wnd_->GetClientSize() : wxSize();
    // With no picture yet, no size counts as the same.
    bool same = image_ && static_cast<int>(image_->get_width()) == size.x &&
                static_cast<int>(image_->get_height()) == size.y;
    if (center_set_ && !same)
        render();
    event.Skip();
}

void map_view::on_wheel(wxMouseEvent& event) {
    event.Skip();
    // Worked case for 5 scales: at index 4 a forward turn changes nothing, while at index 2
    // forward goes to 3 and backward to 1.
    wxArrayLong* table = get_scale_values();
    int count = static_cast<int>(table->GetCount());
    int rotation = event.GetWheelRotation();
    // The index is found from the scale itself, so the two never part.
    int index = scale_index_of(scale_);
    if (rotation > 0 && index < count - 1)
        index += 1;  // forward zooms in; from -1 to the first entry
    else if (rotation < 0 && index >= 1)
        index -= 1;
    else
        return;
    unsigned scale = static_cast<unsigned>((*table)[index]);
    // The index moves only with the scale: set_center stores both.
    geo_point at;
    // If the viewport is not ready or the cursor's place cannot be found, only the scale changes,
    // about the current centre.
    if (!sync_viewport() || !viewport_->dp_to_lc(last_mouse_.x, last_mouse_.y, at)) {
        set_center(center_lat_, center_lon_, scale);
        return;
    }
    // KIV_MAP_MOUSE_MODE picks the zoom point. 0 keeps the cursor's place under the cursor, 1
    // zooms about the centre, and 2 makes the cursor's place the new centre.
    switch (mouse_mode()) {
    case 0: {
        // Keep the place under the cursor there: at the new scale, shift
        // the centre by what separates that place from the cursor.
        wxSize size = map_wnd_->GetClientSize();
        // A window with no area gives up without changing the scale.
        if (size.x <= 0 || size.y <= 0)
            return;
        // A separate viewport at the new scale, so viewport_ stays as it was painted.
        auto_ptr_t<i_gis_viewport> vp(kiv_gis_create_viewport(size.x, size.y));
        if (!vp)
            return;
        vp->set_viewport_size(size.x, size.y);
        vp->set_center(center_lat_, center_lon_, scale);
        view_point p, c;
        geo_point centre;
        // Worked case: centre pixel c = (200, 150), cursor (100, 100), and the place at p = (50,
        // 75) at the new scale. The new centre is the place at (150, 125), and the shift of (50,
        // 25) brings p back to (100, 100).
        if (vp->lc_to_dp(at.lat, at.lon, p) && vp->lc_to_dp(center_lat_, center_lon_, c) &&
            vp->dp_to_lc(p.x + c.x - last_mouse_.x, p.y + c.y - last_mouse_.y, centre))
            set_center(centre.lat, centre.lon, scale);
        break;
    }
    case 1:
        set_center(center_lat_, center_lon_, scale);
        break;
    case 2:
        set_center(at.lat, at.lon, scale);
        break;
    default:
        break;
    }
}

bool map_view::sync_viewport() {
    if (!viewport_ || map_wnd_ == nullptr)
        return false;
    // The viewport is fitted at paint; a change of centre, scale or size
    // since then must count for the point under the cursor too.
    wxSize size = map_wnd_->GetClientSize();
    // A zero-sized window keeps the viewport's old size, but the centre and scale are still set.
    if (size.x > 0 && size.y > 0)
        viewport_->set_viewport_size(size.x, size.y);
    return viewport_->set_center(center_lat_, center_lon_, scale_);
}

void map_view::tooltip_proc(const wxPoint& pt) {
    if (active_ && tooltip_ != nullptr)
        active_->tooltip_proc(pt, tooltip_);
}

void map_view::db_click_proc(const wxPoint&) {}

void map_view::context_menu_proc(const wxPoint& pt) {
    geo_point at;
    if (sync_viewport() && viewport_->dp_to_lc(pt.x, pt.y, at))
        set_center(at.lat, at.lon, scale_);
}

// --- centre, scale, settings ----------------------------------------------

bool map_view::set_center(double lat, double lon, unsigned scale) {
    // Cleared first, so invalid coordinates leave the view marked as having no centre and on_size
    // renders nothing.
    center_set_ = false;
    if (!is_valid_coords(lat, lon))
        return false;
    bool changed = false;
    // scale_index_ moves with scale_ so the two stay in step.
    if (scale != scale_) {
        scale_ = scale;
        scale_index_ = scale_index_of(scale);
        changed = true;
    }
    if (lat != center_lat_ || lon != center_lon_) {
        center_lat_ = lat;
        center_lon_ = lon;
        changed = true;
    }
    center_set_ = true;
    // Setting the same centre and scale again returns true without rendering.
    if (changed)
        render();
    return true;
}

bool map_view::get_center(geo_point& pt) {
    if (!is_valid_coords(center_lat_, center_lon_))
        return false;
    pt = {center_lat_, center_lon_};
    return true;
}

void map_view::set_status_text(const wxString& text, int field) {
    // A negative field, a missing frame or status bar, or a field past the bar's count is ignored.
    if (field < 0)
        return;
    auto_ptr_t<i_object> frame_object(find_service("svc_gui_frame"));
    i_gui_frame* frame_service = kiv_cast_i_gui_frame(frame_object);
    wxFrame* frame = frame_service != nullptr ? frame_service->get_frame() : nullptr;
    wxStatusBar* bar = frame != nullptr ? frame->GetStatusBar() : nullptr;
    if (bar != nullptr && field < bar->GetFieldsCount())
        bar->SetStatusText(text, field);
}

void map_view::set_renderer(const char* layers) {
    renderer_ = layers != nullptr ? layers : "";
    render();
}

void map_view::set_driver(const char* name) {
    if (name == nullptr)
        return;
    // driver_ is stored even without the GIS service. In that case the default driver and the tags
    // stay unchanged and nothing is rendered.
    driver_ = name;
    auto_ptr_t<i_object> gis_object(find_service("svc_gis"));
    i_gis_service* gis = kiv_cast_i_gis_service(gis_object);
    if (gis == nullptr)
        return;
    gis->set_default_driver(name);
    // A new driver brings the tags of its own maps and replaces any set before.
    set_default_tags(name);
    render();
}

void map_view::set_tags(const char* tags) {
    tags_ = tags != nullptr ? tags : "";
    render();
}

void map_view::set_default_tags(const char* driver) {
    auto_ptr_t<i_object> gis_object(find_service("svc_gis"));
    i_gis_service* gis = kiv_cast_i_gis_service(gis_object);
    // Without the service or a driver name, tags_ keeps its value.
    if (gis == nullptr || driver == nullptr)
        return;
    auto_ptr_t<i_object_col> maps(gis->get_maps(driver, ""));
    std::vector<std::string> tags;
    for (unsigned i = 0; maps && i < maps->get_count(); ++i) {
        auto_ptr_t<i_object> item(maps->get_item_by_pos(i));
        i_gis_map* map = kiv_cast_i_gis_map(item);
        const char* text = map != nullptr ? map->get_tags() : nullptr;
        if (text == nullptr)
            continue;
        std::string token;
        for (const char* p = text;; ++p) {
            // A tag ends at a comma, semicolon, carriage return, line feed, tab or the end of the
            // text. Empty tokens and tags already seen are dropped, and first-seen order is kept.
            if (*p == 0 || std::strchr(",;\r\n\t", *p) != nullptr) {
                if (!token.empty() && std::find(tags.begin(), tags.end(), token) == tags.end())
                    tags.push_back(token);
                token.clear();
                if (*p == 0)
                    break;
            } else {
                token += *p;
            }
        }
    }
    // Worked case: maps tagged "a,b" and "b;c" give tags_ "a,b,c,", with a comma after each tag.
    // No maps or no tags give an empty string.
    tags_.clear();
    for (const std::string& tag : tags)
        tags_ += tag + ",";
}

}  // namespace kiv
