// app.cpp --
//
//     The viewer program: starts the core from "config/config.xml" under
//     its root folder (the program's own folder unless KIV_ROOT_PATH
//     names another), opens the settings, registers the frame service and
//     the GUI event service, and opens the main window where the settings
//     left it. SIGTERM, SIGINT and SIGHUP close the window as Ctrl+Q
//     does, so the settings are saved. A start that fails (no private
//     temp folder, a configuration that cannot be read, a library that
//     does not start) ends the program with one line on stderr naming the
//     cause and a non-zero status, before any window exists.

#include "main_frame.h"
#include "settings.h"

#include <kiv/core/config.h>
#include <kiv/core/env.h>
#include <kiv/core/i_core.h>
#include <kiv/core/log.h>
#include <kiv/core/std_descriptors.h>
#include <kiv/gui/gui_event_proc.h>
#include <kiv/gui/gui_frame.h>

#include <wx/app.h>
#include <wx/config.h>
#include <wx/image.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <system_error>

namespace kiv_viewer {

namespace {

// A desktop program starts wherever it is launched from (a terminal in the
// home folder, a desktop launcher, a link in a folder on PATH), so the
// viewer's root, where its configuration, libraries and data are, is the
// folder of its own program when KIV_ROOT_PATH does not name one. The
// core's own rule, the current folder, stays for other hosts.
// The program's file is the one the system names for the running process,
// links resolved, in the file system's own bytes (UTF-8). wxStandardPaths
// reads the same name but converts it through the C library's locale,
// which wxGTK leaves as "C": a folder named in anything but ASCII would
// come back garbled, or as the command line's first word.
// Changes: KIV_ROOT_PATH, when unset or empty and the program's file is
//     known. Call before kiv_initialize.
void choose_root_folder() {
    if (!kiv_get_env("KIV_ROOT_PATH").empty())
        return;
    std::error_code failed;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", failed);
    if (failed || !program.is_absolute())
        return;
    kiv_set_env("KIV_ROOT_PATH", program.parent_path().c_str());
}

// The signals that ask a program to end: the session or a service
// manager ending it (SIGTERM), Ctrl+C in its terminal (SIGINT), its
// terminal going away (SIGHUP). The viewer ends on each as on Ctrl+Q.
const int close_signals[] = {SIGTERM, SIGINT, SIGHUP};

// Called by wxWidgets from the event loop, not from the signal handler:
// its handler only notes the signal and wakes the loop through a pipe,
// so the window may be closed here.
void close_on_signal(int) {
    if (main_frame* frame = dynamic_cast<main_frame*>(wxTheApp != nullptr ? wxTheApp->GetTopWindow() : nullptr))
        frame->close_as_asked();
}

}  // namespace

class app : public wxApp {
public:
    bool OnInit() override {
        choose_root_folder();
        if (!kiv_initialize()) {
            std::fputs("ozm_view: the core could not start\n", stderr);
            return false;
        }
        core_started_ = true;
        // Without its own temp folder no library that keeps files starts:
        // the folder's problem is the cause, said before anything else.
        if (*kiv_temp_path() == '\0') {
            std::fprintf(stderr, "ozm_view: cannot start: %s\n",
                         *kiv_temp_path_error() != '\0' ? kiv_temp_path_error() : "no temp folder");
            return false;
        }
        if (!kiv_load_config("config/config.xml")) {
            const char* why = kiv_last_log_error();
            if (*why != '\0')
                std::fprintf(stderr, "ozm_view: cannot start: %s\n", why);
            else
                std::fputs("ozm_view: cannot load the configuration config/config.xml\n", stderr);
            return false;
        }
        wxInitAllImageHandlers();
        wxConfigBase::Set(open_settings());
        wxRect rect = saved_window_rect(wxConfigBase::Get());

        frame_service_ = new kiv::gui_frame(this);
        kiv_core()->register_service(frame_service_, "svc_gui_frame");
        kiv_core()->register_service(new kiv::gui_event_proc, "svc_gui_event");
        services_ = true;

        main_frame* frame = new main_frame(frame_service_, rect.GetTopLeft(), rect.GetSize());
        SetTopWindow(frame);
        for (int signal : close_signals)
            SetSignalHandler(signal, close_on_signal);
        frame->Show();
        return true;
    }

    // Services holding wxWidgets objects go while the toolkit still stands.
    int OnExit() override {
        // Past the event loop a signal ends the program as it would
        // without the viewer's handling: a shut-down that hangs can still
        // be ended.
        for (int signal : close_signals)
            SetSignalHandler(signal, SIG_DFL);
        if (services_) {
            kiv_core()->unregister_service("SVC_MAP_SEARCH_PANEL");
            kiv_core()->unregister_service("SVC_MAP");
            kiv_core()->unregister_service("svc_gui_event");
            kiv_core()->unregister_service("svc_gui_frame");
            services_ = false;
        }
        return wxApp::OnExit();
    }

    ~app() override {
        delete wxConfigBase::Set(nullptr);
        if (core_started_)
            kiv_terminate();
    }

private:
    bool core_started_ = false;
    bool services_ = false;
    kiv::gui_frame* frame_service_ = nullptr;  // held by the core's registry
};

}  // namespace kiv_viewer

wxIMPLEMENT_APP_NO_MAIN(kiv_viewer::app);

// The standard descriptors are filled before the toolkit opens its
// display connection: with stdout closed, the connection would take
// descriptor 1 and every trace line would go into the X stream.
int main(int argc, char** argv) {
    kiv_fill_std_descriptors();
    return wxEntry(argc, argv);
}
