// SPDX-License-Identifier: MIT
// A host compiled with every warning a strict project turns on, as errors:
// it includes each public header by a plain -I and instantiates every
// member of the typed layer, so that a warning from our headers fails it.

#include "trelm/concurrent.h"
#include "trelm/detail/chain.h"
#include "trelm/pmr.h"
#include "trelm/trelm.h"
#include "trelm/typed.h"

#include <cstdio>
#include <string_view>

namespace {

struct point {
  int x, y;
};

// Every alloc() returns null, so each list built on these blocks has its add refused; the checks
// below count a non-null result from such a list as a failure.
struct host_blocks final : trelm::allocater {
  void* alloc(int, const char*) override { return nullptr; }
  void release(void*) override {}
};

// Counts elements by calling first() once and then next() until it returns null; the list's own
// cursor moves as it goes.
template <class L>
int walk(L& l) {
  int n = 0;
  for (auto e = l.first(); e != nullptr; e = l.next()) ++n;
  return n;
}

}  // namespace

int main() {
  host_blocks blocks;
  // Each check adds its bool, so a failed check adds 1. main() returns the total, so any failure
  // gives a nonzero exit.
  int failures = 0;

  trelm::objlist o(&blocks, 8, 4);
  trelm::reflist r;
  trelm::namedobjlist no(4, 4, 8);
  trelm::namedreflist nr;
  // o draws from host_blocks, so this add must come back null.
  failures += o.add(&failures) != nullptr;

  trelm::values<point> v;
  trelm::values<point> vb(&blocks, trelm::block_size(4));
  failures += v.add({1, 2}) == nullptr;
  failures += !v.push_back({3, 4});
  failures += v.emplace_back(5, 6) == nullptr;
  failures += vb.add({0, 0}) != nullptr;
  // Gathers a value from every read member and is printed at the end, so no read is without a use.
  int sum = 0;
  for (point& p : v) sum += p.x;
  const trelm::values<point>& cv = v;
  for (const point& p : cv) sum += p.y;
  for (auto it = cv.cbegin(); it != cv.cend(); ++it) sum += it->x;
  v.for_each([&sum](point& p) { sum += p.x; });
  cv.for_each([&sum](const point& p) { sum += p.y; });
  failures += cv.get(1) == nullptr || v.get(1) == nullptr || &cv[1] != &v[1];
  sum += v.front().x + v.back().y + cv.front().x + cv.back().y;
  // v holds {1,2}, {3,4} and {5,6}, so each of walk, size and count must give 3.
  failures += walk(v) != 3 || v.size() != 3 || v.empty() || v.count() != 3;
  v.start(0);
  sum += v.untyped().count() + cv.untyped().count();
  // vb is moved into moved, then v is move-assigned over it. The reset() below empties moved,
  // which the view of moved later relies on.
  trelm::values<point> moved(std::move(vb));
  moved = std::move(v);
  moved.reset();

  int x = 0;
  trelm::pointers<int> p;
  trelm::pointers<const int> pc(&blocks, trelm::block_size(8));
  // A null pointer is stored as an element. pc draws from host_blocks, so its add must fail.
  failures += !p.add(&x) || !p.push_back(nullptr) || pc.add(&x);
  failures += p[0] != &x || p.front() != &x || p.back() != nullptr || !p.replace(&x, 1);
  for (int* q : p) sum += q != nullptr;
  p.for_each([&sum](int* q) { sum += q != nullptr; });
  for (auto it = p.cbegin(); it != p.cend(); ++it) sum += *it != nullptr;
  failures += walk(p) != 1 || p.size() != 2 || p.empty();
  sum += p.untyped().count();

  // A 16-byte name field holds 15 bytes plus the terminator, which is why name_capacity() is
  // checked against 15 below.
  trelm::named<double> n(trelm::block_size(4), 16);
  trelm::named<double> nb(&blocks, trelm::block_size(4), 16);
  failures += n.add(1.5, "tea") == nullptr || n.add(2.5, std::string_view("coffee")) == nullptr;
  failures += nb.add(0.5, "x") != nullptr;
  const trelm::named<double>& cn = n;
  failures += n.find("tea") == nullptr || cn.find(std::string_view("coffee")) == nullptr;
  failures += n.get(0) == nullptr || cn.get(1) == nullptr || n.name(&n[0]) == nullptr || cn.name(&cn[1]) == nullptr;
  for (auto [name, value] : n) sum += name[0] + static_cast<int>(value);
  for (auto [name, value] : cn) sum += name[0] + static_cast<int>(value);
  n.for_each([&sum](const char* name, double& value) { sum += name[0] + static_cast<int>(value); });
  cn.for_each([&sum](const char* name, const double& value) { sum += name[0] + static_cast<int>(value); });
  const char* name = nullptr;
  for (double* d = n.first(&name); d != nullptr; d = n.next(&name)) sum += name[0];
  // The first try_emplace of "milk" makes the entry. The second finds it and reports false.
  failures += !n.try_emplace("milk", 0.75).second || n.try_emplace("milk", 1.0).second;
  // After tea, coffee and milk the size is 3. emplace adds a second "milk" entry even though the
  // name exists, so the size becomes 4.
  failures += n.emplace("milk", 2.0) == nullptr || n.size() != 4;
  sum += static_cast<int>(n.front() + n.back() + cn.front() + cn.back());
  failures += n.size() != 4 || n.empty() || n.name_capacity() != 15 || n.untyped().count() != 4;

  trelm::directory<point> dir;
  trelm::directory<point> dirb(&blocks, trelm::block_size(4), 16);
  trelm::directory<point> dirc(trelm::block_size(4));
  point pt{7, 8};
  // The entry under "none" holds null. dirb draws from host_blocks, so its add must fail.
  failures += !dir.add(&pt, "pt") || !dir.add(nullptr, std::string_view("none")) || dirb.add(&pt, "x");
  failures += dir.find("pt") != &pt || dir.find(std::string_view("none")) != nullptr || dir[0] != &pt;
  for (auto [key, ptr] : dir) sum += key[0] + (ptr != nullptr);
  for (auto it = dir.cbegin(); it != dir.cend(); ++it) sum += it->name[0];
  dir.for_each([&sum](const char* key, point* ptr) { sum += key[0] + (ptr != nullptr); });
  failures += dir.front() != &pt || dir.back() != nullptr;
  // insert_or_assign points "none" at pt. try_emplace of the existing "pt" must report false and
  // leave it alone.
  failures += !dir.insert_or_assign("none", &pt) || dir.find("none") != &pt || dir.try_emplace("pt", nullptr).second;
  failures += walk(dir) != 1 || dir.size() != 2 || dir.empty() || dir.name_capacity() != 63 || dirc.count() != 0;
  sum += dir.untyped().count();

  // Lists from a memory resource, and what a failed add asks.
  std::pmr::monotonic_buffer_resource arena;
  // Hands the lists blocks taken from the monotonic arena. outstanding() must be nonzero once pn
  // has added an entry.
  trelm::pmr_allocater from_arena(&arena);
  trelm::named<double> pn(&from_arena, trelm::block_size(4), 16);
  // pn's 16-byte field takes at most 15 bytes. "pi" fits, and the 19-byte name does not.
  failures += pn.add(1.0, "pi") == nullptr || !pn.fits("pi") || pn.fits(std::string_view("longer than fifteen"));
  failures += from_arena.outstanding() == 0 || from_arena.most_align() != 64 || from_arena.resource() != &arena;
  failures += from_arena.alignment(24, nullptr) < alignof(std::max_align_t);

  // Views, as another thread takes them.
  const auto vv = static_cast<const trelm::values<point>&>(moved).snapshot();
  for (const point& q : vv) sum += q.x;
  vv.for_each([&sum](const point& q) { sum += q.y; });
  failures += vv.get(0) != nullptr || vv.size() != 0 || !vv.empty();  // moved was reset
  const auto pv = p.snapshot();
  for (int* q : pv) sum += q != nullptr;
  failures += pv[0] != &x || pv.get(0) != &x || pv.front() != &x;
  const auto nv = cn.snapshot();
  for (auto [key, value] : nv) sum += key[0] + static_cast<int>(value);
  failures += nv.find("tea") == nullptr || nv.find(std::string_view("tea")) == nullptr || nv.get(0) == nullptr;
  sum += static_cast<int>(nv[0] + nv.back());
  const auto dv = dir.snapshot();
  for (auto [key, ptr] : dv) sum += key[0] + (ptr != nullptr);
  failures += dv.find("pt") != &pt || dv.find(std::string_view("pt")) != &pt || dv[0] != &pt;

  // The container vocabulary: copies, comparisons, append_range, reverse
  // iteration, swap and get_allocator.
  trelm::values<point> vc(moved);
  // vc was made without a host allocater, so get_allocator() must give null. dirb's gives &blocks
  // below.
  failures += !vc.assign(moved) || !vc.append_range({point{1, 1}, point{2, 2}}) || vc.get_allocator() != nullptr;
  trelm::values<int> ints, more;
  // more is copied from ints {3, 1, 2}, so the two compare equal and neither is less or greater.
  failures += !ints.append_range({3, 1, 2}) || !more.append_range(ints) || !(ints == more) || ints != more;
  failures += ints < more || ints > more || !(ints <= more) || !(ints >= more);
  for (auto it = ints.rbegin(); it != ints.rend(); ++it) sum += *it;
  for (auto it = ints.crbegin(); it != ints.crend(); ++it) sum += *it;
  const auto iv = ints.snapshot();
  for (auto it = iv.rbegin(); it != iv.rend(); ++it) sum += *it;
  // The free swap and then the member swap restore the original contents.
  swap(ints, more);
  ints.swap(more);
  trelm::named<double> nc = n;
  nc = n;
  failures += !nc.assign(n) || nc != n || !nc.append_range({{"rum", 4.0}}) || nc.get_allocator() != nullptr;
  // nc is n with "rum" appended, so n, as its prefix, compares less.
  failures += !(n < nc) || nc.crbegin() == nc.crend();
  swap(n, nc);
  trelm::pointers<int> pcopy(p);
  pcopy = p;
  failures += !pcopy.assign(p) || pcopy != p || !pcopy.append_range({&x}) || pcopy.rbegin() == pcopy.rend();
  swap(p, pcopy);
  trelm::directory<point> dcopy(dir);
  dcopy = dir;
  failures += !dcopy.assign(dir) || dcopy != dir || !dcopy.append_range({{"q", &pt}}) || dcopy.get_allocator() != nullptr;
  // dcopy is dir with "q" appended, so it compares greater than dir and dcopy <= dir must be
  // false.
  failures += dirb.get_allocator() != &blocks || dcopy <= dir;
  swap(dir, dcopy);

  // The lists many threads append to, here from one.
  trelm::concurrent_values<point> cvs;
  trelm::concurrent_values<point> cvb(&blocks, trelm::block_size(4));
  failures += cvs.emplace_back(1, 2) == nullptr || !cvs.push_back({3, 4}) || cvs.add(point{5, 6}) == nullptr;
  // cvs holds three elements, so index 3 is past the end and get() gives null.
  failures += cvb.add({0, 0}) != nullptr || cvs.size() != 3 || cvs.empty() || cvs.get(3) != nullptr;
  for (const point& q : cvs) sum += q.x;
  const auto cvv = cvs.snapshot();
  for (auto it = cvv.rbegin(); it != cvv.rend(); ++it) sum += it->y;
  cvv.for_each([&sum](const point& q) { sum += q.x; });
  sum += cvs[0].x + cvv[1].y + cvv.front().x + cvv.back().y;
  // The move leaves cvm with cvs's elements, and clear() then destroys them.
  trelm::concurrent_values<point> cvm(std::move(cvs));
  cvm.clear();
  trelm::concurrent_named<double> cn2(trelm::block_size(4), 16);
  trelm::concurrent_named<double> cnb(&blocks, trelm::block_size(4), 16);
  // The second try_emplace of "tea", given as a string_view, finds the first and reports false.
  failures += !cn2.try_emplace("tea", 1.5).second || cn2.try_emplace(std::string_view("tea"), 2.5).second;
  // cnb draws from host_blocks, so its try_emplace yields a null element.
  failures += cnb.try_emplace("x", 0.5).first != nullptr || cn2.find("tea") == nullptr || cn2.find("milk") != nullptr;
  failures += cn2.name(cn2.find(std::string_view("tea"))) == nullptr || cn2.size() != 1;
  for (auto [key, value] : cn2) sum += key[0] + static_cast<int>(value);
  for (auto [key, value] : cn2.snapshot()) sum += key[0] + static_cast<int>(value);
  cn2.reset();

  std::printf("%d\n", sum);
  // r, no and nr have had nothing added, so their counts add nothing unless those lists are not
  // empty.
  return failures + r.count() + no.count() + nr.count();
}
