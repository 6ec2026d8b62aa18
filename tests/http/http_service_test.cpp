// http_service_test.cpp --
//
//     The library's entry and the service "svc_http": loading through a
//     configuration, the private temp folder, media types, proxy
//     settings from the environment, servers, bindings to real listening
//     sockets on 127.0.0.1, and the choice of server for a host name.

#include <kiv/core/config.h>
#include <kiv/core/library_protocol.h>
#include <kiv/http/i_http_server.h>

#include "../core/net_peer.h"
#include "http_fixture.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

using namespace kiv;
using namespace kiv_test;

namespace {

// Whether a TCP connection to 127.0.0.1:port is accepted.
bool connects(uint16_t port) {
    fd_holder fd(connect_tcp(port));
    return fd.get() >= 0;
}

}  // namespace

TEST(http_library, names_itself_and_its_version) {
    // The name and the version are compared as exact strings, so any change to either string the
    // library reports fails here.
    EXPECT_STREQ(kiv_library_name(), "kiv_http");
    EXPECT_STREQ(kiv_library_version(), "3.18.0094");
}

TEST(http_library, loads_through_a_configuration_and_loads_kiv_zip_by_name) {
    clear_proxy_env();
    core_session session(false);
    ASSERT_TRUE(session.started);
    // kiv_zip is found by name on PATH, as in an installation.
    std::string old_path = kiv_get_env("PATH");
    // The binary folder goes first on PATH only for the load below; the config names kiv_core and
    // kiv_http but not kiv_zip, so kiv_zip being loaded afterwards shows kiv_http found it by
    // name.
    kiv_set_env("PATH", (bin_dir() + ":" + old_path).c_str());
    std::ofstream(session.root.file("config.xml"))
        << "<config><libraries>"
           "<library path='" << bin_dir() << "/kiv_core.so' priority='100' platform=''/>"
           "<library path='" << bin_dir() << "/kiv_http.so' priority='50' platform=''/>"
           "</libraries></config>";
    EXPECT_TRUE(kiv_load_config("config.xml"));
    // PATH is put back at once so that later tests do not search the binary folder first.
    kiv_set_env("PATH", old_path.c_str());
    EXPECT_TRUE(kiv_library_loaded("kiv_http"));
    EXPECT_TRUE(kiv_library_loaded("kiv_zip"));
    auto_ptr_t<i_object> svc(kiv_core()->get_service("svc_http"));
    ASSERT_NE(kiv_cast_i_http_service(svc), nullptr);
    // The core's registry and ours are the only references.
    EXPECT_EQ(svc->addref(), 3);
    EXPECT_EQ(svc->release(), 2);
    // The private folder for request files.
    struct stat st;
    std::string folder = std::string(kiv_temp_path()) + "/http";
    // lstat rather than stat, so a symbolic link at this path would be seen as a link and fail the
    // S_ISDIR check.
    ASSERT_EQ(lstat(folder.c_str(), &st), 0) << folder;
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // Only the owner may read, write or enter the folder.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(http_library, refuses_a_temp_http_entry_that_is_not_its_own_folder) {
    clear_proxy_env();
    temp_dir temp;
    // All three blocks share this TEMP, so their order matters: each block leaves the http entry
    // in the state the next one starts from.
    kiv_set_env("TEMP", temp.path().c_str());
    {
        // A symbolic link planted where the folder belongs.
        temp_dir elsewhere;
        ASSERT_EQ(symlink(elsewhere.path().c_str(), temp.file("http").c_str()), 0);
        core_session session(false);
        ASSERT_TRUE(load_library("kiv_core"));
        ASSERT_TRUE(load_library("kiv_zip"));
        EXPECT_FALSE(load_library("kiv_http"));
        auto_ptr_t<i_object> svc(kiv_core()->get_service("svc_http"));
        EXPECT_FALSE(svc);
        // The link is removed so that the next block can create a real folder under the same name.
        ASSERT_EQ(unlink(temp.file("http").c_str()), 0);
    }
    {
        // A folder open to everyone's writes may hold what others put
        // there: it is refused, as the start refuses such a temp folder.
        ASSERT_EQ(mkdir(temp.file("http").c_str(), 0777), 0);
        // chmod after mkdir because the umask may have cleared bits of the 0777 that mkdir was
        // given.
        ASSERT_EQ(chmod(temp.file("http").c_str(), 0777), 0);
        core_session session(false);
        ASSERT_TRUE(load_library("kiv_core"));
        ASSERT_TRUE(load_library("kiv_zip"));
        EXPECT_FALSE(load_library("kiv_http"));
    }
    {
        // One others could only read is made private again.
        ASSERT_EQ(chmod(temp.file("http").c_str(), 0755), 0);
        core_session session(false);
        ASSERT_TRUE(load_library("kiv_core"));
        ASSERT_TRUE(load_library("kiv_zip"));
        ASSERT_TRUE(load_library("kiv_http"));
        struct stat st;
        ASSERT_EQ(stat(temp.file("http").c_str(), &st), 0);
        // A folder found at 0755 is narrowed to 0700 instead of being refused.
        EXPECT_EQ(st.st_mode & 0777, 0700u);
    }
    // Passing null unsets TEMP, as in the proxy rows below.
    kiv_set_env("TEMP", nullptr);
}

TEST(http_library, reads_the_proxy_from_the_environment) {
    struct row {
        const char* what;
        const char* kiv_proxy;   // null: unset
        const char* http_proxy;  // null: unset
        const char* no_proxy;    // null: unset
        const char* host;
        unsigned short port;
        const char* bypass;
    };
    // A port that is 0, missing, not a number or above 65535 clears both host and port. no_proxy
    // commas become spaces, the spaces after commas are dropped and a leading dot becomes "*.".
    // Credentials before "@" are not part of the host.
    const row rows[] = {
        {"own variable", "proxy.local:3128", nullptr, nullptr, "proxy.local", 3128, ""},
        {"own variable with port 0", "proxy.local:0", nullptr, nullptr, "", 0, ""},
        {"own variable without port", "proxy.local", nullptr, nullptr, "", 0, ""},
        {"own variable with a bad port", "proxy.local:31x", nullptr, nullptr, "", 0, ""},
        {"own variable with a port too large", "proxy.local:70000", nullptr, nullptr, "", 0, ""},
        {"own variable wins over http_proxy", "a:1", "http://b:2/", nullptr, "a", 1, ""},
        {"http_proxy with scheme and slash", nullptr, "http://cache.example:8080/", "localhost,.corp.example, 10.1.1.1",
         "cache.example", 8080, "localhost *.corp.example 10.1.1.1"},
        {"http_proxy with credentials", nullptr, "http://user:pw@cache.example:8080", nullptr, "cache.example", 8080,
         ""},
        {"http_proxy without port", nullptr, "http://cache.example/", "x", "", 0, ""},
        {"nothing set", nullptr, nullptr, nullptr, "", 0, ""},
    };
    for (const row& r : rows) {
        // Cleared for every row so that no variable from an earlier row is still set when this
        // row's service loads.
        clear_proxy_env();
        kiv_set_env("KIV_HTTP_PROXY", r.kiv_proxy);
        kiv_set_env("http_proxy", r.http_proxy);
        kiv_set_env("no_proxy", r.no_proxy);
        // A fresh session for each row, since each row expects the values the service finds when
        // it loads.
        core_session session(false);
        auto_ptr_t<i_object> svc;
        i_http_service* http = nullptr;
        ASSERT_NO_FATAL_FAILURE(load_http(svc, http));
        EXPECT_EQ(take_text(http->get_proxy_host()), r.host) << r.what;
        EXPECT_EQ(http->get_proxy_port(), r.port) << r.what;
        EXPECT_EQ(take_text(http->get_proxy_bypass()), r.bypass) << r.what;
    }
    // The upper-case variable is read when the lower-case one is unset.
    clear_proxy_env();
    kiv_set_env("HTTP_PROXY", "upper.example:3128");
    core_session session(false);
    auto_ptr_t<i_object> svc;
    i_http_service* http = nullptr;
    ASSERT_NO_FATAL_FAILURE(load_http(svc, http));
    EXPECT_EQ(take_text(http->get_proxy_host()), "upper.example");
    // Cleared again so that HTTP_PROXY does not reach later tests.
    clear_proxy_env();
}

TEST_F(http_framework, media_types_by_extension) {
    // The lookup is case-sensitive: ".HTML" falls back to application/binary like an unknown
    // extension. ".html" carries a charset and ".htm" does not.
    const char* rows[][2] = {
        {".html", "text/html; charset=utf-8"}, {".htm", "text/html"},
        {".js", "text/javascript"},            {".wmlc", "application/vnd.wap.wmlc"},
        {".kml", "application/vnd.google-earth.kml+xml"},
        {".HTML", "application/binary"},       {".unknown", "application/binary"},
        {"", "application/binary"},
    };
    for (const auto& r : rows)
        EXPECT_EQ(take_text(http->get_mime_type(r[0])), r[1]) << r[0];
    // A null extension yields null rather than the fallback type.
    EXPECT_EQ(http->get_mime_type(nullptr), nullptr);
    http->set_mime_type(".svg", "image/svg+xml");
    http->set_mime_type(".js", "application/javascript");
    http->set_mime_type("", "x/y");
    http->set_mime_type(".x", "");
    EXPECT_EQ(take_text(http->get_mime_type(".svg")), "image/svg+xml");
    EXPECT_EQ(take_text(http->get_mime_type(".js")), "application/javascript");
    // ".x" was given an empty type at 170 and still gets the fallback, so an empty type registers
    // nothing.
    EXPECT_EQ(take_text(http->get_mime_type(".x")), "application/binary");
}

TEST_F(http_framework, proxy_setter_rules) {
    // With an empty host the port is not kept.
    EXPECT_TRUE(http->set_proxy_server("", 8080, nullptr));
    EXPECT_EQ(http->get_proxy_port(), 0);
    EXPECT_TRUE(http->set_proxy_server("p.example", 8080, "a b"));
    EXPECT_EQ(take_text(http->get_proxy_host()), "p.example");
    EXPECT_EQ(http->get_proxy_port(), 8080);
    // A null host clears both host and port, while the null bypass leaves the earlier "a b" in
    // place.
    EXPECT_TRUE(http->set_proxy_server(nullptr, 1, nullptr));
    EXPECT_EQ(take_text(http->get_proxy_host()), "");
    EXPECT_EQ(http->get_proxy_port(), 0);
    EXPECT_EQ(take_text(http->get_proxy_bypass()), "a b");
}

TEST_F(http_framework, servers_need_an_existing_root_and_a_free_name) {
    folder("www");
    auto_ptr_t<i_http_server> site(http->create_server("site", "www"));
    ASSERT_TRUE(site);
    // The document root is resolved against the session root.
    EXPECT_EQ(take_text(site->get_doc_root()), session.root.file("www"));
    // The name is already taken; the next four calls are refused for a missing folder, an empty
    // root and null arguments.
    EXPECT_FALSE(http->create_server("site", "www"));
    EXPECT_FALSE(http->create_server("other", "missing"));
    EXPECT_FALSE(http->create_server("other", ""));
    EXPECT_FALSE(http->create_server(nullptr, "www"));
    EXPECT_FALSE(http->create_server("other", nullptr));
    auto_ptr_t<i_object_col> servers(http->get_servers());
    ASSERT_EQ(servers->get_count(), 1u);
    http->delete_server(site);
    servers.reset(http->get_servers());
    EXPECT_EQ(servers->get_count(), 0u);
    // Only our reference is left.
    EXPECT_EQ(site->addref(), 2);
    EXPECT_EQ(site->release(), 1);
    // The name is free again.
    auto_ptr_t<i_http_server> again(http->create_server("site", "www"));
    EXPECT_TRUE(again);
}

TEST_F(http_framework, find_server_prefers_the_name_then_the_first_bound) {
    folder("www");
    uint16_t port = free_port();
    ASSERT_NE(port, 0);
    auto_ptr_t<i_http_server> alpha(http->create_server("alpha", "www"));
    auto_ptr_t<i_http_server> beta(http->create_server("beta", "www"));
    ASSERT_TRUE(alpha && beta);
    // Only beta is bound at first, and it is bound before alpha, which makes it the first bound
    // server in the rows below.
    ASSERT_TRUE(http->bind_server(beta, "127.0.0.1", port));
    // With one server every name finds it.
    auto_ptr_t<i_http_server> found(http->find_server("alpha", "127.0.0.1", port));
    // A name that matches no bound server falls back to a bound one, here the only one.
    EXPECT_EQ(found.get(), beta.get());
    ASSERT_TRUE(http->bind_server(alpha, "127.0.0.1", port));
    struct row {
        const char* name;
        i_http_server* expected;
    };
    const row rows[] = {
        {"alpha", alpha}, {"www.alpha", alpha}, {"beta", beta}, {"www.beta", beta},
        {"gamma", beta},  {"ALPHA", beta},      {"www.", beta}, {"", beta},
    };
    for (const row& r : rows) {
        found.reset(http->find_server(r.name, "127.0.0.1", port));
        EXPECT_EQ(found.get(), r.expected) << r.name;
    }
    EXPECT_FALSE(http->find_server("alpha", "127.0.0.2", port));
    // The port after ours, wrapping 65535 to 1 so that the value stays a valid port.
    EXPECT_FALSE(http->find_server("alpha", "127.0.0.1", port == 65535 ? 1 : port + 1));
    EXPECT_FALSE(http->find_server(nullptr, "127.0.0.1", port));
    EXPECT_FALSE(http->find_server("alpha", nullptr, port));
    // A deleted server leaves the binding, which keeps its socket.
    http->delete_server(beta);
    http->delete_server(alpha);
    EXPECT_FALSE(http->find_server("alpha", "127.0.0.1", port));
    // The service still holds the listening socket, although no server is left to find.
    EXPECT_TRUE(connects(port));
}

TEST_F(http_framework, binding_opens_and_the_last_unbinding_closes_the_socket) {
    folder("www");
    uint16_t port = free_port();
    ASSERT_NE(port, 0);
    auto_ptr_t<i_http_server> a(http->create_server("a", "www"));
    auto_ptr_t<i_http_server> b(http->create_server("b", "www"));
    EXPECT_FALSE(http->bind_server(nullptr, "127.0.0.1", port));
    EXPECT_FALSE(http->bind_server(a, nullptr, port));
    // Port 0 is refused, and so is 70000, which is above the 16-bit range.
    EXPECT_FALSE(http->bind_server(a, "127.0.0.1", 0));
    EXPECT_FALSE(http->bind_server(a, "127.0.0.1", 70000));
    EXPECT_FALSE(connects(port));

    ASSERT_TRUE(http->bind_server(a, "127.0.0.1", port));
    // The same server on the same address and port twice is refused.
    EXPECT_FALSE(http->bind_server(a, "127.0.0.1", port));
    // A second server on the same address and port is accepted, and connections are accepted once
    // a server is bound.
    ASSERT_TRUE(http->bind_server(b, "127.0.0.1", port));
    EXPECT_TRUE(connects(port));
    // A second address on the same port is a binding of its own.
    ASSERT_TRUE(http->bind_server(a, "127.0.0.2", port));

    // Unbinding an address that was never bound fails.
    EXPECT_FALSE(http->unbind_server(a, "127.0.0.3", port));
    EXPECT_TRUE(http->unbind_server(a, "127.0.0.1", port));
    EXPECT_FALSE(http->unbind_server(a, "127.0.0.1", port));
    // The socket stays open while b is still bound on it.
    EXPECT_TRUE(connects(port));
    EXPECT_TRUE(http->unbind_server(b, "127.0.0.1", port));
    EXPECT_FALSE(connects(port));
    // The other address is still served.
    auto_ptr_t<i_http_server> found(http->find_server("a", "127.0.0.2", port));
    EXPECT_EQ(found.get(), a.get());
    EXPECT_TRUE(http->unbind_server(a, "127.0.0.2", port));
    // The bindings hold no reference any more.
    found.reset();
    // The count is 3: our reference, the servers collection's and this call, with none from the
    // bindings.
    EXPECT_EQ(a->addref(), 3);  // ours, the servers collection's, this one
    a->release();
}

TEST_F(http_framework, an_empty_address_binds_every_address) {
    folder("www");
    // The port must be free on every address, because the empty address listens on all of them.
    uint16_t port = free_port_on_every_address();
    ASSERT_NE(port, 0);
    auto_ptr_t<i_http_server> a(http->create_server("a", "www"));
    ASSERT_TRUE(http->bind_server(a, "", port));
    // "*" names the same binding as the empty address, so binding it again is refused.
    EXPECT_FALSE(http->bind_server(a, "*", port));
    auto_ptr_t<i_http_server> found(http->find_server("x", "*", port));
    EXPECT_EQ(found.get(), a.get());
    // Both "*" and the empty string find the server bound on every address.
    found.reset(http->find_server("x", "", port));
    EXPECT_EQ(found.get(), a.get());
    EXPECT_TRUE(connects(port));
    EXPECT_TRUE(http->unbind_server(a, "", port));
    EXPECT_FALSE(connects(port));
}

TEST(http_service_shutdown, the_service_closes_its_sockets_when_the_framework_ends) {
    clear_proxy_env();
    uint16_t port = free_port();
    ASSERT_NE(port, 0);
    {
        core_session session(false);
        auto_ptr_t<i_object> svc;
        i_http_service* http = nullptr;
        ASSERT_NO_FATAL_FAILURE(load_http(svc, http));
        // The fixture's folder helper is not available in a plain TEST, so the folder is made
        // through the shell.
        std::system(("mkdir -p '" + session.root.file("www") + "'").c_str());
        auto_ptr_t<i_http_server> site(http->create_server("site", "www"));
        ASSERT_TRUE(http->bind_server(site, "127.0.0.1", port));
        EXPECT_TRUE(connects(port));
    }
    // Once the session's scope has ended the port refuses connections, although the binding was
    // never undone.
    EXPECT_FALSE(connects(port));
}
