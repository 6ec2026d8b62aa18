// desktop.cpp --
//
//     What the viewer asks of the X desktop it runs on, and the window
//     manager's close requests it takes before GTK would drop them, kept
//     apart from the window code because the X headers' macros (None,
//     Status, True) clash with the toolkit's names.

#include "main_frame.h"

#include <wx/utils.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xlibint.h>

#include <string>

namespace kiv_viewer {

namespace {

// Xlib's own conversion of a ClientMessage, and what close requests go
// to, while watch_close_requests watches.
struct close_watch {
    main_frame* frame = nullptr;  // null: nothing watched
    Display* display = nullptr;   // the toolkit's connection
    Atom protocols = None;        // WM_PROTOCOLS
    Atom delete_window = None;    // WM_DELETE_WINDOW
    Bool (*convert)(Display*, XEvent*, xEvent*) = nullptr;  // Xlib's, called first
} watch;

// Returns: whether the X window `w` is titled as `frame` is (its
//     _NET_WM_NAME, which GTK sets to the title in UTF-8).
bool titled_as(Display* display, Window w, main_frame* frame) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    bool same = false;
    if (XGetWindowProperty(display, w, XInternAtom(display, "_NET_WM_NAME", False), 0, 1024, False,
                           XInternAtom(display, "UTF8_STRING", False), &type, &format, &count, &after,
                           &data) == Success &&
        data != nullptr && format == 8)
        same = std::string(reinterpret_cast<char*>(data), count) == frame->GetTitle().utf8_string();
    if (data != nullptr)
        XFree(data);
    return same;
}

// Called by Xlib for each ClientMessage as it reads it from the server,
// before GDK sees it. GTK drops a close request (WM_DELETE_WINDOW) that
// comes while an open menu holds its grab, so the menu would stay and the
// window with it: such a request is taken here and, when it is for the
// main window, closes it from the event loop. Everything else goes on to
// GDK. Xlib holds its lock here: no X request may be made.
Bool on_client_message(Display* display, XEvent* event, xEvent* wire) {
    Bool keep = watch.convert(display, event, wire);
    main_frame* frame = watch.frame;
    const XClientMessageEvent& message = event->xclient;
    if (!keep || frame == nullptr || display != watch.display || !frame->menu_open() ||
        message.message_type != watch.protocols || message.format != 32 ||
        Atom(message.data.l[0]) != watch.delete_window)
        return keep;
    Window target = message.window;
    frame->CallAfter([frame, target] {
        if (titled_as(watch.display, target, frame))
            frame->close_as_asked();
    });
    return False;
}

}  // namespace

bool decorations_will_be_told() {
    Display* display = wxGetX11Display();
    if (display == nullptr)
        return false;
    // The window manager's selection goes with its connection: a manager
    // that ended without tidying the root window owns it no more.
    std::string selection = "WM_S" + std::to_string(DefaultScreen(display));
    if (XGetSelectionOwner(display, XInternAtom(display, selection.c_str(), False)) == None)
        return false;
    Atom extents = XInternAtom(display, "_NET_FRAME_EXTENTS", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // A manager lists a few hundred names at most.
    bool listed = false;
    if (XGetWindowProperty(display, DefaultRootWindow(display), XInternAtom(display, "_NET_SUPPORTED", False), 0,
                           4096, False, XA_ATOM, &type, &format, &count, &after, &data) == Success &&
        data != nullptr && type == XA_ATOM && format == 32) {
        const Atom* names = reinterpret_cast<const Atom*>(data);
        for (unsigned long i = 0; i < count && !listed; ++i)
            listed = names[i] == extents;
    }
    if (data != nullptr)
        XFree(data);
    return listed;
}

void watch_close_requests(main_frame* frame) {
    Display* display = wxGetX11Display();
    if (display == nullptr || watch.frame != nullptr)
        return;
    watch.display = display;
    watch.protocols = XInternAtom(display, "WM_PROTOCOLS", False);
    watch.delete_window = XInternAtom(display, "WM_DELETE_WINDOW", False);
    watch.frame = frame;
    watch.convert = XESetWireToEvent(display, ClientMessage, on_client_message);
}

void stop_watching_close_requests(main_frame* frame) {
    if (watch.frame != frame || frame == nullptr)
        return;
    XESetWireToEvent(watch.display, ClientMessage, watch.convert);
    watch = close_watch();
}

}  // namespace kiv_viewer
