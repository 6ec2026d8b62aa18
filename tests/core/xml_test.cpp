// xml_test.cpp --
//
//     XML documents: parsing texts and files (chunk boundaries, malformed
//     and truncated documents, refused encodings, nesting cap), path
//     queries with filters, editing trees (moves inside one parent, cycles
//     refused, chains of any depth), copies, writing with escapes and
//     the depth cap, random documents read back as the same tree here and
//     by Python's xml.etree, and allocation failures anywhere in a parse.
//     Parsing and releasing on several threads at once runs under TSan
//     too.

#include <kiv/core/auto_ptr.h>
#include <kiv/core/i_object_col.h>
#include <kiv/core/i_xml.h>

#include "core_session.h"
#include "failing_new.h"
#include "fifo_watch.h"

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

using namespace kiv;

namespace {

// Copies the returned text into a std::string and frees it with free(), so the pointer passed in
// must be one that free accepts. A null pointer reads as "<null>", which later tests compare
// against to tell that a write was refused.
std::string take_text(char* text) {
    std::string s = text != nullptr ? text : "<null>";
    // free of a null pointer does nothing, so the null case needs no branch here.
    free(text);
    return s;
}

// The element names of a collection of nodes, with the "id" attribute
// when there is one ("b#2").
std::string describe(i_object_col* col) {
    std::string out;
    // The null check runs on each pass, so a null collection gives the empty string, the same
    // result as an empty collection.
    for (unsigned i = 0; col != nullptr && i < col->get_count(); ++i) {
        auto_ptr_t<i_object> item(col->get_item_by_pos(i));
        // The cast result is used without a check, so every item in the collection must be an XML
        // node.
        i_xml_node* node = kiv_cast_i_xml_node(item);
        if (!out.empty())
            out += ' ';
        out += node->get_name();
        // get_attribute gives "" for a missing name, so testing the first character tells a set id
        // from an absent or empty one. An element named "library" with id='2' prints as
        // "library#2", and an empty id prints nothing.
        if (*node->get_attribute("id") != '\0')
            out += std::string("#") + node->get_attribute("id");
    }
    return out;
}

// Each test gets a fresh core session, the XML service and its processor interface, built in the
// order the members are declared.
class xml : public ::testing::Test {
protected:
    // Wraps the parse result so every tree is released when the test ends. A refused text gives an
    // empty holder, which the tests check with ASSERT_TRUE.
    auto_ptr_t<i_xml_node> parse(const char* text) { return auto_ptr_t<i_xml_node>(proc->parse_text(text)); }
    std::string select(i_xml_node* node, const char* path) {
        auto_ptr_t<i_object_col> col(node->select_nodes(path));
        return describe(col);
    }
    std::string children_of(i_xml_node* node) {
        auto_ptr_t<i_object_col> col(node->get_child_nodes());
        return describe(col);
    }
    // Makes `root` the top of a chain of `depth` nodes "n", each added
    // under the deepest so far. Returns: the deepest (held by the tree).
    i_xml_node* build_chain(auto_ptr_t<i_xml_node>& root, unsigned depth) {
        // reset drops any tree that root already held, so one holder can be reused for a new
        // chain.
        root.reset(proc->create_node("n"));
        // last only borrows the node: root keeps the ownership, and the tree keeps each child.
        i_xml_node* last = root;
        for (unsigned i = 1; i < depth; ++i) {
            auto_ptr_t<i_xml_node> kid(proc->create_node("n"));
            // After add_child succeeds the tree holds the kid, so last stays usable once kid goes
            // out of scope. For example, depth 3 makes n/n/n with two add_child calls, and a
            // refused add returns null, which callers assert against.
            if (!last->add_child(kid, nullptr))
                return nullptr;
            last = kid;
        }
        return last;
    }

    // Declared first so that the core is running before the next initializer asks it for the
    // service.
    kiv_test::core_session session{false};
    auto_ptr_t<i_object> service{kiv_core()->get_service("svc_xml")};
    // Borrowed from service and null if the cast fails, which the first test checks before it uses
    // the pointer.
    i_xml_proc* proc = kiv_cast_i_xml_proc(service);
};

// Two separate variables blocks and three libraries whose platform differs only in letter case, or
// is missing. For example, "variables/variable" collects three matches across both blocks, in
// document order.
const char config_doc[] =
    "<config>"
    "  <variables><variable name='A' value='1'/><variable name='B' value='2'/></variables>"
    "  <libraries>"
    "    <library id='1' path='kiv_core' platform='win32'/>"
    "    <library id='2' path='kiv_zip' platform='WIN32'/>"
    "    <library id='3' path='kiv_x'/>"
    "  </libraries>"
    "  <variables><variable name='C' value='3'/></variables>"
    "</config>";

}  // namespace

TEST_F(xml, service_is_registered_and_answers_its_interfaces) {
    ASSERT_NE(proc, nullptr);
    EXPECT_NE(kiv_cast_xml_proc(service), nullptr);
    EXPECT_STREQ(kiv_cast_i_named_object(service)->get_name(), "xml_proc");
    auto_ptr_t<i_xml_node> node(proc->create_node("n"));
    EXPECT_NE(kiv_cast_xml_node(node), nullptr);
    // The service object is not a node, so the cast to the node class gives null.
    EXPECT_EQ(kiv_cast_xml_node(service), nullptr);
    EXPECT_EQ(proc->create_node(nullptr), nullptr);
}

TEST_F(xml, text_around_a_child_is_joined_and_written_after_the_children) {
    auto_ptr_t<i_xml_node> root(parse("<r>a<b/>c</r>"));
    ASSERT_TRUE(root);
    EXPECT_STREQ(root->get_text(), "ac");
    EXPECT_EQ(children_of(root), "b");
    // The writer puts the joined text after all the children, so "a<b/>c" comes back as "<b/>ac"
    // and the place of the text is lost.
    EXPECT_EQ(take_text(root->get_xml(false)), "<r><b/>ac</r>");
}

TEST_F(xml, blank_text_between_elements_is_dropped_and_inner_blanks_stay) {
    auto_ptr_t<i_xml_node> root(parse("<r>\n\t<a>  one  two \n</a>\n\t<b>\r\n</b>\n</r>"));
    ASSERT_TRUE(root);
    // The root's own text is only line feeds and tabs between elements, so none of it is kept.
    EXPECT_STREQ(root->get_text(), "");
    auto_ptr_t<i_xml_node> a(root->select_single_node("a"));
    // "  one  two \n" comes back trimmed at both ends with its inner double blank kept.
    EXPECT_STREQ(a->get_text(), "one  two");
    auto_ptr_t<i_xml_node> b(root->select_single_node("b"));
    EXPECT_STREQ(b->get_text(), "");  // the parser turns CR LF into LF
}

TEST_F(xml, attributes_keep_document_order_and_missing_ones_read_empty) {
    auto_ptr_t<i_xml_node> root(parse("<r z='1' a='2' m='&lt;3&gt;'/>"));
    ASSERT_TRUE(root);
    auto_ptr_t<i_object_col> attrs(root->get_attributes());
    ASSERT_EQ(attrs->get_count(), 3u);
    std::string order;
    for (unsigned i = 0; i < 3; ++i) {
        auto_ptr_t<i_object> item(attrs->get_item_by_pos(i));
        order += kiv_cast_i_named_string(item)->get_name();
    }
    // The names are joined in the order they come out of the list: "z", "a", "m" make "zam", not a
    // sorted order.
    EXPECT_EQ(order, "zam");
    // Entity references in the value are decoded when the document is read.
    EXPECT_STREQ(root->get_attribute("m"), "<3>");
    ASSERT_NE(root->get_attribute("missing"), nullptr);
    EXPECT_STREQ(root->get_attribute("missing"), "");
    // A null name reads like a missing one: "", not null.
    EXPECT_STREQ(root->get_attribute(nullptr), "");
}

TEST_F(xml, markup_other_than_elements_passes_unseen) {
    auto_ptr_t<i_xml_node> root(parse("<?xml version='1.0'?><!DOCTYPE r><!-- c --><r><?pi x?>"
                                      "<a:b x:y='1'/><![CDATA[<raw>&]]></r>"));
    ASSERT_TRUE(root);
    // The declaration, doctype, comment and processing instruction leave no node, and a prefixed
    // name is kept with its colon as written.
    EXPECT_EQ(children_of(root), "a:b");
    // The CDATA contents become plain text, with "<" and "&" kept as raw characters.
    EXPECT_STREQ(root->get_text(), "<raw>&");
}

TEST_F(xml, malformed_truncated_and_empty_documents_give_null) {
    EXPECT_EQ(proc->parse_text(nullptr), nullptr);
    // The cases are: empty and blank text, a mismatched close, unclosed elements, a cut-off tag,
    // two roots, bare text, a duplicated attribute and an undefined entity.
    for (const char* bad : {"", "   ", "<a><b></a>", "<a><b>", "<a", "<a></a><b/>", "text only", "<a x='1' x='2'/>",
                            "<a>&undefined;</a>"})
        EXPECT_EQ(proc->parse_text(bad), nullptr) << bad;
}

TEST_F(xml, an_error_deep_in_a_large_document_frees_every_node_made) {
    // Several blocks of nodes are made before the error; under
    // AddressSanitizer a node kept alive shows as a leak at exit.
    std::string doc = "<r>";
    // A thousand items, each with an attribute, a child and text, so many nodes exist before the
    // parser reaches the bad tail.
    for (int i = 0; i < 1000; ++i)
        doc += "<item n='" + std::to_string(i) + "'><sub/>text</item>";
    // <deeper> is closed by </open>, so the error comes only after all the items.
    std::string broken = doc + "<open><deeper></open></r>";
    EXPECT_EQ(proc->parse_text(broken.c_str()), nullptr);
    // The same prefix, closed properly, parses; this shows the refusal came from the tail alone.
    auto_ptr_t<i_xml_node> good(parse((doc + "</r>").c_str()));
    ASSERT_TRUE(good);
    auto_ptr_t<i_object_col> items(good->select_nodes("item/sub"));
    EXPECT_EQ(items->get_count(), 1000u);
}

TEST_F(xml, a_declared_encoding_the_parser_does_not_know_fails) {
    // The test expects a document that declares windows-1251 to be refused as a whole, not read
    // with its bytes unchanged.
    EXPECT_EQ(proc->parse_text("<?xml version='1.0' encoding='windows-1251'?><r/>"), nullptr);
    // ISO-8859-1 is known: its bytes arrive as UTF-8.
    auto_ptr_t<i_xml_node> latin(parse("<?xml version='1.0' encoding='ISO-8859-1'?><r>caf\xe9</r>"));
    ASSERT_TRUE(latin);
    EXPECT_STREQ(latin->get_text(), "caf\xc3\xa9");
}

TEST_F(xml, nesting_deeper_than_the_cap_is_refused) {
    // Builds depth opening tags followed by depth closing tags, e.g. depth 2 gives
    // "<n><n></n></n>".
    auto nested = [](int depth) {
        std::string doc;
        for (int i = 0; i < depth; ++i)
            doc += "<n>";
        for (int i = 0; i < depth; ++i)
            doc += "</n>";
        return doc;
    };
    auto_ptr_t<i_xml_node> deep(parse(nested(1024).c_str()));
    EXPECT_TRUE(deep);
    // 1024 levels parse and 1025 do not, which puts the cap at exactly 1024 levels.
    EXPECT_EQ(proc->parse_text(nested(1025).c_str()), nullptr);
    // Far past the cap, the parse must still return null rather than crash.
    EXPECT_EQ(proc->parse_text(nested(200000).c_str()), nullptr);
}

TEST_F(xml, the_writer_and_the_copy_refuse_what_the_parser_refuses) {
    // Chains built by hand, one level past the parser's cap and exactly at it.
    for (unsigned depth : {1024u, 1025u, 20000u}) {
        auto_ptr_t<i_xml_node> root;
        // build_chain returns null if any add_child was refused, and that would end the test here.
        ASSERT_NE(build_chain(root, depth), nullptr);
        // A refused write comes back null, which take_text turns into the "<null>" that the else
        // branch expects.
        std::string text = take_text(root->get_xml(false));
        auto_ptr_t<i_xml_node> copy(root->create_copy(true));
        // write_file takes the path as it is, parse_file under the root.
        std::string path = session.root.file("deep.xml");
        bool written = proc->write_file(root, path.c_str(), false);
        if (depth <= 1024) {
            EXPECT_NE(text, "<null>");
            auto_ptr_t<i_xml_node> back(parse(text.c_str()));
            EXPECT_TRUE(back);
            EXPECT_TRUE(copy);
            EXPECT_TRUE(written);
            // The relative name resolves under the session root, so this reads the same file that
            // path names.
            auto_ptr_t<i_xml_node> read(proc->parse_file("deep.xml"));
            EXPECT_TRUE(read);
        } else {
            EXPECT_EQ(text, "<null>") << depth;
            EXPECT_FALSE(copy) << depth;
            EXPECT_FALSE(written) << depth;
        }
        // std::remove on a file that was never written just returns nonzero, so this runs on every
        // pass whatever happened.
        std::remove(path.c_str());
    }
}

TEST_F(xml, chains_of_any_depth_are_built_moved_and_released_without_walking_them) {
    // 200,000 levels: a walk up the chain per added child would take
    // minutes here, and a recursive release would overflow the stack.
    const unsigned depth = 200000;
    auto_ptr_t<i_xml_node> root;
    // 200,000 "n" nodes. root owns the top, and last points at the deepest one.
    i_xml_node* last = build_chain(root, depth);
    ASSERT_NE(last, nullptr);
    // Built from the leaves up: each new parent is a root.
    auto_ptr_t<i_xml_node> top(proc->create_node("t"));
    for (unsigned i = 1; i < depth; ++i) {
        auto_ptr_t<i_xml_node> up(proc->create_node("t"));
        ASSERT_TRUE(up->add_child(top, nullptr));
        // After this step, top names the newest "t", whose only child is the previous top.
        top = up;
    }
    // Cycles are still refused at the far end of a deep chain.
    EXPECT_FALSE(last->add_child(root, nullptr));
    auto_ptr_t<i_xml_node> second(root->select_single_node("n"));
    // A child of root is also an ancestor of last, so it is refused in the same way.
    EXPECT_FALSE(last->add_child(second, nullptr));
    // Hanging one deep chain under the other's last node is allowed.
    EXPECT_TRUE(last->add_child(top, nullptr));
    // The joined chain is about 400,000 levels deep, far past the writer's cap of 1024, so get_xml
    // gives null.
    EXPECT_EQ(take_text(root->get_xml(false)), "<null>");
    auto_ptr_t<i_xml_node> parent(top->get_parent_node());
    // The top of the second chain now reports last as its parent.
    EXPECT_EQ(parent.get(), last);
}

TEST_F(xml, a_failed_allocation_anywhere_in_a_parse_gives_null_and_frees_everything) {
    // Two attributes on the root and forty "c" children, each with an id, text and an empty "d",
    // so a parse needs many allocations.
    std::string doc = "<r a='1' b='2'>";
    for (int i = 0; i < 40; ++i)
        doc += "<c id='" + std::to_string(i) + "'>text " + std::to_string(i) + "<d/></c>";
    doc += "tail</r>";
    // The n-th allocation of the parse fails, for every n until one
    // parse needs fewer: each gives null or the whole tree, never a
    // crash, a leak or an exception through the parser.
    int failed = 0;
    for (unsigned n = 1;; ++n) {
        // Armed just before the parse, so that only the parser's own allocations are counted.
        kiv_test::fail_allocation_after(n);
        i_xml_node* root = proc->parse_text(doc.c_str());
        // Read before disarming, because disarming may reset the flag. Disarming comes before any
        // assertion so that googletest's own allocations never fail.
        bool hit = kiv_test::allocation_failed();
        kiv_test::fail_allocation_after(0);
        // Holds whatever came back, whether null, a full tree or a tree built after a failed
        // allocation was survived, so it is released in every case.
        auto_ptr_t<i_xml_node> hold(root);
        // No failure was hit, so this parse needed fewer than n allocations. It must be complete,
        // and it ends the loop.
        if (!hit) {
            ASSERT_TRUE(root);
            auto_ptr_t<i_object_col> kids(root->get_child_nodes());
            EXPECT_EQ(kids->get_count(), 40u);
            break;
        }
        // Only nulls are counted; a failure the parser recovered from may still give a whole tree.
        if (root == nullptr)
            ++failed;
        // Stops an endless loop if the failure flag never clears.
        ASSERT_LT(n, 100000u);
    }
    EXPECT_GT(failed, 0);
}

TEST_F(xml, a_copy_that_runs_out_of_memory_is_null_never_a_part) {
    auto_ptr_t<i_xml_node> root(proc->parse_text("<r a='1' b='2'><c id='x'>t<d e='f'/></c><c id='y'/>tail</r>"));
    ASSERT_TRUE(root);
    // The text of the original, which every complete copy must match byte for byte.
    std::string whole = take_text(root->get_xml(false));
    // Each allocation of the copy fails in turn: the copy is null or the
    // whole tree, and nothing escapes the call.
    int refused = 0;
    for (unsigned n = 1;; ++n) {
        kiv_test::fail_allocation_after(n);
        i_xml_node* copy = root->create_copy(true);
        bool hit = kiv_test::allocation_failed();
        kiv_test::fail_allocation_after(0);
        auto_ptr_t<i_xml_node> hold(copy);
        // A copy that came back must be the whole tree, which is checked here by comparing its
        // written text.
        if (copy != nullptr)
            EXPECT_EQ(take_text(copy->get_xml(false)), whole) << "allocation " << n;
        else
            ++refused;
        // The break comes after the check, so the last copy, made with no failed allocation, is
        // compared too.
        if (!hit)
            break;
        ASSERT_LT(n, 100000u);
    }
    EXPECT_GT(refused, 0);
}

TEST_F(xml, a_file_whose_size_is_a_multiple_of_the_read_chunk_parses) {
    std::string doc = "<r>";
    std::string item = "<i>x</i>";
    unsigned items_written = 0;
    // Adds items while "</r>" still fits within 131072 bytes. Each item is 8 bytes, so the loop
    // stops at 16383 items with the text at 3 + 8 × 16383 = 131067 bytes.
    while (doc.size() + item.size() + 4 <= 2 * 65536) {
        doc += item;
        ++items_written;
    }
    // Pads with blanks up to the exact size; with the numbers above that is 131072 − 4 − 131067 =
    // 1 blank.
    doc += std::string(2 * 65536 - 4 - doc.size(), ' ') + "</r>";
    // 2 × 65536 bytes, so the last full chunk of that size ends exactly at the end of the file.
    ASSERT_EQ(doc.size(), 2u * 65536u);
    // The temporary stream is flushed and closed at the end of this statement, before parse_file
    // reads the file.
    std::ofstream(session.root.file("exact.xml"), std::ios::binary) << doc;
    auto_ptr_t<i_xml_node> root(proc->parse_file("exact.xml"));  // relative: under the root
    ASSERT_TRUE(root);
    auto_ptr_t<i_object_col> items(root->select_nodes("i"));
    EXPECT_EQ(items->get_count(), items_written);
    // Cut anywhere, the same file is no document.
    std::ofstream(session.root.file("cut.xml"), std::ios::binary) << doc.substr(0, 65536 + 3);
    EXPECT_EQ(proc->parse_file("cut.xml"), nullptr);
    EXPECT_EQ(proc->parse_file("missing.xml"), nullptr);
    // The session root is a directory, and naming it must give null.
    EXPECT_EQ(proc->parse_file(session.root.path().c_str()), nullptr);  // a directory
    EXPECT_EQ(proc->parse_file(nullptr), nullptr);
    // A FIFO is never opened: it would hold the parse until a writer came.
    std::string fifo = session.root.file("fifo.xml");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    i_xml_node* read = nullptr;
    EXPECT_FALSE(kiv_test::opens_fifo(fifo, [&] { read = proc->parse_file("fifo.xml"); }));
    EXPECT_EQ(read, nullptr);
    // Releases the tree if one came back anyway, so that a failed expectation does not also leak
    // the tree.
    if (read != nullptr)
        read->release();
}

TEST_F(xml, dot_steps_alone_select_nothing) {
    auto_ptr_t<i_xml_node> root(parse(config_doc));
    // A path of dots alone, a lone slash or an empty path gives an empty result. A path step "."
    // never yields the node itself.
    EXPECT_EQ(select(root, "."), "");
    EXPECT_EQ(select(root, ".."), "");
    EXPECT_EQ(select(root, "/"), "");
    EXPECT_EQ(select(root, ""), "");
    EXPECT_EQ(select(root, "libraries/."), "");
    // A null path gives no collection at all, while an empty path gives an empty one.
    EXPECT_EQ(root->select_nodes(nullptr), nullptr);
}

TEST_F(xml, paths_walk_children_in_document_order) {
    auto_ptr_t<i_xml_node> root(parse(config_doc));
    EXPECT_EQ(select(root, "./libraries/library"), "library#1 library#2 library#3");
    // A leading "./" or "/" starts from the node's children, just as a bare name does.
    EXPECT_EQ(select(root, "/libraries/library"), "library#1 library#2 library#3");
    // Doubled and trailing slashes add no steps.
    EXPECT_EQ(select(root, "libraries//library/"), "library#1 library#2 library#3");
    // Matches come from both variables blocks, in document order.
    EXPECT_EQ(select(root, "variables/variable"), "variable variable variable");
    auto_ptr_t<i_xml_node> lib(root->select_single_node("libraries/library"));
    // ".." goes up to libraries, and the filter then keeps only id 3.
    EXPECT_EQ(select(lib, "../library[id=3]"), "library#3");
    // Two steps up reach config, and the step down finds libraries again.
    EXPECT_EQ(select(lib, "../../libraries"), "libraries");
    EXPECT_EQ(select(root, "LIBRARIES/library"), "");  // names compare exactly
}

TEST_F(xml, filters_compare_attribute_values_exactly) {
    auto_ptr_t<i_xml_node> root(parse(config_doc));
    EXPECT_EQ(select(root, "libraries/library[platform=win32]"), "library#1");
    EXPECT_EQ(select(root, "libraries/library[platform=WIN32]"), "library#2");
    // A bracket with no "=" filters nothing: it matches all three libraries, including id 3, which
    // has no platform attribute.
    EXPECT_EQ(select(root, "libraries/library[platform]"), "library#1 library#2 library#3");
    // An unclosed bracket is ignored, and all three libraries match.
    EXPECT_EQ(select(root, "libraries/library["), "library#1 library#2 library#3");
    EXPECT_EQ(select(root, "libraries/library[platform='win32']"), "");  // quotes are part of the value
    // A filter that fails on an earlier step leaves no nodes for the later steps.
    EXPECT_EQ(select(root, "libraries[x=y]/library"), "");
}

TEST_F(xml, single_node_is_the_first_match_in_document_order) {
    auto_ptr_t<i_xml_node> root(parse("<r><a id='1'><x/></a><a id='2'><b id='1'/><b id='2'/></a><a><b id='3'/></a></r>"));
    // The first "a" has no "b", so the first match is the first "b" inside the second "a".
    auto_ptr_t<i_xml_node> b(root->select_single_node("a/b"));
    ASSERT_TRUE(b);
    EXPECT_STREQ(b->get_attribute("id"), "1");
    auto_ptr_t<i_xml_node> a(root->select_single_node("a"));
    EXPECT_STREQ(a->get_attribute("id"), "1");
    EXPECT_EQ(root->select_single_node("a/c"), nullptr);
    EXPECT_EQ(select(root, "a/b"), "b#1 b#2 b#3");
}

TEST_F(xml, very_long_paths_are_walked_without_recursion) {
    auto_ptr_t<i_xml_node> root(parse("<r><a><b/></a></r>"));
    // 200,000 slashes in front of the first name. Each "/./b/.." then goes down into b and back up
    // to a, 50,000 times, so the path as a whole is "a/b".
    std::string path(200000, '/');
    path += "a";
    for (int i = 0; i < 50000; ++i)
        path += "/./b/..";
    path += "/b";
    EXPECT_EQ(select(root, path.c_str()), "b");
}

TEST_F(xml, attributes_are_set_in_place_added_last_and_deleted) {
    auto_ptr_t<i_xml_node> node(proc->create_node("n"));
    EXPECT_TRUE(node->set_attribute("a", "1"));
    EXPECT_TRUE(node->set_attribute("b", "2"));
    // Setting an existing name changes its value in place, so "a" stays before "b" when the node
    // is written.
    EXPECT_TRUE(node->set_attribute("a", "3"));
    EXPECT_FALSE(node->set_attribute(nullptr, "x"));
    EXPECT_FALSE(node->set_attribute("x", nullptr));
    EXPECT_EQ(take_text(node->get_xml(false)), "<n a=\"3\" b=\"2\"/>");
    auto_ptr_t<i_object_col> attrs(node->get_attributes());
    auto_ptr_t<i_object> first(attrs->get_item_by_pos(0));
    // The objects in the attribute list act on the node itself: a value set through one of them is
    // read back by get_attribute.
    kiv_cast_i_string(first)->set_value("through the list");
    EXPECT_STREQ(node->get_attribute("a"), "through the list");
    EXPECT_TRUE(node->delete_attribute("a"));
    // The name is already gone, so a second delete returns false.
    EXPECT_FALSE(node->delete_attribute("a"));
    EXPECT_FALSE(node->delete_attribute(nullptr));
    EXPECT_EQ(take_text(node->get_xml(false)), "<n b=\"2\"/>");
    EXPECT_FALSE(node->set_text(nullptr));
}

// Forty attributes: a0 to a39, where attribute a<i> has the value <i>.
TEST_F(xml, an_element_of_many_attributes_finds_each_name_after_renames_deletes_and_copies) {
    std::string doc = "<n";
    for (int i = 0; i < 40; ++i)
        doc += " a" + std::to_string(i) + "='" + std::to_string(i) + "'";
    auto_ptr_t<i_xml_node> node(parse((doc + "/>").c_str()));
    ASSERT_TRUE(node);
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ(node->get_attribute(("a" + std::to_string(i)).c_str()), std::to_string(i));
    // Renamed through the list get_attributes hands out: the element
    // finds the new names, and a name given twice finds the first.
    auto_ptr_t<i_object_col> attrs(node->get_attributes());
    // Positions 5 and 6 hold a5 and a6.
    auto_ptr_t<i_object> fifth(attrs->get_item_by_pos(5)), sixth(attrs->get_item_by_pos(6));
    kiv_cast_i_named_object(fifth)->set_name("renamed");
    // After this rename, two attributes are named a7, and the renamed one comes first in order.
    kiv_cast_i_named_object(sixth)->set_name("a7");
    EXPECT_STREQ(node->get_attribute("a5"), "");
    EXPECT_STREQ(node->get_attribute("renamed"), "5");
    EXPECT_STREQ(node->get_attribute("a7"), "6");
    // The delete removes the first a7 (the former a6), so the lookup then finds the original a7,
    // whose value is "7".
    EXPECT_TRUE(node->delete_attribute("a7"));
    EXPECT_STREQ(node->get_attribute("a7"), "7");
    // a30 already exists, so it changes in place; "new" does not exist, so it is added last.
    EXPECT_TRUE(node->set_attribute("a30", "thirty"));
    EXPECT_TRUE(node->set_attribute("new", "last"));
    auto_ptr_t<i_xml_node> copy(node->create_copy(false));
    EXPECT_EQ(take_text(copy->get_xml(false)), take_text(node->get_xml(false)));
    EXPECT_STREQ(copy->get_attribute("a30"), "thirty");
    EXPECT_STREQ(copy->get_attribute("new"), "last");
    // An attribute kept after its element went may still be renamed.
    node.reset();
    copy.reset();
    kiv_cast_i_named_object(fifth)->set_name("after");
    EXPECT_STREQ(kiv_cast_i_named_object(fifth)->get_name(), "after");
}

TEST(xml_without_core, attributes_cannot_be_set_once_the_core_stopped) {
    auto_ptr_t<i_xml_node> node;
    {
        kiv_test::core_session session(false);
        auto_ptr_t<i_object> service(kiv_core()->get_service("svc_xml"));
        node.reset(kiv_cast_i_xml_proc(service)->create_node("n"));
        EXPECT_TRUE(node->set_attribute("a", "1"));
    }
    // Once the session is gone, edits are refused and the stored value stays as it was.
    EXPECT_FALSE(node->set_attribute("a", "2"));
    EXPECT_STREQ(node->get_attribute("a"), "1");
    EXPECT_EQ(node->create_copy(true), nullptr);  // the service is gone
}

TEST_F(xml, children_are_added_before_a_given_child_or_last) {
    auto_ptr_t<i_xml_node> root(proc->create_node("r"));
    auto_ptr_t<i_xml_node> a(proc->create_node("a")), b(proc->create_node("b")), c(proc->create_node("c"));
    EXPECT_TRUE(root->add_child(a, nullptr));
    EXPECT_TRUE(root->add_child(c, nullptr));
    // b goes before c, giving a b c.
    EXPECT_TRUE(root->add_child(b, c));
    EXPECT_EQ(children_of(root), "a b c");
    auto_ptr_t<i_xml_node> parent(b->get_parent_node());
    EXPECT_EQ(parent.get(), root.get());
    auto_ptr_t<i_xml_node> d(proc->create_node("d"));
    auto_ptr_t<i_xml_node> stranger(proc->create_node("s"));
    // stranger is not a child of root, so d is appended.
    EXPECT_TRUE(root->add_child(d, stranger));  // not a child: appended
    auto_ptr_t<i_xml_node> e(proc->create_node("e"));
    // A negative index appends too, like the -1 used in the next test.
    EXPECT_TRUE(root->insert_child(e, -5));
    EXPECT_EQ(children_of(root), "a b c d e");
    EXPECT_FALSE(root->add_child(nullptr, nullptr));
}

TEST_F(xml, a_child_moves_to_an_earlier_or_later_place_in_its_own_list) {
    auto_ptr_t<i_xml_node> root(parse("<r><a/><b/><c/><d/></r>"));
    auto_ptr_t<i_xml_node> c(root->select_single_node("c"));
    auto_ptr_t<i_xml_node> a(root->select_single_node("a"));
    // c, already a child, moves to the front of the list.
    EXPECT_TRUE(root->insert_child(c, 0));
    EXPECT_EQ(children_of(root), "c a b d");
    EXPECT_TRUE(root->insert_child(c, 3));  // before d, counted with c still in the list
    EXPECT_EQ(children_of(root), "a b c d");
    // a leaves the front of the list and goes in before c, giving "b a c d".
    EXPECT_TRUE(root->add_child(a, c));
    EXPECT_EQ(children_of(root), "b a c d");
    // -1 moves a to the end.
    EXPECT_TRUE(root->insert_child(a, -1));
    EXPECT_EQ(children_of(root), "b c d a");
    // Inserting a before itself leaves the list unchanged, and a is still a child.
    EXPECT_TRUE(root->add_child(a, a));
    EXPECT_EQ(children_of(root), "b c d a");
    auto_ptr_t<i_xml_node> parent(a->get_parent_node());
    EXPECT_EQ(parent.get(), root.get());
}

TEST_F(xml, a_node_moved_to_another_parent_leaves_the_old_one) {
    auto_ptr_t<i_xml_node> root(parse("<r><p><x/></p><q/></r>"));
    auto_ptr_t<i_xml_node> x(root->select_single_node("p/x"));
    auto_ptr_t<i_xml_node> q(root->select_single_node("q"));
    // x moves from p to q and leaves p in the same step.
    EXPECT_TRUE(q->insert_child(x, 0));
    EXPECT_EQ(select(root, "p/x"), "");
    EXPECT_EQ(select(root, "q/x"), "x");
    auto_ptr_t<i_xml_node> parent(x->get_parent_node());
    EXPECT_EQ(parent.get(), q.get());
    EXPECT_TRUE(q->remove_child(x));
    // The result is null, so comparing the raw pointer leaves nothing to release.
    EXPECT_EQ(x->get_parent_node(), nullptr);
    EXPECT_EQ(select(root, "q/x"), "");
    EXPECT_TRUE(q->remove_child(x));  // no longer a child: still true
    EXPECT_FALSE(q->remove_child(nullptr));
}

TEST_F(xml, a_node_cannot_become_its_own_child_or_descendant) {
    auto_ptr_t<i_xml_node> root(parse("<r><a><b><c/></b></a></r>"));
    auto_ptr_t<i_xml_node> a(root->select_single_node("a"));
    auto_ptr_t<i_xml_node> c(root->select_single_node("a/b/c"));
    // The test expects each of these three adds to be refused: a under itself, a under its own
    // descendant c, and root under c.
    EXPECT_FALSE(a->insert_child(a, 0));
    EXPECT_FALSE(c->insert_child(a, 0));
    EXPECT_FALSE(c->add_child(root, nullptr));
    // The refused adds leave the tree exactly as it was.
    EXPECT_EQ(take_text(root->get_xml(false)), "<r><a><b><c/></b></a></r>");
    auto_ptr_t<i_xml_node> parent(a->get_parent_node());
    EXPECT_EQ(parent.get(), root.get());
}

TEST_F(xml, a_child_kept_by_the_caller_outlives_its_tree_without_a_parent) {
    auto_ptr_t<i_xml_node> root(parse("<r><a><b/></a></r>"));
    auto_ptr_t<i_xml_node> a(root->select_single_node("a"));
    // root is released while a is still held; a keeps its own subtree but loses its parent.
    root.reset();
    EXPECT_EQ(a->get_parent_node(), nullptr);
    EXPECT_EQ(children_of(a), "b");
    EXPECT_EQ(take_text(a->get_xml(false)), "<a><b/></a>");
}

TEST_F(xml, parsed_attributes_and_text_take_longer_and_shorter_values_later) {
    // A parsed tree holds its texts in buffers of their exact size; edits
    // grow and shrink them like any other.
    auto_ptr_t<i_xml_node> root(parse("<r k='v' e=''>t<a id='1'/></r>"));
    ASSERT_TRUE(root);
    const std::string long_value(1000, 'x');
    struct edit {
        const char* attribute;
        std::string value;
    };
    // k grows to 1000 characters, then shrinks to one, then is emptied, while e goes from empty to
    // set.
    for (const edit& e : {edit{"k", long_value}, edit{"k", "w"}, edit{"e", "now set"}, edit{"k", ""}}) {
        EXPECT_TRUE(root->set_attribute(e.attribute, e.value.c_str()));
        EXPECT_EQ(root->get_attribute(e.attribute), e.value);
    }
    // The text grows and shrinks the same way, ending empty.
    for (const std::string& text : {long_value, std::string("u"), std::string()}) {
        EXPECT_TRUE(root->set_text(text.c_str()));
        EXPECT_EQ(root->get_text(), text);
    }
    // The empty text is not written, but the empty attribute k still is, as k="".
    EXPECT_EQ(take_text(root->get_xml(false)), "<r k=\"\" e=\"now set\"><a id=\"1\"/></r>");
}

TEST_F(xml, releasing_a_tree_unlinks_every_kept_child_at_every_depth) {
    auto_ptr_t<i_xml_node> root(parse("<r><a><b><c/></b></a><a2/><a3><b3/></a3></r>"));
    ASSERT_TRUE(root);
    auto_ptr_t<i_xml_node> b(root->select_single_node("a/b"));
    auto_ptr_t<i_xml_node> a3(root->select_single_node("a3"));
    // Releasing root must clear the parent of nodes kept at two different depths.
    root.reset();
    ASSERT_TRUE(b && a3);
    EXPECT_EQ(b->get_parent_node(), nullptr);
    EXPECT_EQ(a3->get_parent_node(), nullptr);
    EXPECT_EQ(children_of(b), "c");
    EXPECT_EQ(children_of(a3), "b3");
    auto_ptr_t<i_xml_node> c(b->select_single_node("c"));
    // Releasing b while c is held leaves c with no parent.
    b.reset();
    auto_ptr_t<i_xml_node> parent(c->get_parent_node());
    EXPECT_FALSE(parent);
}

TEST_F(xml, copies_are_detached_and_deep_only_when_asked) {
    auto_ptr_t<i_xml_node> root(parse("<r k='v'>t<a id='1'><b/></a><a id='2'/></r>"));
    auto_ptr_t<i_xml_node> a(root->select_single_node("a"));
    auto_ptr_t<i_xml_node> deep(a->create_copy(true));
    // A deep copy has no parent, even though the original a does.
    EXPECT_EQ(deep->get_parent_node(), nullptr);
    EXPECT_EQ(take_text(deep->get_xml(false)), "<a id=\"1\"><b/></a>");
    auto_ptr_t<i_xml_node> b(deep->select_single_node("b"));
    auto_ptr_t<i_xml_node> b_parent(b->get_parent_node());
    // The child inside the copy points back to the copy, not to the original a.
    EXPECT_EQ(b_parent.get(), deep.get());
    auto_ptr_t<i_xml_node> shallow(root->create_copy(false));
    // A shallow copy keeps the attributes and the text but has no children.
    EXPECT_EQ(take_text(shallow->get_xml(false)), "<r k=\"v\">t</r>");
    auto_ptr_t<i_xml_node> whole(root->create_copy(true));
    EXPECT_EQ(take_text(whole->get_xml(false)), take_text(root->get_xml(false)));
}

TEST_F(xml, formatted_output_puts_each_element_on_its_own_indented_line) {
    auto_ptr_t<i_xml_node> root(proc->create_node("root"));
    auto_ptr_t<i_xml_node> child(proc->create_node("child"));
    root->add_child(child, nullptr);
    root->set_text("x");
    // Each level adds one tab, each element and the text end their own line, and the text comes
    // after the children.
    EXPECT_EQ(take_text(root->get_xml(true)), "<root>\n\t<child/>\n\tx\n</root>\n");
    // A child written on its own starts with no indent.
    EXPECT_EQ(take_text(child->get_xml(true)), "<child/>\n");
    child->set_text("y");
    EXPECT_EQ(take_text(child->get_xml(false)), "<child>y</child>");
}

TEST_F(xml, special_characters_survive_writing_and_reading_back) {
    const char value[] = "a&b<c>d\"e'f\tg\nh\ri";
    auto_ptr_t<i_xml_node> node(proc->create_node("n"));
    node->set_attribute("v", value);
    node->set_text(value);
    std::string written = take_text(node->get_xml(false));
    // In the attribute, tab, line feed and carriage return become character references, because an
    // XML parser turns raw ones in attribute values into blanks. In the text only the carriage
    // return is escaped, because a parser reads a raw one as a line feed. The apostrophe stays raw
    // because values are written in double quotes.
    EXPECT_EQ(written,
              "<n v=\"a&amp;b&lt;c&gt;d&quot;e'f&#9;g&#10;h&#13;i\">a&amp;b&lt;c&gt;d&quot;e'f\tg\nh&#13;i</n>");
    auto_ptr_t<i_xml_node> back(parse(written.c_str()));
    ASSERT_TRUE(back);
    EXPECT_STREQ(back->get_text(), value);
    EXPECT_STREQ(back->get_attribute("v"), value);
}

namespace {

// Two lowercase hex digits per byte, up to the first zero byte; for example, "A" (0x41) becomes
// "41".
std::string hexed(const char* s) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(s); *p != 0; ++p) {
        out += digits[*p >> 4];
        out += digits[*p & 15];
    }
    return out;
}

// A tree in the form xml_etree_dump.py prints Python's trees.
void dump_tree(i_xml_node* node, std::string& out) {
    out += "<" + hexed(node->get_name()) + "\n";
    auto_ptr_t<i_object_col> attrs(node->get_attributes());
    for (unsigned i = 0; i < attrs->get_count(); ++i) {
        auto_ptr_t<i_object> item(attrs->get_item_by_pos(i));
        i_named_string* attr = kiv_cast_i_named_string(item);
        out += "@" + hexed(attr->get_name()) + "=" + hexed(attr->get_value()) + "\n";
    }
    out += "#" + hexed(node->get_text()) + "\n";
    auto_ptr_t<i_object_col> kids(node->get_child_nodes());
    for (unsigned i = 0; i < kids->get_count(); ++i) {
        auto_ptr_t<i_object> item(kids->get_item_by_pos(i));
        dump_tree(kiv_cast_i_xml_node(item), out);
    }
    out += ">\n";
}

// Writes random documents: elements with non-ASCII names, attribute
// values and texts made of every character class XML allows below the
// blank (tab, line feed, carriage return; raw and as references),
// entities, characters past the ASCII range, CDATA sections and
// comments between the runs of text.
class random_document {
public:
    // A fixed seed makes the same sequence of documents on every run.
    explicit random_document(unsigned seed) : rng_(seed) {}

    std::string make() {
        std::string doc;
        element(doc, 0);
        return doc;
    }

private:
    // Uniform over 0 to n − 1; n must not be zero.
    size_t pick(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng_); }

    std::string value_piece(bool in_attribute) {
        static const char* const pieces[] = {
            "a", "Zz", " ", "  ", "\t", "\n", "\r", "\r\n", "&#9;", "&#10;", "&#13;", "&#x9;", "&#xD;&#xA;",
            "&amp;", "&lt;", "&gt;", "&quot;", "&apos;", "'", "\xd0\xb6", "\xe2\x82\xac", "\xf0\x9d\x84\x9e",
            "\x7f", "\xc2\x85", "&#x1F600;", "&#160;", ">", "]]", "x y"};
        std::string p = pieces[pick(sizeof pieces / sizeof *pieces)];
        if (in_attribute && p == "'")
            p = "&apos;";
        return p;
    }

    void element(std::string& doc, unsigned depth) {
        static const char* const names[] = {"a", "item", "\xd0\xba\xd0\xbb\xd1\x8e\xd1\x87",
                                            "\xe5\x90\x8d\xe5\x89\x8d", "\xc3\xa9-x", "_n.1", "B9"};
        std::string name = names[pick(sizeof names / sizeof *names)];
        doc += "<" + name;
        size_t attrs = pick(4);
        for (size_t i = 0; i < attrs; ++i) {
            // Attribute names are taken from names by position and end in "_i", so no element ever
            // gets the same attribute name twice.
            doc += " " + std::string(names[i]) + "_" + std::to_string(i) + "=\"";
            size_t n = pick(6);
            for (size_t k = 0; k < n; ++k) {
                std::string piece = value_piece(true);
                doc += piece == "\"" ? "&quot;" : piece;
            }
            doc += "\"";
        }
        doc += ">";
        size_t parts = pick(6);
        for (size_t i = 0; i < parts; ++i) {
            // Below depth 3, picks 0 to 4 may open a nested element; from depth 3 on, only 0 to 3
            // are picked, so elements go at most four levels deep. Picks 2 and 3 both fall to the
            // default case, so text comes up twice as often as CDATA or a comment.
            switch (pick(depth < 3 ? 5 : 4)) {
            case 0: doc += "<![CDATA[" + std::string(pick(2) ? "<&>\r\n\t x" : " ]") + "]]>"; break;
            case 1: doc += "<!-- note \xd0\xb6 -->"; break;
            case 4: element(doc, depth + 1); break;
            default: {
                std::string piece = value_piece(false);
                // A raw ">" after "]]" would form "]]>", which XML forbids in text, so both pieces
                // are written as "&gt;".
                doc += piece == ">" || piece == "]]" ? "&gt;" : piece;
            }
            }
        }
        doc += "</" + name + ">";
    }

    std::mt19937 rng_;
};

}  // namespace

TEST_F(xml, random_documents_written_read_back_as_the_same_tree_here_and_in_python) {
    const unsigned documents = 300;
    kiv_test::temp_dir dir;
    // Two entries per document, one for the plain output and one for the formatted output, in the
    // same order as the files.
    std::vector<std::string> expected;  // per written file, the tree it must read back as
    std::string files;
    random_document maker(20261209);
    for (unsigned n = 0; n < documents; ++n) {
        std::string doc = maker.make();
        auto_ptr_t<i_xml_node> tree(parse(doc.c_str()));
        // Every generated document must parse before anything is compared.
        ASSERT_TRUE(tree) << doc;
        std::string want;
        // The tree as first parsed, which both written forms must reproduce.
        dump_tree(tree, want);
        for (bool format : {false, true}) {
            std::string written = take_text(tree->get_xml(format));
            auto_ptr_t<i_xml_node> back(parse(written.c_str()));
            ASSERT_TRUE(back) << written;
            std::string got;
            dump_tree(back, got);
            EXPECT_EQ(got, want) << "document " << n << (format ? " formatted" : "") << ":\n" << doc
                                 << "\nwritten:\n" << written;
            std::string path = dir.file("doc" + std::to_string(n) + (format ? "f" : "") + ".xml");
            std::ofstream(path, std::ios::binary) << written;
            files += " '" + path + "'";
            // The "." line marks the end of one tree, matching the separator that the later split
            // looks for.
            expected.push_back(want + ".\n");
        }
    }

    // Python's xml.etree reads every written text to the same tree.
    FILE* p = popen(("python3 '" KIV_XML_ETREE_DUMP "'" + files + " 2>&1").c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string printed;
    char buf[4096];
    size_t got;
    while ((got = fread(buf, 1, sizeof buf, p)) > 0)
        printed.append(buf, got);
    // A nonzero exit status fails the test and shows everything the script printed, including its
    // error stream.
    ASSERT_EQ(pclose(p), 0) << printed;
    size_t at = 0;
    for (size_t i = 0; i < expected.size(); ++i) {
        // Each tree block ends in ">\n" followed by ".\n", so "\n.\n" marks its end, and the
        // substring taken includes those three characters.
        size_t end = printed.find("\n.\n", at);
        if (end == std::string::npos) {
            ADD_FAILURE() << "python printed " << i << " trees of " << expected.size() << ":\n"
                          << printed.substr(at);
            break;
        }
        EXPECT_EQ(printed.substr(at, end + 3 - at), expected[i]) << "file " << i;
        at = end + 3;
    }
}

TEST_F(xml, write_file_replaces_the_file_only_when_the_write_succeeds) {
    auto_ptr_t<i_xml_node> root(parse(config_doc));
    std::string path = session.root.file("out.xml");
    // Written formatted, so the file must hold exactly what get_xml(true) gives.
    ASSERT_TRUE(proc->write_file(root, path.c_str(), true));
    auto_ptr_t<i_xml_node> back(proc->parse_file(path.c_str()));
    ASSERT_TRUE(back);
    // Reading the file back gives the same tree as the original, compared through the unformatted
    // text.
    EXPECT_EQ(take_text(back->get_xml(false)), take_text(root->get_xml(false)));
    EXPECT_EQ(kiv_test::read_all(path), take_text(root->get_xml(true)));
    // The parent directory does not exist, so the write fails.
    EXPECT_FALSE(proc->write_file(root, session.root.file("no/such/dir.xml").c_str(), false));
    EXPECT_FALSE(proc->write_file(nullptr, path.c_str(), false));
    EXPECT_FALSE(proc->write_file(root, "", false));
    EXPECT_FALSE(proc->write_file(root, nullptr, false));
}

TEST_F(xml, threads_parse_edit_and_release_trees_at_once) {
    std::vector<std::thread> threads;
    std::vector<int> good(4, 0);
    for (int t = 0; t < 4; ++t) {
        // Each thread counts into its own slot of good, so no two threads write the same element.
        threads.emplace_back([this, t, &good] {
            for (int round = 0; round < 50; ++round) {
                auto_ptr_t<i_xml_node> root(proc->parse_text(config_doc));
                if (!root)
                    continue;
                auto_ptr_t<i_xml_node> lib(root->select_single_node("libraries/library"));
                auto_ptr_t<i_xml_node> copy(lib->create_copy(true));
                // The copy goes directly under config, so "library" from the root matches only the
                // copy and not the libraries nested inside libraries.
                root->add_child(copy, nullptr);
                auto_ptr_t<i_object_col> libs(root->select_nodes("library"));
                if (libs->get_count() == 1)
                    ++good[t];
            }
        });
    }
    for (std::thread& th : threads)
        th.join();
    // All 4 × 50 rounds must parse, copy, add and select successfully.
    EXPECT_EQ(good, std::vector<int>(4, 50));
}
