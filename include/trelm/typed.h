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

// A name and the element filed under it, as the named iterators yield them.
template <class Ref>
struct named_entry {
  const char* name;
  Ref value;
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
    if (unsigned char* s = detail::chain::free_slot(*this, kElementBytes)) {
      std::memcpy(s, std::addressof(v), sizeof(T));
      detail::chain::commit(*this);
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
    if (unsigned char* s = detail::chain::free_slot(*this, detail::chain::kPointerBytes)) {
      detail::chain::store_pointer(s, const_cast<std::remove_cv_t<T>*>(p));
      detail::chain::commit(*this);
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
