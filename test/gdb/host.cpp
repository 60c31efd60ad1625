// The lists that test/gdb/check.cmake prints in gdb: one of each kind, with
// small blocks so that every list spans several of them, and an objlist
// whose link pointer is not aligned.

#include <trelm/typed.h>

struct point {
  int x, y;
};

trelm::objlist bytes(3, 2);  // 3-byte elements: the link at byte 6
trelm::reflist refs(2);
trelm::namedobjlist namedbytes(2, 2, 8);
trelm::namedreflist names(2, 8);
trelm::values<point> points(2);
trelm::pointers<point> pointerlist(2);
trelm::named<point> namedpoints(2, 8);
trelm::directory<point> dir(2, 8);
trelm::objlist empty(4, 4);

// Where the debugger stops, with every list filled.
extern "C" __attribute__((noinline)) void trelm_gdb_stop() { asm volatile("" ::: "memory"); }

int main() {
  static point origin = {0, 0}, unit = {1, 1};
  const char* words[] = {"one", "two", "three"};
  for (int i = 0; i < 3; ++i) {
    unsigned char b[3] = {static_cast<unsigned char>(0xa0 + i), static_cast<unsigned char>(i), 0x7f};
    bytes.add(b);
    point p = {i, 10 * i};
    if (points.add(p) == nullptr) return 1;
    if (namedpoints.add(p, words[i]) == nullptr) return 1;
    unsigned char two[2] = {static_cast<unsigned char>(0xb0 + i), 0x01};
    namedbytes.add(two, words[i]);
  }
  refs.add(&origin);
  refs.add(nullptr);
  refs.add(&unit);
  if (!pointerlist.add(&unit) || !pointerlist.add(&origin) || !pointerlist.add(&unit)) return 1;
  names.add(&origin, "origin");
  names.add(&unit, "unit");
  names.add(&unit, "a name longer than the field");
  if (!dir.add(&origin, "origin") || !dir.add(&unit, "unit") || !dir.add(nullptr, "none")) return 1;
  trelm_gdb_stop();
  return 0;
}
