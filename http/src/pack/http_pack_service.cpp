// http_pack_service.cpp --
//
//     The packer (see http_pack.h and http_pack_service.h): pack
//     configurations parsed once per change and kept in one registry, the
//     version of a pack, the cache files and the page-request handler.

#include "pack/http_pack_service.h"

#include "request/http_file_cache.h"
#include "request/http_files.h"
#include "request/http_request.h"

#include <kiv/core/auto_ptr.h>
#include <kiv/core/auto_string.h>
#include <kiv/core/file_stamp.h>
#include <kiv/core/file_writer.h>
#include <kiv/core/files.h>
#include <kiv/core/host_offer.h>
#include <kiv/core/i_core.h>
#include <kiv/core/i_event_proc.h>
#include <kiv/core/temp_folder.h>
#include <kiv/core/text_checks.h>
#include <kiv/core/text_convert.h>
#include <kiv/http/http_pack.h>
#include <kiv/http/i_http_request.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <vector>

namespace kiv {

namespace {

const size_t path_max = 4095;

// Returns: whether the folder of `path` (up to its last "/") holds the
//     deny file, so that nothing in it goes out: the same rule the
//     request applies to the files it serves.
bool in_denied_folder(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash != std::string::npos && http_deny_file_present(path.substr(0, slash));
}

// One pack configuration and the sources it lists.
class http_pack_file : public object {
public:
    std::mutex lock;                   // held while the configuration is read and while a pack is built
    bool read = false;                 // the configuration was read in the state `config`
    file_stamp config;                 // the configuration when read
    std::vector<std::string> sources;  // absolute source paths in configuration order

    // Returns: the sum of the sources' and the configuration's
    //     modification times, their seconds and their nanoseconds added
    //     up alike, wrapping at 32 bits: a source saved twice within one
    //     second makes a new version where the file system keeps finer
    //     times, and where it keeps whole seconds the sum is theirs. A
    //     missing source adds 0, and so does one in a denied folder, so
    //     that a deny file added beside a source makes a new pack without
    //     it. Called with `lock` held.
    uint32_t version() const {
        uint32_t sum = static_cast<uint32_t>(config.mtime_s) + static_cast<uint32_t>(config.mtime_ns);
        for (const std::string& source : sources) {
            file_stamp stamp;
            if (!in_denied_folder(source) && file_stamp_at(source.c_str(), &stamp))
                sum += static_cast<uint32_t>(stamp.mtime_s) + static_cast<uint32_t>(stamp.mtime_ns);
        }
        return sum;
    }

    // Returns: the key of the pack's cache file: a hash of the stamps of
    //     the configuration and of each source in order (file_stamp.h),
    //     so that a source changed with its time kept, or two whose
    //     times moved by as much each way, make a new pack, also after
    //     a restart, where the version above stays. A missing source and
    //     one in a denied folder count as absent. Called with `lock` held.
    uint64_t key() const {
        uint64_t h = config.hash();
        for (const std::string& source : sources) {
            file_stamp stamp;
            if (in_denied_folder(source) || !file_stamp_at(source.c_str(), &stamp))
                stamp = file_stamp();
            h = stamp.hash(h);
        }
        return h;
    }
};

std::mutex registry_lock;
// Never destroyed: the HTTP service clears it from its destructor, which
// may run while the process exits (a host ending the framework from an
// exit handler), after function statics are gone.
std::map<std::string, http_pack_file*>& registry() {
    static auto* files = new std::map<std::string, http_pack_file*>;  // one reference each
    return *files;
}

// Parses the configuration text into absolute source paths.
std::vector<std::string> parse_configuration(const char* text, const std::string& doc_root) {
    std::vector<std::string> sources;
    const char* line = text;
    while (*line != '\0') {
        const char* end = std::strchr(line, '\n');
        size_t length = end != nullptr ? static_cast<size_t>(end - line) : std::strlen(line);
        // A line longer than the reading buffer ends the parsing.
        if (length >= 4096)
            break;
        std::string entry(line, length);
        line += length + (end != nullptr ? 1 : 0);
        if (!entry.empty() && entry.back() == '\r')
            entry.pop_back();
        entry = entry.substr(0, entry.find('#'));
        auto_string trimmed(kiv_trim(entry.c_str()));
        if (!trimmed.is_ok() || *static_cast<const char*>(trimmed) == '\0')
            continue;
        entry = static_cast<const char*>(trimmed);
        std::string path;
        if (entry[0] == '/' || entry[0] == '$' || entry.compare(0, 2, "\\\\") == 0 ||
            (entry.size() > 1 && entry[1] == ':')) {
            auto_string absolute(kiv_get_absolute_path(entry.c_str()));
            if (!absolute.is_ok())
                continue;
            path = static_cast<const char*>(absolute);
        } else {
            path = doc_root + "/" + entry;
        }
        if (path.size() <= path_max)
            sources.push_back(path);
    }
    return sources;
}

// Returns: the pack file of the configuration at `config_path`, read
//     again when it changed, with one reference for the caller, and the
//     configuration's resolved path (no link, no "." or "..", no run of
//     "/") in `*resolved` when given; null when the configuration cannot
//     be read.
auto_ptr_t<http_pack_file> find_pack_file(i_http_server* svr, const std::string& config_path,
                                          std::string* resolved = nullptr) {
    file_stamp now;
    if (svr == nullptr || config_path.empty() || !file_stamp_at(config_path.c_str(), &now))
        return auto_ptr_t<http_pack_file>();
    // The registry keeps one entry per configuration file, whatever the
    // spelling of its path ("./a", "a//b", a link): entries live as long
    // as the service, so spellings a client invents must not add any.
    char real[PATH_MAX];
    if (realpath(config_path.c_str(), real) == nullptr)
        return auto_ptr_t<http_pack_file>();
    if (resolved != nullptr)
        *resolved = real;
    auto_ptr_t<http_pack_file> pack;
    {
        std::lock_guard<std::mutex> hold(registry_lock);
        http_pack_file*& slot = registry()[real];
        if (slot == nullptr) {
            slot = new http_pack_file;
            slot->addref();  // the registry's
        }
        slot->addref();
        pack.reset(slot);
    }
    std::lock_guard<std::mutex> hold(pack->lock);
    if (pack->read && pack->config == now)
        return pack;
    char* text = kiv_read_file(config_path.c_str());
    if (text == nullptr)
        return auto_ptr_t<http_pack_file>();
    auto_string root(svr->get_doc_root());
    pack->sources = parse_configuration(text, root.is_ok() ? static_cast<const char*>(root) : "");
    std::free(text);
    pack->config = now;
    pack->read = true;
    return pack;
}

// Returns: the absolute path of the configuration `name` of `svr` for
//     `extension`; "" when it cannot be made.
std::string configuration_path(i_http_server* svr, const char* name, const std::string& extension) {
    std::string path;
    auto_string mapped(svr->get_url_mapping(name));
    if (mapped.is_ok() && *static_cast<const char*>(mapped) != '\0') {
        path = std::string(static_cast<const char*>(mapped)) + ".pack-" + extension + ".cfg";
    } else {
        auto_string root(svr->get_doc_root());
        if (!root.is_ok())
            return std::string();
        path = std::string(static_cast<const char*>(root)) + "/" + name + ".pack-" + extension + ".cfg";
    }
    auto_string absolute(kiv_get_absolute_path(path.c_str()));
    return absolute.is_ok() ? std::string(static_cast<const char*>(absolute)) : std::string();
}

// Returns: the name of the pack of the configuration at the resolved
//     path `resolved`: the path without its ending ".pack-<extension>.cfg"
//     (the whole path when it has another name, as a link's target may).
std::string pack_name(const std::string& resolved, const std::string& extension) {
    std::string ending = ".pack-" + extension + ".cfg";
    return ends_with(resolved, ending) ? resolved.substr(0, resolved.size() - ending.size()) : resolved;
}

bool letters_and_digits(const char* text) {
    for (const char* p = text; *p != '\0'; ++p)
        if (!((*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z') || (*p >= '0' && *p <= '9')))
            return false;
    return true;
}

// Removes from `folder` the packs named `stem`, a version and ".cfg"
// other than `keep`, with their gzip copies: one pack (and one copy)
// stays per configuration and flag. The version is letters and digits
// only, so the packs of a configuration whose name merely begins like
// this one's ("app.pack-js-x") are not taken for older versions.
// Another process of this account that shares the temp folder may be
// sending one of them: it sends it from the descriptor it opened.
void drop_older_packs(const std::string& folder, const std::string& stem, const std::string& keep) {
    DIR* d = opendir(folder.c_str());
    if (d == nullptr)
        return;
    const std::string ending = ".cfg";
    std::vector<std::string> old;
    while (dirent* entry = readdir(d)) {
        std::string name = entry->d_name;
        if (name == keep || name.size() <= stem.size() + ending.size() || name.compare(0, stem.size(), stem) != 0 ||
            name.compare(name.size() - ending.size(), ending.size(), ending) != 0)
            continue;
        std::string version = name.substr(stem.size(), name.size() - stem.size() - ending.size());
        if (letters_and_digits(version.c_str()))
            old.push_back(folder + "/" + name);
    }
    closedir(d);
    for (const std::string& path : old)
        http_remove_with_gzip_copies(path.c_str());
}

// Sends the pack `path` that `fd` has open, whatever `path` names by
// now (a request of another make is sent the file at `path`).
void send_pack(i_http_request* request, int fd, const std::string& path) {
    if (http_request* own = dynamic_cast<http_request*>(request)) {
        own->send_open_file(fd, path.c_str());
        return;
    }
    close(fd);
    request->send_file(path.c_str(), false);
}

// Returns: a descriptor open on the pack `path`, or -1 when there is
//     none there (or something else than a file of the packer's).
int open_pack(const std::string& path) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    struct stat st;
    if (fd >= 0 && (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
        close(fd);
        fd = -1;
    }
    return fd;
}

// Returns: whether the script `text` surely ends its last statement: its
//     last character but blanks is ";", on a line without "//", which
//     might begin a comment that holds it. A script that does not is
//     followed by a ";" line in a pack, so that the next source's first
//     line ("(", "[", "`", a regular expression ...) does not continue
//     its last statement, as it would not were each loaded alone.
bool ends_statement(const std::string& text) {
    size_t last = text.find_last_not_of(" \t\r\n\f\v");
    if (last == std::string::npos || text[last] != ';')
        return false;
    size_t line = text.find_last_of("\r\n", last);
    return text.find("//", line == std::string::npos ? 0 : line + 1) > last;
}

// Makes in `*out` the pack of the sources of `pack`: their texts joined
// by line feeds (with a ";" line after a script that may not end its
// last statement, with `js`), minified with `minify` (the joined text
// when the minifier gives up). Unreadable sources, and those in a denied
// folder, are left out. Called with the pack's lock held.
// Returns: false, with the error-log line in `*short_of`, when a source
//     or the minifier found no memory or descriptor: the pack cannot be
//     made whole now.
bool pack_content(const http_pack_file& pack, bool js, bool minify, std::string* out, std::string* short_of) {
    std::string& content = *out;
    content.clear();
    bool first = true;
    for (const std::string& source : pack.sources) {
        errno = 0;
        char* text = in_denied_folder(source) ? nullptr : kiv_read_file(source.c_str());
        // A source that could not be read for want of memory or a
        // descriptor would leave a pack without it.
        if (text == nullptr && (errno == ENOMEM || errno == EMFILE || errno == ENFILE)) {
            *short_of = "pack: the source " + source + " could not be read now: " + std::strerror(errno);
            return false;
        }
        if (text == nullptr)
            continue;
        if (!first && js && !ends_statement(content))
            content += "\n;";
        if (!first)
            content += "\n";
        first = false;
        content += text;
        std::free(text);
    }
    if (minify) {
        // The minifier gives a text back in every case but one: memory
        // failed.
        auto_string packed(kiv_http_minify_js(content.c_str()));
        if (!packed.is_ok()) {
            *short_of = "pack: memory allocation error";
            return false;
        }
        content = static_cast<const char*>(packed);
    }
    return true;
}

// Returns: whether the open pack `fd` holds exactly `content` (read from
//     its start, whatever its offset was).
bool pack_holds(int fd, const std::string& content) {
    struct stat st;
    bool same = fstat(fd, &st) == 0 && static_cast<uint64_t>(st.st_size) == content.size();
    std::vector<char> chunk(64 * 1024);
    size_t at = 0;
    while (same && at < content.size()) {
        ssize_t n = pread(fd, chunk.data(), std::min(chunk.size(), content.size() - at), static_cast<off_t>(at));
        if (n < 0 && errno == EINTR)
            continue;
        same = n > 0 && std::memcmp(chunk.data(), content.data() + at, static_cast<size_t>(n)) == 0;
        at += n > 0 ? static_cast<size_t>(n) : 0;
    }
    return same;
}

// The packs this process wrote or checked against their sources, each by
// its path and the version of the file (device, inode, size and times to
// the nanosecond): a file replaced or changed since is checked again.
std::mutex checked_lock;  // guards checked_packs(), held for no call out
const size_t checked_max = 4096;

std::set<std::string>& checked_packs() {
    static auto* packs = new std::set<std::string>;  // outlives exit handlers
    return *packs;
}

// Returns: the key of the pack `path` open as `fd`, "" when its status
//     cannot be had.
std::string checked_key(int fd, const std::string& path) {
    struct stat st;
    if (fstat(fd, &st) != 0)
        return std::string();
    char version[160];
    std::snprintf(version, sizeof version, "%llu:%llu_%lld_%lld.%ld_%lld.%ld",
                  static_cast<unsigned long long>(st.st_dev), static_cast<unsigned long long>(st.st_ino),
                  static_cast<long long>(st.st_size), static_cast<long long>(st.st_mtim.tv_sec), st.st_mtim.tv_nsec,
                  static_cast<long long>(st.st_ctim.tv_sec), st.st_ctim.tv_nsec);
    return path + '\0' + version;
}

// Returns: whether the pack `path` open as `fd` is the file this process
//     last wrote or checked there.
bool checked_pack(int fd, const std::string& path) {
    std::string key = checked_key(fd, path);
    std::lock_guard<std::mutex> hold(checked_lock);
    return !key.empty() && checked_packs().count(key) != 0;
}

void note_checked_pack(int fd, const std::string& path) {
    std::string key = checked_key(fd, path);
    std::lock_guard<std::mutex> hold(checked_lock);
    if (key.empty())
        return;
    if (checked_packs().size() >= checked_max)
        checked_packs().clear();
    checked_packs().insert(key);
}

}  // namespace

http_pack_service::http_pack_service(const char* mime_type, const char* extension)
    : mime_type_(mime_type), extension_(extension) {
    // Each request checks the cache's folders again; at start the
    // temporaries a killed run left there go.
    if (*kiv_temp_path() != '\0') {
        std::string said;
        std::string cache = temp_subfolder(http_pack_cache_folder, &said);
        if (!said.empty())
            http_write_error_log("", said.c_str());
        if (!cache.empty())
            remove_dead_temporaries(cache, ".", temp_folder_chosen_at(), true);
        kiv_install_handler("KIV_EVT_HTTP_PAGE_REQUEST", 0, this,
                            static_cast<kiv_event_function>(&http_pack_service::on_page));
        installed_ = true;
    }
}

http_pack_service::~http_pack_service() {
    if (installed_)
        kiv_uninstall_handler("KIV_EVT_HTTP_PAGE_REQUEST", 0, this,
                              static_cast<kiv_event_function>(&http_pack_service::on_page));
}

namespace {

// Answers "503 Service Unavailable" (with "Retry-After") to a pack that
// cannot be made now, with the error-log line `why` (null: none). An
// answer that finds no memory either still ends the request: what goes
// on after the handler would answer with a page that does not exist.
void refuse_for_now(i_http_request* request, const char* why) {
    if (why != nullptr)
        http_write_error_log(request->get_request_page(), why);
    request->set_response_code("503 Service Unavailable");
    request->send_header("Retry-After", "5");
    request->send_header("Content-Type", "text/plain");
    if (!request->send_text("503 Service Unavailable", true))
        if (http_request* own = dynamic_cast<http_request*>(request))
            own->end_on_failure(nullptr);
}

// Sends the pack `content` made in memory; one the answer cannot take
// (no memory was left for it) is refused for now.
void send_made_pack(i_http_request* request, const std::string& content) {
    if (!request->send_binary(content.data(), static_cast<unsigned>(content.size()), true))
        refuse_for_now(request, "pack: memory allocation error: the pack could not be sent");
}

}  // namespace

bool http_pack_service::on_page(i_event* evt) {
    auto_ptr_t<i_object> payload(evt != nullptr ? evt->get_event_object() : nullptr);
    i_http_request* request = kiv_cast_i_http_request(payload);
    if (request == nullptr)
        return true;
    const char* page = request->get_request_page();
    if (std::strncmp(page, "/pack", 5) != 0 || page[5] == '\0' ||
        std::strncmp(page + 6, extension_.c_str(), extension_.size()) != 0)
        return true;

    const char* name = request->get_var_value("c");
    std::string temp = kiv_temp_path();
    auto_ptr_t<i_http_server> server(request->get_server());
    if (!server || name == nullptr || *name == '\0' || temp.empty() || std::strstr(name, "..") != nullptr ||
        std::strchr(name, '$') != nullptr)
        return false;
    std::string u = request->get_var_value("u");
    if (!letters_and_digits(u.c_str()))
        return false;
    if (u.empty() && extension_ == "css")
        u = "1";

    // A configuration in a denied folder is not packed: the request goes
    // on, and the folder's deny file answers it.
    std::string config_path = configuration_path(server, name, extension_);
    if (config_path.empty()) {
        // Only memory refuses the copies the path is made of.
        refuse_for_now(request, "pack: the configuration's path could not be made now");
        return false;
    }
    if (in_denied_folder(config_path))
        return false;
    std::string resolved;
    auto_ptr_t<http_pack_file> pack(find_pack_file(server, config_path, &resolved));
    // A configuration that is there but could not be read now (no memory
    // or descriptor was free) is a pack that cannot be made now, not a
    // page that does not exist.
    struct stat config_status;
    if (!pack && stat(config_path.c_str(), &config_status) == 0 && S_ISREG(config_status.st_mode)) {
        refuse_for_now(request, "pack: the configuration could not be read now");
        return false;
    }
    if (!pack)
        return false;
    std::lock_guard<std::mutex> hold(pack->lock);
    char version[24];
    std::snprintf(version, sizeof version, "%016llx", static_cast<unsigned long long>(pack->key()));

    // The cache file is named after the configuration found, not after
    // "c" as the client spelled it: "app", "./app", ".//app" and a link
    // to it name one configuration, whose pack is one file (and has one
    // gzip copy) per version.
    i_named_object* named = kiv_cast_i_named_object(server);
    // Every folder of the cache is checked to be still this account's
    // private one before its files are read or made.
    std::string cache_path = std::string(http_pack_cache_folder) + "/" +
                             std::string(named != nullptr ? named->get_name() : "") + pack_name(resolved, extension_);
    size_t slash = cache_path.rfind('/');
    std::string said;
    std::string cache_dir = temp_subfolder(cache_path.substr(0, slash), &said);
    if (!said.empty())
        http_write_error_log(request->get_request_page(), said.c_str());
    // Without its cache folder (refused, said above, or not made now) the
    // pack cannot be made.
    if (cache_dir.empty()) {
        refuse_for_now(request, said.empty() ? "pack: the cache folder could not be made now" : nullptr);
        return false;
    }
    // The flag is named by what it means, unminified ("1") or not (""):
    // a value a client invents makes no new file.
    bool unminified = u.compare(0, 1, "1") == 0;
    std::string stem = cache_path.substr(slash + 1) + ".pack-" + extension_ + (unminified ? "1" : "") + "-";
    std::string cache_name = stem + version + ".cfg";
    std::string cache_file = cache_dir + "/" + cache_name;

    request->set_response_code("200 OK");
    request->send_header("Content-Type", mime_type_.c_str());
    // Another process of this account that shares the temp folder may
    // replace or remove a pack at any moment: what goes out is the pack
    // opened here, or, when the one built here went before it could be
    // opened, what was built.
    int fd = open_pack(cache_file);
    if (fd >= 0 && checked_pack(fd, cache_file)) {
        send_pack(request, fd, cache_file);
        return false;
    }
    // The cache is not synced to the disk: after a power cut a pack may
    // stand at its name emptied or torn. So a pack this process did not
    // write is compared with the pack its sources make before it is
    // first sent, and made again when it differs. A pack that cannot be
    // made whole now (a source or the minifier found no memory or
    // descriptor) is neither compared, kept nor sent.
    std::string content;
    std::string short_of;
    if (!pack_content(*pack, extension_ == "js", extension_ == "js" && !unminified, &content, &short_of)) {
        if (fd >= 0)
            close(fd);
        refuse_for_now(request, short_of.c_str());
        return false;
    }
    if (fd >= 0 && pack_holds(fd, content)) {
        note_checked_pack(fd, cache_file);
        send_pack(request, fd, cache_file);
        return false;
    }
    if (fd >= 0) {
        close(fd);
        http_write_error_log(request->get_request_page(), ("Invalid pack, made again - " + cache_file).c_str());
        http_remove_with_gzip_copies(cache_file.c_str());
    }
    if (!kiv_file_exists(cache_file.c_str())) {
        // A pack the cache cannot keep (a full disk, a file size limit)
        // still goes out, from memory.
        errno = 0;
        if (!kiv_write_file(cache_file.c_str(), content.c_str())) {
            char said[128];
            std::snprintf(said, sizeof said, "pack: the cache file could not be written: %s",
                          errno != 0 ? std::strerror(errno) : "unknown error");
            http_write_error_log(request->get_request_page(), said);
            send_made_pack(request, content);
            return true;
        }
        drop_older_packs(cache_dir, stem, cache_name);
    }
    fd = open_pack(cache_file);
    if (fd >= 0) {
        // Written here, or by another process while this one wrote.
        note_checked_pack(fd, cache_file);
        send_pack(request, fd, cache_file);
    } else {
        send_made_pack(request, content);
    }
    return true;
}

namespace {

// For the project's tests (host_offer.h): the pack configurations kept,
// so a test can see that spellings of one share its entry.
size_t pack_configurations_kept() {
    std::lock_guard<std::mutex> hold(registry_lock);
    return registry().size();
}

const bool offered = offer_to_host("http.pack_configurations", &pack_configurations_kept);

}  // namespace

void http_pack_clear_registry() {
    std::map<std::string, http_pack_file*> files;
    {
        std::lock_guard<std::mutex> hold(registry_lock);
        files.swap(registry());
    }
    for (auto& entry : files)
        entry.second->release();
}

}  // namespace kiv

uint32_t kiv_http_pack_file_version(kiv::i_http_server* svr, const char* path) {
    if (svr == nullptr || path == nullptr || *path == '\0')
        return 0;
    auto_ptr_t<kiv::http_pack_file> pack(kiv::find_pack_file(svr, path));
    if (!pack)
        return 0;
    std::lock_guard<std::mutex> hold(pack->lock);
    return pack->version();
}
