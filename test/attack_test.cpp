// SPDX-License-Identifier: MIT
// The typed lists held to what trelm/typed.h and trelm/views.h say of them,
// against a host allocater that records every request and can refuse any of
// them or hand out blocks at odd addresses (support/attack.h): sizes and
// max_size(), reserve(), refused appends, exceptions from T's constructor,
// destruction order, alignment, iterators, and views, with readers beside
// an appender. adopt(), moves, the cursor, what T may be and the rest are in
// attack_adopt_test.cpp.

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "support/attack.h"
#include "trelm/trelm.h"
#include "trelm/typed.h"

namespace trelm_test {
namespace attack {
namespace {

// ---- sizes -------------------------------------------------------------------

// A list built with sizes that cannot work says so (max_size() 0), fails
// every add and every reserve, and asks the allocater for nothing.
TEST(AttackSizes, UnworkableSizesStoreNothingAndAskForNothing) {
  host_alloc a;
  auto check = [&a](auto& list, const char* what) {
    SCOPED_TRACE(what);
    EXPECT_EQ(list.max_size(), 0u);
    EXPECT_FALSE(add_one(list, 1));
    EXPECT_FALSE(add_one(list, 2));
    EXPECT_FALSE(list.reserve(1));
    EXPECT_EQ(list.size(), 0u);
    EXPECT_TRUE(list.begin() == list.end());
    EXPECT_EQ(a.calls(), 0);
  };
  { trelm::values<int> l(&a, trelm::block_size(0)); check(l, "values, block size 0"); }
  { trelm::values<int> l(&a, trelm::block_size(-5)); check(l, "values, block size -5"); }
  { trelm::values<int> l(&a, trelm::block_size(INT_MAX / 4)); check(l, "values, block bytes past INT_MAX"); }
  { trelm::pointers<int> l(&a, trelm::block_size(0)); check(l, "pointers, block size 0"); }
  {
    trelm::pointers<int> l(&a, trelm::block_size(INT_MAX / static_cast<int>(sizeof(void*))));
    check(l, "pointers, block bytes past INT_MAX");
  }
  { trelm::named<int> l(&a, trelm::block_size(0), 16); check(l, "named, block size 0"); }
  { trelm::named<int> l(&a, trelm::block_size(8), 0); check(l, "named, name field 0"); }
  { trelm::named<int> l(&a, trelm::block_size(8), -1); check(l, "named, name field -1"); }
  { trelm::named<int> l(&a, trelm::block_size(8), 1021); check(l, "named, field widened to 1024, element 1028"); }
  { trelm::named<double> l(&a, trelm::block_size(8), INT_MAX); check(l, "named, name field INT_MAX"); }
  { trelm::named<double> l(&a, trelm::block_size(8), INT_MAX - 7); check(l, "named, element past INT_MAX"); }
  { trelm::directory<int> l(&a, trelm::block_size(8), 0); check(l, "directory, name field 0"); }
  { trelm::directory<int> l(&a, trelm::block_size(8), 1025 - static_cast<int>(sizeof(void*))); check(l, "directory, element 1025"); }
  { trelm::directory<int> l(&a, trelm::block_size(8), INT_MAX); check(l, "directory, name field INT_MAX"); }
}

// The name field: widened to alignof(T), the longest name that fits is
// stored and found, one byte more is refused, and the element may reach
// exactly 1024 bytes.
TEST(AttackSizes, NameFieldBoundaries) {
  struct row {
    const char* what;
    std::function<void()> run;
  };
  auto probe = [](auto& list, std::size_t capacity, auto value) {
    EXPECT_EQ(list.name_capacity(), capacity);
    EXPECT_GT(list.max_size(), 0u);
    const std::string longest(capacity, 'q');
    const std::string over(capacity + 1, 'q');
    EXPECT_TRUE(list.try_emplace(longest, value).second);
    EXPECT_FALSE(list.try_emplace(over, value).second);
    EXPECT_EQ(list.size(), 1u);
    EXPECT_NE(list.find(longest), decltype(list.find(longest)){});
    EXPECT_EQ(list.find(over), decltype(list.find(over)){});
    if (capacity > 0) {
      EXPECT_EQ(list.find(longest.substr(1)), decltype(list.find(longest)){});
    }
  };
  int x = 0;
  const row rows[] = {
      {"named<double>(block_size(16), 30): 32-byte fields", [&] { trelm::named<double> l(trelm::block_size(16), 30); probe(l, 31, 1.0); }},
      {"named<int>(block_size(4), 1020): a 1024-byte element", [&] { trelm::named<int> l(trelm::block_size(4), 1020); probe(l, 1019, 1); }},
      {"named<char>(block_size(4), 1023): a 1024-byte element", [&] { trelm::named<char> l(trelm::block_size(4), 1023); probe(l, 1022, 'c'); }},
      {"named<a128>(): field widened to 128", [&] { trelm::named<a128> l; probe(l, 127, a128{1}); }},
      {"named<int>(block_size(4), 1): field widened to 4", [&] { trelm::named<int> l(trelm::block_size(4), 1); probe(l, 3, 1); }},
      {"directory<int>(block_size(4), 1016): a 1024-byte element", [&] { trelm::directory<int> l(trelm::block_size(4), 1016); probe(l, 1015, &x); }},
      {"directory<int>(block_size(4), 1): the empty name only", [&] { trelm::directory<int> l(trelm::block_size(4), 1); probe(l, 0, &x); }},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    r.run();
  }
}

// max_size(): INT_MAX, or blocksize x 268,435,454 (536,870,910 on 32-bit
// targets) for a host allocater's lists of 8 elements a block or fewer;
// reserve() past it fails at once.
TEST(AttackSizes, MaxSizeAndReserveBeyondIt) {
  const long long per_block = INT_MAX / static_cast<long long>(sizeof(void*)) - 1;
  for (int bs : {1, 2, 3, 7, 8, 9, 64}) {
    SCOPED_TRACE(bs);
    host_alloc a;
    const long long expect = bs * per_block < INT_MAX ? bs * per_block : INT_MAX;
    trelm::pointers<int> p(&a, trelm::block_size(bs));
    trelm::values<int> v(&a, trelm::block_size(bs));
    trelm::directory<int> d(&a, trelm::block_size(bs), 16);
    trelm::pointers<int> heap{trelm::block_size(bs)};
    EXPECT_EQ(p.max_size(), static_cast<std::size_t>(expect));
    EXPECT_EQ(v.max_size(), static_cast<std::size_t>(expect));
    EXPECT_EQ(d.max_size(), static_cast<std::size_t>(expect));
    EXPECT_EQ(heap.max_size(), static_cast<std::size_t>(INT_MAX));
    ASSERT_TRUE(add_one(p, 1));
    const int before = a.calls();
    EXPECT_FALSE(p.reserve(p.max_size()));
    EXPECT_FALSE(p.reserve(static_cast<std::size_t>(-1)));
    EXPECT_FALSE(heap.reserve(heap.max_size() + 1));
    EXPECT_EQ(a.calls(), before);
    EXPECT_EQ(p.size(), 1u);
  }
}

// ---- reserve -------------------------------------------------------------------

// After reserve(n) succeeds, the next n appends (new names included) ask
// the allocater for nothing: it refuses everything from then on.
template <class List>
void reserve_then_refuse(int bs, int prefill, int n, const char* what) {
  SCOPED_TRACE(::testing::Message() << what << " blocksize " << bs << " prefill " << prefill << " n " << n);
  host_alloc a;
  {
    List l = [&] {
      if constexpr (std::is_same<List, trelm::named<int>>::value || std::is_same<List, trelm::directory<int>>::value) {
        return List(&a, trelm::block_size(bs), 16);
      } else {
        return List(&a, trelm::block_size(bs));
      }
    }();
    for (int i = 0; i < prefill; ++i) ASSERT_TRUE(add_one(l, i));
    ASSERT_TRUE(l.reserve(static_cast<std::size_t>(n)));
    const int asked = a.calls();
    a.refuse = [](int, int, const std::string&) { return true; };
    for (int i = prefill; i < prefill + n; ++i) ASSERT_TRUE(add_one(l, i)) << "append " << i;
    EXPECT_EQ(a.calls(), asked) << "an append after reserve() asked for memory";
    EXPECT_EQ(l.size(), static_cast<std::size_t>(prefill + n));
    if constexpr (std::is_same<List, trelm::named<int>>::value) {
      for (int i = 0; i < prefill + n; ++i) {
        const int* p = l.find(name_of(i));
        ASSERT_NE(p, nullptr) << i;
        EXPECT_EQ(*p, i);
      }
    }
    if constexpr (std::is_same<List, trelm::directory<int>>::value) {
      for (int i = 0; i < prefill + n; ++i) {
        EXPECT_EQ(l.find(name_of(i)), reinterpret_cast<int*>(static_cast<std::intptr_t>(i) * 16)) << i;
      }
    }
  }
  EXPECT_EQ(a.live(), 0u);
  EXPECT_EQ(a.bad_releases, 0);
}

TEST(AttackReserve, CoversEveryRequestOfTheNextAppends) {
  struct row {
    int bs, prefill, n;
  };
  const row rows[] = {{4, 0, 1},  {4, 0, 4},   {4, 3, 1},  {4, 3, 2},   {4, 4, 9},    {3, 2, 7},
                      {1, 0, 70}, {16, 5, 100}, {8, 11, 1}, {8, 12, 1},  {8, 12, 200}, {5, 0, 1000}};
  for (const row& r : rows) {
    reserve_then_refuse<trelm::values<int>>(r.bs, r.prefill, r.n, "values");
    reserve_then_refuse<trelm::pointers<int>>(r.bs, r.prefill, r.n, "pointers");
    reserve_then_refuse<trelm::named<int>>(r.bs, r.prefill, r.n, "named");
    reserve_then_refuse<trelm::directory<int>>(r.bs, r.prefill, r.n, "directory");
  }
}

// A reserve() that meets a refusal anywhere (a block, a segment of the
// table, a table of the index) fails with nothing obtained and nothing
// changed; the list goes on as before.
TEST(AttackReserve, RefusalAnywhereObtainsNothing) {
  for (int k = 0;; ++k) {
    SCOPED_TRACE(k);
    host_alloc a;
    trelm::named<int> l(&a, trelm::block_size(4), 16);
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(add_one(l, i));
    const std::size_t live = a.live();
    const int start = a.calls();
    a.refuse = [start, k](int n, int, const std::string&) { return n == start + k; };
    const bool ok = l.reserve(200);
    if (ok) {
      EXPECT_GT(k, 2) << "a reserve of 200 named elements needs blocks, segments and an index";
      break;
    }
    EXPECT_EQ(a.live(), live) << "a failed reserve() kept memory";
    EXPECT_EQ(a.bad_releases, 0);
    ASSERT_EQ(l.size(), 5u);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(l[static_cast<std::size_t>(i)], i);
    a.refuse = nullptr;
    for (int i = 5; i < 300; ++i) ASSERT_TRUE(add_one(l, i));
    for (int i = 0; i < 300; ++i) ASSERT_NE(l.find(name_of(i)), nullptr) << i;
    ASSERT_LT(k, 100);
  }
}

// ---- refused appends ---------------------------------------------------------

// An append whose block (or table segment, or index table) is refused
// stores nothing and changes nothing: size, iterators, views, names.
TEST(AttackRefusal, RefusedAppendChangesNothing) {
  for (const char* tag : {"objlist::block", "trelm::table", "trelm::index"}) {
    SCOPED_TRACE(tag);
    host_alloc a;
    {
      trelm::named<int> l(&a, trelm::block_size(2), 16);
      int i = 0;
      // Fill until an append needs a request with this tag.
      for (;; ++i) {
        const int before = a.calls_with(tag);
        if (i > 0) a.refuse = [tag](int, int, const std::string& t) { return t == tag; };
        auto end = l.end();
        auto view = l.snapshot();
        if (!add_one(l, i)) {
          EXPECT_GT(a.calls_with(tag), before);
          EXPECT_EQ(l.size(), static_cast<std::size_t>(i));
          EXPECT_TRUE(l.end() == end);
          EXPECT_EQ(l.snapshot().size(), view.size());
          EXPECT_EQ(l.find(name_of(i)), nullptr);
          // A namesake needs no new entry in the index.
          if (std::string(tag) == "trelm::index") {
            EXPECT_NE(l.add(-1, name_of(0)), nullptr);
          }
          break;
        }
        a.refuse = nullptr;
        ASSERT_LT(i, 5000);
      }
      a.refuse = nullptr;
      const std::size_t had = l.size();
      ASSERT_TRUE(add_one(l, i));
      EXPECT_EQ(l.size(), had + 1);
      EXPECT_EQ(*l.find(name_of(i)), i);
      EXPECT_EQ(*l.find(name_of(0)), 0);
    }
    EXPECT_EQ(a.live(), 0u);
    EXPECT_EQ(a.bad_releases, 0);
  }
}

// ---- exceptions from T's constructor ------------------------------------------

// Whichever append throws (the first, one into a free slot, one that needs
// a new block), the list is as it was, the block obtained for the element
// serves the next append, and every element made is destroyed once.
TEST_F(AttackLedger, ThrowingConstructorLeavesListAsItWas) {
  for (int throw_on = 1; throw_on <= 11; ++throw_on) {
    SCOPED_TRACE(throw_on);
    l = ledger{};
    l.throw_at = throw_on;
    host_alloc a;
    {
      trelm::values<tracked> v(&a, trelm::block_size(4));
      int id = 0;
      for (int step = 0; step < 11; ++step) {
        const std::size_t size = v.size();
        auto end = v.end();
        auto snap = v.snapshot();
        const int asked = a.calls();
        bool threw = false;
        try {
          tracked* p = v.emplace_back(id);
          ASSERT_NE(p, nullptr);
          EXPECT_EQ(p->id, id);
          ++id;
        } catch (const std::runtime_error&) {
          threw = true;
        }
        if (threw) {
          EXPECT_EQ(v.size(), size);
          EXPECT_TRUE(v.end() == end);
          EXPECT_EQ(v.snapshot().size(), snap.size());
          const int after_throw = a.calls();
          tracked* p = v.emplace_back(1000);
          ASSERT_NE(p, nullptr);
          EXPECT_EQ(a.calls(), after_throw) << "the block obtained for the thrown element was not reused";
          EXPECT_EQ(asked == after_throw, size % 4 != 0) << "a request for an append into a free slot";
          EXPECT_EQ(&v.back(), p);
          EXPECT_EQ(&*(v.begin() + static_cast<std::ptrdiff_t>(size)), p);
          EXPECT_TRUE(v.end() - end == 1) << "the end taken before the throw is the new element's position";
        }
      }
      int k = 0;
      for (const tracked& t : v) {
        EXPECT_EQ(t.check, ~static_cast<std::uint64_t>(t.id));
        ++k;
      }
      EXPECT_EQ(k, static_cast<int>(v.size()));
      EXPECT_EQ(l.made, static_cast<int>(v.size()));
    }
    EXPECT_EQ(l.destroyed, l.made);
    EXPECT_EQ(a.live(), 0u);
    EXPECT_EQ(a.bad_releases, 0);
  }
}

// The same for named<T>: a new name whose element threw is not stored, is
// not found, and can be stored afterwards; a namesake's throw leaves the
// first under the name.
TEST_F(AttackLedger, ThrowingConstructorInNamedList) {
  for (int throw_on = 1; throw_on <= 9; ++throw_on) {
    SCOPED_TRACE(throw_on);
    l = ledger{};
    l.throw_at = throw_on;
    host_alloc a;
    {
      trelm::named<tracked> n(&a, trelm::block_size(2), 16);
      int stored = 0;
      for (int step = 0; step < 9; ++step) {
        const std::string name = step % 3 == 2 ? "same" : name_of(step);
        const tracked* first_same = n.find("same");
        const std::size_t size = n.size();
        try {
          tracked* p = n.emplace(name, step);
          ASSERT_NE(p, nullptr);
          ++stored;
        } catch (const std::runtime_error&) {
          EXPECT_EQ(n.size(), size);
          EXPECT_EQ(n.find(name), name == "same" ? first_same : nullptr);
          auto r = n.try_emplace(name, 100 + step);
          EXPECT_EQ(r.second, name != "same" || first_same == nullptr);
          ASSERT_NE(r.first, nullptr);
          EXPECT_EQ(n.find(name), r.first);
          if (r.second) ++stored;
        }
      }
      EXPECT_EQ(n.size(), static_cast<std::size_t>(stored));
      for (auto [name, t] : n) EXPECT_EQ(n.find(name) != nullptr, true) << name;
    }
    EXPECT_EQ(l.destroyed, l.made);
    EXPECT_EQ(a.live(), 0u);
  }
}

// ---- destruction order ---------------------------------------------------------

// reset(), clear(), the destructor and move assignment destroy every element
// once, in the order appended; a move makes and destroys nothing.
TEST_F(AttackLedger, DestructionOrder) {
  struct row {
    const char* what;
    std::function<void(int count)> run;
  };
  const row rows[] = {
      {"values destructor", [](int c) { trelm::values<tracked> v(trelm::block_size(3)); for (int i = 0; i < c; ++i) ASSERT_NE(v.emplace_back(i), nullptr); }},
      {"values reset",
       [](int c) {
         trelm::values<tracked> v(trelm::block_size(3));
         for (int i = 0; i < c; ++i) ASSERT_NE(v.emplace_back(i), nullptr);
         v.reset();
         EXPECT_TRUE(v.empty());
         book->order.push_back(-1);
       }},
      {"values clear after a reserve",
       [](int c) {
         trelm::values<tracked> v(trelm::block_size(4));
         ASSERT_TRUE(v.reserve(static_cast<std::size_t>(c) + 9));
         for (int i = 0; i < c; ++i) ASSERT_NE(v.emplace_back(i), nullptr);
         v.clear();
         book->order.push_back(-1);
       }},
      {"values moved, then the target destroyed",
       [](int c) {
         trelm::values<tracked> v(trelm::block_size(3));
         for (int i = 0; i < c; ++i) ASSERT_NE(v.emplace_back(i), nullptr);
         const int made = book->made;
         trelm::values<tracked> w(std::move(v));
         EXPECT_EQ(book->made, made);
         EXPECT_EQ(book->destroyed, 0);
         EXPECT_TRUE(v.empty());
       }},
      {"values move-assigned over",
       [](int c) {
         trelm::values<tracked> v(trelm::block_size(3)), w(trelm::block_size(5));
         for (int i = 0; i < c; ++i) ASSERT_NE(v.emplace_back(i), nullptr);
         ASSERT_NE(w.emplace_back(-7), nullptr);
         w = std::move(v);
         EXPECT_EQ(book->order, std::vector<int>{-7});
         book->order.clear();
         book->destroyed = 0;
         book->made -= 1;
       }},
      {"named destructor",
       [](int c) {
         trelm::named<tracked> n(trelm::block_size(3), 8);
         for (int i = 0; i < c; ++i) ASSERT_NE(n.emplace(name_of(i % 4), i), nullptr);
       }},
      {"named reset",
       [](int c) {
         trelm::named<tracked> n(trelm::block_size(3), 8);
         for (int i = 0; i < c; ++i) ASSERT_NE(n.emplace(name_of(i), i), nullptr);
         n.reset();
         book->order.push_back(-1);
       }},
  };
  for (const row& r : rows) {
    for (int count : {0, 1, 3, 4, 10}) {
      SCOPED_TRACE(::testing::Message() << r.what << ", " << count << " elements");
      l = ledger{};
      r.run(count);
      std::vector<int> expect;
      for (int i = 0; i < count; ++i) expect.push_back(i);
      if (!l.order.empty() && l.order.back() == -1) expect.push_back(-1);
      EXPECT_EQ(l.order, expect);
      EXPECT_EQ(l.made, count);
      EXPECT_EQ(l.destroyed, count);
    }
  }
}

// ---- alignment -------------------------------------------------------------------

template <class T>
void all_aligned_values(trelm::allocater* source, int bs) {
  SCOPED_TRACE(::testing::Message() << "alignof " << alignof(T) << (source ? " host" : " heap") << " bs " << bs);
  trelm::values<T> v(source, trelm::block_size(bs));
  for (int i = 0; i < 3 * bs + 1; ++i) {
    T* p = v.add(T{i});
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(aligned_to(p, alignof(T))) << i;
  }
  for (const T& t : v) EXPECT_TRUE(aligned_to(&t, alignof(T)));
  ASSERT_TRUE(v.reserve(2 * static_cast<std::size_t>(bs)));
  for (int i = 0; i < 2 * bs; ++i) EXPECT_TRUE(aligned_to(v.add(T{i}), alignof(T)));
}

template <class T>
T make(int i) {
  if constexpr (std::is_arithmetic<T>::value) {
    return static_cast<T>(i);
  } else {
    return T{i};
  }
}

template <class T>
void all_aligned_named(trelm::allocater* source, int bs, int namesize) {
  SCOPED_TRACE(::testing::Message() << "named alignof " << alignof(T) << " namesize " << namesize);
  trelm::named<T> n(source, trelm::block_size(bs), namesize);
  ASSERT_GT(n.max_size(), 0u);
  for (int i = 0; i < 3 * bs + 1; ++i) {
    T* p = n.add(make<T>(i), name_of(i));
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(aligned_to(p, alignof(T))) << i;
    EXPECT_EQ(n.find(name_of(i)), p);
    EXPECT_EQ(std::string(n.name(p)), name_of(i));
  }
}

TEST(AttackAlign, OverAlignedElementsFromHeapAndHost) {
  host_alloc a;
  all_aligned_values<a64>(nullptr, 5);
  all_aligned_values<a256>(nullptr, 3);
  all_aligned_values<a4096>(nullptr, 2);
  all_aligned_values<a64>(&a, 5);
  all_aligned_values<a4096>(&a, 1);
  all_aligned_named<a64>(nullptr, 3, 1);
  all_aligned_named<a128>(nullptr, 3, 64);
  all_aligned_named<a256>(nullptr, 2, 300);
  all_aligned_named<a128>(&a, 3, 100);
  all_aligned_named<double>(&a, 3, 3);
}

// A host block not aligned for T is given straight back by the append that
// asked for it, which stores nothing.
TEST(AttackAlign, MisalignedHostBlockIsGivenBack) {
  struct row {
    const char* what;
    std::size_t offset;
    std::function<bool(host_alloc&)> add;
  };
  const row rows[] = {
      {"values<double>, odd block", 1, [](host_alloc& a) { trelm::values<double> v(&a, trelm::block_size(4)); return v.add(1.0) != nullptr; }},
      {"values<a64>, 32-aligned block", 32, [](host_alloc& a) { trelm::values<a64> v(&a, trelm::block_size(4)); return v.add(a64{1}) != nullptr; }},
      {"values<a4096>, 2048-aligned block", 2048,
       [](host_alloc& a) { trelm::values<a4096> v(&a, trelm::block_size(1)); return v.add(a4096{1}) != nullptr; }},
      {"named<int>, block at 2 mod 4", 2, [](host_alloc& a) { trelm::named<int> n(&a, trelm::block_size(4), 8); return n.add(1, "x") != nullptr; }},
      {"named<a128>, 64-aligned block", 64,
       [](host_alloc& a) { trelm::named<a128> n(&a, trelm::block_size(2), 8); return n.add(a128{1}, "x") != nullptr; }},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    host_alloc a;
    a.offset = [&r](const std::string& t) { return t == "objlist::block" ? r.offset : 0; };
    EXPECT_FALSE(r.add(a));
    EXPECT_EQ(a.calls_with("objlist::block"), 1);
    ASSERT_FALSE(a.requests.empty());
    EXPECT_EQ(a.live(), 0u);
    EXPECT_EQ(a.bad_releases, 0);
  }
}

// Tables and index tables at odd addresses, and pointer lists' blocks at
// odd addresses, work (run under UBSan to see misaligned accesses).
TEST(AttackAlign, OddAddressesWhereNoAlignmentIsAsked) {
  host_alloc a;
  a.offset = [](const std::string& t) -> std::size_t { return t == "objlist::block" ? 0 : 3; };
  host_alloc odd;
  odd.offset = [](const std::string&) -> std::size_t { return 5; };
  {
    trelm::named<int> n(&a, trelm::block_size(4), 12);
    trelm::directory<int> d(&odd, trelm::block_size(3), 12);
    trelm::pointers<int> p(&odd, trelm::block_size(3));
    for (int i = 0; i < 3000; ++i) {
      ASSERT_TRUE(add_one(n, i));
      ASSERT_TRUE(add_one(d, i));
      ASSERT_TRUE(add_one(p, i));
    }
    for (int i = 0; i < 3000; i += 7) {
      ASSERT_NE(n.find(name_of(i)), nullptr);
      EXPECT_EQ(*n.find(name_of(i)), i);
      EXPECT_EQ(d.find(name_of(i)), reinterpret_cast<int*>(static_cast<std::intptr_t>(i) * 16));
      EXPECT_EQ(p[static_cast<std::size_t>(i)], reinterpret_cast<int*>(static_cast<std::intptr_t>(i) * 16));
      EXPECT_EQ(d.get(static_cast<std::size_t>(i)), reinterpret_cast<int*>(static_cast<std::intptr_t>(i) * 16));
    }
    EXPECT_GT(a.calls_with("trelm::index"), 1);
    EXPECT_GT(a.calls_with("trelm::table"), 1);
  }
  EXPECT_EQ(a.live(), 0u);
  EXPECT_EQ(odd.live(), 0u);
  EXPECT_EQ(a.bad_releases + odd.bad_releases, 0);
}

// ---- iterators -------------------------------------------------------------------

// An iterator at the position of the next element (begin() of an empty
// list, an end taken earlier, one walked to the end, at a block's end or
// within it, with blocks reserved ahead or not) stays that position once
// elements are appended there: it compares and subtracts as it, and steps
// back to the element before; the new elements are read through iterators
// taken again.
TEST(AttackIter, PositionsOfTheNextElementStayPositionsOnceAppended) {
  for (int bs : {1, 3, 4, 8}) {
    for (int fill : {0, 1, 2, 3, 4, 5, 7, 8, 9}) {
      for (bool reserved : {false, true}) {
        SCOPED_TRACE(::testing::Message() << "bs " << bs << " fill " << fill << " reserved " << reserved);
        trelm::values<int> v{trelm::block_size(bs)};
        trelm::values<int>::iterator b = v.begin();
        for (int i = 0; i < fill; ++i) ASSERT_NE(v.add(i), nullptr);
        if (reserved) {
          ASSERT_TRUE(v.reserve(20));
        }
        auto end = v.end();
        auto walked = v.begin();
        for (int i = 0; i < fill; ++i) ++walked;
        auto jumped = v.begin() + fill;
        trelm::values<int>::const_iterator cend = v.cend();
        auto view = v.snapshot();
        auto vend = view.end();
        EXPECT_TRUE(walked == end);
        EXPECT_TRUE(end == cend);
        EXPECT_TRUE(cend == end);
        EXPECT_EQ(cend - v.begin(), fill);
        EXPECT_TRUE(v.begin() <= cend);
        for (int i = fill; i < fill + 11; ++i) ASSERT_NE(v.add(i), nullptr);
        EXPECT_TRUE(b == v.begin());
        EXPECT_EQ(*v.begin(), 0);
        for (auto* it : {&end, &walked, &jumped}) {
          EXPECT_EQ(*it - v.begin(), fill);
          EXPECT_EQ(v.end() - *it, 11);
          EXPECT_TRUE(*it == cend);
          EXPECT_TRUE(*it < v.end());
          if (fill > 0) {
            auto back = *it;
            EXPECT_EQ(*--back, fill - 1);
            EXPECT_EQ((*it)[-fill], 0);
          }
        }
        EXPECT_EQ(vend - view.begin(), fill);
        EXPECT_TRUE(vend == cend);
        EXPECT_EQ(view.size(), static_cast<std::size_t>(fill));
        auto again = v.cbegin() + fill;
        for (int i = fill; i < fill + 11; ++i, ++again) ASSERT_EQ(*again, i);
        EXPECT_TRUE(again == v.end());
        EXPECT_EQ(v.cbegin()[fill + 5], fill + 5);
        EXPECT_EQ(v.snapshot().end()[-11], fill);
        int k = 0;
        for (auto it = v.begin(); it != v.end(); ++it, ++k) ASSERT_EQ(*it, k);
        EXPECT_EQ(k, fill + 11);
        // Random access across blocks, both ways.
        auto last = v.end() - 1;
        EXPECT_EQ(*last, fill + 10);
        EXPECT_EQ(last[-(fill + 10)], 0);
        EXPECT_EQ(v.end() - v.begin(), fill + 11);
        auto back = v.end();
        for (int i = fill + 10; i >= 0; --i) ASSERT_EQ(*--back, i);
      }
    }
  }
}

// Named iterators and walks yield each element with the name it was
// stored under; find() inside a first()/next() walk does not restart it.
TEST(AttackIter, NamedWalksAndFindInsideThem) {
  trelm::named<int> n(trelm::block_size(3), 8);
  trelm::directory<int> d(trelm::block_size(3), 8);
  int objs[10];
  for (int i = 0; i < 10; ++i) {
    ASSERT_NE(n.add(i, name_of(i % 7)), nullptr);
    ASSERT_TRUE(d.add(&objs[i], name_of(i % 7)));
  }
  int k = 0;
  for (auto [name, value] : n) {
    EXPECT_EQ(std::string(name), name_of(k % 7));
    EXPECT_EQ(value, k);
    ++k;
  }
  k = 0;
  const char* name = nullptr;
  for (int* p = n.first(&name); p != nullptr; p = n.next(&name), ++k) {
    EXPECT_EQ(*p, k);
    EXPECT_EQ(std::string(name), name_of(k % 7));
    EXPECT_EQ(*n.find(name_of(6)), 6);
    EXPECT_EQ(d.find(name_of(2)), &objs[2]);
  }
  EXPECT_EQ(k, 10);
  EXPECT_EQ(name, nullptr);
  k = 0;
  for (int* p = d.first(&name); p != nullptr; p = d.next(&name), ++k) {
    EXPECT_EQ(p, &objs[k]);
    EXPECT_EQ(std::string(name), name_of(k % 7));
    EXPECT_EQ(*n.find(name_of(1)), 1);
  }
  EXPECT_EQ(k, 10);
  int calls = 0;
  n.for_each([&](const char* nm, int& v) {
    EXPECT_EQ(std::string(nm), name_of(calls % 7));
    EXPECT_EQ(v, calls);
    ++calls;
  });
  EXPECT_EQ(calls, 10);
}

// ---- views -------------------------------------------------------------------------

TEST(AttackView, ViewsOfEmptyListsAndOfNoList) {
  trelm::values<int> v;
  trelm::named<int> n;
  trelm::directory<int> d;
  trelm::pointers<int> p;
  auto check = [](const auto& view) {
    EXPECT_EQ(view.size(), 0u);
    EXPECT_TRUE(view.empty());
    EXPECT_TRUE(view.begin() == view.end());
    EXPECT_EQ(view.end() - view.begin(), 0);
    EXPECT_EQ(view.get(0), nullptr);
    int calls = 0;
    view.for_each([&calls](auto&&...) { ++calls; });
    EXPECT_EQ(calls, 0);
  };
  check(v.snapshot());
  check(n.snapshot());
  check(d.snapshot());
  check(p.snapshot());
  check(trelm::values_view<int>());
  check(trelm::named_view<int>());
  EXPECT_EQ(n.snapshot().find("x"), nullptr);
  EXPECT_EQ(d.snapshot().find(""), nullptr);
  EXPECT_EQ(trelm::named_view<int>().find("x"), nullptr);
  EXPECT_EQ(trelm::directory_view<int>().find(static_cast<const char*>(nullptr)), nullptr);
}

// A view shows exactly the elements below its count: finds of names stored
// later miss, and namesakes stored later do not hide the first.
TEST(AttackView, FindSeesOnlyTheViewsElements) {
  trelm::named<int> n(trelm::block_size(2), 8);
  ASSERT_NE(n.add(0, "a"), nullptr);
  auto v1 = n.snapshot();
  ASSERT_NE(n.add(1, "b"), nullptr);
  ASSERT_NE(n.add(2, "a"), nullptr);
  for (int i = 0; i < 100; ++i) ASSERT_NE(n.add(i, name_of(i)), nullptr);
  auto v2 = n.snapshot();
  EXPECT_EQ(v1.size(), 1u);
  EXPECT_EQ(v1.find("b"), nullptr);
  EXPECT_EQ(v1.find("n5"), nullptr);
  EXPECT_EQ(v1.find("a"), &n[0]);
  EXPECT_EQ(v2.find("b"), &n[1]);
  EXPECT_EQ(v2.find("a"), &n[0]);
  EXPECT_EQ(v2.find("n99"), &n[102]);
  EXPECT_EQ(v2.back(), 99);
  EXPECT_EQ(v1.back(), 0);
}

// One thread appends named elements (index growing, blocks linking) while
// readers take views and check every element they see, its name and its
// lookup. Run under ThreadSanitizer to see the races.
TEST(AttackView, ReadersBesideOneAppender) {
  constexpr int kCount = 60000;
  trelm::named<std::uint64_t> n(trelm::block_size(7), 16);
  trelm::values<std::uint64_t> v(trelm::block_size(5));
  std::atomic<bool> done{false};
  std::atomic<long> checked{0};
  auto reader = [&] {
    long seen = 0;
    while (!done.load(std::memory_order_acquire) || seen == 0) {
      auto nv = n.snapshot();
      auto vv = v.snapshot();
      const std::size_t size = nv.size();
      if (size > 0) {
        const std::size_t i = (size - 1) * 7 / 11;
        const std::string name = name_of(static_cast<int>(i));
        const std::uint64_t* p = nv.find(name);
        if (p == nullptr || *p != i * 3 + 1) ADD_FAILURE() << "find " << name << " in a view of " << size;
        if (nv[i] != i * 3 + 1) ADD_FAILURE() << "element " << i;
        if (nv.find(name_of(static_cast<int>(size))) != nullptr) ADD_FAILURE() << "a name past the view found";
        std::size_t k = 0;
        for (auto [nm, val] : nv) {
          if (val != k * 3 + 1 || name_of(static_cast<int>(k)) != nm) {
            ADD_FAILURE() << "iteration at " << k;
            break;
          }
          if (++k > 300) break;
        }
      }
      std::uint64_t k = 0;
      for (std::uint64_t x : vv) {
        if (x != k * 5) {
          ADD_FAILURE() << "values element " << k;
          break;
        }
        ++k;
      }
      if (k != vv.size()) ADD_FAILURE() << "values view iterated " << k << " of " << vv.size();
      ++seen;
    }
    checked += seen;
  };
  // A reader that keeps one iterator on the last element it read and steps
  // it on as later views show more: it crosses blocks the appender is
  // linking.
  auto follower = [&] {
    trelm::values_view<std::uint64_t>::iterator it;  // on element k - 1 once k > 0
    std::uint64_t k = 0;
    while (k < static_cast<std::uint64_t>(kCount)) {
      const auto view = v.snapshot();
      if (view.size() > k) {
        if (k == 0) {
          it = view.begin();
        } else {
          ++it;
        }
        for (;; ++it) {
          if (*it != k * 5) {
            ADD_FAILURE() << "follower at " << k;
            return;
          }
          if (++k == view.size()) break;
        }
      }
      std::size_t calls = 0;
      n.snapshot().for_each([&calls](const char* nm, const std::uint64_t& val) {
        if (val != calls * 3 + 1 || name_of(static_cast<int>(calls)) != nm) ADD_FAILURE() << "for_each at " << calls;
        ++calls;
      });
    }
  };
  std::thread r1(reader), r2(reader), r3(follower);
  for (int i = 0; i < kCount; ++i) {
    if (n.add(static_cast<std::uint64_t>(i) * 3 + 1, name_of(i)) == nullptr) ADD_FAILURE() << i;
    if (v.add(static_cast<std::uint64_t>(i) * 5) == nullptr) ADD_FAILURE() << i;
  }
  done.store(true, std::memory_order_release);
  r1.join();
  r2.join();
  r3.join();
  EXPECT_GT(checked.load(), 0);
}

}  // namespace
}  // namespace attack
}  // namespace trelm_test
