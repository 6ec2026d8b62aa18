// http_pack_service.h --
//
//     The packer services "svc_http_js_packer" and "svc_http_css_packer"
//     (see http_pack.h): each answers page requests for "/pack.<ext>"
//     before the request serves a file, from the pack configurations of
//     the request's server and a cache under the framework's temp folder.

#ifndef KIV_HTTP_SRC_HTTP_PACK_SERVICE_H
#define KIV_HTTP_SRC_HTTP_PACK_SERVICE_H

#include <kiv/core/i_event.h>
#include <kiv/core/object.h>

#include <string>

namespace kiv {

class http_pack_service : public object {
public:
    // Installs the page-request handler when the framework has a temp
    // folder; without one the packer never answers. Each request checks
    // the cache's folders under it again (temp_subfolder) and leaves the
    // request to the server while they are refused. Temporaries of an
    // earlier run that no one writes are removed from the cache here; a
    // new pack replaces the older versions of its configuration and
    // flag, with their gzip copies. Another process of the account may
    // share the cache: a pack goes out through the descriptor it was
    // opened with, or from memory when the one built here went first.
    // The cache is not synced: a pack this process did not write is
    // compared with the pack its sources make before it is first sent,
    // and made again when it differs.
    http_pack_service(const char* mime_type, const char* extension);
    // Uninstalls the handler.
    ~http_pack_service() override;

    // The page-request handler (a pool worker, during processing).
    // Returns: false when the request was answered, or refused by a bad
    //     parameter (later handlers are then not called); true otherwise.
    bool on_page(i_event* evt);

private:
    std::string mime_type_;  // "text/javascript" or "text/css"
    std::string extension_;  // "js" or "css"
    bool installed_ = false; // the handler is installed
};

// Releases every pack configuration kept so far (the HTTP service's
// destructor calls it).
void http_pack_clear_registry();

}  // namespace kiv

#endif
