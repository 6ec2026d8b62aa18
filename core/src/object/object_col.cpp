// object_col.cpp --
//
//     The collection: a vector of references under a recursive mutex.

#include <kiv/core/object_col.h>

#include <kiv/core/auto_ptr.h>

#include <cstring>
#include <new>

namespace kiv {

namespace {
// The most entries reserve makes room for (128 MB of pointers).
const unsigned max_reserve = 16777216;
}  // namespace

// Gives back every held reference through clear, so a collection going away releases what it still
// holds.
object_col_impl::~object_col_impl() {
    clear();
}

// Returns a new reference the caller must release, or null when pos is at or past the end.
i_object* object_col_impl::get_item_by_pos(unsigned pos) {
    mutex_locker lock(this);
    if (pos >= items_.size())
        return nullptr;
    i_object* item = items_[pos];
    item->addref();
    return item;
}

// Walks the entries in order and returns the first whose i_typed_object id matches, with a
// reference added; entries without that interface are skipped.
i_object* object_col_impl::get_item_by_id(int64_t id) {
    mutex_locker lock(this);
    for (i_object* item : items_) {
        i_typed_object* typed = cast_interface<i_typed_object>(item, "i_typed_object");
        if (typed != nullptr && typed->get_id() == id) {
            item->addref();
            return item;
        }
    }
    return nullptr;
}

i_object* object_col_impl::get_item_by_name(const char* name) {
    if (name == nullptr)
        return nullptr;
    mutex_locker lock(this);
    // get_item_pos locks the same mutex again from this thread, which only works because it is
    // re-entered, not waited on.
    int pos = get_item_pos(name);
    if (pos < 0)
        return nullptr;
    i_object* item = items_[pos];
    item->addref();
    return item;
}

// The reference is taken before locking and given back outside the lock when unique finds obj
// already held: adding A twice with unique set leaves one entry and one net reference.
void object_col_impl::add_item(i_object* obj, bool unique) {
    if (obj == nullptr)
        return;
    // A collection that held itself would keep itself alive for ever.
    if (obj == static_cast<i_object*>(this))
        return;
    obj->addref();
    bool added = false;
    try {
        mutex_locker lock(this);
        if (!unique || get_item_pos(obj) < 0) {
            items_.push_back(obj);
            sync_count();
            added = true;
        }
    } catch (...) {
        obj->release();  // the list could not grow: the reference goes back
        throw;
    }
    if (!added)
        obj->release();
}

// Only the first occurrence is removed; the release happens after the lock is dropped, so any
// teardown it triggers runs without the collection's mutex held.
void object_col_impl::remove_item(i_object* obj) {
    if (obj == nullptr)
        return;
    {
        mutex_locker lock(this);
        int pos = get_item_pos(obj);
        if (pos < 0)
            return;
        items_.erase(items_.begin() + pos);
        sync_count();
    }
    obj->release();
}

// No duplicate check here; a pos past the end appends, so pos 10 on three entries puts obj at
// index 3.
void object_col_impl::insert_item(i_object* obj, unsigned pos) {
    if (obj == nullptr || obj == static_cast<i_object*>(this))
        return;
    obj->addref();
    try {
        mutex_locker lock(this);
        if (pos >= items_.size())
            items_.push_back(obj);
        else
            items_.insert(items_.begin() + pos, obj);
        sync_count();
    } catch (...) {
        obj->release();
        throw;
    }
}

// The entries are swapped out under the lock and released after it, so releases run with the mutex
// free; sync_count follows each change of items_ throughout.
void object_col_impl::clear() {
    std::vector<i_object*> moved;
    {
        mutex_locker lock(this);
        moved.swap(items_);
        sync_count();
    }
    for (i_object* item : moved)
        item->release();
}

// The references move to out unreleased: the caller then owns one per entry and must release them.
void object_col_impl::take_items(std::vector<i_object*>& out) {
    out.clear();
    mutex_locker lock(this);
    out.swap(items_);
    sync_count();
}

// Index of the first entry equal to obj, or -1 when absent.
int object_col_impl::get_item_pos(i_object* obj) {
    if (obj == nullptr)
        return -1;
    mutex_locker lock(this);
    for (size_t i = 0; i < items_.size(); ++i)
        if (items_[i] == obj)
            return static_cast<int>(i);
    return -1;
}

// Entries without i_named_object, or whose name is null, never match; the first equal name wins.
int object_col_impl::get_item_pos(const char* name) {
    if (name == nullptr)
        return -1;
    mutex_locker lock(this);
    for (size_t i = 0; i < items_.size(); ++i) {
        i_named_object* named = cast_interface<i_named_object>(items_[i], "i_named_object");
        if (named == nullptr)
            continue;
        const char* item_name = named->get_name();
        if (item_name != nullptr && std::strcmp(item_name, name) == 0)
            return static_cast<int>(i);
    }
    return -1;
}

// The caller gets the copy with one reference; if memory fails midway, hold releases it and, with
// it, what it took. Duplicates are copied as they stand.
object_col* object_col_impl::copy() {
    object_col* result = new object_col();
    result->addref();
    auto_ptr_t<object_col> hold(result);  // goes, with what it took, when memory fails
    mutex_locker lock(this);
    result->reserve(static_cast<unsigned>(items_.size()));
    for (i_object* item : items_)
        result->add_item(item, false);
    return hold.detach();
}

// The references from get_item_by_pos are moved into items_; only refused ones are released. Since
// items_ grows during the loop, duplicates within col are refused too: holding A, adding A, B, B
// with unique set adds one B and releases A and the second B.
void object_col_impl::add_col(i_object_col* col, bool unique) {
    if (col == nullptr)
        return;
    // The other collection is read before this one is locked: holding
    // both at once would let two threads adding each collection to the
    // other wait for each other for good.
    std::vector<i_object*> incoming;
    unsigned count = col->get_count();
    incoming.reserve(count);
    for (unsigned pos = 0; pos < count; ++pos)
        if (i_object* item = col->get_item_by_pos(pos))
            incoming.push_back(item);
    std::vector<i_object*> refused;
    {
        mutex_locker lock(this);
        for (i_object* item : incoming) {
            if (unique && get_item_pos(item) >= 0) {
                refused.push_back(item);
                continue;
            }
            items_.push_back(item);
        }
        sync_count();
    }
    for (i_object* item : refused)
        item->release();
}

// 16777216 pointers of 8 bytes make the 128 MB limit; a larger count returns false at once.
bool object_col_impl::reserve(unsigned count) {
    // Room is only a hint: a count no collection could reach (scripts
    // pass any number) is refused rather than tried.
    if (count > max_reserve)
        return false;
    mutex_locker lock(this);
    try {
        items_.reserve(count);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

bool object_col::get_interface(const char* name, void** out) {
    if (answer_interface(name, "i_object_col", static_cast<i_object_col*>(this), out))
        return true;
    return object::get_interface(name, out);
}

// Lookups fall through from i_object_col_x and i_named_object to object_col's i_object_col, then
// to object.
bool object_col_x::get_interface(const char* name, void** out) {
    if (answer_interface(name, "i_object_col_x", static_cast<i_object_col_x*>(this), out) ||
        answer_interface(name, "i_named_object", static_cast<i_named_object*>(this), out))
        return true;
    return object_col::get_interface(name, out);
}

}  // namespace kiv

kiv::i_object_col* kiv_cast_i_object_col(kiv::i_object* obj) {
    return kiv::cast_interface<kiv::i_object_col>(obj, "i_object_col");
}

kiv::i_object_col_x* kiv_cast_i_object_col_x(kiv::i_object* obj) {
    return kiv::cast_interface<kiv::i_object_col_x>(obj, "i_object_col_x");
}

// The new collection comes with one reference, which the caller must release.
kiv::i_object_col_x* kiv_create_col() {
    kiv::object_col_x* col = new kiv::object_col_x();
    col->addref();
    return col;
}
