// http_pack_test.cpp --
//
//     The script and style packer: the JavaScript minifier on a
//     hand-written corpus, and "/pack" requests end to end against a
//     server with pack configurations made by the test (joining, comments
//     in configurations, unminified and style packs, refused parameters,
//     versions that follow the sources and the configuration, cache
//     files named by version), and packed scripts run in node beside
//     their sources.

#include <kiv/core/auto_ptr.h>
#include <kiv/http/http_pack.h>
#include <kiv/http/i_http_server.h>

#include "http_exchange.h"
#include "http_fixture.h"

#include <kiv_test/http_hooks.h>
#include <kiv_test/run_command.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

using namespace kiv;
using namespace kiv_test;

namespace {

std::string minify(const char* text) {
    return take_text(kiv_http_minify_js(text));
}

void set_mtime(const std::string& path, time_t seconds, long nanoseconds = 0) {
    const struct timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// Returns: the names of the packs under `dir` whose names are `stem`, a
//     key of 16 hexadecimal digits and ".cfg".
std::vector<std::string> packs_named(const std::string& dir, const std::string& stem) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir, ec)) {
        std::string name = entry.path().filename().string();
        if (name.size() == stem.size() + 20 && name.compare(0, stem.size(), stem) == 0 &&
            name.find_first_not_of("0123456789abcdef", stem.size()) == stem.size() + 16 &&
            name.compare(stem.size() + 16, 4, ".cfg") == 0)
            names.push_back(name);
    }
    return names;
}

class http_pack_test : public http_site_framework {
protected:
    using http_site_framework::put;
    std::string put(const std::string& name, const std::string& text, time_t mtime, long nanoseconds = 0) {
        std::string path = put(name, text);
        set_mtime(path, mtime, nanoseconds);
        return path;
    }
    response get(const std::string& page) { return ask(port, "GET " + page + " HTTP/1.0\r\nHost: site\r\n\r\n"); }
};

}  // namespace

TEST(js_minify, a_hand_written_corpus) {
    struct {
        const char* source;
        const char* packed;  // what it gives; the input itself when it cannot end a literal
    } cases[] = {
        {"var  a = b / c;", "\nvar a=b/c;"},
        {"x=/a b/;", "\nx=/a b/;"},
        {"a = b / c / d;", "\na=b/c/d;"},
        {"f(/x\\/ y/g, 1)", "\nf(/x\\/ y/g,1)"},
        {"if (!/^a+$/.test(s)) return  x ;", "\nif(!/^a+$/.test(s))return x;"},
        {"s = \"a  b\\\" c\" + 'd  \\'e';", "\ns=\"a  b\\\" c\"+'d  \\'e';"},
        {"a; // a comment\nb;", "\na;b;"},
        {"a // a comment\n(b)", "\na\n(b)"},
        {"a /* block\n comment */ b", "\na\nb"},
        {"function  f ( x ) {\n\treturn x ;\n}\n", "\nfunction f(x){return x;}"},
        {"a\r\nb\rc", "\na\nb\nc"},
        {"a\tb", "\na b"},
        {"x = 1;\n(y)", "\nx=1;(y)"},
        {"\xd0\xbf\xd1\x80 = 1", "\n\xd0\xbf\xd1\x80=1"},
        {"a /* never closed", "a /* never closed"},
        {"s = 'never closed", "s = 'never closed"},
        {"s = \"never closed", "s = \"never closed"},
        {"s = 'broken\nstring'", "s = 'broken\nstring'"},
        {"s = 'ends in an escape\\", "s = 'ends in an escape\\"},
        {"x = /never closed", "x = /never closed"},
        {"", ""},
        {"  // only a comment", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(minify(c.source), c.packed) << c.source;
    EXPECT_EQ(minify(nullptr), "<null>");
}

TEST_F(http_pack_test, sources_are_joined_minified_and_cached_by_version) {
    put("a.js", "var  a = 1 ;", 2000);
    put("b.js", "var b = a / 2;", 3000);
    std::string config = put("lib.pack-js.cfg", "a.js # the first\n\n# nothing here\n  b.js\t\r\nmissing.js\n", 1000);
    put("s1.css", "a { color: red }", 2000);
    put("s2.css", "b { }", 2000);
    put("style.pack-css.cfg", "s1.css\ns2.css\n", 2000);
    put("empty.pack-js.cfg", "# only a comment\n", 2000);

    response js = get("/pack.js?c=lib");
    EXPECT_EQ(js.status, 200);
    EXPECT_EQ(js.headers["content-type"], "text/javascript");
    EXPECT_EQ(js.body, "\nvar a=1;var b=a/2;");
    EXPECT_EQ(get("/pack.js?c=lib&u=1").body, "var  a = 1 ;\nvar b = a / 2;");
    response css = get("/pack.css?c=style");
    EXPECT_EQ(css.headers["content-type"], "text/css");
    EXPECT_EQ(css.body, "a { color: red }\nb { }");
    // A source the minifier cannot take goes out as it is.
    put("open.js", "var  a; /* never closed", 2000);
    put("broken.pack-js.cfg", "open.js\n", 2000);
    EXPECT_EQ(get("/pack.js?c=broken").body, "var  a; /* never closed");
    response empty = get("/pack.js?c=empty");
    EXPECT_EQ(empty.status, 200);
    EXPECT_EQ(empty.body, "");

    // The version: the configuration's and the sources' times summed.
    EXPECT_EQ(kiv_http_pack_file_version(site, config.c_str()), 6000u);
    std::string cache = temp.path() + "/http_pack_cache";
    std::vector<std::string> first = packs_named(cache, "lib.pack-js-");
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(packs_named(cache, "lib.pack-js1-").size(), 1u);
    EXPECT_EQ(packs_named(cache, "style.pack-css1-").size(), 1u);

    // A touched source makes a new version and a new pack, which
    // replaces the older one.
    put("b.js", "var b = a * 3;", 3001);
    EXPECT_EQ(kiv_http_pack_file_version(site, config.c_str()), 6001u);
    EXPECT_EQ(get("/pack.js?c=lib").body, "\nvar a=1;var b=a*3;");
    std::vector<std::string> second = packs_named(cache, "lib.pack-js-");
    ASSERT_EQ(second.size(), 1u);
    EXPECT_NE(second[0], first[0]);
    // A reordered configuration is a new version too.
    put("lib.pack-js.cfg", "b.js\na.js\n", 1001);
    EXPECT_EQ(get("/pack.js?c=lib").body, "\nvar b=a*3;var a=1;");
}

TEST_F(http_pack_test, a_source_or_configuration_saved_twice_within_one_second_makes_a_new_pack) {
    std::string config = put("lib.pack-js.cfg", "a.js\nb.js\n", 1000, 100);
    put("a.js", "var a = 1;", 2000, 100);
    put("b.js", "var b;", 2000, 100);
    struct stat st;
    ASSERT_EQ(stat(config.c_str(), &st), 0);
    if (st.st_mtim.tv_nsec != 100)
        GTEST_SKIP() << "the file system of the test keeps no nanoseconds";
    EXPECT_EQ(get("/pack.js?c=lib").body, "\nvar a=1;var b;");
    uint32_t first = kiv_http_pack_file_version(site, config.c_str());
    put("a.js", "var a = 2;", 2000, 200);
    EXPECT_EQ(get("/pack.js?c=lib").body, "\nvar a=2;var b;");
    EXPECT_NE(kiv_http_pack_file_version(site, config.c_str()), first);
    put("lib.pack-js.cfg", "b.js\na.js\n", 1000, 200);
    EXPECT_EQ(get("/pack.js?c=lib").body, "\nvar b;var a=2;");
}

// Sources dated as archives and reproducible builds date them: a new
// a.js moved in with the old time, then two sources whose times move by
// as much each way. The pack follows each time; the version pages put
// in their links (the times' sum) stays.
TEST_F(http_pack_test, a_source_changed_with_its_time_kept_makes_a_new_pack) {
    const time_t t1980 = 315532800;
    put("a.js", "var a = 1;", t1980);
    put("b.js", "var b = 2;", t1980);
    std::string config = put("app.pack-js.cfg", "a.js\nb.js\n", t1980);
    EXPECT_EQ(get("/pack.js?c=app").body, "\nvar a=1;var b=2;");
    uint32_t version = kiv_http_pack_file_version(site, config.c_str());
    std::string moved = put("a.js.new", "var a = 100;", t1980);
    ASSERT_EQ(rename(moved.c_str(), (root + "/a.js").c_str()), 0);
    EXPECT_EQ(get("/a.js").body, "var a = 100;");
    EXPECT_EQ(get("/pack.js?c=app").body, "\nvar a=100;var b=2;");
    put("a.js", "var a = 3;", t1980 + 5);
    put("b.js", "var b = 4;", t1980 - 5);
    EXPECT_EQ(get("/pack.js?c=app").body, "\nvar a=3;var b=4;");
    EXPECT_EQ(kiv_http_pack_file_version(site, config.c_str()), version);
}

TEST_F(http_pack_test, packed_scripts_compute_what_their_sources_compute) {
    if (access("/usr/bin/node", X_OK) != 0)
        GTEST_SKIP() << "/usr/bin/node is missing: scripts/setup installs Debian's nodejs";
    std::stringstream file;
    file << std::ifstream(KIV_PACKED_SCRIPTS, std::ios::binary).rdbuf();
    const std::string table = file.str();
    const std::string marker = "\n//== ";
    size_t at = table.find(marker);
    ASSERT_NE(at, std::string::npos);
    for (int n = 1; at != std::string::npos; ++n) {
        size_t name_end = table.find('\n', at + 1);
        ASSERT_NE(name_end, std::string::npos);
        std::string name = table.substr(at + marker.size(), name_end - at - marker.size());
        at = table.find(marker, name_end);
        std::string script = table.substr(name_end + 1, at == std::string::npos ? at : at - name_end);
        std::string id = "case" + std::to_string(n);
        std::string source = put(id + ".js", script);
        put(id + ".pack-js.cfg", id + ".js\n");
        response packed = get("/pack.js?c=" + id);
        ASSERT_EQ(packed.status, 200) << name;
        EXPECT_NE(packed.body, script) << name << ": left unminified";
        std::string copy = put(id + ".packed.js", packed.body);
        std::string want, got;
        EXPECT_EQ(run_command("/usr/bin/node " + shell_quoted(source) + " 2>&1", &want), 0) << name << "\n" << want;
        EXPECT_FALSE(want.empty()) << name;
        EXPECT_EQ(run_command("/usr/bin/node " + shell_quoted(copy) + " 2>&1", &got), 0) << name;
        EXPECT_EQ(got, want) << name << ", packed:\n" << packed.body;
    }
}

TEST_F(http_pack_test, joined_scripts_compute_what_they_compute_loaded_one_by_one) {
    if (access("/usr/bin/node", X_OK) != 0)
        GTEST_SKIP() << "/usr/bin/node is missing: scripts/setup installs Debian's nodejs";
    // Each source but the last ends without ";", and the next begins with
    // what would continue its last statement: a call, a template
    // literal's tag, a division, an index (after a ";" in a comment).
    const std::vector<std::string> sources = {
        "var a = 1",
        "(function () { console.log('call', a); })()\nvar t = 'x'",
        "`tpl`.length && console.log('template', t)\nvar r = t\n",
        "/x/.test(r) && console.log('regex')\nvar c = 3 // the last;",
        "[c].forEach(function (v) { console.log('index', v); });",
    };
    std::string config, files;
    for (size_t i = 0; i < sources.size(); ++i) {
        std::string name = "j" + std::to_string(i) + ".js";
        files += " " + shell_quoted(put(name, sources[i]));
        config += name + "\n";
    }
    put("join.pack-js.cfg", config);
    // The sources as a page loads them, one script after another in one
    // global scope.
    std::string want;
    ASSERT_EQ(run_command("/usr/bin/node -e \"const fs = require('fs'), vm = require('vm'); "
                          "for (const f of process.argv.slice(1)) vm.runInThisContext(fs.readFileSync(f, 'utf8'))\"" +
                              files + " 2>&1",
                          &want),
              0) << want;
    ASSERT_EQ(want, "call 1\ntemplate x\nregex\nindex 3\n");
    for (const char* page : {"/pack.js?c=join", "/pack.js?c=join&u=1"}) {
        response packed = get(page);
        ASSERT_EQ(packed.status, 200) << page;
        std::string got;
        EXPECT_EQ(run_command("/usr/bin/node " + shell_quoted(put("joined.js", packed.body)) + " 2>&1", &got), 0)
            << page << ":\n" << packed.body << "\n" << got;
        EXPECT_EQ(got, want) << page;
    }
}

TEST_F(http_pack_test, bad_parameters_and_other_pages_are_left_to_the_request) {
    put("lib.pack-js.cfg", "a.js\n", 1000);
    put("a.js", "var a;", 1000);
    put("x.pack-js.cfg", "a.js\n", 1000);
    for (const char* page : {"/pack.js?c=../www/lib", "/pack.js?c=$lib", "/pack.js?c=lib&u=1;x", "/pack.js",
                             "/pack.js?c=none", "/pack", "/pack.css?c=lib"}) {
        response r = get(page);
        EXPECT_EQ(r.status, 404) << page;
    }
    EXPECT_EQ(kiv_http_pack_file_version(nullptr, "x"), 0u);
    EXPECT_EQ(kiv_http_pack_file_version(site, ""), 0u);
    EXPECT_EQ(kiv_http_pack_file_version(site, (root + "/none.pack-js.cfg").c_str()), 0u);
}

// Returns: how many files lie anywhere under `dir`.
size_t files_under(const std::string& dir) {
    size_t count = 0;
    std::error_code ec;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir, ec))
        count += entry.is_regular_file() ? 1 : 0;
    return count;
}

TEST_F(http_pack_test, invented_flags_and_spellings_make_no_new_cache_file_or_configuration) {
    put("a.js", "var  a ;", 2000);
    put("lib.pack-js.cfg", "a.js\n", 1000);
    struct row {
        const char* u;
        bool minified;
    };
    const row rows[] = {{"", true}, {"0", true}, {"1", false}, {"1z0", false}, {"1z1", false},
                        {"11", false}, {"0a", true}, {"2", true}, {"1A", false}, {"zz", true}};
    for (int round = 0; round < 2; ++round)
        for (const row& r : rows) {
            response a = get(std::string("/pack.js?c=lib&u=") + r.u);
            EXPECT_EQ(a.status, 200) << r.u;
            EXPECT_EQ(a.body, r.minified ? "\nvar a;" : "var  a ;") << r.u;
        }
    // One file for each meaning of the flag.
    std::string cache = temp.path() + "/http_pack_cache";
    EXPECT_EQ(files_under(cache), 2u);
    EXPECT_EQ(packs_named(cache, "lib.pack-js-").size(), 1u);
    EXPECT_EQ(packs_named(cache, "lib.pack-js1-").size(), 1u);

    // Spellings of one configuration share what was read of it: one
    // entry, which sees the configuration rewritten under the same time.
    put("b.js", "var  b ;", 2500);
    put("x.pack-js.cfg", "a.js\n", 1000);
    EXPECT_EQ(get("/pack.js?c=x&u=1").body, "var  a ;");
    const size_t kept = kiv_http_test_pack_configurations();
    put("x.pack-js.cfg", "b.js\n", 1000);
    for (const char* c : {"./x", "././x", ".//x", "/x", "//./x", "x"})
        EXPECT_EQ(get(std::string("/pack.js?u=1&c=") + c).body, "var  b ;") << c;
    EXPECT_EQ(kiv_http_test_pack_configurations(), kept);
}

TEST_F(http_pack_test, denied_folders_give_nothing_to_the_packer) {
    folder("www/private");
    folder("www/later");
    put("private/.deny_http_access", "");
    put("private/p.pack-js.cfg", "open.js\n", 1000);
    put("private/conf.js", "var secret;", 1000);
    put("open.js", "var open;", 1000);
    put("later/late.js", "var late;", 1000);
    put("mix.pack-js.cfg", "private/conf.js\nopen.js\nlater/late.js\n", 1000);
    // A configuration in a denied folder is not packed, however spelled:
    // the request goes on as an ordinary one.
    for (const char* c : {"private/p", "./private/p", "private//p", "/private/p"}) {
        response a = get(std::string("/pack.js?c=") + c);
        EXPECT_EQ(a.status, 404) << c;
        EXPECT_EQ(a.body.find("open"), std::string::npos) << c;
    }
    // A source in a denied folder is left out, and out of the version.
    EXPECT_EQ(get("/pack.js?c=mix").body, "\nvar open;var late;");
    std::string mix = root + "/mix.pack-js.cfg";
    EXPECT_EQ(kiv_http_pack_file_version(site, mix.c_str()), 3000u);
    // A deny file put beside a source later takes it out of the next
    // packs (workers check a folder again once their answer is a second
    // old).
    put("later/.deny_http_access", "");
    eventually([&] { return get("/pack.js?c=mix").body == "\nvar open;"; });
    eventually([&] { return kiv_http_pack_file_version(site, mix.c_str()) == 2000u; });
}

namespace {

// A host that ends the framework from an exit handler, after a pack
// version was asked for: the HTTP service's destructor then clears the
// pack registry while the process's statics are being destroyed.
class http_pack_exit_test : public http_pack_test {
protected:
    static void end_framework_at_exit() {
        current->site.reset();
        current->svc_object.reset();
        kiv_terminate();
    }
    static http_pack_exit_test* current;
};

http_pack_exit_test* http_pack_exit_test::current = nullptr;

}  // namespace

TEST_F(http_pack_exit_test, the_registry_outlives_a_framework_ended_at_exit) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            current = this;
            std::atexit(end_framework_at_exit);
            put("a.js", "var a;", 2000);
            std::string config = put("lib.pack-js.cfg", "a.js\n", 1000);
            if (kiv_http_pack_file_version(site, config.c_str()) != 3000u)
                std::_Exit(2);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}
