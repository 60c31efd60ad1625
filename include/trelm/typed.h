// trelm/typed.h: the lists with types, iterators and inline fast paths, for
// C++17 hosts that compile against this header.
//
//   trelm::values<point> points(64);          // an objlist of points
//   point* p = points.add({1, 2});
//   for (point& q : points) q.x += 1;         // no call into the library
//
//   trelm::directory<point> dir;              // a namedreflist of point*
//   dir.add(p, "origin");
//   for (auto [name, ptr] : dir) use(name, ptr);
//
// Each template derives publicly from one list class and adds no field, so
// it *is* that list: the same size and layout, passable wherever the untyped
// class is expected, and its members give exactly the results, failures and
// cursor effects of the untyped members they stand for. The header adds
// nothing to the library's exported ABI.
//
// What runs inline: appending into a free slot of the last block (values,
// pointers), the walks with first()/next(), indexing, and iteration.
// Everything else, obtaining a block among it, is a call into libtrelmdll.
//
// Iteration (begin()/end()) walks the blocks directly: it touches neither
// the cursor nor any field and works on a const list. end() is the slot
// after the last element at the time it is called, so a range-for visits
// the elements present when it starts; elements appended during it are not
// visited. Appends leave iterators valid; reset() and moves end them.
//
// Alignment: elements are at block + i * element size. Blocks from malloc
// suit every T; a host allocater must align its blocks for T, and the named
// templates need a `namesize` that is a multiple of alignof(T).

#ifndef TRELM_TYPED_H
#define TRELM_TYPED_H

#include <cstddef>
#include <cstring>
#include <iterator>
#include <memory>
#include <type_traits>

#include "trelm/detail/chain.h"
#include "trelm/trelm.h"

namespace trelm {

namespace detail {

// A forward iterator over a chain; `Read` turns a slot into the value the
// iterator yields.
template <class Value, class Read>
class slot_iterator {
 public:
  using iterator_category = std::forward_iterator_tag;
  using value_type = std::remove_cv_t<std::remove_reference_t<Value>>;
  using difference_type = std::ptrdiff_t;
  using reference = Value;
  struct pointer {  // for operator-> on values that are not lvalues
    Value v;
    std::remove_reference_t<Value>* operator->() { return std::addressof(v); }
  };

  slot_iterator() = default;
  explicit slot_iterator(chain::walker w, Read read = Read()) noexcept : w_(w), read_(read) {}

  Value operator*() const noexcept { return read_(w_.slot); }
  pointer operator->() const noexcept { return pointer{**this}; }
  slot_iterator& operator++() noexcept {
    w_.advance();
    return *this;
  }
  slot_iterator operator++(int) noexcept {
    slot_iterator before = *this;
    w_.advance();
    return before;
  }
  friend bool operator==(const slot_iterator& a, const slot_iterator& b) noexcept {
    return a.w_.slot == b.w_.slot;
  }
  friend bool operator!=(const slot_iterator& a, const slot_iterator& b) noexcept {
    return a.w_.slot != b.w_.slot;
  }

 private:
  chain::walker w_;
  Read read_;
};

template <class P>
P* load_pointer(const unsigned char* at) noexcept {
  return static_cast<P*>(chain::load_pointer(at));
}

}  // namespace detail


// Read views for threads other than the appender's.
//
// One thread appends to a list (through add() of the untyped class or of
// the templates here); any number of other threads may read it at the same
// time through views taken with snapshot(), with no lock and no cost to the
// appender. A view holds the list's first block and its count as published
// when it was taken: it shows exactly the elements below that count, each
// completely written before the view was taken and at the address it will
// keep; a view taken later shows at least as many. Views iterate, index,
// walk block by block (for_each) and look names up, all without touching
// the cursor or any field of the list. snapshot() reads only the count
// (once), and fields that do not change while the list is in use.
//
// The appender must not reset(), move or destroy the list while any view of
// it is in use; the cursor walks (first(), next(), start(), find()) stay for
// one thread at a time, as on every list.
namespace detail {

// Iterates the elements of a view; never reads a link that the view does
// not need (the link behind its last block may be changing).
template <class Value, class Read>
class view_iterator {
 public:
  using iterator_category = std::forward_iterator_tag;
  using value_type = std::remove_cv_t<std::remove_reference_t<Value>>;
  using difference_type = std::ptrdiff_t;
  using reference = Value;
  using pointer = typename slot_iterator<Value, Read>::pointer;

  view_iterator() = default;
  view_iterator(chain::walker w, int index, int count, Read read) noexcept
      : w_(w), index_(index), count_(count), read_(read) {}

  Value operator*() const noexcept { return read_(w_.slot); }
  pointer operator->() const noexcept { return pointer{**this}; }
  view_iterator& operator++() noexcept {
    if (++index_ < count_) w_.advance();
    return *this;
  }
  view_iterator operator++(int) noexcept {
    view_iterator before = *this;
    ++*this;
    return before;
  }
  friend bool operator==(const view_iterator& a, const view_iterator& b) noexcept { return a.index_ == b.index_; }
  friend bool operator!=(const view_iterator& a, const view_iterator& b) noexcept { return a.index_ != b.index_; }

 private:
  chain::walker w_;
  int index_ = 0;
  int count_ = 0;
  Read read_;
};

// What every view has: its size, iteration and the block-wise walk.
template <class Value, class Read>
class view_base {
 public:
  using iterator = view_iterator<Value, Read>;
  using const_iterator = iterator;
  using size_type = std::size_t;

  // The number of elements the view shows.
  size_type size() const noexcept { return static_cast<size_type>(s_.count); }
  bool empty() const noexcept { return s_.count == 0; }

  iterator begin() const noexcept { return iterator(s_.walk(), 0, s_.count, read_); }
  iterator end() const noexcept { return iterator(chain::walker(), s_.count, s_.count, read_); }

  // Calls f(element) for every element in order, a block at a time: the
  // loop within a block is a plain loop over adjacent slots.
  template <class F>
  void for_each(F f) const {
    const std::size_t offset = chain::link_offset(s_.width, s_.blocksize);
    void* block = s_.head;
    for (int pos = 0; pos < s_.count; pos += s_.blocksize) {
      const int n = s_.count - pos < s_.blocksize ? s_.count - pos : s_.blocksize;
      unsigned char* slot = static_cast<unsigned char*>(block);
      for (int k = 0; k < n; ++k, slot += s_.width) f(read_(slot));
      if (pos + n < s_.count) block = chain::link(block, offset);
    }
  }

 protected:
  view_base(chain::snapshot s, Read read) noexcept : s_(s), read_(read) {}

  // The slot of the first element whose name field equals `key`, or null.
  unsigned char* find_slot(const char* key, int namesize) const noexcept {
    if (key == nullptr) return nullptr;
    const std::size_t keylen = std::strlen(key);
    if (!chain::name_fits(keylen, namesize)) return nullptr;
    return chain::by_name(key, keylen, namesize, [this](auto match) {
      return chain::search(s_.head, s_.count, s_.width, s_.blocksize, match).slot;
    });
  }

  chain::snapshot s_;
  Read read_;
};

template <class T>
struct read_value {
  const T& operator()(unsigned char* slot) const noexcept { return *reinterpret_cast<const T*>(slot); }
};

template <class T>
struct read_pointer {
  T* operator()(unsigned char* slot) const noexcept { return static_cast<T*>(chain::load_pointer(slot)); }
};

}  // namespace detail

// A name and the element filed under it, as the named iterators yield them.
template <class Ref>
struct named_entry {
  const char* name;
  Ref value;
};

namespace detail {

template <class T>
struct read_named_value {
  int namesize;
  named_entry<const T&> operator()(unsigned char* slot) const noexcept {
    return {reinterpret_cast<const char*>(slot), *reinterpret_cast<const T*>(slot + namesize)};
  }
};

template <class T>
struct read_named_pointer {
  int namesize;
  named_entry<T*> operator()(unsigned char* slot) const noexcept {
    return {reinterpret_cast<const char*>(slot), static_cast<T*>(chain::load_pointer(slot + namesize))};
  }
};

}  // namespace detail

// A view of a values<T>: const T& elements.
template <class T>
class values_view : public detail::view_base<const T&, detail::read_value<T>> {
 public:
  explicit values_view(detail::chain::snapshot s) noexcept
      : detail::view_base<const T&, detail::read_value<T>>(s, {}) {}

  // Element i, or null when i is not below size(). Cost: i / blocksize
  // links from the first block.
  const T* operator[](std::size_t i) const noexcept {
    return i >= this->size() ? nullptr : reinterpret_cast<const T*>(this->s_.at(static_cast<int>(i)));
  }
};

// A view of a pointers<T>: the stored T* values.
template <class T>
class pointers_view : public detail::view_base<T*, detail::read_pointer<T>> {
 public:
  explicit pointers_view(detail::chain::snapshot s) noexcept
      : detail::view_base<T*, detail::read_pointer<T>>(s, {}) {}

  // The pointer stored as element i, or null when i is not below size().
  T* operator[](std::size_t i) const noexcept {
    return i >= this->size() ? nullptr : this->read_(this->s_.at(static_cast<int>(i)));
  }
};

// A view of a named<T>: {name, const T&} entries, and lookup by name.
template <class T>
class named_view : public detail::view_base<named_entry<const T&>, detail::read_named_value<T>> {
 public:
  named_view(detail::chain::snapshot s, int namesize) noexcept
      : detail::view_base<named_entry<const T&>, detail::read_named_value<T>>(s, {namesize}) {}

  // The object of element i, or null when i is not below size(). Cost:
  // i / blocksize links from the first block.
  const T* operator[](std::size_t i) const noexcept {
    return i >= this->size() ? nullptr
                             : reinterpret_cast<const T*>(this->s_.at(static_cast<int>(i)) + this->read_.namesize);
  }

  // The object of the first element in the view whose name equals `key`
  // (the same exact comparison as find()), or null. Cost: a scan of the
  // names up to the first hit.
  const T* find(const char* key) const noexcept {
    unsigned char* slot = this->find_slot(key, this->read_.namesize);
    return slot == nullptr ? nullptr : reinterpret_cast<const T*>(slot + this->read_.namesize);
  }
};

// A view of a directory<T>: {name, T*} entries, and lookup by name.
template <class T>
class directory_view : public detail::view_base<named_entry<T*>, detail::read_named_pointer<T>> {
 public:
  directory_view(detail::chain::snapshot s, int namesize) noexcept
      : detail::view_base<named_entry<T*>, detail::read_named_pointer<T>>(s, {namesize}) {}

  // The pointer stored as element i, or null when i is not below size()
  // (or for a stored null). Cost: i / blocksize links.
  T* operator[](std::size_t i) const noexcept {
    return i >= this->size() ? nullptr
                             : static_cast<T*>(detail::chain::load_pointer(this->s_.at(static_cast<int>(i)) +
                                                                          this->read_.namesize));
  }

  // The pointer filed under the first name in the view that equals `key`,
  // or null (also for a stored null). Cost: a scan up to the first hit.
  T* find(const char* key) const noexcept {
    unsigned char* slot = this->find_slot(key, this->read_.namesize);
    return slot == nullptr ? nullptr : static_cast<T*>(detail::chain::load_pointer(slot + this->read_.namesize));
  }
};

// An objlist of T: copies of trivially copyable objects, handed out as T*.
template <class T>
class values : public objlist {
  static_assert(std::is_trivially_copyable<T>::value,
                "values<T> stores T by copying its bytes: T must be trivially copyable");
  static_assert(sizeof(T) <= static_cast<std::size_t>(INT_MAX), "T is too large for a list");

  struct read {
    T& operator()(unsigned char* slot) const noexcept { return *reinterpret_cast<T*>(slot); }
  };
  struct read_const {
    const T& operator()(unsigned char* slot) const noexcept { return *reinterpret_cast<const T*>(slot); }
  };
  static constexpr int kElementBytes = static_cast<int>(sizeof(T));

 public:
  using iterator = detail::slot_iterator<T&, read>;
  using const_iterator = detail::slot_iterator<const T&, read_const>;

  // `blocksize` objects per block, blocks from `source` or malloc.
  explicit values(int blocksize) noexcept : objlist(kElementBytes, blocksize) {}
  values(allocater* source, int blocksize) noexcept : objlist(source, kElementBytes, blocksize) {}

  // As objlist::add(): the stored copy, or null when nothing was stored.
  // Inline while the last block has room; a call when a block is needed.
  T* add(const T& v) noexcept {
    const int index = elemcount;
    if (unsigned char* s = detail::chain::free_slot(*this, kElementBytes)) {
      std::memcpy(s, std::addressof(v), sizeof(T));
      detail::chain::commit(*this, index);
      return reinterpret_cast<T*>(s);
    }
    return static_cast<T*>(objlist::add(const_cast<T*>(std::addressof(v))));
  }

  // As objlist::operator[](): null out of range; the cursor is not touched.
  T* operator[](int i) const noexcept { return reinterpret_cast<T*>(detail::chain::at(*this, kElementBytes, i)); }

  // As objlist::first() and next(), inline.
  T* first() noexcept {
    detail::chain::rewind(*this);
    return next();
  }
  T* next() noexcept { return reinterpret_cast<T*>(detail::chain::step(*this, kElementBytes)); }

  int count() const noexcept { return elemcount; }
  bool empty() const noexcept { return elemcount == 0; }

  // A read view for other threads (see values_view): one load of the count.
  values_view<T> snapshot() const noexcept { return values_view<T>(detail::chain::snap(*this, kElementBytes)); }

  iterator begin() noexcept { return iterator(detail::chain::walk(*this, kElementBytes)); }
  iterator end() noexcept { return iterator(detail::chain::walk_end(*this, kElementBytes)); }
  const_iterator begin() const noexcept { return const_iterator(detail::chain::walk(*this, kElementBytes)); }
  const_iterator end() const noexcept { return const_iterator(detail::chain::walk_end(*this, kElementBytes)); }
};

// A reflist of T*: pointer values in, the same values out.
template <class T>
class pointers : public reflist {
  struct read {
    T* operator()(unsigned char* slot) const noexcept { return detail::load_pointer<T>(slot); }
  };

 public:
  using iterator = detail::slot_iterator<T*, read>;
  using const_iterator = iterator;

  pointers(int blocksize = 128) noexcept : reflist(blocksize) {}
  pointers(allocater* source, int blocksize) noexcept : reflist(source, blocksize) {}

  // As reflist::add(): inline while the last block has room.
  bool add(T* p) noexcept {
    const int index = elemcount;
    if (unsigned char* s = detail::chain::free_slot(*this, detail::chain::kPointerBytes)) {
      detail::chain::store_pointer(s, const_cast<std::remove_cv_t<T>*>(p));
      detail::chain::commit(*this, index);
      return true;
    }
    return reflist::add(const_cast<std::remove_cv_t<T>*>(p));
  }

  T* operator[](int i) const noexcept {
    unsigned char* s = detail::chain::at(*this, detail::chain::kPointerBytes, i);
    return s == nullptr ? nullptr : detail::load_pointer<T>(s);
  }

  // As reflist::replace(): the new pointer first, then the index.
  bool replace(T* p, int i) noexcept { return reflist::replace(const_cast<std::remove_cv_t<T>*>(p), i); }

  T* first() noexcept {
    detail::chain::rewind(*this);
    return next();
  }
  T* next() noexcept {
    unsigned char* s = detail::chain::step(*this, detail::chain::kPointerBytes);
    return s == nullptr ? nullptr : detail::load_pointer<T>(s);
  }

  int count() const noexcept { return elemcount; }
  bool empty() const noexcept { return elemcount == 0; }

  // A read view for other threads (see values_view): one load of the count.
  pointers_view<T> snapshot() const noexcept {
    return pointers_view<T>(detail::chain::snap(*this, detail::chain::kPointerBytes));
  }

  iterator begin() const noexcept { return iterator(detail::chain::walk(*this, detail::chain::kPointerBytes)); }
  iterator end() const noexcept { return iterator(detail::chain::walk_end(*this, detail::chain::kPointerBytes)); }
};

// A namedobjlist of T: objects under fixed-width names.
template <class T>
class named : public namedobjlist {
  static_assert(std::is_trivially_copyable<T>::value,
                "named<T> stores T by copying its bytes: T must be trivially copyable");
  static_assert(sizeof(T) <= 1023, "an element (name and object) is at most 1024 bytes");

  struct read {
    int namesize;
    named_entry<T&> operator()(unsigned char* slot) const noexcept {
      return {reinterpret_cast<const char*>(slot), *reinterpret_cast<T*>(slot + namesize)};
    }
  };

 public:
  using iterator = detail::slot_iterator<named_entry<T&>, read>;
  using const_iterator = iterator;

  // `blocksize` elements per block, names of `namesize` bytes (terminating
  // zero included), blocks from `source` or malloc.
  named(int blocksize, int namesize) noexcept : namedobjlist(static_cast<int>(sizeof(T)), blocksize, namesize) {}
  named(allocater* source, int blocksize, int namesize) noexcept
      : namedobjlist(source, static_cast<int>(sizeof(T)), blocksize, namesize) {}

  // As namedobjlist::add(): the stored object, or null.
  T* add(const T& v, const char* name) noexcept {
    return static_cast<T*>(namedobjlist::add(const_cast<T*>(std::addressof(v)), name));
  }
  // As namedobjlist::find(), cursor effects included: one call.
  T* find(const char* key) noexcept { return static_cast<T*>(namedobjlist::find(key)); }
  // The name of an object this list handed out; null for null.
  const char* name(const T* obj) noexcept { return namedobjlist::name(const_cast<T*>(obj)); }
  T* operator[](int i) const noexcept {
    return reinterpret_cast<T*>(detail::chain::at_named(*this, elemsize, namesize, i));
  }

  // As the namedobjlist walks, inline; `name` (when not null) receives the
  // element's name, or null at the end.
  T* first(char** name = nullptr) noexcept {
    detail::chain::rewind(*this);
    return next(name);
  }
  T* next(char** name = nullptr) noexcept {
    return reinterpret_cast<T*>(detail::chain::step_named(*this, elemsize, namesize, name));
  }

  int count() const noexcept { return elemcount; }
  bool empty() const noexcept { return elemcount == 0; }

  // A read view for other threads (see values_view): one load of the count.
  named_view<T> snapshot() const noexcept { return named_view<T>(detail::chain::snap(*this, elemsize), namesize); }

  // Yields {name, T&} for each element.
  iterator begin() const noexcept { return iterator(detail::chain::walk(*this, elemsize), read{namesize}); }
  iterator end() const noexcept { return iterator(detail::chain::walk_end(*this, elemsize)); }
};

// A namedreflist of T*: a directory of the host's objects by name.
template <class T>
class directory : public namedreflist {
  struct read {
    int namesize;
    named_entry<T*> operator()(unsigned char* slot) const noexcept {
      return {reinterpret_cast<const char*>(slot), detail::load_pointer<T>(slot + namesize)};
    }
  };
  using mutable_t = std::remove_cv_t<T>;

 public:
  using iterator = detail::slot_iterator<named_entry<T*>, read>;
  using const_iterator = iterator;

  directory(int blocksize = 8, int namesize = 64) noexcept : namedreflist(blocksize, namesize) {}
  directory(allocater* source, int blocksize, int namesize) noexcept : namedreflist(source, blocksize, namesize) {}

  // As namedreflist::add().
  bool add(T* p, const char* name) noexcept { return namedreflist::add(const_cast<mutable_t*>(p), name); }
  // As namedreflist::find(), cursor effects included: one call.
  T* find(const char* key) noexcept { return static_cast<T*>(namedreflist::find(key)); }
  T* operator[](int i) const noexcept {
    unsigned char* obj = detail::chain::at_named(*this, elemsize, namesize, i);
    return obj == nullptr ? nullptr : detail::load_pointer<T>(obj);
  }

  // As the namedreflist walks, inline.
  T* first(char** name = nullptr) noexcept {
    detail::chain::rewind(*this);
    return next(name);
  }
  T* next(char** name = nullptr) noexcept {
    unsigned char* obj = detail::chain::step_named(*this, elemsize, namesize, name);
    return obj == nullptr ? nullptr : detail::load_pointer<T>(obj);
  }

  int count() const noexcept { return elemcount; }
  bool empty() const noexcept { return elemcount == 0; }

  // A read view for other threads (see values_view): one load of the count.
  directory_view<T> snapshot() const noexcept {
    return directory_view<T>(detail::chain::snap(*this, elemsize), namesize);
  }

  // Yields {name, T*} for each element.
  iterator begin() const noexcept { return iterator(detail::chain::walk(*this, elemsize), read{namesize}); }
  iterator end() const noexcept { return iterator(detail::chain::walk_end(*this, elemsize)); }
};

// Each typed list is its untyped list, field for field.
static_assert(sizeof(values<int>) == sizeof(objlist), "values<T> adds no field");
static_assert(sizeof(pointers<int>) == sizeof(reflist), "pointers<T> adds no field");
static_assert(sizeof(named<int>) == sizeof(namedobjlist), "named<T> adds no field");
static_assert(sizeof(directory<int>) == sizeof(namedreflist), "directory<T> adds no field");

}  // namespace trelm

#endif  // TRELM_TYPED_H
