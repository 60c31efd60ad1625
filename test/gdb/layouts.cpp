// Stand-ins for the typed lists with other layouts than typed.h's, for the
// debugger tests: the printers and formatters must find the untyped list
// inside a typed one by its type, wherever it sits, and walk the chain from
// its fields alone. Each stand-in has fields of its own, some named like
// the untyped list's and holding other values, before or around it; the
// untyped list is a member in some and a base class at a non-zero offset in
// others.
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

}  // namespace trelm

trelm::values<point> points(2);
trelm::pointers<point> pointerlist(2);
trelm::named<point> namedpoints(2, 8);
trelm::directory<point> dir(2, 8);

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
