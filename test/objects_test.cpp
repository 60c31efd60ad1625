// SPDX-License-Identifier: MIT
// The typed lists hold objects, not bytes: any T a std::deque holds, made
// once in its slot and never moved, copied or destroyed but by reset(),
// clear() and the destructor, in the order appended. A counting T checks
// every construction and destruction, on the throwing path too; std::string,
// std::unique_ptr, std::mutex and over-aligned records are stored as
// themselves.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/kinds.h"
#include "support/counted.h"
#include "support/recording_allocater.h"
#include "trelm/typed.h"

namespace trelm_test {
namespace {

std::vector<int> upto(int n) {
  std::vector<int> v;
  for (int i = 0; i < n; ++i) v.push_back(i);
  return v;
}

// emplace_back makes an element once, in place; add(const T&) copies once,
// add(T&&) moves once; the destructor, reset() and clear() destroy every
// element once, in the order appended; a move of the list moves none.
TEST(Objects, EachElementIsMadeOnceAndDestroyedOnceInOrder) {
  reset_tally();
  recording_allocater a;
  {
    const counted c(4);
    trelm::values<counted> l(&a, trelm::block_size(3));
    for (int i = 0; i < 4; ++i) ASSERT_NE(l.emplace_back(i), nullptr);
    EXPECT_EQ(tally.attempts, 5);
    EXPECT_EQ(tally.copied + tally.moved, 0) << "made in place";
    ASSERT_NE(l.add(c), nullptr);
    EXPECT_EQ(tally.copied, 1);
    ASSERT_TRUE(l.push_back(counted(5)));
    EXPECT_EQ(tally.moved, 1);
    tally.order.clear();  // the temporary moved from
    EXPECT_EQ(l[5].text, std::string(40, 'f'));

    trelm::values<counted> moved(std::move(l));
    EXPECT_EQ(tally.copied + tally.moved, 2) << "a move of the list moves no element";
    l = std::move(moved);
    EXPECT_EQ(tally.copied + tally.moved, 2);
    EXPECT_TRUE(tally.order.empty());

    l.reset();
    EXPECT_EQ(tally.order, upto(6)) << "destroyed in the order appended, by reset()";
    EXPECT_EQ(tally.live, 1) << "only `c` is left";
    EXPECT_EQ(a.outstanding_blocks(), 0u);

    tally.order.clear();
    for (int i = 0; i < 5; ++i) ASSERT_NE(l.emplace_back(i), nullptr);
    l.clear();
    EXPECT_EQ(tally.order, upto(5)) << "by clear()";

    tally.order.clear();
    for (int i = 0; i < 7; ++i) ASSERT_NE(l.emplace_back(i), nullptr);
  }
  std::vector<int> want = upto(7);
  want.push_back(4);  // `c`, after the list
  EXPECT_EQ(tally.order, want) << "by the destructor, before `c` goes";
  EXPECT_EQ(tally.live, 0);
  EXPECT_TRUE(a.balanced());
}

// A constructor that throws: the exception reaches the caller and the list
// is as it was (size, what a view and an end iterator show); a block
// obtained for the element waits for the next append, which asks for none.
TEST(Objects, AThrowingConstructorLeavesTheListAsItWas) {
  for (int throw_at : {1, 2, 3, 4, 5}) {  // into a new block (1, 4) or a free slot
    SCOPED_TRACE(testing::Message() << "construction " << throw_at << " throws");
    reset_tally();
    tally.throw_at = throw_at;
    recording_allocater a;
    {
      trelm::values<counted> l(&a, trelm::block_size(3));
      int next = 0;
      for (int i = 0; i < 5; ++i) {
        const std::size_t before = l.size();
        const auto view = l.snapshot();
        const auto end = l.end();
        const std::size_t requests = a.requests.size();
        try {
          ASSERT_NE(l.emplace_back(next), nullptr);
          ++next;
        } catch (const std::runtime_error&) {
          EXPECT_EQ(i + 1, throw_at);
          EXPECT_EQ(l.size(), before);
          EXPECT_EQ(view.size(), before);
          EXPECT_TRUE(end == l.end());
          EXPECT_LE(a.requests.size(), requests + 2) << "at most a block and a segment";
          const std::size_t held = a.requests.size();
          ASSERT_NE(l.emplace_back(next), nullptr) << "the append after it";
          ++next;
          EXPECT_EQ(a.requests.size(), held) << "the block obtained for the element that threw is used";
        }
      }
      EXPECT_EQ(static_cast<int>(l.size()), next);
      for (std::size_t k = 0; k < l.size(); ++k) EXPECT_EQ(l[k].id, static_cast<int>(k));
      EXPECT_EQ(tally.live, next);
    }
    EXPECT_EQ(tally.live, 0);
    EXPECT_TRUE(a.balanced()) << "no block lost";
  }
}

// named<T>: emplace always appends (namesakes kept, find gives the first);
// try_emplace makes nothing when the name is there; a throwing constructor
// files no name.
TEST(Objects, NamedListsMakeObjectsUnderNames) {
  reset_tally();
  {
    trelm::named<counted> n(trelm::block_size(2), 16);
    counted* first = n.emplace("one", 1);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(n.emplace("one", 11), nullptr);
    EXPECT_EQ(n.find("one"), first);
    EXPECT_EQ(n.size(), 2u);

    const int made = tally.attempts;
    auto [there, added] = n.try_emplace("one", 99);
    EXPECT_FALSE(added);
    EXPECT_EQ(there, first);
    EXPECT_EQ(tally.attempts, made) << "nothing made for a name already there";
    auto [fresh, made_it] = n.try_emplace("two", 2);
    EXPECT_TRUE(made_it);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->id, 2);
    EXPECT_STREQ(n.name(fresh), "two");

    tally.throw_at = tally.attempts + 1;
    EXPECT_THROW((void)n.emplace("three", 3), std::runtime_error);
    EXPECT_EQ(n.find("three"), nullptr) << "no name filed for an element that was not made";
    EXPECT_EQ(n.size(), 3u);
    auto [three, ok] = n.try_emplace("three", 3);
    EXPECT_TRUE(ok);
    EXPECT_EQ(n.find("three"), three);
    EXPECT_EQ(n.try_emplace(std::string(16, 'x'), 4).first, nullptr) << "a name too long is refused";
  }
  EXPECT_EQ(tally.live, 0);
}

// The objects no byte copy could hold.
TEST(Objects, StringsUniquePointersMutexesAndAtomics) {
  trelm::values<std::string> strings(trelm::block_size(4));
  std::vector<const std::string*> at;
  for (int i = 0; i < 100; ++i) at.push_back(strings.emplace_back(static_cast<std::size_t>(i), 'x'));
  for (int i = 0; i < 100; ++i) {
    ASSERT_EQ(&strings[static_cast<std::size_t>(i)], at[static_cast<std::size_t>(i)]) << "never moved";
    ASSERT_EQ(strings[static_cast<std::size_t>(i)].size(), static_cast<std::size_t>(i));
  }

  trelm::values<std::unique_ptr<int>> owners;
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(owners.push_back(std::make_unique<int>(i)));
  int sum = 0;
  for (const auto& p : owners) sum += *p;
  EXPECT_EQ(sum, 45);

  trelm::values<std::mutex> locks(trelm::block_size(2));
  std::mutex* m = locks.emplace_back();
  ASSERT_NE(m, nullptr);
  {
    std::lock_guard<std::mutex> hold(*m);
    EXPECT_FALSE(locks[0].try_lock());
  }
  trelm::named<std::atomic<int>> counters;
  ASSERT_NE(counters.emplace("hits", 0), nullptr);
  counters.find("hits")->fetch_add(3);
  EXPECT_EQ(counters.find("hits")->load(), 3);

  trelm::directory<std::string> dir;
  std::string a = "a", b = "b";
  EXPECT_TRUE(dir.try_emplace("k", &a).second);
  EXPECT_EQ(dir.try_emplace("k", &b).first, &a);
  EXPECT_TRUE(dir.insert_or_assign("k", &b));
  EXPECT_EQ(dir.find("k"), &b);
  EXPECT_TRUE(dir.insert_or_assign("new", &a));
  EXPECT_EQ(dir.size(), 2u);
  std::string seen;
  for (const auto& [name, ptr] : dir) seen += std::string(name) + "=" + *ptr + ";";
  for (auto [name, ptr] : dir) seen += std::string(name) + "=" + *ptr + ";";
  EXPECT_EQ(seen, "k=b;new=a;k=b;new=a;");
}

// Over-aligned records sit on their alignment: blocks from the heap are
// obtained so; a host allocater's block that is not is given back.
struct alignas(64) aligned_line {
  int v;
};

TEST(Objects, OverAlignedRecordsAreStoredAligned) {
  trelm::values<aligned_line> heap(trelm::block_size(3));
  trelm::named<aligned_line> named_heap(trelm::block_size(3), 10);
  for (int i = 0; i < 20; ++i) {
    const aligned_line* p = heap.emplace_back(aligned_line{i});
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % 64, 0u) << i;
    const aligned_line* q = named_heap.emplace(std::to_string(i), aligned_line{i});
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(q) % 64, 0u) << i;
  }
  EXPECT_EQ(named_heap.name_capacity(), 63u) << "the field widened to a multiple of 64";
  recording_allocater odd(8);  // malloc's blocks, 8 bytes on: never on 64
  trelm::values<aligned_line> from_host(&odd, trelm::block_size(4));
  EXPECT_EQ(from_host.emplace_back(aligned_line{1}), nullptr);
  EXPECT_TRUE(odd.balanced()) << "the misaligned block went back";
}

// The allocation-failure sweep with objects: the Nth request refused, for
// every N a workload makes; the refused add stores nothing and destroys
// nothing, later adds go on, the list always equals the model, and every
// element is destroyed and every block and table given back in the end.
TEST(Objects, RefusalsAtEveryRequestLoseNothing) {
  for (std::size_t nth = 1;; ++nth) {
    SCOPED_TRACE(testing::Message() << "request " << nth << " refused");
    reset_tally();
    recording_allocater a;
    a.refuse_nth = nth;
    {
      trelm::values<counted> v(&a, trelm::block_size(3));
      trelm::named<counted> n(&a, trelm::block_size(2), 16);
      std::vector<int> vm, nm;  // the ids each should hold
      std::vector<std::string> names;
      for (int i = 0; i < 24; ++i) {
        if (i == 10) {
          const std::size_t refused = a.refused();
          const bool reserved = v.reserve(7);
          EXPECT_EQ(reserved, a.refused() == refused) << "reserve() fails only for a refusal";
        }
        const std::size_t before = a.refused();
        counted* p = v.emplace_back(i);
        EXPECT_EQ(p == nullptr, a.refused() != before) << "an add fails only for its own refused request";
        if (p != nullptr) vm.push_back(i);
        const std::string name = "n" + std::to_string(i % 9);
        const std::size_t nbefore = a.refused();
        auto [q, added] = n.try_emplace(name, i);
        if (added) {
          nm.push_back(i);
          names.push_back(name);
        } else if (a.refused() != nbefore) {
          EXPECT_EQ(q, nullptr);
        } else {
          EXPECT_NE(q, nullptr) << "there already";
        }
        ASSERT_EQ(v.size(), vm.size());
        ASSERT_EQ(n.size(), nm.size());
      }
      for (std::size_t k = 0; k < vm.size(); ++k) EXPECT_EQ(v[k].id, vm[k]);
      for (std::size_t k = 0; k < nm.size(); ++k) {
        EXPECT_EQ(n[k].id, nm[k]);
        EXPECT_EQ(n.find(names[k]), &n[k]);
      }
      EXPECT_EQ(tally.live, static_cast<int>(vm.size() + nm.size()));
    }
    EXPECT_EQ(tally.live, 0);
    EXPECT_TRUE(a.balanced());
    if (a.refused() == 0) break;  // no request left to refuse
  }
}

TEST(Objects, NeitherCopyableNorMovableAndMoveOnly) {
  trelm::values<std::mutex> m(trelm::block_size(2));
  std::vector<std::mutex*> held;
  for (int i = 0; i < 5; ++i) {
    std::mutex* p = m.emplace_back();
    ASSERT_NE(p, nullptr);
    held.push_back(p);
  }
  for (std::size_t i = 0; i < held.size(); ++i) EXPECT_EQ(&m[i], held[i]);
  m[3].lock();
  EXPECT_FALSE(held[3]->try_lock());
  m[3].unlock();

  trelm::values<std::atomic<int>> at;
  ASSERT_NE(at.emplace_back(7), nullptr);
  EXPECT_EQ(at.front().load(), 7);

  trelm::named<std::mutex> nm;
  std::mutex* first = nm.emplace("lock");
  ASSERT_NE(first, nullptr);
  auto again = nm.try_emplace("lock");
  EXPECT_EQ(again.first, first);
  EXPECT_FALSE(again.second);
  EXPECT_EQ(nm.size(), 1u);

  trelm::named<std::atomic<long>> na(trelm::block_size(2), 8);
  auto r = na.try_emplace("a", 3L);
  ASSERT_TRUE(r.second);
  EXPECT_EQ(r.first->load(), 3L);

  // try_emplace on a name already there makes nothing, and so does not
  // take its argument.
  trelm::named<std::unique_ptr<int>> nu;
  ASSERT_NE(nu.add(std::make_unique<int>(1), "one"), nullptr);
  auto arg = std::make_unique<int>(2);
  auto got = nu.try_emplace("one", std::move(arg));
  EXPECT_FALSE(got.second);
  ASSERT_NE(arg, nullptr) << "try_emplace on an existing name moved from its argument";
  EXPECT_EQ(**got.first, 1);

  struct agg {
    int a;
    double b;
  };
  trelm::values<agg> ag;
  agg* p = ag.emplace_back(1, 2.5);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->a, 1);
  EXPECT_EQ(p->b, 2.5);
  trelm::named<agg> nag;
  agg* q = nag.emplace("x", 4, 0.5);
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(q->a, 4);
}

TEST(Objects, PointersToConst) {
  const int c[3] = {1, 2, 3};
  trelm::pointers<const int> p(trelm::block_size(2));
  trelm::directory<const int> d(trelm::block_size(2), 8);
  for (const int& e : c) {
    ASSERT_TRUE(p.push_back(&e));
    ASSERT_TRUE(d.add(&e, name_of(e)));
  }
  const trelm::pointers<const int>& cp = p;
  EXPECT_EQ(cp[2], &c[2]);
  EXPECT_EQ(*d.find("e2"), 2);
  EXPECT_TRUE(p.replace(&c[0], 2));
  EXPECT_EQ(*p.back(), 1);
}

}  // namespace
}  // namespace trelm_test
