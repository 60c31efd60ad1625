// SPDX-License-Identifier: MIT
// What the typed layer and the public header refuse to compile, one case
// per REFUSE value; with no REFUSE the same code compiles cleanly, so each
// refusal test fails for its own reason and not for a broken file.

#include "trelm/typed.h"

namespace {

struct point {
  int x, y;
};

struct owner {  // not trivially copyable: its bytes are not an object
  owner() = default;
  owner(const owner&) {}
  int x = 0;
};

void takes_reflist(const trelm::reflist&) {}
void takes_namedreflist(const trelm::namedreflist&) {}
void takes_values(const trelm::values<point>&) {}
void takes_pointers(const trelm::pointers<point>&) {}
void takes_directory(const trelm::directory<point>&) {}
[[maybe_unused]] trelm::allocater* owners_source() { return nullptr; }

}  // namespace

int refusals() {
  trelm::values<point> v;
  trelm::named<point> n(trelm::block_size(4), 16);
  trelm::directory<point> d;
  trelm::pointers<point> p;
  point* stored = v.add({1, 2});
  int used = stored != nullptr;
  used += n.add({3, 4}, "p") != nullptr;
  used += n.find("p") != nullptr;
  used += d.find("p") != nullptr;
  used += v.get(0) != nullptr;
  used += v[0].x;
  used += v.push_back({5, 6});
  used += p.add(stored);
  takes_reflist(trelm::reflist(128));
  takes_namedreflist(trelm::namedreflist(8));
  takes_values(v);
  takes_pointers(p);
  takes_directory(d);
  const trelm::objlist& untyped = v.untyped();
  used += untyped.count();
  trelm::values<owner> owners;
  used += owners.emplace_back() != nullptr;
  // A block size from a variable, in braces; empty braces: the default.
  const int blocks = used + 4;
  trelm::values<int> sized{trelm::block_size(blocks)};
  trelm::pointers<int> psized{trelm::block_size(blocks)};
  trelm::named<int> nsized{trelm::block_size(blocks), 16};
  trelm::directory<int> dsized(trelm::block_size{blocks});
  trelm::values<int> defaulted{};
  used += sized.push_back(1) + psized.push_back(nullptr) + (nsized.add(1, "a") != nullptr) + dsized.add(nullptr, "a");
  used += static_cast<int>(defaulted.size());
  trelm::values<int> braced_copy{sized};  // a copy, not a list of one element
  trelm::directory<int> braced_move{std::move(dsized)};
  used += static_cast<int>(braced_copy.size() + braced_move.size());

#if REFUSE_UNTYPED_APPEND
  point q{9, 9};
  used += v.untyped().add(&q) != nullptr;  // a second writer of the chain
#elif REFUSE_ADOPT_NOT_TRIVIAL
  used += owners.adopt(trelm::objlist(static_cast<int>(sizeof(owner)), 4));
#elif REFUSE_ARRAY
  trelm::values<int[3]> arrays;
  used += arrays.count();
#elif REFUSE_DISCARD_ADD
  v.add({7, 8});
#elif REFUSE_DISCARD_PUSH_BACK
  v.push_back({7, 8});
#elif REFUSE_DISCARD_FIND
  n.find("p");
#elif REFUSE_DISCARD_GET
  v.get(0);
#elif REFUSE_DISCARD_DIRECTORY_ADD
  d.add(stored, "q");
#elif REFUSE_INT_TO_REFLIST
  takes_reflist(128);
#elif REFUSE_INT_TO_NAMEDREFLIST
  takes_namedreflist(8);
#elif REFUSE_INT_TO_VALUES
  takes_values(64);
#elif REFUSE_INT_TO_POINTERS
  takes_pointers(64);
#elif REFUSE_INT_TO_DIRECTORY
  takes_directory(8);
#elif REFUSE_COUNT
  trelm::values<int> c(3);  // a count, to a std user
  used += c.count();
#elif REFUSE_ELEMENT
  trelm::values<int> c{0};  // one element 0, to a std user
  used += c.count();
#elif REFUSE_ELEMENTS
  trelm::values<int> c = {1, 2};
  used += c.count();
#elif REFUSE_COUNT_VALUE
  trelm::values<int> c(3, 7);  // three sevens, to a std user
  used += c.count();
#elif REFUSE_BARE_WITH_SOURCE
  trelm::values<int> c(owners_source(), 64);
  used += c.count();
#elif REFUSE_POINTERS_COUNT
  trelm::pointers<int> c(64);
  used += c.count();
#elif REFUSE_NAMED_BARE
  trelm::named<int> c(4, 16);
  used += c.count();
#elif REFUSE_NAMED_BARE_WITH_SOURCE
  trelm::named<int> c(owners_source(), 4, 16);
  used += c.count();
#elif REFUSE_DIRECTORY_COUNT
  trelm::directory<int> c(8);
  used += c.count();
#elif REFUSE_DIRECTORY_ELEMENTS
  trelm::directory<int> c{nullptr, nullptr};
  used += c.count();
#elif REFUSE_TYPED_TO_UNTYPED
  trelm::objlist& base = v;  // would let `base = objlist(3, 4)` change the element size
  used += base.count();
#endif
  return used;
}
