// SPDX-License-Identifier: MIT
// What the two typed named lists, named<T> and directory<T>, add to every
// typed list: the name field, adds by name, lookup by name, and the name
// index they own. The index is a name_index (trelm/detail/name_index.h)
// kept beside the chain, as beside_chain<Slots, true>: the common base
// (trelm/detail/typed_list.h) holds it where it holds what every kind of
// list keeps there, and calls it at the points of its reserve(), adopt(),
// release() and check_invariants() that keep their order (everything
// obtained before anything is published; the index's tables given back
// after the chain's blocks and the table of blocks). Everything the index
// does is written here. Not part of the public interface; compiled into
// hosts.

#ifndef TRELM_DETAIL_NAMED_LIST_H
#define TRELM_DETAIL_NAMED_LIST_H

#include <cassert>
#include <cstddef>
#include <string_view>
#include <type_traits>

#include "trelm/detail/name_index.h"
#include "trelm/detail/names.h"
#include "trelm/detail/typed_list.h"

namespace trelm {
namespace detail {

// The name index of a named list, as its typed list keeps it beside the
// chain (the calls are described at beside_chain in
// trelm/detail/typed_list.h). An element's name field is the start of its
// slot, so that the slot_at(p) each call takes is name_at(p) for the
// index.
template <class Slots>
struct beside_chain<Slots, true> {
  name_index index;

  using grown = name_index::grown;
  static grown none() noexcept { return name_index::none(); }
  // Room for `more` new names (all of them may be new).
  template <class SlotAt>
  grown prepare(allocater* source, long long more, SlotAt&& slot_at) noexcept {
    return index.prepare(source, more, slot_at);
  }
  static bool ready(const grown& g) noexcept { return name_index::ready(g); }
  static void discard(allocater* source, const grown& g) noexcept { name_index::discard(source, g); }
  void install(const grown& g) noexcept { index.install(g); }

  // The names of the first `count` elements, fields of k.offset() bytes.
  template <class SlotAt>
  bool build(allocater* source, int count, const Slots& k, SlotAt&& slot_at) noexcept {
    return index.build(source, count, k.offset(), slot_at);
  }

  void release(allocater* source) noexcept { index.release(source); }

  // Debug builds: asserts that the index finds each of the first `count`
  // elements' names at the first element stored under it, and holds one
  // entry a name. A field with no zero in it holds no name and is passed
  // over. Linear in the names.
  template <class SlotAt>
  void check(int count, const Slots& k, SlotAt&& slot_at) const noexcept {
#ifndef NDEBUG
    const auto field = static_cast<std::size_t>(k.offset());
    int distinct = 0;
    for (int i = 0; i < count; ++i) {
      const unsigned char* f = slot_at(i);
      const std::size_t len = names::length(f, field);
      if (len >= field) continue;  // no zero in the field: no name, not indexed
      const std::string_view key(reinterpret_cast<const char*>(f), len);
      const int j = index.find(key, count, slot_at);
      assert(j >= 0 && j <= i && "trelm invariant: the name index does not find an element's name at it or before");
      assert((j < 0 || names::equal(slot_at(j), key.data(), len)) &&
             "trelm invariant: the name index finds a name at an element of another name");
      if (j == i) ++distinct;
    }
    assert(distinct == index.size() && "trelm invariant: the name index holds other than one entry a name");
#else
    (void)count;
    (void)k;
    (void)slot_at;
#endif
  }
};

// The name of an element given to append_range(): a string_view, a
// std::string or a const char* (false for a null one).
template <class N>
bool name_view(const N& name, std::string_view* out) noexcept {
  if constexpr (std::is_convertible<const N&, const char*>::value) {
    const char* s = name;
    if (s == nullptr) return false;
    *out = std::string_view(s);
  } else {
    *out = std::string_view(name);
  }
  return true;
}

// The value of an element given to append_range(), to be copied from (an
// lvalue element, or one that holds a reference: another list's entry) or
// moved from (an rvalue that holds its value).
template <class Element, class Member, class V>
constexpr decltype(auto) element_arg(V& v) noexcept {
  if constexpr (std::is_reference<Member>::value || std::is_lvalue_reference<Element>::value) {
    return static_cast<V&>(v);
  } else {
    return static_cast<V&&>(v);
  }
}

template <class Slots>
class named_list : public typed_list<Slots> {
  using base = typed_list<Slots>;

 public:
  using typename base::const_pointer;
  using typename base::pointer;
  using typename base::size_type;

  // The longest name an add() takes, in bytes: the field width less its
  // zero. 0 when the field holds only the empty name, and 0 when the list
  // can store nothing at all (max_size() 0). Cursor: not touched. Constant.
  size_type name_capacity() const noexcept {
    const int field = this->slots().offset();
    return field > 0 && this->max_size() != 0 ? static_cast<size_type>(field - 1) : 0;
  }

  // Whether add() takes `name` itself: the list can store elements
  // (max_size() is not 0), the name is name_capacity() bytes at most and
  // holds no zero byte. False for a null name. It says nothing of memory:
  // when add() returns null (or {null, false} from try_emplace(), false
  // from directory's add()) for a name that fits(), the cause was not the
  // name but a block, a table of blocks or a table of the index that
  // could not be had, or a count of max_size(). Touches nothing: no
  // cursor, no memory. Constant.
  [[nodiscard]] bool fits(std::string_view name) const noexcept {
    return names::findable(name, this->slots().offset()) && this->max_size() != 0;
  }
  [[nodiscard]] bool fits(const char* name) const noexcept {
    return name != nullptr && fits(std::string_view(name));
  }

  // The element filed first, in insertion order, under exactly `key` (the
  // object's address for named<T>, the stored pointer for directory<T>);
  // null on a miss and for a null key (and, for directory<T>, when null is
  // filed there). A name ends at its field's first zero; a key that does
  // not fit the field or holds a zero byte names nothing. Cursor: not
  // touched, so it may run inside a first()/next() walk and on a const
  // list. Cost: expected constant, through the name index.
  [[nodiscard]] pointer find(std::string_view key) noexcept {
    return this->to_pointer(this->find_slot(key, this->count()));
  }
  [[nodiscard]] const_pointer find(std::string_view key) const noexcept {
    return this->to_pointer(this->find_slot(key, this->count()));
  }
  [[nodiscard]] pointer find(const char* key) noexcept { return key == nullptr ? nullptr : find(std::string_view(key)); }
  [[nodiscard]] const_pointer find(const char* key) const noexcept {
    return key == nullptr ? nullptr : find(std::string_view(key));
  }

  // The cursor walks with names: as first() and next(), and each stores the
  // element's name in *name when `name` is not null (null at the end).
  // Move the cursor. Constant.
  using base::first;
  using base::next;
  pointer first(const char** name) noexcept {
    this->start(0);
    return next(name);
  }
  pointer next(const char** name) noexcept {
    unsigned char* s = this->step();
    if (name != nullptr) *name = static_cast<const char*>(static_cast<void*>(s));
    return this->to_pointer(s);
  }

 protected:
  // append_range() of the named lists: each element of `range` unpacks as
  // {name, value}; every name is checked before anything is obtained (a
  // null name, one too long for the field or holding a zero byte: false),
  // then add(key, value) appends each, the value copied from an lvalue
  // element and moved from one the range yields by value.
  template <class Range, class Add>
  bool append_named(Range&& range, Add&& add) {
    const int field = this->slots().offset();
    return this->append_all(
        range,
        [field](auto&& e) {
          auto&& [name, value] = e;
          (void)value;
          std::string_view key;
          return name_view(name, &key) && names::findable(key, field);
        },
        [&add](auto&& e) {
          auto&& [name, value] = e;
          std::string_view key;
          (void)name_view(name, &key);
          return add(key, element_arg<decltype(e), decltype(value)>(value));
        });
  }

  template <class... Args>
  explicit named_list(Args... args) noexcept : base(args...) {}

  // The slot of the first of the first n elements named exactly `key`, or
  // null (also for a key no name field can hold, and for a key with a
  // zero byte, which names nothing: see names::equal()). Cursor-free; safe
  // beside the appender for n up to the published count: the views' find()
  // calls it with theirs.
  unsigned char* find_slot(std::string_view key, int n) const noexcept {
    if (!names::fits(key.size(), this->slots().offset())) return nullptr;
    // The name field is the slot's start.
    return this->beside().index.find_field(key, n, [this](int p) { return this->reader_slot(p); });
  }

  // Stores an element under `name`: the name field, then
  // construct(object), and files it in the index unless an earlier element
  // has the name. With `existing` non-null, an element already under the
  // name is not added to: its position goes to *existing and nothing is
  // made. The slot, or null with nothing stored when `name` cannot be
  // found again by the bytes given (too long for the field, or holding a
  // zero byte), for sizes that cannot work, when the name is new and the
  // index cannot take it, or when no block could be had. What construct
  // throws goes through, with the list as it was.
  //
  // In debug builds the list is marked as appended to from the index's
  // preparation on (see typed_list::append), which changes the index too.
  template <class Construct>
  unsigned char* add_named(std::string_view name, int* existing, Construct&& construct) {
    const int field = this->slots().offset();
    if (!names::findable(name, field) || this->max_size() == 0) return nullptr;  // !fits(name)
#ifndef NDEBUG
    const auto one = this->mark_appending();
#endif
    name_index& index = this->beside().index;
    name_index::spot at{};
    if (!index.prepare(this->source(), name, this->reader_slots(), &at)) return nullptr;
    if (existing != nullptr && at.found >= 0) {
      *existing = at.found;
      return nullptr;
    }
    const int n = this->count();
    return this->template append<true>([&](unsigned char* s) {
      names::write(s, name.data(), name.size(), field);
      construct(s + field);
      if (at.found < 0) index.insert(at, n);
    });
  }

 private:
  friend class view<Slots>;
};

}  // namespace detail
}  // namespace trelm

#endif  // TRELM_DETAIL_NAMED_LIST_H
