// settings.h --
//
//     Where the viewer keeps its settings: the file
//     $XDG_CONFIG_HOME/ozm_viewer/ozm_viewer.conf (XDG_CONFIG_HOME unset
//     or relative: ~/.config), in wxFileConfig's text format. The file is
//     read once at start-up (a missing file gives the defaults; so does
//     one that is unreadable, not a regular file, over 64 KiB, with a
//     group header over 8 levels deep or holding no settings, each said
//     in one line on stderr; one that holds no settings, such as the
//     zeros a power cut may leave, is kept aside as ".bad" at the first
//     save) and written as a whole on every flush: missing folders are
//     made with mode 0700, the text goes to a unique temporary file in
//     the same folder that is synced and renamed into place, so a failed
//     write or a power cut leaves the previous file as it was. A file that is a symbolic link stays
//     one: the file at the end of the links is the one replaced. A failed
//     save says so in one line on stderr and never through a wxLog
//     dialog. Settings kept where another account owns or may write a
//     folder, or planted a link as the file, are neither read nor
//     written (said in one line on stderr); temporaries of saves that a
//     killed run left are removed at start and before each save, unless
//     a running process still writes them.

#ifndef KIV_VIEWER_SETTINGS_H
#define KIV_VIEWER_SETTINGS_H

#include <wx/fileconf.h>
#include <wx/gdicmn.h>
#include <wx/log.h>
#include <wx/mstream.h>

#include <sys/types.h>

#include <ctime>
#include <string>

class wxConfigBase;

namespace kiv_viewer {

// The application name the settings live under.
extern const char* const settings_app_name;

// The settings keys, under the global configuration object.
extern const char* const key_x;
extern const char* const key_y;
extern const char* const key_cx;
extern const char* const key_cy;
extern const char* const key_maximize;
extern const char* const key_perspective;
extern const char* const key_perspective_reset;

// Returns: the settings file's path from the environment
//     (XDG_CONFIG_HOME when it is an absolute path, else HOME + "/.config",
//     else the account's home folder), empty when there is no home at all.
std::string settings_path();

// The settings as a wxFileConfig whose file is written only by Flush,
// atomically, at the path given.
class settings_file : public wxFileConfig {
public:
    // Reads `path` (anything refused gives empty settings, see above).
    // An empty path keeps the settings in memory only.
    explicit settings_file(const std::string& path);
    // Reads the settings from `text`, as if it were the file's contents;
    // flushes go to `path` (empty: nowhere).
    settings_file(const std::string& path, const std::string& text);
    // Flushes what was changed since the last flush.
    ~settings_file() override;

    // Writes the settings when they differ from what was last written (or
    // tried). Returns: false when the file could not be written; the
    //     reason went to stderr once per text that failed.
    bool Flush(bool current_only = false) override;

    const std::string& path() const { return path_; }
    // Returns: when the settings were opened; temporaries of saves older
    //     than this that no process writes are a killed run's leftovers.
    const timespec& started() const { return started_; }

private:
    // wxFileConfig's reading input, quiet while it lives: a malformed line
    // is skipped without a wxLog message box.
    struct quiet_input {
        explicit quiet_input(const std::string& text);
        wxLogNull quiet;
        mutable wxMemoryInputStream stream;
    };
    // What the start found in the settings file.
    struct read_text {
        std::string text;      // the settings text ("" for none or refused)
        bool damaged = false;  // the file holds no settings
        dev_t dev = 0;         // that file's device and inode
        ino_t ino = 0;
    };
    static read_text read_settings(const std::string& path);
    settings_file(const std::string& path, const read_text& read);
    settings_file(const std::string& path, const std::string& text, const quiet_input& in);
    // Renames the damaged settings file, when it is still the one read at
    // `target`, to its name with ".bad" added (replacing an older one).
    // Returns: 0, or the errno of the rename.
    int keep_damaged(const std::string& target);

    std::string path_;
    std::string last_text_;   // the text of the last write or attempt
    bool last_ok_ = true;     // that write's outcome
    bool tried_ = false;      // a write was made or tried
    timespec started_{};      // the wall-clock time of construction
    bool damaged_ = false;    // the file read held no settings, and is still to be kept aside
    dev_t damaged_dev_ = 0;   // that file's device and inode
    ino_t damaged_ino_ = 0;
};

// Returns: a new settings object on settings_path() that the caller owns
//     (usually handed to wxConfigBase::Set). GUI thread, after wxWidgets
//     has started.
wxConfigBase* open_settings();

// Returns: the window rectangle kept in `config` ("frame/x", "frame/y",
//     "frame/cx", "frame/cy"; defaults 50, 50, 1024, 768), with a size
//     under 100 or over 32767 pixels taken as the default size.
wxRect stored_window_rect(wxConfigBase* config);
// Returns: stored_window_rect fitted into the work area of the display
//     it opens on, moved and shrunk as needed (main_frame.cpp:
//     fitted_to_display asks the displays).
wxRect saved_window_rect(wxConfigBase* config);

}  // namespace kiv_viewer

#endif
