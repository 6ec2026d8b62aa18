// xml_node.cpp --
//
//     Reading and editing one XML element: text, attributes, children and
//     copies. A tree stays a tree: a node is only ever in one child list,
//     and no node becomes a child of itself or of one of its descendants
//     (the writer, the copy and the release of a tree walk it and would
//     never end on a cycle). An element of many attributes finds a name
//     through an index, so setting, reading and copying its attributes
//     costs the same per attribute however many it has.

#include "xml/xml_node.h"
#include "xml/xml_proc.h"

#include <kiv/core/auto_ptr.h>
#include <kiv/core/i_core.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace kiv {

namespace {
const char empty_text[] = "";
// Lists shorter than this are searched in order, without an index.
const unsigned attribute_index_min = 16;

// Gives `target` a buffer of exactly `size` bytes holding `text` (a parsed
// tree is mostly read, never grown: no slack is allocated for it).
// Throws std::bad_alloc when memory fails.
void assign_exact(i_string_impl& target, const char* text, size_t size) {
    if (size == 0 || size >= UINT32_MAX) {
        target.set_value(text);  // empty, or refused as too long
        return;
    }
    char* copy = static_cast<char*>(std::malloc(size + 1));
    if (copy == nullptr)
        throw std::bad_alloc();
    std::memcpy(copy, text, size);
    copy[size] = '\0';
    target.assign_buffer(copy, static_cast<unsigned>(size + 1));
}

}  // namespace

bool xml_attribute::set_name(const char* name) {
    xml_node* owner = owner_.load(std::memory_order_acquire);
    if (owner == nullptr)
        return named_string::set_name(name);
    mutex_locker lock(&owner->attributes());
    owner->forget_attribute_index();
    return named_string::set_name(name);
}

bool xml_attribute::assign_name(char* name) {
    xml_node* owner = owner_.load(std::memory_order_acquire);
    if (owner == nullptr)
        return named_string::assign_name(name);
    mutex_locker lock(&owner->attributes());
    owner->forget_attribute_index();
    return named_string::assign_name(name);
}

xml_node::~xml_node() {
    attribute_index_.reset();
    std::vector<i_object*> items;
    attributes_.take_items(items);
    for (i_object* item : items) {
        if (xml_attribute* attr = dynamic_cast<xml_attribute*>(item))
            attr->clear_owner();
        item->release();
    }
}

bool xml_node::get_interface(const char* name, void** out) {
    if (answer_interface(name, "i_xml_node", static_cast<i_xml_node*>(this), out) ||
        answer_interface(name, "i_named_object", static_cast<i_named_object*>(this), out) ||
        answer_interface(name, "xml_node", this, out))
        return true;
    return array_object_impl<xml_node>::get_interface(name, out);
}

namespace {

// The children still to be released while a tree is let go on this
// thread, or null when no release of a tree is under way here. A child
// whose last reference goes adds its own children at the end, so the
// outermost call releases a tree level by level, each list in order,
// whatever its depth.
thread_local std::vector<i_object*>* releasing = nullptr;

}  // namespace

void xml_node::personal_destruct() {
    // One pass over the list taken whole: no lock, count or look-up per
    // child beyond the release itself.
    std::vector<i_object*> items;
    children_.take_items(items);
    for (i_object* item : items) {
        xml_node* child = kiv_cast_xml_node(item);
        if (child != nullptr && child->parent_ == this)
            child->parent_ = nullptr;
    }
    if (releasing != nullptr) {
        try {
            releasing->insert(releasing->end(), items.begin(), items.end());
            return;
        } catch (const std::bad_alloc&) {
            // No room to queue them: release them here, recursively.
            for (i_object* item : items)
                item->release();
            return;
        }
    }
    releasing = &items;
    for (size_t i = 0; i < items.size(); ++i)  // grows while it runs: by index
        items[i]->release();
    releasing = nullptr;
}

const char* xml_node::get_text() {
    return text_.get_value();
}

bool xml_node::set_text(const char* text) {
    if (text == nullptr)
        return false;
    return text_.set_value(text);
}

i_object_col* xml_node::get_attributes() {
    try {
        return attributes_.copy();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

xml_attribute* xml_node::find_attribute(const char* name) {
    unsigned count = attributes_.get_count();
    if (!attribute_index_ && count >= attribute_index_min) {
        try {
            auto index = std::make_unique<std::unordered_map<std::string_view, xml_attribute*>>();
            index->reserve(count);
            for (unsigned i = 0; i < count; ++i) {
                auto_ptr_t<i_object> item(attributes_.get_item_by_pos(i));
                // The first of a name wins, as a search in order finds it.
                if (xml_attribute* attr = dynamic_cast<xml_attribute*>(item.get()))
                    index->emplace(attr->get_name(), attr);
            }
            attribute_index_ = std::move(index);
        } catch (const std::bad_alloc&) {
            // Searched in order below.
        }
    }
    if (attribute_index_) {
        auto found = attribute_index_->find(name);
        return found != attribute_index_->end() ? found->second : nullptr;
    }
    int pos = attributes_.get_item_pos(name);
    if (pos < 0)
        return nullptr;
    // The list keeps the attribute alive after this reference goes.
    auto_ptr_t<i_object> item(attributes_.get_item_by_pos(static_cast<unsigned>(pos)));
    return dynamic_cast<xml_attribute*>(item.get());
}

void xml_node::append_attribute(const char* name, const char* value, size_t value_size) {
    // Counted from the start: a list that cannot take it gives back the
    // reference it took, and ours frees it.
    xml_attribute* made = new xml_attribute;
    made->addref();
    auto_ptr_t<xml_attribute> attr(made);
    if (!attr->set_name(name))
        throw std::bad_alloc();
    assign_exact(*attr, value, value_size);
    attr->set_owner(this);
    try {
        if (attribute_index_)
            attribute_index_->emplace(attr->get_name(), attr.get());
        attributes_.add_item(attr.get(), false);
    } catch (...) {
        if (attribute_index_) {
            auto indexed = attribute_index_->find(attr->get_name());
            if (indexed != attribute_index_->end() && indexed->second == attr.get())
                attribute_index_->erase(indexed);
        }
        attr->clear_owner();
        throw;
    }
}

const char* xml_node::get_attribute(const char* name) {
    if (name == nullptr)
        return empty_text;
    mutex_locker lock(&attributes_);
    xml_attribute* attr = find_attribute(name);
    // The attribute list keeps the object (and so the text) alive.
    return attr != nullptr ? attr->get_value() : empty_text;
}

bool xml_node::set_attribute(const char* name, const char* value) {
    if (name == nullptr || value == nullptr || !kiv_is_running())
        return false;
    mutex_locker lock(&attributes_);
    if (xml_attribute* existing = find_attribute(name))
        return existing->set_value(value);
    try {
        append_attribute(name, value, std::strlen(value));
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

bool xml_node::delete_attribute(const char* name) {
    if (name == nullptr)
        return false;
    mutex_locker lock(&attributes_);
    xml_attribute* attr = find_attribute(name);
    if (attr == nullptr)
        return false;
    // A later attribute of the same name (after a rename) is found next.
    attribute_index_.reset();
    attr->clear_owner();
    attributes_.remove_item(attr);
    return true;
}

i_object_col* xml_node::get_child_nodes() {
    try {
        return children_.copy();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

bool xml_node::is_self_or_ancestor(xml_node* node) const {
    if (node == this)
        return true;
    // A node without children is nobody's ancestor: adding a new node
    // costs the same at any depth. Otherwise the walk up from here is as
    // long as this node is deep, and from a root (a tree being built
    // from the leaves up) it ends at once.
    if (node->children_.get_count() == 0)
        return false;
    for (const xml_node* walk = parent_; walk != nullptr; walk = walk->parent_)
        if (walk == node)
            return true;
    return false;
}

bool xml_node::add_child(i_xml_node* node, i_xml_node* prev_child) {
    int pos = prev_child != nullptr ? children_.get_item_pos(static_cast<i_object*>(prev_child)) : -1;
    return insert_child(node, pos);
}

bool xml_node::insert_child(i_xml_node* node, int pos) {
    xml_node* child = kiv_cast_xml_node(node);
    if (child == nullptr || is_self_or_ancestor(child))
        return false;
    // Held across the move: the old parent's list may hold the only
    // reference.
    auto_ptr_t<i_object> hold(child);
    child->addref();
    if (child->parent_ == this) {
        // Already ours: take it out first, so the node ends up where it
        // was asked to go, and count the position in the list without it.
        // The list has room for it again, so putting it back cannot fail.
        int old_pos = children_.get_item_pos(static_cast<i_object*>(child));
        if (old_pos >= 0 && pos > old_pos)
            --pos;
        remove_child(child);
        children_.insert_item(child, pos < 0 ? children_.get_count() : static_cast<unsigned>(pos));
        child->parent_ = this;
        return true;
    }
    // Put in here before it leaves its old parent: a list that cannot
    // grow (out of memory) changes nothing.
    try {
        children_.insert_item(child, pos < 0 ? children_.get_count() : static_cast<unsigned>(pos));
    } catch (const std::bad_alloc&) {
        return false;
    }
    if (child->parent_ != nullptr)
        child->parent_->remove_child(child);
    child->parent_ = this;
    return true;
}

bool xml_node::remove_child(i_xml_node* node) {
    if (node == nullptr)
        return false;
    i_object* item = static_cast<i_object*>(node);
    if (children_.get_item_pos(item) < 0)
        return true;
    xml_node* child = kiv_cast_xml_node(item);
    if (child != nullptr && child->parent_ == this)
        child->parent_ = nullptr;
    children_.remove_item(item);
    return true;
}

i_xml_node* xml_node::get_parent_node() {
    if (parent_ == nullptr)
        return nullptr;
    parent_->addref();
    return parent_;
}

i_xml_node* xml_node::create_copy(bool recursive) {
    // A copy that finds no memory is no copy: null, and what was made of
    // it goes.
    try {
        return copy_node(recursive, 0);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

xml_node* xml_node::copy_node(bool recursive, unsigned depth) {
    if (depth >= xml_max_depth)
        return nullptr;
    xml_proc* proc = current_xml_proc();
    if (proc == nullptr)
        return nullptr;
    xml_node* made = proc->new_node();
    if (made == nullptr)
        return nullptr;
    auto_ptr_t<xml_node> copy(made);  // given up when a part fails
    const char* name = get_name();
    if ((name != nullptr && !copy->set_name(name)) || !copy->set_text(get_text()))
        return nullptr;
    auto_ptr_t<i_object_col> attrs(get_attributes());
    if (!attrs)
        return nullptr;
    for (unsigned i = 0; i < attrs->get_count(); ++i) {
        auto_ptr_t<i_object> item(attrs->get_item_by_pos(i));
        i_named_string* attr = kiv_cast_i_named_string(item);
        if (attr != nullptr && !copy->set_attribute(attr->get_name(), attr->get_value()))
            return nullptr;
    }
    if (recursive) {
        auto_ptr_t<i_object_col> kids(get_child_nodes());
        if (!kids)
            return nullptr;
        for (unsigned i = 0; i < kids->get_count(); ++i) {
            auto_ptr_t<i_object> item(kids->get_item_by_pos(i));
            xml_node* kid = kiv_cast_xml_node(item);
            if (kid == nullptr)
                continue;
            auto_ptr_t<i_xml_node> kid_copy(kid->copy_node(true, depth + 1));
            if (!kid_copy || !copy->add_child(kid_copy, nullptr))
                return nullptr;
        }
    }
    return copy.detach();  // the caller's reference
}

void xml_node::append_parsed_child(xml_node* child) {
    children_.add_item(child, false);
    child->parent_ = this;
}


void xml_node::append_parsed_attribute(const char* name, const char* value) {
    append_attribute(name, value, std::strlen(value));
}

void xml_node::assign_parsed_text(const std::string& text) {
    assign_exact(text_, text.data(), text.size());
}

}  // namespace kiv
