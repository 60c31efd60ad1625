// SPDX-License-Identifier: MIT
// Stand-ins for the typed lists with other layouts than typed.h's, for the
// debugger tests: the printers and formatters must find the untyped list
// inside a typed one by its type, wherever it sits, and walk the chain from
// its fields alone. Each stand-in has fields of its own, some named like
// the untyped list's and holding other values, before or around it; the
// untyped list is a member in some and a base class at a non-zero offset in
// others.
//
// Views and iterators point at such a list: the printers must find the
// untyped list in what they point at the same way. Their stand-ins here
// hold the fields the printers read (list_, count_; list_, index_, slot_)
// beside fields of their own, and name their kind as the real ones do: the
// views are one template, detail::view<Kind>, under the aliases that the
// real ones have.
//
// This program includes trelm.h only: its trelm::values and the others are
// its own templates, not typed.h's. The lists hold what test/gdb/host.cpp's
// typed lists hold, so the debuggers must show them the same way.

#include <trelm/trelm.h>

struct point {
  int x, y;
};

namespace trelm {

// A block table and a cache before the list, decoys named like its fields.
template <class T>
class values {
 public:
  explicit values(int blocks) noexcept : list(sizeof(T), blocks) {}
  bool add(T v) noexcept { return list.add(&v) != nullptr; }

 private:
  [[maybe_unused]] int elemsize = 1000, blocksize = 1000, elemcount = 1000;
  [[maybe_unused]] void* head = &elemcount;
  [[maybe_unused]] void* blocks[4] = {};
  objlist list;
};

// Fields of its own in a base class placed before the list's.
struct cache_fields {
  int blocksize = 77, elemcount = 77;
  void* head = nullptr;
};

template <class T>
class pointers : private cache_fields, private reflist {
 public:
  explicit pointers(int blocks) noexcept : reflist(blocks) {}
  bool add(T* p) noexcept { return reflist::add(p); }
};

// A name index beside the list, which is a member after it.
template <class T>
class named {
 public:
  named(int blocks, int names) noexcept : list(sizeof(T), blocks, names) {}
  bool add(T v, const char* name) noexcept { return list.add(&v, name) != nullptr; }

 private:
  [[maybe_unused]] int namesize = 3;
  [[maybe_unused]] void* index[8] = {};
  namedobjlist list;
};

// The list as a base after another, with fields of its own after it.
template <class T>
class directory : private cache_fields, private namedreflist {
 public:
  directory(int blocks, int names) noexcept : namedreflist(blocks, names) {}
  bool add(T* p, const char* name) noexcept { return namedreflist::add(p, name); }

 private:
  [[maybe_unused]] int namesize = 5;
  [[maybe_unused]] const char* index[4] = {};
};

namespace detail {

// Views and iterators name their kind as the real ones do: how a slot
// holds an element and the untyped list. (A kind holds one, so that the
// debug information describes it in full, with its template arguments, as
// it does where the real views and iterators use theirs.)
template <class T>
struct by_value {};
template <class T>
struct by_pointer {};
template <class Held, class Untyped>
struct plain_slots {
  Held held;
};
template <class Held, class Untyped>
struct named_slots {
  Held held;
};

template <class Kind>
struct list_of;
template <class T>
struct list_of<plain_slots<by_value<T>, objlist>> {
  using type = values<T>;
};
template <class T>
struct list_of<named_slots<by_pointer<T>, namedreflist>> {
  using type = directory<T>;
};

// The one view template, laid out otherwise for each kind.
template <class Kind>
class view;

// A view of the first `count_` elements of a values list, its fields in
// the order opposite to the real views'.
template <class T>
class view<plain_slots<by_value<T>, objlist>> {
 public:
  view(const values<T>* list, int count) noexcept : count_(count), list_(list) {}

 private:
  [[maybe_unused]] int count_;
  [[maybe_unused]] void* table_ = nullptr;
  [[maybe_unused]] const values<T>* list_;
};

// A view of a directory: its fields in a base class after one of its own.
template <class T>
struct view_fields {
  const directory<T>* list_;
  int count_;
};

template <class T>
class view<named_slots<by_pointer<T>, namedreflist>> : private cache_fields, private view_fields<T> {
 public:
  view(const directory<T>* list, int count) noexcept : view_fields<T>{list, count} {}
};

// At element `index` of a list, holding no slot: the printers find the
// element from the list by its position.
template <class Kind, bool Const>
class chain_iterator {
 public:
  chain_iterator(const typename list_of<Kind>::type* list, int index) noexcept : list_(list), index_(index) {}

 private:
  [[maybe_unused]] Kind slots_{};
  [[maybe_unused]] int blocksize_ = 1;
  [[maybe_unused]] const typename list_of<Kind>::type* list_;
  [[maybe_unused]] unsigned char* slot_ = nullptr;
  [[maybe_unused]] int index_;
};

}  // namespace detail

template <class T>
using values_view = detail::view<detail::plain_slots<detail::by_value<T>, objlist>>;
template <class T>
using directory_view = detail::view<detail::named_slots<detail::by_pointer<T>, namedreflist>>;

}  // namespace trelm

trelm::values<point> points(2);
trelm::pointers<point> pointerlist(2);
trelm::named<point> namedpoints(2, 8);
trelm::directory<point> dir(2, 8);

trelm::values_view<point> pointsview(&points, 2);
trelm::directory_view<point> dirview(&dir, 3);
trelm::detail::chain_iterator<trelm::detail::plain_slots<trelm::detail::by_value<point>, trelm::objlist>, false>
    stepped(&points, 2);
trelm::detail::chain_iterator<trelm::detail::named_slots<trelm::detail::by_pointer<point>, trelm::namedreflist>, true>
    dirit(&dir, 1);

// Where the debugger stops, with every list filled.
extern "C" __attribute__((noinline)) void trelm_gdb_stop() { asm volatile("" ::: "memory"); }

int main() {
  static point origin = {0, 0}, unit = {1, 1};
  const char* words[] = {"one", "two", "three"};
  for (int i = 0; i < 3; ++i) {
    point p = {i, 10 * i};
    if (!points.add(p) || !namedpoints.add(p, words[i])) return 1;
  }
  if (!pointerlist.add(&unit) || !pointerlist.add(&origin) || !pointerlist.add(&unit)) return 1;
  if (!dir.add(&origin, "origin") || !dir.add(&unit, "unit") || !dir.add(nullptr, "none")) return 1;
  trelm_gdb_stop();
  return 0;
}
