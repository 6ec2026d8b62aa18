// config_test.cpp --
//
//     The XML configuration (variables in document order with path and
//     ${VAR} values, libraries by priority with the platform filter and
//     ignore_error, the core's own entry run through the loader) and
//     environment files (comments, "^", "=" in values, CR LF) with the
//     watcher that applies a file again when its modification time
//     changes.

#include <kiv/core/auto_ptr.h>
#include <kiv/core/config.h>
#include <kiv/core/i_core.h>
#include <kiv/core/i_event_proc.h>
#include <kiv/core/i_kiv_library.h>
#include <kiv/core/i_object_col.h>
#include <kiv/core/log.h>
#include <kiv_test/core_hooks.h>

#include "core_session.h"
#include "failing_new.h"
#include "loader_support.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <utime.h>

#include <atomic>
#include <fstream>
#include <string>
#include <vector>

using namespace kiv;
using kiv_test::env_override;
using kiv_test::event_recorder;
using kiv_test::install_fixture;

namespace {

// Returns the variable's value, or the text "<unset>" when kiv_get_env reports it absent, so the
// tests can compare an unset variable like any other string.
std::string env(const char* name) {
    std::string value;
    return kiv_get_env(name, value) ? value : "<unset>";
}

// Helpers over a session; the session itself is made by each fixture.
class config_base : public ::testing::Test {
protected:
    // Only the pointer is kept here; each derived fixture passes the address of its own session
    // member, which is built after this base, so nothing may use the session before the derived
    // constructor runs.
    explicit config_base(kiv_test::core_session* session) : session_(session) {}

    std::string root() const { return session_->root.path(); }
    std::string file(const std::string& name) const { return session_->root.file(name); }
    void write(const std::string& name, const std::string& text) {
        // Binary mode writes the text byte for byte, so the CR LF and lone CR endings the
        // environment cases build reach the file unchanged.
        std::ofstream(file(name), std::ios::binary) << text;
    }
    // Writes config.xml with `body` inside <config> and applies it.
    bool load_config(const std::string& body) {
        // The file is written under the session root, yet the load below names it relatively; each
        // test relies on that relative name reaching the same file.
        write("config.xml", "<config>" + body + "</config>");
        return kiv_load_config("config.xml");
    }
    // Returns: the file names the recorded libraries were loaded from.
    std::vector<std::string> loaded_files() {
        std::vector<std::string> out;
        // get_libraries gives a fresh collection; auto_ptr_t releases it, and each item below,
        // when the scope ends.
        auto_ptr_t<i_object_col> col(kiv_core()->get_libraries());
        for (unsigned i = 0; i < col->get_count(); ++i) {
            auto_ptr_t<i_object> item(col->get_item_by_pos(i));
            std::string path = kiv_cast_i_kiv_library(item)->get_path();
            // When a path holds no '/', rfind gives npos and npos + 1 wraps to 0, so the whole
            // path is kept; "/x/kiv_a.so" gives "kiv_a.so".
            out.push_back(path.substr(path.rfind('/') + 1));
        }
        return out;
    }
    // Installs copies of the good fixture under the root as NAME.so.
    void install_good(std::initializer_list<const char*> names) {
        // Each name gets its own copy of the same good fixture, so every name loads as a separate
        // library.
        for (const char* name : names)
            install_fixture("kiv_test_good", root(), std::string(name) + ".so");
    }
    // Returns: the watcher made by kiv_load_environment, or null.
    env_config_reloader* watcher() {
        // Resetting each call drops the reference taken by the call before; a missing service
        // leaves watcher_ empty and the cast yields null.
        watcher_.reset(kiv_core()->get_service("env_config_reloader"));
        return kiv_cast_env_config_reloader(watcher_);
    }

private:
    kiv_test::core_session* session_;
    auto_ptr_t<i_object> watcher_;

protected:
    // Declared in the base, so it is built before the derived fixture's session and destroyed
    // after it: the PATH override covers the whole session.
    env_override path{"PATH", kiv_test::output_dir()};
};

// The core entered, but without its event service: nothing runs the
// watcher's passes but the test itself.
class config : public config_base {
protected:
    config() : config_base(&session) {}
    kiv_test::core_session session{true, true};
};

// The core not entered yet: the configuration enters it.
class config_core : public config_base {
protected:
    config_core() : config_base(&session) {}
    kiv_test::core_session session{false};
};

// The whole core with its event service and threads.
class config_events : public config_base {
protected:
    config_events() : config_base(&session) {}
    kiv_test::core_session session;
};

}  // namespace

TEST_F(config, libraries_load_by_priority_with_ties_in_document_order) {
    install_good({"kiv_a", "kiv_b", "kiv_c", "kiv_d", "kiv_e"});
    EXPECT_TRUE(load_config("<libraries>"
                            "<library path='kiv_a' priority='5'/>"
                            "<library path='kiv_b' priority='10'/>"
                            "<library path='kiv_c' priority='5'/>"
                            "<library path='kiv_d' priority='-1'/>"
                            "<library path='kiv_e'/>"
                            "</libraries>"));
    // Higher priority loads first and equal priorities keep document order (kiv_a before kiv_c at
    // 5); kiv_d at -1 is left out, and kiv_e, with no priority, comes after both entries at 5.
    EXPECT_EQ(loaded_files(), (std::vector<std::string>{"kiv_b.so", "kiv_a.so", "kiv_c.so", "kiv_e.so"}));
}

TEST_F(config, priorities_beyond_the_range_of_int_are_clamped) {
    install_good({"kiv_a", "kiv_b", "kiv_c"});
    EXPECT_TRUE(load_config("<libraries>"
                            "<library path='kiv_a' priority='99999999999999999999'/>"
                            "<library path='kiv_b' priority='-99999999999999999999'/>"
                            "<library path='kiv_c' priority='x7'/>"
                            "</libraries>"));
    // The huge positive value loads first and the huge negative one is left out like any negative
    // priority; 'x7' still loads, after kiv_a.
    EXPECT_EQ(loaded_files(), (std::vector<std::string>{"kiv_a.so", "kiv_c.so"}));
}

TEST_F(config, entries_for_another_platform_are_skipped) {
    install_good({"kiv_a", "kiv_b", "kiv_c"});
    EXPECT_TRUE(load_config("<variables>"
                            "<variable name='KIV_CT_WIN' value='yes' platform='Win32'/>"
                            "<variable name='KIV_CT_LINUX' value='yes' platform='linux'/>"
                            "</variables>"
                            "<libraries>"
                            "<library path='kiv_a' platform='WIN32'/>"
                            "<library path='kiv_b' platform='linux'/>"
                            "<library path='kiv_c' platform=''/>"
                            "</libraries>"));
    // Per these assertions the platform compare ignores case ('Win32' and 'WIN32' both apply),
    // entries for 'linux' are skipped, and an empty platform applies everywhere.
    EXPECT_EQ(loaded_files(), (std::vector<std::string>{"kiv_a.so", "kiv_c.so"}));
    EXPECT_EQ(env("KIV_CT_WIN"), "yes");
    EXPECT_EQ(env("KIV_CT_LINUX"), "<unset>");
    // Variables set by a configuration outlive the session, so each case unsets what it made.
    kiv_set_env("KIV_CT_WIN", nullptr);
}

TEST_F(config, a_failing_library_ends_the_configuration_and_keeps_what_was_loaded) {
    install_good({"kiv_a", "kiv_b"});
    install_fixture("kiv_test_failing", root(), "kiv_bad.so");
    EXPECT_FALSE(load_config("<libraries>"
                             "<library path='kiv_a' priority='3'/>"
                             "<library path='kiv_bad' priority='2'/>"
                             "<library path='kiv_b' priority='1'/>"
                             "</libraries>"));
    // Order is kiv_a (3), kiv_bad (2), kiv_b (1): the failing library is still listed, the result
    // is false, and kiv_b is never tried.
    EXPECT_EQ(loaded_files(), (std::vector<std::string>{"kiv_a.so", "kiv_bad.so"}));
}

TEST_F(config, ignore_error_lets_a_failed_or_missing_library_pass) {
    install_good({"kiv_a"});
    install_fixture("kiv_test_failing", root(), "kiv_bad.so");
    EXPECT_TRUE(load_config("<libraries>"
                            "<library path='kiv_bad' priority='3' ignore_error='1'/>"
                            "<library path='kiv_missing' priority='2' ignore_error='2'/>"
                            "<library priority='2' ignore_error='-1'/>"
                            "<library path='kiv_a' priority='1'/>"
                            "</libraries>"));
    // Any nonzero ignore_error passes, negative included: kiv_bad stays listed although it failed,
    // the missing file leaves no entry, and the entry with no path is passed over.
    EXPECT_EQ(loaded_files(), (std::vector<std::string>{"kiv_bad.so", "kiv_a.so"}));
}

TEST_F(config, ignore_error_that_reads_as_zero_does_not_pass) {
    // 'yes' is not a number and counts as zero, so the missing library fails the load.
    EXPECT_FALSE(load_config("<libraries><library path='kiv_missing' ignore_error='yes'/></libraries>"));
    EXPECT_FALSE(load_config("<libraries><library ignore_error='0'/></libraries>"));  // no path: fails
    // The same entry with no path succeeds once ignore_error is nonzero.
    EXPECT_TRUE(load_config("<libraries><library ignore_error='1'/></libraries>"));
}

TEST_F(config, entries_under_a_second_libraries_element_load_once_and_the_loop_ends) {
    install_good({"kiv_a", "kiv_b"});
    install_fixture("kiv_test_failing", root(), "kiv_bad.so");
    EXPECT_TRUE(load_config("<libraries><library path='kiv_a' priority='1'/></libraries>"
                            "<libraries>"
                            "<library path='kiv_b' priority='2'/>"
                            "<library path='kiv_bad' priority='1' ignore_error='1'/>"
                            "</libraries>"));
    // Entries from both elements are ordered together: kiv_b at 2 first, then the two at 1 in
    // document order, kiv_a from the first element before kiv_bad from the second.
    EXPECT_EQ(loaded_files(), (std::vector<std::string>{"kiv_b.so", "kiv_a.so", "kiv_bad.so"}));
}

TEST_F(config, variables_apply_in_document_order_with_paths_and_references) {
    env_override cleanup_a("KIV_CT_A", "");
    env_override cleanup_b("KIV_CT_B", "");
    env_override cleanup_p("KIV_CT_P", "");
    env_override cleanup_q("KIV_CT_Q", "");
    EXPECT_TRUE(load_config("<variables>"
                            "<variable name='KIV_CT_A' value='one'/>"
                            "<variable name='KIV_CT_B' value='${KIV_CT_A}/two'/>"
                            "<variable name='KIV_CT_P' value='data\\maps' type='path'/>"
                            "<variable name='KIV_CT_Q' value='${KIV_CT_B}' type='PATH'/>"
                            "</variables>"
                            "<variables><variable name='KIV_CT_A' value='again'/></variables>"));
    // The second variables element runs after the first, so A ends as "again".
    EXPECT_EQ(env("KIV_CT_A"), "again");
    // B was expanded when it was set, while A was still "one", and is not reexpanded later.
    EXPECT_EQ(env("KIV_CT_B"), "one/two");
    // A relative path is placed under the root and its backslash turned into '/': 'data\maps'
    // becomes root + "/data/maps".
    EXPECT_EQ(env("KIV_CT_P"), root() + "/data/maps");
    EXPECT_EQ(env("KIV_CT_Q"), "one/two");  // type compares exactly: not a path
}

TEST_F(config, a_variable_set_unset_and_set_again_in_one_file_reads_as_each_line_left_it) {
    for (const char* name : {"KIV_CT_A", "KIV_CT_B", "KIV_CT_C", "KIV_CT_D", "KIV_CT_E"})
        kiv_set_env(name, nullptr);
    // Lines apply in order and each reference reads the value as the lines above left it: an empty
    // value unsets A, and "^=" sets A only while it is unset.
    write("env.txt",
          "KIV_CT_A=first\n"
          "KIV_CT_B=${KIV_CT_A}\n"
          "KIV_CT_A=\n"
          "KIV_CT_C=[${KIV_CT_A}]\n"
          "KIV_CT_A^=again\n"
          "KIV_CT_D=${KIV_CT_A}\n"
          "KIV_CT_A^=not this\n"
          "KIV_CT_E=${KIV_CT_A}${KIV_CT_A}\n");
    EXPECT_TRUE(kiv_load_environment("env.txt"));
    EXPECT_EQ(env("KIV_CT_A"), "again");
    EXPECT_EQ(env("KIV_CT_B"), "first");
    // A was unset by the line before, so the reference expands to nothing and C is "[]".
    EXPECT_EQ(env("KIV_CT_C"), "[]");
    EXPECT_EQ(env("KIV_CT_D"), "again");
    // A stayed "again" because the second "^=" found it set; the two references give "againagain".
    EXPECT_EQ(env("KIV_CT_E"), "againagain");

    // A configuration that moves the root makes the paths below it
    // under the new root.
    std::string moved = root() + "/moved";
    // Holds the root for this case and puts it back afterwards, since the configuration below
    // changes it.
    env_override keep_root("KIV_ROOT_PATH", root());
    env_override cleanup_p("KIV_CT_P", "");
    EXPECT_TRUE(load_config("<variables>"
                            "<variable name='KIV_ROOT_PATH' value='" + moved + "'/>"
                            "<variable name='KIV_CT_P' value='data/../maps' type='path'/>"
                            "</variables>"));
    // The root variable set earlier in the same file is used for the path: 'data/../maps' is
    // resolved and collapsed to moved + "/maps".
    EXPECT_EQ(env("KIV_CT_P"), moved + "/maps");
    for (const char* name : {"KIV_CT_A", "KIV_CT_B", "KIV_CT_C", "KIV_CT_D", "KIV_CT_E"})
        kiv_set_env(name, nullptr);
}

TEST_F(config, the_configuration_path_expands_variables_and_bad_files_fail) {
    env_override dir("KIV_CT_DIR", root());
    write("config.xml", "<config><variables><variable name='KIV_CT_SEEN' value='1'/></variables></config>");
    // Variables in the configuration's own path are expanded before the file is opened.
    EXPECT_TRUE(kiv_load_config("${KIV_CT_DIR}/config.xml"));
    EXPECT_EQ(env("KIV_CT_SEEN"), "1");
    kiv_set_env("KIV_CT_SEEN", nullptr);
    EXPECT_FALSE(kiv_load_config("missing.xml"));
    EXPECT_FALSE(kiv_load_config(nullptr));
    write("broken.xml", "<config><libraries></config>");
    // A document whose elements do not close is refused as a whole.
    EXPECT_FALSE(kiv_load_config("broken.xml"));
    EXPECT_TRUE(load_config(""));  // nothing to do is success
}

TEST_F(config, a_variable_that_cannot_be_set_fails_the_configuration_and_is_named) {
    env_override cleanup_a("KIV_CT_A", "");
    env_override cleanup_b("KIV_CT_B", "");
    // The environment refuses a name holding "=": the line names it, the
    // variables before it stay, and nothing after it is applied.
    install_good({"kiv_a"});
    EXPECT_FALSE(load_config("<variables><variable name='KIV_CT_A' value='1'/>"
                             "<variable name='KIV_CT=BAD' value='2'/>"
                             "<variable name='KIV_CT_B' value='3'/></variables>"
                             "<libraries><library path='kiv_a' priority='1'/></libraries>"));
    // The log names the refused variable; KIV_CT_A before it is kept, KIV_CT_B after it is not
    // set, and kiv_a is never loaded.
    EXPECT_STREQ(kiv_last_log_error(), "kiv_load_config: cannot set the variable 'KIV_CT=BAD'");
    EXPECT_EQ(env("KIV_CT_A"), "1");
    EXPECT_EQ(env("KIV_CT_B"), "<unset>");
    EXPECT_TRUE(loaded_files().empty());

    // With each allocation of the call failing in turn, the configuration
    // either applies whole or says it failed: never true with a variable
    // lost on the way.
    write("config.xml", "<config><variables><variable name='KIV_CT_A' value='one'/>"
                        "<variable name='KIV_CT_B' value='${KIV_CT_A}/two' type='path'/></variables></config>");
    // Counts rounds where the load reported failure; at least one must, or no injected failure
    // took effect.
    unsigned refused = 0;
    // Round n fails the n-th allocation; the loop stops at the first round whose call never
    // reached the failing one, that is, once the call ran clean.
    for (unsigned n = 1;; ++n) {
        // Both variables are unset before each round, so a true result must have set them itself.
        kiv_set_env("KIV_CT_A", nullptr);
        kiv_set_env("KIV_CT_B", nullptr);
        kiv_test::fail_allocation_after(n);
        bool applied = kiv_load_config("config.xml");
        bool hit = kiv_test::allocation_failed();
        // Turning the injection off before the checks keeps the assertions' own allocations from
        // failing.
        kiv_test::fail_allocation_after(0);
        if (applied) {
            ASSERT_EQ(env("KIV_CT_A"), "one") << "allocation " << n;
            // type='path' places the expanded "one/two" under the root.
            ASSERT_EQ(env("KIV_CT_B"), root() + "/one/two") << "allocation " << n;
        } else {
            ++refused;
        }
        if (!hit)
            break;
        // Bounds the loop should the call keep reaching the failing allocation.
        ASSERT_LT(n, 100000u);
    }
    EXPECT_GT(refused, 0u);
}

TEST(config_without_core, loading_a_configuration_needs_the_core) {
    // With no session there is no core, so both loads fail before reading any file.
    EXPECT_FALSE(kiv_load_config("config/config.xml"));
    EXPECT_FALSE(kiv_load_environment("config/env.txt"));
}

TEST_F(config_core, the_core_itself_is_entered_through_the_loader) {
    // The core has not been entered yet, so no thread has started.
    EXPECT_EQ(kiv_test_threads_count(), 0);
    EXPECT_TRUE(load_config("<libraries><library path='kiv_core' priority='100'/></libraries>"));
    EXPECT_EQ(loaded_files(), std::vector<std::string>{"kiv_core.so"});
    EXPECT_TRUE(kiv_library_loaded("kiv_core"));
    // Loading the core's own library ran its entry, which started the core and its threads.
    EXPECT_GE(kiv_test_threads_count(), 2);  // its entry started the core's threads
}

TEST_F(config, environment_lines_follow_the_file_rules) {
    for (const char* name : {"KIV_CT_A", "KIV_CT_B", "KIV_CT_C", "KIV_CT_D", "KIV_CT_X", "KIV_CT_P", "KIV_CT_E",
                             "KIV_CT_SET", "KIV_CT_KEEP", "KIV_CT_KEEP2", "KIV_CT_CARET^"})
        kiv_set_env(name, nullptr);
    kiv_set_env("KIV_CT_KEEP", "old");
    kiv_set_env("KIV_CT_KEEP2", "old");
    // The file mixes CR LF, LF and a lone CR as line ends, and has no end after its last line.
    write("env.txt",
          "# a comment line\r\n"
          "KIV_CT_A=1\r\n"
          "  KIV_CT_B  =  two words  \r\n"
          "KIV_CT_X=a=b # note\n"
          "KIV_CT_P=${KIV_ROOT_PATH}/x\r"
          "KIV_CT_C=${KIV_CT_A}${KIV_CT_B}\n\n\n"
          "KIV_CT_SET^=new\n"
          "KIV_CT_KEEP^=new\n"
          "KIV_CT_KEEP2 ^=new\n"
          "KIV_CT_CARET^ =literal\n"
          "no separator here\n"
          "=no key\n"
          "#KIV_CT_D=commented out\n"
          "KIV_CT_E=${KIV_CT_UNSET_NAME}");
    EXPECT_TRUE(kiv_load_environment("env.txt"));
    EXPECT_EQ(env("KIV_CT_A"), "1");
    // Spaces around the key and value are trimmed, but spaces inside the value stay.
    EXPECT_EQ(env("KIV_CT_B"), "two words");
    // Only the first '=' splits the key from the value, and the trailing "# note" is dropped.
    EXPECT_EQ(env("KIV_CT_X"), "a=b");
    // The lone CR ended this line, so C on the same physical run parsed as its own line.
    EXPECT_EQ(env("KIV_CT_P"), root() + "/x");
    EXPECT_EQ(env("KIV_CT_C"), "1two words");
    EXPECT_EQ(env("KIV_CT_SET"), "new");
    // "^=" keeps an existing value; a space before the caret still makes it conditional.
    EXPECT_EQ(env("KIV_CT_KEEP"), "old");
    EXPECT_EQ(env("KIV_CT_KEEP2"), "old");
    // With a space between the caret and '=', the caret belongs to the key and the value is set as
    // written.
    EXPECT_EQ(env("KIV_CT_CARET^"), "literal");
    // Lines with no '=', with an empty key, or starting with '#' change nothing, and the file
    // still loads as true.
    EXPECT_EQ(env("KIV_CT_D"), "<unset>");
    EXPECT_EQ(env("KIV_CT_E"), "<unset>");  // expands to nothing: an empty value unsets
}

TEST_F(config, an_unreadable_environment_file_fails_and_is_not_watched) {
    EXPECT_FALSE(kiv_load_environment("missing.txt"));
    EXPECT_FALSE(kiv_load_environment(nullptr));
    // A file that could not be read is not handed to the watcher, so the service was never
    // registered.
    EXPECT_EQ(watcher(), nullptr);
}

TEST_F(config, a_changed_environment_file_is_applied_again_once) {
    write("env.txt", "KIV_CT_R=first\n");
    ASSERT_TRUE(kiv_load_environment("env.txt"));
    // Loading the same file again reapplies it but keeps one watched entry.
    ASSERT_TRUE(kiv_load_environment("env.txt"));  // applied again, watched once
    env_config_reloader* reloader = watcher();
    ASSERT_NE(reloader, nullptr);
    EXPECT_EQ(reloader->get_file_count(), 1u);
    // check_files returns how many watched files it applied again in that pass; nothing changed,
    // so 0.
    EXPECT_EQ(reloader->check_files(), 0u);  // unchanged

    write("env.txt", "KIV_CT_R=second\n");
    struct utimbuf times = {1000000000, 1000000000};
    // Setting the modification time marks the file changed; the pass applies "second" and the next
    // pass finds nothing new.
    ASSERT_EQ(utime(file("env.txt").c_str(), &times), 0);
    EXPECT_EQ(reloader->check_files(), 1u);
    EXPECT_EQ(env("KIV_CT_R"), "second");
    EXPECT_EQ(reloader->check_files(), 0u);

    // Saved again within the same second: the nanoseconds tell.
    write("env.txt", "KIV_CT_R=third\n");
    struct timespec later[2] = {{1000000000, 500000000}, {1000000000, 500000000}};
    // The seconds match the previous stamp and only the nanoseconds differ, yet the change is
    // seen.
    ASSERT_EQ(utimensat(AT_FDCWD, file("env.txt").c_str(), later, 0), 0);
    EXPECT_EQ(reloader->check_files(), 1u);
    EXPECT_EQ(env("KIV_CT_R"), "third");

    // Saved with its time kept, as "cp -p" leaves it: the status tells.
    write("env.txt", "KIV_CT_R=fourth\n");
    // The modification time is set back to exactly the last one seen, and the rewritten file is
    // still applied.
    ASSERT_EQ(utimensat(AT_FDCWD, file("env.txt").c_str(), later, 0), 0);
    EXPECT_EQ(reloader->check_files(), 1u);
    EXPECT_EQ(env("KIV_CT_R"), "fourth");
    kiv_set_env("KIV_CT_R", nullptr);
}

TEST_F(config, an_environment_line_that_cannot_be_applied_fails_the_file_and_is_named) {
    env_override cleanup_a("KIV_CT_A", "");
    env_override cleanup_b("KIV_CT_B", "");
    write("env.txt", "KIV_CT_A=one\nKIV_CT_B=${KIV_CT_A}/two # note\n");
    // Lines are quoted as read, before expansion.
    const std::string first = "Environment file 'env.txt': Error setting environment from line: KIV_CT_A=one";
    const std::string second =
        "Environment file 'env.txt': Error setting environment from line: KIV_CT_B=${KIV_CT_A}/two ";
    // With each allocation of the call failing in turn, the file either
    // applies whole or the call fails (naming the line when it was one it
    // could not set or expand): never true with a value left out or
    // unexpanded.
    unsigned named = 0;
    for (unsigned n = 1;; ++n) {
        kiv_set_env("KIV_CT_A", nullptr);
        kiv_set_env("KIV_CT_B", nullptr);
        // Logged first so the last error read below can only come from this round's call.
        kiv_log(0, "config_test: round %u", n);  // what the call says comes after
        kiv_test::fail_allocation_after(n);
        bool applied = kiv_load_environment("env.txt");
        bool hit = kiv_test::allocation_failed();
        kiv_test::fail_allocation_after(0);
        // Read after the injection is turned off, so building the string cannot fail.
        std::string said = kiv_last_log_error();
        if (applied) {
            ASSERT_EQ(env("KIV_CT_A"), "one") << "allocation " << n;
            ASSERT_EQ(env("KIV_CT_B"), "one/two") << "allocation " << n;
        } else if (said == first || said == second) {
            ++named;
        }
        if (!hit)
            break;
        ASSERT_LT(n, 100000u);
    }
    EXPECT_GT(named, 0u);
}

// KIV_CT_BASE is never set, so each written value expands to the bare round number.
TEST_F(config, a_changed_file_that_could_not_be_applied_is_tried_again_at_the_next_pass) {
    env_override cleanup("KIV_CT_R", "");
    write("env.txt", "KIV_CT_R=0\n");
    ASSERT_TRUE(kiv_load_environment("env.txt"));
    env_config_reloader* reloader = watcher();
    ASSERT_NE(reloader, nullptr);
    // Each round changes the file and fails one allocation of the pass
    // that meets the change: a pass that could not apply it leaves it to
    // the next one.
    unsigned retried = 0;
    for (unsigned n = 1;; ++n) {
        std::string value = std::to_string(n);
        write("env.txt", "KIV_CT_R=${KIV_CT_BASE}" + value + "\n");
        // A new nanosecond stamp each round makes every write count as a change.
        struct timespec times[2] = {{1000000000, static_cast<long>(n)}, {1000000000, static_cast<long>(n)}};
        ASSERT_EQ(utimensat(AT_FDCWD, file("env.txt").c_str(), times, 0), 0);
        kiv_test::fail_allocation_after(n);
        unsigned applied = 0;
        try {
            // The pass may let std::bad_alloc escape; that counts like a pass applying nothing.
            applied = reloader->check_files();
        } catch (const std::bad_alloc&) {
        }
        bool hit = kiv_test::allocation_failed();
        kiv_test::fail_allocation_after(0);
        if (applied == 0) {
            ++retried;
            // A pass that could not apply the change must leave it pending, so the next pass
            // applies exactly one file.
            ASSERT_EQ(reloader->check_files(), 1u) << "allocation " << n;
        }
        ASSERT_EQ(env("KIV_CT_R"), value) << "allocation " << n;
        // Once applied, the file stays unchanged until the next round.
        EXPECT_EQ(reloader->check_files(), 0u);
        if (!hit)
            break;
        ASSERT_LT(n, 100000u);
    }
    EXPECT_GT(retried, 0u);
}

TEST_F(config, a_watched_file_that_vanishes_is_skipped_until_it_returns) {
    write("env.txt", "KIV_CT_V=first\n");
    ASSERT_TRUE(kiv_load_environment("env.txt"));
    env_config_reloader* reloader = watcher();
    ASSERT_NE(reloader, nullptr);
    ASSERT_EQ(std::remove(file("env.txt").c_str()), 0);
    // A removed file is skipped without being counted, and stays watched.
    EXPECT_EQ(reloader->check_files(), 0u);
    write("env.txt", "KIV_CT_V=back\n");
    // A time past 2038: modification times are 64-bit.
    struct utimbuf times = {4102444800LL, 4102444800LL};
    ASSERT_EQ(utime(file("env.txt").c_str(), &times), 0);
    // The returning file with a new time is applied again.
    EXPECT_EQ(reloader->check_files(), 1u);
    EXPECT_EQ(env("KIV_CT_V"), "back");
    reloader->add_file("missing.txt");
    // A file that cannot be read is not added, and the absolute path names the file already
    // watched, so the count stays 1.
    reloader->add_file(file("env.txt").c_str());  // the same file by its absolute path
    EXPECT_EQ(reloader->get_file_count(), 1u);
    kiv_set_env("KIV_CT_V", nullptr);
}

namespace {

// Counts deliveries of "KIV_CORE_EVT_BG_TASK". Installed before the
// watcher, it is called after the watcher in each delivery (the newest
// handler goes first), so a count seen means that second's pass is over.
class bg_task_counter : public object {
public:
    bg_task_counter() { kiv_install_handler("KIV_CORE_EVT_BG_TASK", 0, this, callback()); }
    ~bg_task_counter() override { kiv_uninstall_handler("KIV_CORE_EVT_BG_TASK", 0, this, callback()); }
    std::atomic<int> seen{0};

private:
    // The handler is given as a member function cast to kiv_event_function and used both to
    // install and to uninstall, so both calls name the same function.
    static kiv_event_function callback() { return static_cast<kiv_event_function>(&bg_task_counter::count); }
    bool count(i_event*) {
        ++seen;
        return true;
    }
};

}  // namespace

TEST_F(config_events, a_touched_file_is_applied_again_at_the_next_second_and_announced_once) {
    // The test drives the clock, so seconds pass only when it advances them.
    kiv_test_clock_drive(true);
    bg_task_counter ticks;
    event_recorder events;
    write("env.txt", "KIV_CT_T=first\n");
    ASSERT_TRUE(kiv_load_environment("env.txt"));
    write("env.txt", "KIV_CT_T=second\n");
    struct utimbuf times = {1000000000, 1000000000};
    ASSERT_EQ(utime(file("env.txt").c_str(), &times), 0);

    int before = ticks.seen.load();
    kiv_test_clock_advance(1000);
    // One advance of 1000 ms is one second; waiting for the counter makes sure that second's
    // watcher pass is over before reading the variable.
    kiv_test::eventually([&] { return ticks.seen.load() > before; });
    EXPECT_EQ(env("KIV_CT_T"), "second");
    // The change is applied once and announced with one ENV_UPDATED.
    kiv_test::eventually([&] { return events.count("ENV_UPDATED") == 1; });

    before = ticks.seen.load();
    kiv_test_clock_advance(1000);
    kiv_test::eventually([&] { return ticks.seen.load() > before; });
    // The next second's pass finds the file unchanged, so no second announcement comes.
    EXPECT_EQ(events.count("ENV_UPDATED"), 1u);
    kiv_set_env("KIV_CT_T", nullptr);
}

TEST_F(config_events, libraries_loaded_by_the_configuration_are_announced) {
    install_good({"kiv_a"});
    event_recorder events;
    EXPECT_TRUE(load_config("<libraries><library path='kiv_a'/></libraries>"));
    EXPECT_EQ(events.names(),
              (std::vector<std::string>{"LOAD_LIBRARY(kiv_test_good)", "POST_LOAD_LIBRARY(kiv_test_good)"}));
}
