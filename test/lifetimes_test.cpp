// SPDX-License-Identifier: MIT
// The typed lists' elements as objects with lifetimes: a throwing
// constructor leaves the list as it was (size, iterators, views, names)
// and the block obtained for it serves the next append; reset(), clear(),
// the destructor and move assignment destroy every element once, in the
// order appended; elements from the heap's runs stay where they were made,
// aligned for T, through reserve(), reset() and moves, and each is
// destroyed exactly once.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "support/counted.h"
#include "support/kinds.h"
#include "trelm/trelm.h"
#include "trelm/typed.h"

namespace trelm_test {
namespace {

using Lifetimes = Tallied;

// Whichever append throws (the first, one into a free slot, one that needs
// a new block), the list is as it was, the block obtained for the element
// serves the next append, and every element made is destroyed once.
TEST_F(Lifetimes, ThrowingConstructorLeavesListAsItWas) {
  for (int throw_on = 1; throw_on <= 11; ++throw_on) {
    SCOPED_TRACE(throw_on);
    l = ledger{};
    l.throw_at = throw_on;
    recording_allocater a;
    {
      trelm::values<counted> v(&a, trelm::block_size(4));
      int id = 0;
      for (int step = 0; step < 11; ++step) {
        const std::size_t size = v.size();
        auto end = v.end();
        auto snap = v.snapshot();
        const int asked = a.calls();
        bool threw = false;
        try {
          counted* p = v.emplace_back(id);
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
          counted* p = v.emplace_back(1000);
          ASSERT_NE(p, nullptr);
          EXPECT_EQ(a.calls(), after_throw) << "the block obtained for the thrown element was not reused";
          EXPECT_EQ(asked == after_throw, size % 4 != 0) << "a request for an append into a free slot";
          EXPECT_EQ(&v.back(), p);
          EXPECT_EQ(&*(v.begin() + static_cast<std::ptrdiff_t>(size)), p);
          EXPECT_TRUE(v.end() - end == 1) << "the end taken before the throw is the new element's position";
        }
      }
      int k = 0;
      for (const counted& t : v) {
        EXPECT_EQ(t.check, ~static_cast<std::uint64_t>(t.id));
        ++k;
      }
      EXPECT_EQ(k, static_cast<int>(v.size()));
      EXPECT_EQ(l.made, static_cast<int>(v.size()));
    }
    EXPECT_EQ(l.destroyed, l.made);
    EXPECT_EQ(a.outstanding(), 0u);
    EXPECT_EQ(a.strays, 0);
  }
}

// The same for named<T>: a new name whose element threw is not stored, is
// not found, and can be stored afterwards; a namesake's throw leaves the
// first under the name.
TEST_F(Lifetimes, ThrowingConstructorInNamedList) {
  for (int throw_on = 1; throw_on <= 9; ++throw_on) {
    SCOPED_TRACE(throw_on);
    l = ledger{};
    l.throw_at = throw_on;
    recording_allocater a;
    {
      trelm::named<counted> n(&a, trelm::block_size(2), 16);
      int stored = 0;
      for (int step = 0; step < 9; ++step) {
        const std::string name = step % 3 == 2 ? "same" : name_of(step);
        const counted* first_same = n.find("same");
        const std::size_t size = n.size();
        try {
          counted* p = n.emplace(name, step);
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
    EXPECT_EQ(a.outstanding(), 0u);
  }
}

// reset(), clear(), the destructor and move assignment destroy every element
// once, in the order appended; a move makes and destroys nothing.
TEST_F(Lifetimes, DestructionOrder) {
  struct row {
    const char* what;
    std::function<void(int count)> run;
  };
  const row rows[] = {
      {"values destructor", [](int c) { trelm::values<counted> v(trelm::block_size(3)); for (int i = 0; i < c; ++i) ASSERT_NE(v.emplace_back(i), nullptr); }},
      {"values reset",
       [](int c) {
         trelm::values<counted> v(trelm::block_size(3));
         for (int i = 0; i < c; ++i) ASSERT_NE(v.emplace_back(i), nullptr);
         v.reset();
         EXPECT_TRUE(v.empty());
         tally.order.push_back(-1);
       }},
      {"values clear after a reserve",
       [](int c) {
         trelm::values<counted> v(trelm::block_size(4));
         ASSERT_TRUE(v.reserve(static_cast<std::size_t>(c) + 9));
         for (int i = 0; i < c; ++i) ASSERT_NE(v.emplace_back(i), nullptr);
         v.clear();
         tally.order.push_back(-1);
       }},
      {"values moved, then the target destroyed",
       [](int c) {
         trelm::values<counted> v(trelm::block_size(3));
         for (int i = 0; i < c; ++i) ASSERT_NE(v.emplace_back(i), nullptr);
         const int made = tally.made;
         trelm::values<counted> w(std::move(v));
         EXPECT_EQ(tally.made, made);
         EXPECT_EQ(tally.destroyed, 0);
         EXPECT_TRUE(v.empty());
       }},
      {"values move-assigned over",
       [](int c) {
         trelm::values<counted> v(trelm::block_size(3)), w(trelm::block_size(5));
         for (int i = 0; i < c; ++i) ASSERT_NE(v.emplace_back(i), nullptr);
         ASSERT_NE(w.emplace_back(-7), nullptr);
         w = std::move(v);
         EXPECT_EQ(tally.order, std::vector<int>{-7});
         tally.order.clear();
         tally.destroyed = 0;
         tally.made -= 1;
       }},
      {"named destructor",
       [](int c) {
         trelm::named<counted> n(trelm::block_size(3), 8);
         for (int i = 0; i < c; ++i) ASSERT_NE(n.emplace(name_of(i % 4), i), nullptr);
       }},
      {"named reset",
       [](int c) {
         trelm::named<counted> n(trelm::block_size(3), 8);
         for (int i = 0; i < c; ++i) ASSERT_NE(n.emplace(name_of(i), i), nullptr);
         n.reset();
         tally.order.push_back(-1);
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


// ---- blocks from the heap ------------------------------------------------------

struct tri_bytes {
  unsigned char a, b, c;
};
static_assert(sizeof(tri_bytes) == 3, "");

// What an element of each type holds for number i, and whether it does.
template <class T>
struct maker;
template <>
struct maker<int> {
  static int make(int i) { return static_cast<int>(value_of(i)); }
  static bool holds(const int& e, int i) { return e == value_of(i); }
};
template <>
struct maker<tri_bytes> {
  static tri_bytes make(int i) {
    return tri_bytes{static_cast<unsigned char>(i), static_cast<unsigned char>(i >> 8), static_cast<unsigned char>(i * 7)};
  }
  static bool holds(const tri_bytes& e, int i) { return e.a == make(i).a && e.b == make(i).b && e.c == make(i).c; }
};
template <>
struct maker<std::string> {
  static std::string make(int i) { return "an element long enough for the heap, number " + std::to_string(i); }
  static bool holds(const std::string& e, int i) { return e == make(i); }
};
template <>
struct maker<std::unique_ptr<long>> {
  static std::unique_ptr<long> make(int i) { return std::make_unique<long>(value_of(i)); }
  static bool holds(const std::unique_ptr<long>& e, int i) { return e && *e == value_of(i); }
};
template <std::size_t A>
struct maker<basic_counted<A>> {
  static long make(int i) { return value_of(i); }  // emplace_back(long)
  static bool holds(const basic_counted<A>& e, int i) { return e.self == &e && e.id == value_of(i); }
};

// Nine lists, block sizes 1 to 9, appended to in turn so that their runs
// interleave on the heap; some reserve ahead, some are reset and reused,
// some are moved mid-run. Every element stays where it was made, aligned
// for T and holding its value; every element is destroyed exactly once.
template <class T>
void heap_lists() {
  using M = maker<T>;
  reset_tally();
  {
    std::vector<trelm::values<T>> lists;
    lists.reserve(9);
    std::vector<std::vector<const T*>> where(9);
    for (int bs = 1; bs <= 9; ++bs) lists.emplace_back(trelm::block_size(bs));
    auto append = [&](int k, int count) {
      auto& l = lists[static_cast<std::size_t>(k)];
      auto& w = where[static_cast<std::size_t>(k)];
      for (int c = 0; c < count; ++c) {
        const int i = static_cast<int>(l.size());
        T* p = l.emplace_back(M::make(i));
        ASSERT_NE(p, nullptr);
        ASSERT_TRUE(aligned_to(p, alignof(T))) << p;
        w.push_back(p);
      }
    };
    auto check = [&](int k) {
      auto& l = lists[static_cast<std::size_t>(k)];
      auto& w = where[static_cast<std::size_t>(k)];
      ASSERT_EQ(l.size(), w.size());
      std::size_t i = 0;
      for (const T& e : l) {
        ASSERT_EQ(&e, w[i]) << "list " << k << " element " << i;
        ASSERT_TRUE(M::holds(e, static_cast<int>(i)));
        ++i;
      }
      for (std::size_t j = 0; j < w.size(); ++j) ASSERT_EQ(&l[j], w[j]);
    };
    // Lists 2 and 6 reserve ahead: 6 before any append, 2 with blocks
    // already obtained ahead of its chain.
    ASSERT_TRUE(lists[6].reserve(40));
    for (int round = 0; round < 12; ++round) {
      for (int k = 0; k < 9; ++k) append(k, 1 + (round * 5 + k) % 7);
      if (round == 3) {
        ASSERT_TRUE(lists[2].reserve(100));
        ASSERT_TRUE(lists[2].reserve(3));
      }
    }
    for (int k = 0; k < 9; ++k) check(k);
    // Reset list 4 mid-run and reuse it.
    lists[4].reset();
    where[4].clear();
    ASSERT_TRUE(lists[4].empty());
    // Move list 5 out mid-run, append to both, move it back over list 7.
    trelm::values<T> moved(std::move(lists[5]));
    ASSERT_TRUE(lists[5].empty());
    std::vector<const T*> moved_where = where[5];
    where[5].clear();
    const int target = static_cast<int>(moved_where.size()) + 60;
    for (int i = static_cast<int>(moved.size()); i < target; ++i) {
      T* p = moved.emplace_back(M::make(i));
      ASSERT_NE(p, nullptr);
      ASSERT_TRUE(aligned_to(p, alignof(T)));
      moved_where.push_back(p);
    }
    for (int round = 0; round < 30; ++round) {
      for (int k = 0; k < 9; ++k) append(k, 1 + (round + k) % 9);
    }
    for (int k = 0; k < 9; ++k) check(k);
    lists[7] = std::move(moved);
    where[7] = moved_where;
    for (int round = 0; round < 5; ++round) append(7, 13);
    for (int k = 0; k < 9; ++k) check(k);
  }
  EXPECT_EQ(tally.strays, 0);
  if (tally.live != 0) ADD_FAILURE() << "live objects left: " << tally.live;
}


TEST(HeapElements, IntElementsStayPut) { heap_lists<int>(); }

TEST(HeapElements, ThreeByteElementsStayPut) { heap_lists<tri_bytes>(); }

TEST(HeapElements, StringElementsStayPut) { heap_lists<std::string>(); }

TEST(HeapElements, UniquePtrElementsStayPut) { heap_lists<std::unique_ptr<long>>(); }

TEST(HeapElements, Align64ElementsStayPutAndDieOnce) { heap_lists<basic_counted<64>>(); }

TEST(HeapElements, Align4096ElementsStayPutAndDieOnce) { heap_lists<basic_counted<4096>>(); }

TEST(HeapElements, SmallCountedElementsStayPutAndDieOnce) { heap_lists<basic_counted<8>>(); }


// A constructor that throws at the first slot of a new block (where the
// append had to obtain the block) leaves the list as it was, iterators
// included; the next appends go on from there, across many blocks.
template <class T>
void throw_at_block_starts() {
  reset_tally();
  for (int bs = 1; bs <= 9; ++bs) {
    SCOPED_TRACE("blocksize " + std::to_string(bs));
    {
      trelm::values<T> l{trelm::block_size(bs)};
      std::vector<const T*> w;
      auto b = l.begin();
      for (int i = 0; i < 12 * bs + 3; ++i) {
        if (i % bs == 0 || i % 7 == 0) {
          auto e = l.end();
          const std::size_t n = l.size();
          for (int twice = 0; twice < 2; ++twice) {
            EXPECT_THROW((void)l.emplace_back(-1, true), std::runtime_error);
            ASSERT_EQ(l.size(), n);
            ASSERT_TRUE(l.end() == e);
            ASSERT_TRUE(l.snapshot().size() == n);
            ASSERT_EQ(tally.live, static_cast<int>(n));
          }
          ASSERT_EQ(l.end() - b, static_cast<long>(n));
        }
        T* p = l.emplace_back(value_of(i), false);
        ASSERT_NE(p, nullptr);
        ASSERT_TRUE(aligned_to(p, alignof(T)));
        w.push_back(p);
        ASSERT_EQ((*(l.end() - 1)).id, value_of(i));
      }
      ASSERT_EQ(l.size(), w.size());
      for (std::size_t i = 0; i < w.size(); ++i) {
        ASSERT_EQ(&*(b + static_cast<long>(i)), w[i]);
        ASSERT_EQ(w[i]->id, value_of(static_cast<int>(i)));
      }
    }
    ASSERT_EQ(tally.live, 0);
  }
}


TEST(HeapElements, ThrowAtBlockStart) { throw_at_block_starts<counted>(); }

TEST(HeapElements, ThrowAtBlockStartAligned64) { throw_at_block_starts<basic_counted<64>>(); }

// A named element whose constructor throws at a block's first slot leaves
// no name behind: find() misses it, and a later add under the name is
// found.
TEST(HeapElements, NamedThrowLeavesNoName) {
  reset_tally();
  for (int bs = 1; bs <= 5; ++bs) {
    {
      trelm::named<counted> l(trelm::block_size(bs), 16);
      for (int i = 0; i < 6 * bs; ++i) {
        const std::string name = name_of(i);
        if (i % bs == 0) {
          EXPECT_THROW((void)l.emplace(name, i, true), std::runtime_error);
          ASSERT_EQ(l.find(name), nullptr);
          ASSERT_EQ(l.size(), static_cast<std::size_t>(i));
        }
        auto r = l.try_emplace(name, i, false);
        ASSERT_TRUE(r.second) << name;
        ASSERT_EQ(l.find(name), r.first);
      }
      for (int i = 0; i < 6 * bs; ++i) {
        const counted* p = l.find(name_of(i));
        ASSERT_NE(p, nullptr);
        ASSERT_EQ(p->id, i);
        ASSERT_EQ(std::string(l.name(p)), name_of(i));
      }
    }
    ASSERT_EQ(tally.live, 0);
  }
}

// named<T> and directory<T> from the heap: every element found by its name
// at the address it got, across many runs, after a reset and reuse.
TEST(HeapElements, NamedAndDirectoryFromTheHeap) {
  for (int bs = 1; bs <= 9; ++bs) {
    SCOPED_TRACE("blocksize " + std::to_string(bs));
    trelm::named<std::string> names(trelm::block_size(bs), 20);
    trelm::directory<long> dir(trelm::block_size(bs), 16);
    trelm::named<basic_counted<64>> wide(trelm::block_size(bs), 8);
    std::vector<const std::string*> w;
    std::vector<const basic_counted<64>*> ww;
    for (int pass = 0; pass < 2; ++pass) {
      const int n = 300;
      for (int i = 0; i < n; ++i) {
        const std::string key = name_of(i);
        std::string* p = names.add(maker<std::string>::make(i), key);
        ASSERT_NE(p, nullptr);
        w.push_back(p);
        ASSERT_TRUE(dir.add(pool_at(i), key));
        auto* q = wide.emplace(key, value_of(i));
        ASSERT_NE(q, nullptr);
        ASSERT_TRUE(aligned_to(q, 64));
        ww.push_back(q);
        if (i == 50) {
          ASSERT_TRUE(names.reserve(100));
          ASSERT_TRUE(dir.reserve(7));
        }
      }
      for (int i = 0; i < n; ++i) {
        const std::string key = name_of(i);
        ASSERT_EQ(names.find(key), w[static_cast<std::size_t>(i)]);
        ASSERT_EQ(*names.find(key), maker<std::string>::make(i));
        ASSERT_EQ(std::string(names.name(w[static_cast<std::size_t>(i)])), key);
        ASSERT_EQ(dir.find(key), pool_at(i));
        ASSERT_EQ(wide.find(key), ww[static_cast<std::size_t>(i)]);
        ASSERT_EQ(wide.find(key)->self, ww[static_cast<std::size_t>(i)]);
      }
      std::size_t i = 0;
      for (auto e : names) {
        ASSERT_EQ(&e.value, w[i]);
        ASSERT_EQ(std::string(e.name), name_of(static_cast<int>(i)));
        ++i;
      }
      ASSERT_EQ(i, static_cast<std::size_t>(n));
      names.reset();
      dir.reset();
      wide.reset();
      w.clear();
      ww.clear();
      ASSERT_EQ(names.find(name_of(0)), nullptr);
    }
  }
}

}  // namespace
}  // namespace trelm_test
