// SPDX-License-Identifier: MIT
// concurrent_named<T>: names found or added from many threads at once. On
// one thread: try_emplace's results and the losers' arguments, find(),
// name(), [i], views and iteration as named<T>'s, names that cannot be
// stored, moves and the order of destruction. Under contention: eight
// threads find-or-add overlapping names while readers check what they see,
// for a trivial record, a std::string and a T whose constructor throws now
// and then (each name made exactly once, found by every later find, one
// entry in the index); a name whose winner is still making its element;
// and every allocation of a contended run refused in turn.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include <gtest/gtest.h>

#include "trelm/concurrent.h"

namespace trelm_test {
// Named for this file, so that its names meet no other test file's in a
// unity batch.
namespace concurrent_named_cases {
namespace {

std::string name_of(std::uint32_t k) { return "n" + std::to_string(k * 2654435761u % 1000003u) + "." + std::to_string(k); }

// Names per run under contention: TRELM_STRESS_ELEMENTS / 4 (250,000
// under the tsan preset), at most 20,000.
std::uint32_t names_per_run() {
  const char* n = std::getenv("TRELM_STRESS_ELEMENTS");
  const int total = n != nullptr && std::atoi(n) > 0 ? std::atoi(n) : 40000;
  return static_cast<std::uint32_t>(std::min(std::max(total / 4, 256), 20000));
}

std::uint64_t check_of(std::uint32_t k, std::uint32_t maker) {
  return (static_cast<std::uint64_t>(k) << 32 | maker) * 0x9E3779B97F4A7C15ull ^ 0x5A5A5A5Au;
}

// Each kind of T counts the constructors that returned and the
// destructors run, and can say whether an element is whole and which
// name it was made for.
struct tally {
  std::atomic<long> made{0};
  std::atomic<long> destroyed{0};
  std::atomic<long> thrown{0};
};

// A trivially destructible 16-byte record.
struct rec {
  static tally counts;
  rec(std::uint32_t k, std::uint32_t maker, int) : k(k), maker(maker), check(check_of(k, maker)) { ++counts.made; }
  std::uint32_t k, maker;
  std::uint64_t check;
  bool whole() const { return check == check_of(k, maker); }
};
tally rec::counts;

// A string long enough to live on the heap.
struct text {
  static tally counts;
  text(std::uint32_t k, std::uint32_t maker, int) : s(body(k, maker)) { ++counts.made; }
  static std::string body(std::uint32_t k, std::uint32_t maker) {
    std::string b = std::to_string(k) + ":" + std::to_string(maker) + ":";
    b.append(40, static_cast<char>('a' + (k + maker) % 26));
    return b;
  }
  ~text() { ++counts.destroyed; }
  text(const text&) = delete;
  std::string s;
  std::uint32_t k() const { return static_cast<std::uint32_t>(std::stoul(s.substr(0, s.find(':')))); }
  std::uint32_t maker() const {
    const auto a = s.find(':');
    return static_cast<std::uint32_t>(std::stoul(s.substr(a + 1, s.find(':', a + 1) - a - 1)));
  }
  bool whole() const {
    const auto a = s.find(':');
    if (a == std::string::npos || s.find(':', a + 1) == std::string::npos) return false;
    return body(k(), maker()) == s;
  }
};
tally text::counts;

// A record whose constructor throws on a thread's first attempt at about
// one name in three, after writing part of itself; a second attempt
// always succeeds.
struct fragile {
  static tally counts;
  fragile(std::uint32_t k, std::uint32_t maker, int attempt) : r{k, maker, 0} {
    if (attempt == 0 && (k + maker) % 3 == 1) {
      ++counts.thrown;
      throw std::runtime_error("fragile refused");
    }
    r.check = check_of(k, maker);
    ++counts.made;
  }
  ~fragile() { ++counts.destroyed; }
  struct {
    std::uint32_t k, maker;
    std::uint64_t check;
  } r;
  std::uint32_t k() const { return r.k; }
  bool whole() const { return r.check == check_of(r.k, r.maker); }
};
tally fragile::counts;

std::uint32_t key_of(const rec& r) { return r.k; }
std::uint32_t key_of(const text& t) { return t.k(); }
std::uint32_t key_of(const fragile& f) { return f.k(); }

template <class T>
struct ConcurrentNamedModel : ::testing::Test {
  void SetUp() override {
    T::counts.made = 0;
    T::counts.destroyed = 0;
    T::counts.thrown = 0;
  }
};
using kinds = ::testing::Types<rec, text, fragile>;
struct kind_names {
  template <class T>
  static std::string GetName(int) {
    return std::is_same<T, rec>::value ? "record" : std::is_same<T, text>::value ? "string" : "throwing";
  }
};
TYPED_TEST_SUITE(ConcurrentNamedModel, kinds, kind_names);

// Eight adders find-or-add overlapping shares of the names (each name by
// four of them), each in its own order, retrying a name whose
// constructor threw; four readers meanwhile take views and find names at
// random, checking that every element they reach is whole and under its
// own name. Then: each name was won by exactly one call and made exactly
// once; every call's result for a name is the winner's element; every
// adder's later find() gives it; the index holds each name once.
TYPED_TEST(ConcurrentNamedModel, EachNameMadeOnceFoundByEveryThreadAndIndexedOnce) {
  using T = TypeParam;
  constexpr int kAdders = 8;
  constexpr int kReaders = 4;
  const std::uint32_t names = names_per_run();
  std::vector<std::string> keys;
  for (std::uint32_t k = 0; k < names; ++k) keys.push_back(name_of(k));
  {
    trelm::concurrent_named<T> l{trelm::block_size(16), 32};
    std::vector<std::vector<std::pair<std::uint32_t, T*>>> results(kAdders);
    std::vector<std::vector<std::uint32_t>> won(kAdders);
    std::atomic<int> adding{kAdders};
    std::atomic<int> at_barrier{0};
    std::vector<std::string> failures(kAdders + kReaders);
    std::vector<std::thread> threads;
    for (int t = 0; t < kAdders; ++t) {
      threads.emplace_back([&, t] {
        std::vector<std::uint32_t> mine;
        for (std::uint32_t i = 0; i < names / 2; ++i) mine.push_back((static_cast<std::uint32_t>(t) * names / 8 + i) % names);
        std::shuffle(mine.begin(), mine.end(), std::mt19937(static_cast<unsigned>(t)));
        for (std::uint32_t k : mine) {
          for (int attempt = 0;; ++attempt) {
            try {
              auto r = l.try_emplace(keys[k], k, static_cast<std::uint32_t>(t), attempt);
              if (r.first == nullptr && failures[t].empty()) failures[t] = "refused " + keys[k];
              if (r.second) won[t].push_back(k);
              results[t].emplace_back(k, r.first);
              break;
            } catch (const std::runtime_error&) {
              if (attempt != 0 && failures[t].empty()) failures[t] = "threw twice";
            }
          }
        }
        adding.fetch_sub(1);
        // Every adder's finds, once all the adds are done.
        at_barrier.fetch_add(1);
        while (at_barrier.load() < kAdders) std::this_thread::yield();
        for (const auto& [k, p] : results[t]) {
          if (l.find(keys[k]) != p && failures[t].empty()) failures[t] = "a later find missed " + keys[k];
        }
      });
    }
    for (int r = 0; r < kReaders; ++r) {
      threads.emplace_back([&, r] {
        std::string& fail = failures[kAdders + r];
        std::mt19937 rng(static_cast<unsigned>(50 + r));
        std::size_t checked = 0;
        for (;;) {
          const bool done = adding.load() == 0;
          const auto v = l.snapshot();
          if (v.size() < checked) fail = "a view shrank";
          auto it = v.begin() + static_cast<std::ptrdiff_t>(checked);
          for (std::size_t i = checked; i < v.size(); ++i, ++it) {
            const auto [name, value] = *it;
            if (&value != &v[i]) fail = "an iterator and [i] disagree";
            if (!value.whole() || keys[key_of(value)] != name) fail = "element " + std::to_string(i) + " is not whole";
          }
          checked = std::max(checked, v.size());
          for (int f = 0; f < 64; ++f) {
            const std::uint32_t k = rng() % names;
            const T* p = l.find(keys[k]);
            if (p != nullptr && (!p->whole() || key_of(*p) != k || keys[k] != l.name(p))) fail = "found a torn " + keys[k];
          }
          if (done) break;
        }
      });
    }
    for (auto& th : threads) th.join();
    for (std::size_t f = 0; f < failures.size(); ++f) EXPECT_EQ(failures[f], "") << "thread " << f;

    std::vector<int> wins(names, 0);
    for (int t = 0; t < kAdders; ++t) {
      for (std::uint32_t k : won[t]) ++wins[k];
    }
    std::vector<const T*> element(names, nullptr);
    for (std::uint32_t k = 0; k < names; ++k) {
      ASSERT_EQ(wins[k], 1) << keys[k];
      element[k] = l.find(keys[k]);
      ASSERT_NE(element[k], nullptr) << keys[k];
      EXPECT_EQ(key_of(*element[k]), k);
    }
    for (int t = 0; t < kAdders; ++t) {
      for (const auto& [k, p] : results[t]) ASSERT_EQ(p, element[k]) << "adder " << t << ", " << keys[k];
    }
    EXPECT_EQ(T::counts.made.load(), static_cast<long>(names));
    // The index: every name once, at the element find() gives.
    ASSERT_EQ(l.size(), static_cast<std::size_t>(names));
    std::set<std::string> indexed;
    for (const auto& [name, value] : l) {
      EXPECT_TRUE(indexed.insert(name).second) << name << " twice in the index";
      EXPECT_EQ(l.find(name), &value);
    }
    EXPECT_EQ(indexed.size(), static_cast<std::size_t>(names));
    if (std::is_same<T, fragile>::value) {
      EXPECT_GT(T::counts.thrown.load(), 0);
    }
  }
  if (!std::is_trivially_destructible<T>::value) {
    EXPECT_EQ(T::counts.destroyed.load(), T::counts.made.load());
  }
}

// ---- one thread ---------------------------------------------------------------

// A name's first try_emplace makes the element; every later one returns
// it untouched, with its own arguments untouched too (a string moved in
// stays whole).
TEST(ConcurrentNamedOneThread, TryEmplaceWinsOnceAndLeavesLosersArgumentsAlone) {
  trelm::concurrent_named<std::string> l;
  EXPECT_TRUE(l.empty());
  EXPECT_EQ(l.find("a"), nullptr);
  std::string first = "first value, long enough for the heap";
  std::string second = "second value, long enough for the heap";
  auto a = l.try_emplace("a", std::move(first));
  ASSERT_TRUE(a.second);
  ASSERT_NE(a.first, nullptr);
  auto again = l.try_emplace(std::string_view("a"), std::move(second));
  EXPECT_FALSE(again.second);
  EXPECT_EQ(again.first, a.first);
  EXPECT_EQ(second, "second value, long enough for the heap");
  EXPECT_EQ(*a.first, "first value, long enough for the heap");
  EXPECT_EQ(l.find("a"), a.first);
  EXPECT_STREQ(l.name(a.first), "a");
  EXPECT_EQ(l.name(nullptr), nullptr);
  EXPECT_EQ(l.size(), 1u);
  auto b = l.try_emplace("b", 3, 'x');
  ASSERT_TRUE(b.second);
  EXPECT_EQ(*b.first, "xxx");
  EXPECT_EQ(l.size(), 2u);
  EXPECT_EQ(&l[1], b.first);
  EXPECT_EQ(l.get(1), b.first);
  EXPECT_EQ(l.get(2), nullptr);
}

// Names that cannot be stored: null, one byte past the field, one with a
// zero byte; each refused with nothing made, and a name that fills the
// field exactly is stored. The field is widened to alignof(T) as
// named<T>'s; a field below one byte stores nothing.
TEST(ConcurrentNamedOneThread, NamesThatCannotBeStoredAreRefused) {
  trelm::concurrent_named<double> l(trelm::block_size(4), 13);  // widened to 16: names of up to 15 bytes
  EXPECT_EQ(l.name_capacity(), 15);
  const std::string longest(15, 'q'), too_long(16, 'q');
  struct refused_case {
    const char* what;
    std::pair<double*, bool> result;
  };
  const refused_case cases[] = {
      {"null", l.try_emplace(static_cast<const char*>(nullptr), 1.0)},
      {"too long", l.try_emplace(too_long, 1.0)},
      {"zero byte", l.try_emplace(std::string_view("ab\0c", 4), 1.0)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.result.first, nullptr);
    EXPECT_FALSE(c.result.second);
  }
  EXPECT_EQ(l.find(too_long), nullptr);
  EXPECT_EQ(l.find(static_cast<const char*>(nullptr)), nullptr);
  EXPECT_EQ(l.size(), 0u);
  auto r = l.try_emplace(longest, 2.5);
  ASSERT_TRUE(r.second);
  EXPECT_EQ(*l.find(longest), 2.5);
  auto e = l.try_emplace("", 4.0);  // the empty name is a name
  ASSERT_TRUE(e.second);
  EXPECT_EQ(l.find(""), e.first);
  EXPECT_EQ(l.size(), 2u);

  trelm::concurrent_named<int> none(trelm::block_size(4), 0);
  EXPECT_EQ(none.max_size(), 0u);
  EXPECT_EQ(none.try_emplace("", 1).first, nullptr);
  trelm::concurrent_named<int> no_blocks(trelm::block_size(0), 8);
  EXPECT_EQ(no_blocks.max_size(), 0u);
  EXPECT_EQ(no_blocks.try_emplace("a", 1).first, nullptr);
  EXPECT_EQ(no_blocks.find("a"), nullptr);
}

// Reads at block sizes around the boundaries and past the index's first
// segments: [i], get(), iteration as named_entry {name, T&}, a view's
// entries, reverse walks and for_each, all in the order the names were
// added (one thread), at the addresses try_emplace gave; T aligned in
// each slot.
TEST(ConcurrentNamedOneThread, ReadsAsNamedDoesAtEveryBlockSize) {
  struct alignas(16) wide {
    std::uint64_t v[2];
  };
  for (int bs : {1, 2, 3, 7, trelm::concurrent_named<wide>::default_blocksize}) {
    SCOPED_TRACE("block size " + std::to_string(bs));
    trelm::concurrent_named<wide> l(trelm::block_size(bs), 20);
    constexpr std::uint32_t n = 1300;
    std::vector<wide*> at;
    for (std::uint32_t k = 0; k < n; ++k) {
      auto r = l.try_emplace(name_of(k), wide{{k, ~std::uint64_t{k}}});
      ASSERT_TRUE(r.second);
      ASSERT_EQ(reinterpret_cast<std::uintptr_t>(r.first) % alignof(wide), 0u);
      at.push_back(r.first);
    }
    ASSERT_EQ(l.size(), n);
    std::uint32_t k = 0;
    for (auto [name, value] : l) {
      ASSERT_EQ(&value, at[k]);
      ASSERT_EQ(name, name_of(k));
      ASSERT_EQ(&l[k], at[k]);
      ASSERT_EQ(l.find(name), at[k]);
      ++k;
    }
    EXPECT_EQ(k, n);
    const trelm::concurrent_named_view<wide> v = l.snapshot();
    ASSERT_EQ(v.size(), n);
    EXPECT_EQ(&v.front(), at[0]);
    EXPECT_EQ(&v.back(), at[n - 1]);
    k = n;
    for (auto it = v.rbegin(); it != v.rend(); ++it) {
      --k;
      ASSERT_EQ(&(*it).value, at[k]);
      ASSERT_STREQ((*it).name, name_of(k).c_str());
    }
    std::uint32_t visited = 0;
    l.for_each([&](const char* name, const wide& value) {
      EXPECT_EQ(&value, at[visited]);
      EXPECT_EQ(name, name_of(visited));
      EXPECT_EQ(value.v[0], visited);
      ++visited;
    });
    EXPECT_EQ(visited, n);
    const auto& cl = l;
    EXPECT_EQ((*(cl.begin() + 5)).value.v[1], ~std::uint64_t{5});
  }
}

struct logged {
  static std::vector<int>* log;
  int id;
  explicit logged(int i) : id(i) {}
  ~logged() { log->push_back(id); }
};
std::vector<int>* logged::log = nullptr;

// Destroyed in position order by clear() and by the destructor; a list
// cleared takes names again, the old ones gone; a move keeps every
// element where it was and leaves the source empty and usable.
TEST(ConcurrentNamedOneThread, ReleaseInPositionOrderAndMoves) {
  std::vector<int> log;
  logged::log = &log;
  {
    trelm::concurrent_named<logged> l(trelm::block_size(2), 16);
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(l.try_emplace(name_of(static_cast<std::uint32_t>(i)), i).second);
    l.clear();
    EXPECT_EQ(log, (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ(l.size(), 0u);
    EXPECT_EQ(l.find(name_of(0)), nullptr);
    log.clear();
    ASSERT_TRUE(l.try_emplace(name_of(0), 10).second);
    ASSERT_TRUE(l.try_emplace("x", 11).second);
    logged* x = l.find("x");

    trelm::concurrent_named<logged> moved(std::move(l));
    EXPECT_EQ(moved.find("x"), x);
    EXPECT_EQ(moved.size(), 2u);
    EXPECT_EQ(l.size(), 0u);  // NOLINT(bugprone-use-after-move): moved-from is empty and usable
    EXPECT_EQ(l.find("x"), nullptr);
    ASSERT_TRUE(l.try_emplace("x", 12).second);
    EXPECT_TRUE(log.empty());

    l = std::move(moved);  // destroys l's own element first
    EXPECT_EQ(log, (std::vector<int>{12}));
    EXPECT_EQ(l.find("x"), x);
    EXPECT_EQ(l.find(name_of(0))->id, 10);
    log.clear();
  }
  EXPECT_EQ(log, (std::vector<int>{10, 11}));
  logged::log = nullptr;
}

// ---- a name being made --------------------------------------------------------

// A T whose constructor waits at a gate, then throws or returns as told.
struct gated {
  struct gate {
    std::atomic<bool> entered{false};
    std::atomic<bool> open{false};
    bool fail = false;
  };
  gated(gate* g, int v) : value(v) {
    if (g == nullptr) return;
    g->entered = true;
    while (!g->open.load()) std::this_thread::yield();
    if (g->fail) throw std::runtime_error("gated refused");
  }
  int value;
};

// While a name's winner is making its element, find() does not see it,
// size() does not count it, and another try_emplace of the name waits;
// when that constructor throws, the waiting call makes its own element
// under the name; when it returns, the waiting call gets it.
TEST(ConcurrentNamedPending, AWaitingAddGetsTheElementOrWinsTheNameWhenTheMakerThrows) {
  for (const bool fail : {true, false}) {
    SCOPED_TRACE(fail ? "the maker throws" : "the maker returns");
    trelm::concurrent_named<gated> l(trelm::block_size(4), 16);
    gated::gate g;
    g.fail = fail;
    std::pair<gated*, bool> maker{nullptr, false};
    bool threw = false;
    std::thread first([&] {
      try {
        maker = l.try_emplace("x", &g, 1);
      } catch (const std::runtime_error&) {
        threw = true;
      }
    });
    while (!g.entered.load()) std::this_thread::yield();
    EXPECT_EQ(l.find("x"), nullptr);
    EXPECT_EQ(l.size(), 0u);
    std::atomic<bool> returned{false};
    std::pair<gated*, bool> waiter{nullptr, false};
    std::thread second([&] {
      waiter = l.try_emplace("x", nullptr, 2);
      returned = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_FALSE(returned.load()) << "a call returned while the name's element was being made";
    g.open = true;
    first.join();
    second.join();
    EXPECT_EQ(threw, fail);
    ASSERT_NE(waiter.first, nullptr);
    EXPECT_EQ(waiter.second, fail);
    EXPECT_EQ(waiter.first->value, fail ? 2 : 1);
    if (!fail) {
      EXPECT_EQ(maker.first, waiter.first);
    }
    EXPECT_EQ(l.find("x"), waiter.first);
    EXPECT_EQ(l.size(), 1u);
    EXPECT_EQ(&l[0], waiter.first);
  }
}

// ---- refusals under contention ----------------------------------------------

// A host allocater for several threads at once: requests counted under a
// lock, request number `refuse_at` (from 1) refused, what is out tracked.
class shared_allocater : public trelm::allocater {
 public:
  explicit shared_allocater(int refuse_at) : refuse_at_(refuse_at) {}
  ~shared_allocater() {
    for (auto& o : out_) std::free(o);
  }
  void* alloc(int size, const char*) override {
    std::lock_guard<std::mutex> hold(m_);
    ++requests_;
    if (requests_ == refuse_at_ || size <= 0) return nullptr;
    void* p = std::malloc(static_cast<std::size_t>(size));
    if (p != nullptr) out_.push_back(p);
    return p;
  }
  void release(void* p) override {
    std::lock_guard<std::mutex> hold(m_);
    auto it = std::find(out_.begin(), out_.end(), p);
    if (it == out_.end()) {
      ++strays_;
    } else {
      out_.erase(it);
    }
    std::free(p);
  }
  int requests() {
    std::lock_guard<std::mutex> hold(m_);
    return requests_;
  }
  std::size_t out() {
    std::lock_guard<std::mutex> hold(m_);
    return out_.size();
  }
  int strays() {
    std::lock_guard<std::mutex> hold(m_);
    return strays_;
  }

 private:
  std::mutex m_;
  int refuse_at_;
  int requests_ = 0;
  int strays_ = 0;
  std::vector<void*> out_;
};

// Four adders of overlapping names into blocks of four, from a host
// allocater that refuses request k, for every k up to what a run makes.
// Every element a call acknowledged is in the list exactly once, under
// its name, and found there; a refused name is not in the list unless
// another call acknowledged it; everything obtained goes back.
TEST(ConcurrentNamedRefusals, EachRequestRefusedInTurnLosesNothingAcknowledged) {
  constexpr int kAdders = 4;
  constexpr std::uint32_t kNames = 96;
  int requests_in_a_run = 0;
  for (int k = 0;; ++k) {
    SCOPED_TRACE("request " + std::to_string(k) + " refused");
    shared_allocater source(k);
    int refused = 0;
    {
      trelm::concurrent_named<std::uint64_t> l(trelm::block_size(4), 24, &source);
      std::vector<std::vector<std::pair<std::uint32_t, std::uint64_t*>>> acked(kAdders);
      std::vector<int> failed(kAdders, 0);
      std::vector<std::thread> adders;
      for (int t = 0; t < kAdders; ++t) {
        adders.emplace_back([&, t] {
          for (std::uint32_t i = 0; i < kNames / 2; ++i) {
            const std::uint32_t n = (static_cast<std::uint32_t>(t) * kNames / 4 + i) % kNames;
            auto r = l.try_emplace(name_of(n), std::uint64_t{n});
            if (r.first != nullptr) {
              acked[t].emplace_back(n, r.first);
            } else {
              ++failed[t];
            }
          }
        });
      }
      for (auto& a : adders) a.join();
      std::unordered_map<std::string, const std::uint64_t*> listed;
      for (const auto& [name, value] : l) {
        ASSERT_TRUE(listed.emplace(name, &value).second) << name << " twice";
        EXPECT_EQ(name_of(static_cast<std::uint32_t>(value)), name);
      }
      EXPECT_EQ(listed.size(), l.size());
      std::set<std::string> acknowledged;
      for (int t = 0; t < kAdders; ++t) {
        refused += failed[t];
        for (const auto& [n, p] : acked[t]) {
          ASSERT_EQ(listed.count(name_of(n)), 1u) << name_of(n);
          EXPECT_EQ(listed[name_of(n)], p);
          EXPECT_EQ(l.find(name_of(n)), p);
          acknowledged.insert(name_of(n));
        }
      }
      for (const auto& entry : listed) EXPECT_EQ(acknowledged.count(entry.first), 1u) << entry.first;
      if (k == 0) {
        EXPECT_EQ(refused, 0);
        requests_in_a_run = source.requests();
      }
    }
    EXPECT_EQ(source.out(), 0u);
    EXPECT_EQ(source.strays(), 0);
    // Only a refused request can make a call fail, and the one refused
    // here fails at least one.
    if (k > 0 && k <= source.requests()) {
      EXPECT_GT(refused, 0);
    }
    if (k > requests_in_a_run + 8) break;
  }
  // Blocks of four for 96 names, the lanes, the index and the trie.
  EXPECT_GE(requests_in_a_run, static_cast<int>(kNames) / 4 + 3);
}

}  // namespace
}  // namespace concurrent_named_cases
}  // namespace trelm_test
