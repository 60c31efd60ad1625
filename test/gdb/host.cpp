// SPDX-License-Identifier: MIT
// The lists that the debugger tests (test/gdb/check.sh, test/lldb/check.sh)
// show: one of each kind, with small blocks so that every list spans
// several of them, and an objlist whose link pointer is not aligned; then
// read views and iterators of the typed ones, in every state they can be in.

#include <trelm/typed.h>

#include <string>

struct point {
  int x, y;
};

trelm::objlist bytes(3, 2);  // 3-byte elements: the link at byte 6
trelm::reflist refs(2);
trelm::namedobjlist namedbytes(2, 2, 8);
trelm::namedreflist names(2, 8);
trelm::values<point> points(trelm::block_size(2));
trelm::pointers<point> pointerlist(trelm::block_size(2));
trelm::named<point> namedpoints(trelm::block_size(2), 8);
trelm::directory<point> dir(trelm::block_size(2), 8);
trelm::objlist empty(4, 4);
// Elements of a class type that the debuggers have formatters of their own
// for: shown as those formatters show them, not as their fields, and so as
// the debugger shows a std::string of the host's own (plainstring).
trelm::values<std::string> stringlist(trelm::block_size(2));
trelm::named<std::string> namedstrings(trelm::block_size(2), 8);
std::string plainstring = "plain";

// Views: one taken part-way through the appends (it shows the 2 elements
// below its count, not the list's 3), one of each other kind, one of a
// list still empty and one of no list.
trelm::values_view<point> pointsview;
trelm::pointers_view<point> pointerview;
trelm::named_view<point> namedview;
trelm::directory_view<point> dirview;
trelm::named_view<point> emptyview;
trelm::values_view<point> noview;

// Iterators: on an element whose slot they hold (stepped into the next
// block or jumped to), on an element appended after they were taken (at
// the end then, they hold no slot), at and past the end, before the first
// element, and of no list.
trelm::values<point>::iterator stepped;
trelm::values<point>::const_iterator waiting;
trelm::values<point>::iterator heldatend;  // stepped onto a full block's end, then appended to
trelm::values<point>::const_iterator atend;
trelm::values<point>::iterator pastend;
trelm::values<point>::iterator beforefirst;
trelm::values<point>::iterator noiterator;
trelm::pointers<point>::iterator pointerit;
trelm::named<point>::iterator namedit;
trelm::directory<point>::const_iterator dirit;

// Where the debugger stops, with every list filled.
extern "C" __attribute__((noinline)) void trelm_gdb_stop() { asm volatile("" ::: "memory"); }

int main() {
  static point origin = {0, 0}, unit = {1, 1};
  const char* words[] = {"one", "two", "three"};
  emptyview = namedpoints.snapshot();
  for (int i = 0; i < 3; ++i) {
    if (i == 2) {
      pointsview = points.snapshot();
      waiting = points.cend();
      heldatend = points.begin();
      ++heldatend;
      ++heldatend;
    }
    unsigned char b[3] = {static_cast<unsigned char>(0xa0 + i), static_cast<unsigned char>(i), 0x7f};
    bytes.add(b);
    point p = {i, 10 * i};
    if (points.add(p) == nullptr) return 1;
    if (namedpoints.add(p, words[i]) == nullptr) return 1;
    unsigned char two[2] = {static_cast<unsigned char>(0xb0 + i), 0x01};
    namedbytes.add(two, words[i]);
    std::string text(static_cast<std::size_t>(20 + i), static_cast<char>('a' + i));  // past any inline buffer
    if (stringlist.add(text) == nullptr || namedstrings.emplace(words[i], text.substr(0, 2 + i)) == nullptr) return 1;
  }
  refs.add(&origin);
  refs.add(nullptr);
  refs.add(&unit);
  if (!pointerlist.add(&unit) || !pointerlist.add(&origin) || !pointerlist.add(&unit)) return 1;
  names.add(&origin, "origin");
  names.add(&unit, "unit");
  names.add(&unit, "a name longer than the field");
  if (!dir.add(&origin, "origin") || !dir.add(&unit, "unit") || !dir.add(nullptr, "none")) return 1;
  pointerview = pointerlist.snapshot();
  namedview = namedpoints.snapshot();
  dirview = dir.snapshot();
  stepped = points.begin();
  ++stepped;
  ++stepped;
  atend = points.cend();
  pastend = points.end() + 2;
  beforefirst = points.begin() - 1;
  pointerit = ++pointerlist.begin();
  namedit = namedpoints.begin();
  ++namedit;
  ++namedit;
  dirit = dirview.begin() + 2;
  trelm_gdb_stop();
  return 0;
}
