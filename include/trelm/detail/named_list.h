// SPDX-License-Identifier: MIT
// What the two typed named lists, named<T> and directory<T>, add to every
// typed list: the name field, its index and lookup by name. Not part of the
// public interface; compiled into hosts.

#ifndef TRELM_DETAIL_NAMED_LIST_H
#define TRELM_DETAIL_NAMED_LIST_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "trelm/detail/chain.h"
#include "trelm/detail/name_index.h"
#include "trelm/detail/names.h"
#include "trelm/detail/typed_list.h"

namespace trelm {
namespace detail {

template <class Kind>
class named_list : public typed_list<Kind> {
  using base = typed_list<Kind>;
  using held = typename Kind::held;

 public:
  using typename base::const_handle;
  using typename base::handle;
  using typename base::size_type;

  // Gives every block and every table back.
  ~named_list() { release_index(this->untyped(), index_); }

  // As typed_list's moves; the name index goes along.
  named_list(named_list&& other) noexcept : base(static_cast<base&&>(other)), index_(other.index_) {
    other.index_ = name_index();
  }
  named_list& operator=(named_list&& other) noexcept {
    if (this != &other) {
      release_index(this->untyped(), index_);
      base::operator=(static_cast<base&&>(other));
      index_ = other.index_;
      other.index_ = name_index();
    }
    return *this;
  }

  // The longest name that fits: the field width minus its zero (0 when no
  // name fits).
  size_type name_capacity() const noexcept {
    return this->name_width() > 0 ? static_cast<size_type>(this->name_width() - 1) : 0;
  }

  // The element filed first, in insertion order, under exactly `key` (the
  // object's address for named<T>, the stored pointer for directory<T>);
  // null on a miss and for a null key (and, for directory<T>, when null is
  // filed there). A name ends at its field's first zero; a key that does
  // not fit the field or holds a zero byte names nothing.
  // Cursor: not touched, so it may run inside a first()/next() walk and on
  // a const list. Cost: expected constant, through the name index
  // (trelm/detail/name_index.h); elements appended through untyped() since
  // the last typed append are compared one by one.
  [[nodiscard]] handle find(std::string_view key) noexcept { return this->get(find_slot(key, this->count())); }
  [[nodiscard]] const_handle find(std::string_view key) const noexcept {
    return this->get_const(find_slot(key, this->count()));
  }
  [[nodiscard]] handle find(const char* key) noexcept { return key == nullptr ? nullptr : find(std::string_view(key)); }
  [[nodiscard]] const_handle find(const char* key) const noexcept {
    return key == nullptr ? nullptr : find(std::string_view(key));
  }

  // Rebuilds the name index from the names as they are now. The typed list
  // hands names out read-only and keeps its index as it appends; code that
  // rewrites a name in place through untyped() (name() of the untyped list)
  // must call this before the next find(), and no view may be in use
  // meanwhile. True when the index is rebuilt; false when its table could
  // not be had: find() then compares the names one by one, still exactly,
  // until an append or a later reindex() builds it. Cost: one pass over the
  // names.
  [[nodiscard]] bool reindex() noexcept { return rebuild_index(this->untyped(), this->blocks(), index_); }

  // Gives every block back, then the tables (of blocks, of names); the list
  // is then empty and usable, its cursor without a block.
  void reset() noexcept {
    release_index(this->untyped(), index_);
    base::reset();
  }
  void clear() noexcept { reset(); }  // as reset()

  // The cursor walks with names: as first() and next(), and each stores the
  // element's name in *name when `name` is not null (null at the end).
  // Move the cursor. Constant.
  using base::first;
  using base::next;
  handle first(const char** name) noexcept {
    chain::rewind(this->untyped());
    return next(name);
  }
  handle next(const char** name) noexcept {
    unsigned char* s = chain::step(this->untyped(), this->slots().width());
    if (name != nullptr) *name = static_cast<const char*>(static_cast<void*>(s));
    return this->get(s);
  }

 protected:
  template <class>
  friend class named_view_base;

  template <class... Args>
  explicit named_list(Args... args) noexcept : base(args...) {}

  // Stores an element: the name field, then write(object), and indexes the
  // name unless an earlier element has it. The slot, or null with nothing
  // stored when `name` cannot be found again by the bytes given (too long
  // for the field, or holding a zero byte), when the index cannot grow, or
  // when no block could be had.
  template <class Write>
  unsigned char* add_named(std::string_view name, Write&& write) noexcept {
    const int field = this->name_width();
    if (!names::fits(name.size(), field) || (!name.empty() && std::memchr(name.data(), '\0', name.size()))) {
      return nullptr;
    }
    const int n = this->count();
    if (index_.indexed != n || index_.full()) {
      if (this->max_size() == 0 || !prepare_index(this->untyped(), this->blocks(), index_)) return nullptr;
    }
    // The probe comes after the element is written, so that the slot it
    // starts at, asked for first, is in the cache by then.
    const std::uint32_t k = name_index::kept(name_index::hash(name.data(), name.size(), index_.seed));
    index_.prefetch(k);
    unsigned char* s = this->append([&](unsigned char* slot) {
      names::write(slot, name.data(), name.size(), field);
      write(slot + field);
    });
    if (s == nullptr) return nullptr;
    std::uint32_t empty = 0;
    if (name_index::probe(index_.table, k, [&](int p) { return p < n && same(p, name); }, &empty) < 0) {
      index_.put(empty, k, n);
    }
    chain::publish(index_.indexed, n + 1);
    return s;
  }

  // The slot of the first of the first `n` elements whose name is exactly
  // `key`, or null. Cursor-free; safe beside an appender for n up to a
  // view's count.
  unsigned char* find_slot(std::string_view key, int n) const noexcept {
    const int field = this->name_width();
    if (!names::fits(key.size(), field) || (!key.empty() && std::memchr(key.data(), '\0', key.size()))) {
      return nullptr;
    }
    const int indexed = chain::published(index_.indexed);
    unsigned char* t = chain::published(index_.table);
    if (t != nullptr) {
      std::uint32_t empty = 0;
      unsigned char* hit = nullptr;
      const int p = name_index::probe(t, name_index::kept(name_index::hash(key.data(), key.size(), name_index::seed_of(t))),
                                      [&](int q) {
                                        unsigned char* f = this->slot_at(q);
                                        if (!name_index::holds(f, key.data(), key.size())) return false;
                                        hit = f;
                                        return true;
                                      },
                                      &empty);
      if (p >= 0) return p < n ? hit : nullptr;
    }
    return indexed < n ? search_after(indexed, n, key) : nullptr;
  }

 private:
  // Whether element p's name is `key` (which fits the field).
  bool same(int p, std::string_view key) const noexcept {
    return name_index::holds(this->slot_at(p), key.data(), key.size());
  }

  // The slot of the first of elements `first` to n - 1 whose name is
  // exactly `key`, or null: a scan of the names the index does not hold.
  unsigned char* search_after(int first, int n, std::string_view key) const noexcept {
    char terminated[names::kElementMax];
    if (!names::terminated(key, this->name_width(), terminated)) return nullptr;
    const int width = this->slots().width(), blocksize = this->chain_blocksize();
    const int k = chain::slot_of(first, blocksize);
    unsigned char* block = this->slot_at(first) - static_cast<std::size_t>(k) * static_cast<std::size_t>(width);
    return names::match(terminated, key.size(), this->name_width(), [&](auto m) {
      return chain::search_from(block, k, n - first, width, blocksize, m).slot;
    });
  }

  name_index index_;  // the first element under each name (trelm/detail/name_index.h)
};

}  // namespace detail
}  // namespace trelm

#endif  // TRELM_DETAIL_NAMED_LIST_H
