// SPDX-License-Identifier: MIT
// concurrent_values<T> and concurrent_named<T> held to what
// trelm/concurrent.h tells a host: many appenders with readers walking the
// list and its views at once, iterators held across appends, elements whose
// constructors throw, elements that cannot move or are over-aligned, a
// shared allocater that refuses now and then, races on a few names, the
// order of destruction, lists moved, cleared and used again, and sizes that
// cannot work.
//
// TRELM_STRESS_ELEMENTS sets how many elements the many-thread cases append
// in all (the tsan preset asks for many, valgrind for few); at most 200,000
// here, since the readers check every element they are shown.

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "trelm/concurrent.h"

namespace trelm_test {
namespace concurrent_promises_cases {
namespace {

constexpr int kAppenders = 4;

std::size_t stress_total() {
  const char* s = std::getenv("TRELM_STRESS_ELEMENTS");
  long n = s != nullptr ? std::atol(s) : 0;
  if (n <= 0) n = 8000;
  return static_cast<std::size_t>(std::min(n, 200000L));
}

std::uint64_t mix(int thread, int seq) {
  const std::uint64_t k = (static_cast<std::uint64_t>(static_cast<std::uint32_t>(thread)) << 32) |
                          static_cast<std::uint32_t>(seq);
  return (k * 0x9E3779B97F4A7C15ull) ^ 0x5bd1e9955bd1e995ull;
}

// What the threads of a case saw go wrong: counted, the first few kept for
// the failure message (gtest's assertions stay on the main thread).
class faults {
 public:
  void note(const std::string& what) {
    std::lock_guard<std::mutex> hold(mutex_);
    if (++count_ <= 8) seen_ += what + "\n";
  }
  int count() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return count_;
  }
  std::string seen() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return seen_;
  }

 private:
  mutable std::mutex mutex_;
  int count_ = 0;
  std::string seen_;
};

#define PROMISES_EXPECT_NO_FAULTS(f) EXPECT_EQ((f).count(), 0) << (f).seen()

// Holds threads back until every one is started, so that they contend.
class start_gate {
 public:
  explicit start_gate(int parties) : waiting_(parties) {}
  void arrive_and_wait() {
    waiting_.fetch_sub(1);
    while (waiting_.load() > 0) std::this_thread::yield();
  }

 private:
  std::atomic<int> waiting_;
};

// An element that knows who appended it and in which order, and a check
// word over both, so that a torn or unmade element shows.
struct record {
  int thread;
  int seq;
  std::uint64_t check;
  std::uint64_t spare[2];
  record(int t, int s) : thread(t), seq(s), check(mix(t, s)), spare{~check, check >> 7} {}
  bool whole() const { return check == mix(thread, seq) && spare[0] == ~check && spare[1] == check >> 7; }
};

// Follows a prefix of positions: every element whole, and each appender's
// elements in the order it appended them, none skipped when `gapless`.
class order_check {
 public:
  explicit order_check(faults& f, bool gapless = true, int threads = kAppenders)
      : f_(f), gapless_(gapless), next_(static_cast<std::size_t>(threads), 0) {}
  void see(const record& r, std::size_t pos) {
    if (!r.whole() || r.thread < 0 || static_cast<std::size_t>(r.thread) >= next_.size()) {
      f_.note("position " + std::to_string(pos) + " holds an element not whole");
      return;
    }
    int& next = next_[static_cast<std::size_t>(r.thread)];
    if (gapless_ ? r.seq != next : r.seq < next) {
      f_.note("position " + std::to_string(pos) + ": thread " + std::to_string(r.thread) + "'s element " +
              std::to_string(r.seq) + " where " + std::to_string(next) + " was due");
    }
    next = r.seq + 1;
  }

 private:
  faults& f_;
  bool gapless_;
  std::vector<int> next_;
};

// A host allocater for many threads: blocks aligned to `align`, a refusal
// every `refuse_every`-th call (0: none), and a record of every block out,
// every release, and the threads releases came from.
class shared_source final : public trelm::allocater {
 public:
  explicit shared_source(long refuse_every = 0, std::size_t align = 64) : refuse_every_(refuse_every), align_(align) {}
  shared_source(const shared_source&) = delete;
  shared_source& operator=(const shared_source&) = delete;
  ~shared_source() {
    for (auto& out : out_) ::operator delete(out.first, std::align_val_t(align_));
  }

  void* alloc(int size, const char* tag) override {
    const long n = calls_.fetch_add(1) + 1;
    if (refuse_every_ > 0 && n % refuse_every_ == 0) {
      refused_.fetch_add(1);
      return nullptr;
    }
    if (size <= 0) return nullptr;
    void* p = ::operator new(static_cast<std::size_t>(size), std::align_val_t(align_), std::nothrow);
    if (p == nullptr) return nullptr;
    std::lock_guard<std::mutex> hold(mutex_);
    out_[p] = block{tag == nullptr ? std::string("(null)") : std::string(tag), size, ++seq_, std::thread::id()};
    obtained_.push_back(out_[p]);
    return p;
  }
  void release(void* p) override {
    std::lock_guard<std::mutex> hold(mutex_);
    auto it = out_.find(p);
    if (it == out_.end()) {
      ++foreign_;
      return;
    }
    released_.push_back(it->second);
    released_.back().released_by = std::this_thread::get_id();
    out_.erase(it);
    ::operator delete(p, std::align_val_t(align_));
  }

  struct block {
    std::string tag;
    int size;
    long seq;  // the order obtained, from 1
    std::thread::id released_by;
  };
  std::size_t outstanding() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return out_.size();
  }
  int foreign() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return foreign_;
  }
  long refused() const { return refused_.load(); }
  long calls() const { return calls_.load(); }
  std::vector<block> obtained() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return obtained_;
  }
  std::vector<block> released() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return released_;
  }
  // What was given back from a thread other than `expected`, by tag.
  std::map<std::string, int> released_elsewhere(std::thread::id expected) const {
    std::lock_guard<std::mutex> hold(mutex_);
    std::map<std::string, int> tags;
    for (const block& b : released_) {
      if (b.released_by != expected) ++tags[b.tag];
    }
    return tags;
  }
  void forget_history() {
    std::lock_guard<std::mutex> hold(mutex_);
    obtained_.clear();
    released_.clear();
  }

 private:
  const long refuse_every_;
  const std::size_t align_;
  std::atomic<long> calls_{0};
  std::atomic<long> refused_{0};
  mutable std::mutex mutex_;
  std::map<void*, block> out_;
  std::vector<block> obtained_;
  std::vector<block> released_;
  long seq_ = 0;
  int foreign_ = 0;
};

const std::set<std::string> kValuesTags = {"trelm::concurrent_block", "trelm::concurrent_index",
                                           "trelm::concurrent_lanes"};

// ---------------------------------------------------------------------------
// concurrent_values<T>: appenders and readers at once

// Four appenders; one reader takes views and checks what each new view
// adds, one follows the list itself with a single iterator held on the last
// element it read and stepped on, one reads size(), [i] and get(i). Every element whole, sizes never
// shrink, each appender's elements in its own order with none skipped, and
// afterwards exactly the addresses the appenders were handed.
TEST(ConcurrentValuesUnderContention, ReadersSeeAWholeGrowingPrefixInEachAppendersOrder) {
  const int per = static_cast<int>(stress_total() / kAppenders);
  trelm::concurrent_values<record> list(trelm::block_size(16));
  faults f;
  std::atomic<int> appending{kAppenders};
  start_gate gate(kAppenders + 3);
  std::vector<std::vector<const record*>> handed(kAppenders);
  std::vector<std::thread> threads;
  for (int t = 0; t < kAppenders; ++t) {
    threads.emplace_back([&, t] {
      auto& mine = handed[static_cast<std::size_t>(t)];
      mine.reserve(static_cast<std::size_t>(per));
      gate.arrive_and_wait();
      for (int s = 0; s < per; ++s) {
        const record* r = list.emplace_back(t, s);
        if (r == nullptr) {
          f.note("the heap refused an append");
          break;
        }
        if (r->thread != t || r->seq != s || !r->whole()) f.note("emplace_back returned another element");
        mine.push_back(r);
      }
      appending.fetch_sub(1);
    });
  }
  threads.emplace_back([&] {  // views
    order_check order(f);
    std::size_t seen = 0;
    gate.arrive_and_wait();
    for (;;) {
      const bool last = appending.load() == 0;
      const trelm::concurrent_values_view<record> v = list.snapshot();
      if (v.size() < seen) f.note("a view shows fewer elements than an earlier one");
      auto it = v.begin() + static_cast<std::ptrdiff_t>(seen);
      for (std::size_t i = seen; it != v.end(); ++it, ++i) {
        order.see(*it, i);
        if (&*it != &v[i] || v.get(i) != &v[i]) f.note("a view's iterator, [i] and get(i) disagree");
      }
      if (v.get(v.size()) != nullptr) f.note("a view's get(size()) is not null");
      if (!v.empty() && (&v.back() != &v[v.size() - 1] || &v.front() != &v[0])) f.note("front()/back() astray");
      if (v.end() - v.begin() != static_cast<std::ptrdiff_t>(v.size())) f.note("a view's end() - begin() != size()");
      seen = v.size();
      if (last) break;
    }
  });
  threads.emplace_back([&] {  // one iterator of the list, held on the last element read, stepped on
    order_check order(f);
    gate.arrive_and_wait();
    while (list.empty() && appending.load() > 0) std::this_thread::yield();
    auto it = list.begin();
    std::size_t i = 0;
    order.see(*it, i);
    for (;;) {
      const bool last = appending.load() == 0;
      for (;;) {
        const auto end = list.end();  // before the step, so that a step below it lands on an element
        const auto next = std::next(it);
        if (next == end) break;
        it = next;
        order.see(*it, ++i);
      }
      if (last) break;
    }
    if (i + 1 != static_cast<std::size_t>(per) * kAppenders) f.note("the held iterator did not reach every element");
  });
  threads.emplace_back([&] {  // size(), [i], get(i) on the list
    std::size_t was = 0;
    unsigned probe = 1;
    gate.arrive_and_wait();
    for (;;) {
      const bool last = appending.load() == 0;
      const std::size_t n = list.size();
      if (n < was) f.note("size() went down");
      if (n != 0 && list.empty()) f.note("empty() after a size() above 0");
      for (int k = 0; k < 8 && n > 0; ++k) {
        probe = probe * 1103515245u + 12345u;
        const std::size_t i = probe % n;
        const record& r = list[i];
        if (!r.whole() || list.get(i) != &r) f.note("[i] below a size() read is not whole, or get(i) differs");
      }
      if (list.get(n + 1000000) != nullptr) f.note("get() far past size() is not null");
      was = n;
      if (last) break;
    }
  });
  for (auto& t : threads) t.join();
  PROMISES_EXPECT_NO_FAULTS(f);

  const std::size_t total = static_cast<std::size_t>(per) * kAppenders;
  ASSERT_EQ(list.size(), total);
  std::set<const record*> given;
  for (const auto& mine : handed) given.insert(mine.begin(), mine.end());
  std::set<const record*> at_positions;
  order_check order(f);
  for (std::size_t i = 0; i < list.size(); ++i) {
    at_positions.insert(&list[i]);
    order.see(list[i], i);
  }
  EXPECT_EQ(given.size(), total);
  EXPECT_EQ(at_positions, given);
  std::size_t walked = 0;
  list.for_each([&](const record& r) {
    if (&r != &list[walked]) f.note("for_each out of position order");
    ++walked;
  });
  EXPECT_EQ(walked, total);
  const auto v = list.snapshot();
  std::size_t back = total;
  for (auto r = v.rbegin(); r != v.rend(); ++r) {
    --back;
    if (&*r != &v[back]) f.note("reverse iteration out of position order");
  }
  EXPECT_EQ(back, 0u);
  PROMISES_EXPECT_NO_FAULTS(f);
}

// More appenders than the list has lanes, so that threads share lanes: a
// shared lane's claims race, and each element must still be made once, in
// a slot of its own, at one position, in its thread's order.
TEST(ConcurrentValuesUnderContention, MoreAppendersThanLanesShareThemSafely) {
  constexpr int kThreads = 48;  // the lane array has 40
  const int per = static_cast<int>(std::max<std::size_t>(50, std::min<std::size_t>(stress_total(), 48000) / kThreads));
  trelm::concurrent_values<record> list(trelm::block_size(8));
  faults f;
  std::atomic<int> appending{kThreads};
  start_gate gate(kThreads + 1);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      gate.arrive_and_wait();
      for (int s = 0; s < per; ++s) {
        const record* r = list.emplace_back(t, s);
        if (r == nullptr || r->thread != t || r->seq != s || !r->whole()) f.note("an append went astray");
      }
      appending.fetch_sub(1);
    });
  }
  threads.emplace_back([&] {
    order_check order(f, true, kThreads);
    std::size_t seen = 0;
    gate.arrive_and_wait();
    for (;;) {
      const bool last = appending.load() == 0;
      const auto v = list.snapshot();
      for (std::size_t i = seen; i < v.size(); ++i) order.see(v[i], i);
      seen = v.size();
      if (last) break;
    }
  });
  for (auto& t : threads) t.join();
  PROMISES_EXPECT_NO_FAULTS(f);
  ASSERT_EQ(list.size(), static_cast<std::size_t>(kThreads) * static_cast<std::size_t>(per));
  std::set<const record*> distinct;
  for (const record& r : list) distinct.insert(&r);
  EXPECT_EQ(distinct.size(), list.size());
}

// An iterator taken before appends, on an element or at the end, walks on
// into the elements appended since; a view keeps the count it was taken
// with; a range-for visits the elements visible when it starts, even while
// its own body appends.
TEST(ConcurrentValuesIterators, HeldIteratorsWalkIntoLaterElementsAndViewsKeepTheirCount) {
  trelm::concurrent_values<int> list(trelm::block_size(4));
  const auto begin_when_empty = list.begin();
  const auto end_when_empty = list.end();
  EXPECT_EQ(begin_when_empty, end_when_empty);
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(list.push_back(i));
  EXPECT_EQ(list.end() - end_when_empty, 10);
  EXPECT_EQ(begin_when_empty, list.begin());
  EXPECT_EQ(begin_when_empty[3], 3);
  auto on_last = list.begin() + 9;
  const auto view_of_ten = list.snapshot();
  for (int i = 10; i < 23; ++i) ASSERT_TRUE(list.push_back(i));

  std::vector<int> walked;
  for (++on_last; on_last != list.end(); ++on_last) walked.push_back(*on_last);
  EXPECT_EQ(walked, std::vector<int>({10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22}));
  // Back over block boundaries from the end, and random steps both ways.
  auto it = list.end();
  for (int i = 22; i >= 0; --i) EXPECT_EQ(*--it, i);
  EXPECT_EQ(it, list.begin());
  it += 17;
  EXPECT_EQ(*it, 17);
  it -= 9;
  EXPECT_EQ(*it, 8);
  EXPECT_EQ(it[5], 13);
  trelm::concurrent_values<int>::const_iterator c = it;
  EXPECT_EQ(*c, 8);
  EXPECT_EQ(c - list.cbegin(), 8);

  EXPECT_EQ(view_of_ten.size(), 10u);
  EXPECT_EQ(std::distance(view_of_ten.begin(), view_of_ten.end()), 10);
  EXPECT_EQ(view_of_ten.back(), 9);
  EXPECT_EQ(view_of_ten.get(10), nullptr);
  EXPECT_TRUE(std::is_sorted(view_of_ten.begin(), view_of_ten.end()));
  EXPECT_EQ(*std::lower_bound(view_of_ten.begin(), view_of_ten.end(), 6), 6);

  int visits = 0;
  for (int& x : list) {
    if (visits < 5) {
      ASSERT_TRUE(list.push_back(100 + x));
    }
    ++visits;
  }
  EXPECT_EQ(visits, 23);
  EXPECT_EQ(list.size(), 28u);

  // What for_each's function throws goes through, and the list is as it was.
  int calls = 0;
  EXPECT_THROW(list.for_each([&calls](const int&) {
    if (++calls == 3) throw std::runtime_error("stop");
  }),
               std::runtime_error);
  EXPECT_EQ(calls, 3);
  EXPECT_EQ(list.size(), 28u);
  EXPECT_EQ(list[27], 104);

  // A view of no list shows nothing.
  const trelm::concurrent_values_view<int> none;
  EXPECT_TRUE(none.empty());
  EXPECT_EQ(none.begin(), none.end());
  EXPECT_EQ(none.get(0), nullptr);
  none.for_each([&calls](const int&) { ++calls; });
  EXPECT_EQ(calls, 3);

  // An end held across appends keeps its position: what is appended there
  // is read from begin() and that position.
  auto tail = list.end();
  ASSERT_TRUE(list.push_back(500));
  ASSERT_NE(tail, list.end());
  EXPECT_EQ(*(list.begin() + (tail - list.begin())), 500);
  EXPECT_EQ(list.end() - tail, 1);
}

// ---------------------------------------------------------------------------
// Elements that throw, cannot move, or are over-aligned

struct fragile_tally {
  std::atomic<int> made{0};
  std::atomic<int> live{0};
  std::atomic<int> destroyed{0};
  std::atomic<int> strays{0};
};
fragile_tally fragile_seen;

// Throws from its constructor for every fifth element of a thread, after
// telling where it was being made.
struct fragile {
  const fragile* self;
  int thread;
  int seq;
  std::uint64_t check;
  std::string text;  // on the heap: one never destroyed is a leak

  fragile(int t, int s, const void** made_at)
      : self(this), thread(t), seq(s), check(mix(t, s)), text(48, static_cast<char>('a' + s % 26)) {
    *made_at = this;
    if (s % 5 == 2) throw std::runtime_error("refused by the test");
    fragile_seen.made.fetch_add(1);
    fragile_seen.live.fetch_add(1);
  }
  fragile(const fragile&) = delete;
  fragile& operator=(const fragile&) = delete;
  ~fragile() {
    if (self != this || check != mix(thread, seq)) fragile_seen.strays.fetch_add(1);
    self = nullptr;
    check = 0;
    fragile_seen.destroyed.fetch_add(1);
    fragile_seen.live.fetch_sub(1);
  }
  bool whole() const { return self == this && check == mix(thread, seq) && text.size() == 48; }
};

// Appenders whose constructors throw now and then, against an allocater
// that refuses every seventh call, with a reader walking views: every
// acknowledged element is at exactly one position, no throwing slot and no
// refused append is reachable, each thread's order holds, destruction
// destroys each made element once, and every block goes back, from the
// destroying thread.
TEST(ConcurrentValuesUnderContention, ThrowsAndRefusalsLeaveOnlyAcknowledgedElements) {
  fragile_seen.made = 0;
  fragile_seen.live = 0;
  fragile_seen.destroyed = 0;
  fragile_seen.strays = 0;
  const int per = static_cast<int>(std::min<std::size_t>(stress_total(), 40000) / kAppenders);
  shared_source source(7);
  faults f;
  std::vector<std::vector<const fragile*>> acked(kAppenders);
  std::vector<std::vector<const void*>> thrown(kAppenders);
  std::vector<int> refusals(kAppenders, 0);
  {
    trelm::concurrent_values<fragile> list(trelm::block_size(8), &source);
    EXPECT_EQ(source.calls(), 0) << "the constructor obtains nothing";
    EXPECT_EQ(list.get_allocator(), &source);
    std::atomic<int> appending{kAppenders};
    start_gate gate(kAppenders + 1);
    std::vector<std::thread> threads;
    for (int t = 0; t < kAppenders; ++t) {
      threads.emplace_back([&, t] {
        const auto k = static_cast<std::size_t>(t);
        gate.arrive_and_wait();
        for (int s = 0; s < per; ++s) {
          const void* at = nullptr;
          try {
            const fragile* p = list.emplace_back(t, s, &at);
            if (p == nullptr) {
              ++refusals[k];
            } else {
              if (p != at || s % 5 == 2) f.note("an append acknowledged another slot, or a throwing one");
              acked[k].push_back(p);
            }
          } catch (const std::runtime_error&) {
            thrown[k].push_back(at);
          }
        }
        appending.fetch_sub(1);
      });
    }
    threads.emplace_back([&] {
      order_check order(f, false);
      std::size_t seen = 0;
      gate.arrive_and_wait();
      for (;;) {
        const bool last = appending.load() == 0;
        const auto v = list.snapshot();
        for (std::size_t i = seen; i < v.size(); ++i) {
          const fragile& e = v[i];
          if (!e.whole() || e.seq % 5 == 2) f.note("a view shows an unmade element");
          if (e.whole()) order.see(record(e.thread, e.seq), i);
        }
        seen = v.size();
        if (last) break;
      }
    });
    for (auto& t : threads) t.join();
    PROMISES_EXPECT_NO_FAULTS(f);

    std::set<const void*> acknowledged;
    std::size_t acknowledged_count = 0;
    for (const auto& mine : acked) {
      acknowledged.insert(mine.begin(), mine.end());
      acknowledged_count += mine.size();
    }
    EXPECT_EQ(acknowledged.size(), acknowledged_count) << "an address handed out twice";
    ASSERT_EQ(list.size(), acknowledged_count);
    std::set<const void*> reachable;
    for (const fragile& e : list) reachable.insert(&e);
    EXPECT_EQ(reachable, acknowledged);
    for (const auto& mine : thrown) {
      for (const void* slot : mine) EXPECT_EQ(reachable.count(slot), 0u) << "a throwing slot is reachable";
    }
    int refused_appends = 0;
    for (int r : refusals) refused_appends += r;
    EXPECT_GT(source.refused(), 0);
    EXPECT_GT(refused_appends, 0);
    EXPECT_EQ(fragile_seen.live.load(), static_cast<int>(acknowledged_count));
    for (const auto& b : source.obtained()) EXPECT_EQ(kValuesTags.count(b.tag), 1u) << b.tag;
    source.forget_history();  // appenders give back what they could not use; the rest goes back below
  }
  EXPECT_EQ(fragile_seen.live.load(), 0);
  EXPECT_EQ(fragile_seen.destroyed.load(), fragile_seen.made.load());
  EXPECT_EQ(fragile_seen.strays.load(), 0);
  EXPECT_EQ(source.outstanding(), 0u);
  EXPECT_EQ(source.foreign(), 0);
  EXPECT_EQ(source.released_elsewhere(std::this_thread::get_id()), (std::map<std::string, int>{}))
      << "release() called from another thread than the destroying one";
}

// The slot of a constructor that threw stays unused: the next element goes
// elsewhere, and the list's count skips nothing.
TEST(ConcurrentValuesElements, AThrowingConstructorsSlotIsNeverReused) {
  fragile_seen.made = 0;
  fragile_seen.live = 0;
  trelm::concurrent_values<fragile> list(trelm::block_size(4));
  std::set<const void*> slots;
  for (int s = 0; s < 12; ++s) {
    const void* at = nullptr;
    try {
      ASSERT_NE(list.emplace_back(0, s, &at), nullptr);
    } catch (const std::runtime_error&) {
      EXPECT_EQ(s % 5, 2);
    }
    EXPECT_TRUE(slots.insert(at).second) << "element " << s << " made where an earlier one was";
  }
  ASSERT_EQ(list.size(), 10u);
  std::vector<int> seqs;
  for (const fragile& e : list) seqs.push_back(e.seq);
  EXPECT_EQ(seqs, std::vector<int>({0, 1, 3, 4, 5, 6, 8, 9, 10, 11}));
}

// Neither copyable nor movable, and aligned to 128: made in place from
// four threads at once, every address aligned; from an allocater whose
// blocks are aligned to 16 only, an append either fails or is aligned, and
// what could not be used goes back.
struct alignas(128) pinned {
  std::atomic<int> hits;
  int thread;
  int seq;
  pinned(int t, int s) : hits(t + s), thread(t), seq(s) {}
};
static_assert(!std::is_move_constructible<pinned>::value, "");

TEST(ConcurrentValuesElements, PinnedOverAlignedElementsFromManyThreads) {
  struct way {
    const char* what;
    std::size_t align;
    bool all_stored;
  };
  const way ways[] = {{"heap", 0, true}, {"source aligned to 128", 128, true}, {"source aligned to 16", 16, false}};
  for (const way& w : ways) {
    SCOPED_TRACE(w.what);
    shared_source source(0, w.align == 0 ? 64 : w.align);
    {
      trelm::concurrent_values<pinned> list(trelm::block_size(8), w.align == 0 ? nullptr : &source);
      std::atomic<int> misaligned{0};
      std::atomic<int> stored{0};
      std::vector<std::thread> threads;
      start_gate gate(kAppenders);
      for (int t = 0; t < kAppenders; ++t) {
        threads.emplace_back([&, t] {
          gate.arrive_and_wait();
          for (int s = 0; s < 300; ++s) {
            pinned* p = list.emplace_back(t, s);
            if (p == nullptr) continue;
            if (reinterpret_cast<std::uintptr_t>(p) % 128 != 0) misaligned.fetch_add(1);
            p->hits.fetch_add(1);
            stored.fetch_add(1);
          }
        });
      }
      for (auto& t : threads) t.join();
      EXPECT_EQ(misaligned.load(), 0);
      EXPECT_EQ(list.size(), static_cast<std::size_t>(stored.load()));
      if (w.all_stored) {
        EXPECT_EQ(stored.load(), kAppenders * 300);
      }
      for (const pinned& p : list.snapshot()) {
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(&p) % 128, 0u);
        EXPECT_EQ(p.hits.load(), p.thread + p.seq + 1);
      }
    }
    EXPECT_EQ(source.outstanding(), 0u);
    EXPECT_EQ(source.foreign(), 0);
  }
}

// A move-only argument is left as it was when the append is refused.
TEST(ConcurrentValuesElements, ARefusedAppendLeavesAMoveOnlyArgumentAlone) {
  trelm::concurrent_values<std::unique_ptr<int>> cannot(trelm::block_size(0));
  auto p = std::make_unique<int>(7);
  EXPECT_FALSE(cannot.push_back(std::move(p)));
  ASSERT_NE(p.get(), nullptr);
  EXPECT_EQ(*p, 7);
  EXPECT_EQ(cannot.emplace_back(std::move(p)), nullptr);
  EXPECT_NE(p.get(), nullptr);

  trelm::concurrent_values<std::unique_ptr<int>> can;
  EXPECT_TRUE(can.push_back(std::move(p)));
  EXPECT_EQ(p.get(), nullptr);
  ASSERT_EQ(can.size(), 1u);
  EXPECT_EQ(*can[0], 7);
}

// An element whose constructor appends to the same list, as any thread
// may at any time: the inner element is made and numbered first, across
// block boundaries too, and each is whole at its own position.
struct nesting {
  int depth;
  const nesting* inner;
  nesting(trelm::concurrent_values<nesting>& list, int d) : depth(d), inner(nullptr) {
    if (d > 0) inner = list.emplace_back(list, d - 1);
  }
};

TEST(ConcurrentValuesElements, AConstructorMayAppendToItsOwnList) {
  for (int blocksize : {1, 2, 3, 64}) {
    SCOPED_TRACE(blocksize);
    trelm::concurrent_values<nesting> list{trelm::block_size(blocksize)};
    const nesting* top = list.emplace_back(list, 5);
    ASSERT_NE(top, nullptr);
    ASSERT_EQ(list.size(), 6u);
    EXPECT_EQ(&list[5], top);
    for (std::size_t i = 0; i < 6; ++i) {
      EXPECT_EQ(list[i].depth, static_cast<int>(i));
      EXPECT_EQ(list[i].inner, i == 0 ? nullptr : &list[i - 1]);
    }
  }
}

// ---------------------------------------------------------------------------
// Destruction, clear(), reset() and moves

std::mutex ended_mutex;
std::vector<int> ended;  // ids, in the order destroyed

struct marked {
  int id;
  explicit marked(int i) : id(i) {}
  marked(const marked&) = delete;
  marked& operator=(const marked&) = delete;
  ~marked() {
    std::lock_guard<std::mutex> hold(ended_mutex);
    ended.push_back(id);
  }
};

std::vector<int> ids_in_position_order(const trelm::concurrent_values<marked>& list) {
  std::vector<int> ids;
  for (const marked& m : list) ids.push_back(m.id);
  return ids;
}

void fill_from_threads(trelm::concurrent_values<marked>& list, int base, int per) {
  std::vector<std::thread> threads;
  start_gate gate(kAppenders);
  for (int t = 0; t < kAppenders; ++t) {
    threads.emplace_back([&list, &gate, base, per, t] {
      gate.arrive_and_wait();
      for (int s = 0; s < per; ++s) {
        if (list.emplace_back(base + t * per + s) == nullptr) return;
      }
    });
  }
  for (auto& t : threads) t.join();
}

// Each way of ending a list's elements destroys them once, in position
// order, gives every block back, and (but for the destructor) leaves the
// list usable by many appenders again.
TEST(ConcurrentValuesEnding, DestroysInPositionOrderAndTheListIsUsableAgain) {
  enum class how { destructor, clear, reset, assigned_over };
  const how hows[] = {how::destructor, how::clear, how::reset, how::assigned_over};
  const int per = 200;
  for (how h : hows) {
    SCOPED_TRACE(static_cast<int>(h));
    shared_source source;
    {
      auto list = std::make_unique<trelm::concurrent_values<marked>>(trelm::block_size(8), &source);
      fill_from_threads(*list, 0, per);
      ASSERT_EQ(list->size(), static_cast<std::size_t>(kAppenders * per));
      const std::vector<int> expected = ids_in_position_order(*list);
      {
        std::lock_guard<std::mutex> hold(ended_mutex);
        ended.clear();
      }
      switch (h) {
        case how::destructor:
          list.reset();
          break;
        case how::clear:
          list->clear();
          break;
        case how::reset:
          list->reset();
          break;
        case how::assigned_over: {
          trelm::concurrent_values<marked> other(trelm::block_size(8), &source);
          ASSERT_NE(other.emplace_back(-1), nullptr);
          *list = std::move(other);
          EXPECT_TRUE(other.empty());
          EXPECT_EQ(other.get_allocator(), &source);
          break;
        }
      }
      {
        std::lock_guard<std::mutex> hold(ended_mutex);
        EXPECT_EQ(ended, expected);
      }
      if (list) {
        EXPECT_EQ(list->size(), h == how::assigned_over ? 1u : 0u);
        EXPECT_EQ(list->get_allocator(), &source);
        const std::size_t before = list->size();
        fill_from_threads(*list, 10000, per);
        EXPECT_EQ(list->size(), before + static_cast<std::size_t>(kAppenders * per));
        std::set<int> ids;
        for (const marked& m : *list) ids.insert(m.id);
        EXPECT_EQ(ids.size(), list->size());
        EXPECT_EQ(ids.count(per), 0u) << "an element from before the end is still reachable";
      }
    }
    EXPECT_EQ(source.outstanding(), 0u);
    EXPECT_EQ(source.foreign(), 0);
  }
}

// The blocks go back oldest first, then the lane array, then the index's
// segments; a block, the lane array and the index are the sizes the header
// gives.
TEST(ConcurrentValuesEnding, GivesBlocksBackOldestFirstThenTheLanesThenTheIndex) {
  struct alignas(8) row {
    char bytes[24];
  };
  shared_source source;
  {
    trelm::concurrent_values<row> list(trelm::block_size(16), &source);
    for (int i = 0; i < 1000; ++i) ASSERT_NE(list.emplace_back(), nullptr);
  }
  const auto obtained = source.obtained();
  const auto released = source.released();
  ASSERT_EQ(released.size(), obtained.size());
  int blocks = 0;
  long index_bytes = 0;
  for (const auto& b : obtained) {
    EXPECT_EQ(kValuesTags.count(b.tag), 1u) << b.tag;
    if (b.tag == "trelm::concurrent_block") {
      ++blocks;
      EXPECT_EQ(b.size, 64 + 16 * 24) << "a block: a 64-byte header and its slots";
    }
    if (b.tag == "trelm::concurrent_index") index_bytes += b.size;
    if (b.tag == "trelm::concurrent_lanes") {
      EXPECT_EQ(b.size, 40 * 64);
    }
  }
  EXPECT_EQ(blocks, (1000 + 15) / 16);
  EXPECT_GE(index_bytes, 1000 * static_cast<long>(sizeof(void*)));
  EXPECT_LE(index_bytes, 2000 * static_cast<long>(sizeof(void*)) + 1024);
  std::vector<std::string> kinds;
  long last_block = 0;
  for (const auto& b : released) {
    if (kinds.empty() || kinds.back() != b.tag) kinds.push_back(b.tag);
    if (b.tag == "trelm::concurrent_block") {
      EXPECT_GT(b.seq, last_block) << "a block given back before an older one";
      last_block = b.seq;
    }
  }
  EXPECT_EQ(kinds, std::vector<std::string>({"trelm::concurrent_block", "trelm::concurrent_lanes",
                                             "trelm::concurrent_index"}));
}

// A move takes the elements over where they are; the list moved from is
// empty and takes appends from many threads again.
TEST(ConcurrentValuesEnding, MovesKeepAddressesAndTheSourceIsUsable) {
  shared_source source;
  {
    trelm::concurrent_values<marked> a(trelm::block_size(8), &source);
    fill_from_threads(a, 0, 50);
    std::vector<const marked*> where;
    for (const marked& m : a) where.push_back(&m);
    trelm::concurrent_values<marked> b(std::move(a));
    EXPECT_TRUE(a.empty());
    EXPECT_EQ(a.begin(), a.end());
    EXPECT_EQ(a.get_allocator(), &source);
    ASSERT_EQ(b.size(), where.size());
    for (std::size_t i = 0; i < where.size(); ++i) EXPECT_EQ(&b[i], where[i]);
    fill_from_threads(a, 1000, 50);
    EXPECT_EQ(a.size(), where.size());
    trelm::concurrent_values<marked>& same = b;
    b = std::move(same);
    ASSERT_EQ(b.size(), where.size()) << "a move into itself lost the elements";
    for (std::size_t i = 0; i < where.size(); ++i) EXPECT_EQ(&b[i], where[i]);
  }
  EXPECT_EQ(source.outstanding(), 0u);
}

// Sizes that cannot work: max_size() 0, every append refused, no block
// asked for; and max_size() for sizes that work.
TEST(ConcurrentValuesSizes, SizesThatCannotWorkRefuseEveryAppend) {
  struct huge {
    char bytes[1 << 20];
  };
  shared_source source;
  {
    trelm::concurrent_values<int> zero(trelm::block_size(0), &source);
    trelm::concurrent_values<int> negative(trelm::block_size(-5), &source);
    trelm::concurrent_values<huge> too_wide(trelm::block_size(4096), &source);
    EXPECT_EQ(zero.max_size(), 0u);
    EXPECT_EQ(negative.max_size(), 0u);
    EXPECT_EQ(too_wide.max_size(), 0u);
    EXPECT_EQ(zero.emplace_back(1), nullptr);
    EXPECT_FALSE(negative.push_back(1));
    EXPECT_EQ(too_wide.emplace_back(), nullptr);
    EXPECT_TRUE(zero.empty());
    EXPECT_TRUE(negative.empty());
    EXPECT_TRUE(too_wide.empty());
    for (const auto& b : source.obtained()) EXPECT_NE(b.tag, "trelm::concurrent_block");
  }
  EXPECT_EQ(source.outstanding(), 0u);

  struct fits {
    int blocksize;
    std::size_t max;
  };
  const fits table[] = {{1, static_cast<std::size_t>(INT_MAX)},
                        {8, static_cast<std::size_t>(INT_MAX) / 8 * 8},
                        {1000, static_cast<std::size_t>(INT_MAX) / 1000 * 1000}};
  for (const fits& c : table) {
    trelm::concurrent_values<int> list(trelm::block_size(c.blocksize));
    EXPECT_EQ(list.max_size(), c.max) << c.blocksize;
  }
  EXPECT_EQ(trelm::concurrent_values<int>().max_size(),
            static_cast<std::size_t>(INT_MAX) / trelm::concurrent_values<int>::default_blocksize *
                trelm::concurrent_values<int>::default_blocksize);
}

// ---------------------------------------------------------------------------
// concurrent_named<T>

struct entry_tally {
  std::atomic<int> entered{0};
  std::atomic<int> made{0};
  std::atomic<int> live{0};
  std::atomic<int> throws_left{0};
  std::atomic<const void*> threw_at{nullptr};
};
entry_tally entry_seen;

void reset_entries(int throws) {
  entry_seen.entered = 0;
  entry_seen.made = 0;
  entry_seen.live = 0;
  entry_seen.throws_left = throws;
  entry_seen.threw_at = nullptr;
}

// Takes a move-only token, whose moved-from state shows whether a call
// touched its arguments; the first `throws_left` constructors throw.
struct holder {
  std::unique_ptr<int> token;
  int thread;
  std::uint64_t check;
  holder(std::unique_ptr<int>&& t, int th) : thread(th), check(mix(th, 77)) {
    entry_seen.entered.fetch_add(1);
    if (entry_seen.throws_left.fetch_sub(1) > 0) {
      entry_seen.threw_at = this;
      throw std::runtime_error("refused by the test");
    }
    token = std::move(t);
    entry_seen.made.fetch_add(1);
    entry_seen.live.fetch_add(1);
  }
  holder(const holder&) = delete;
  holder& operator=(const holder&) = delete;
  ~holder() { entry_seen.live.fetch_sub(1); }
  bool whole() const { return token != nullptr && check == mix(thread, 77); }
};

std::vector<std::string> few_names() {
  return {"alpha", "beta", "gamma", "delta", "epsilon", "zeta", "a-name-of-forty-bytes-or-so-to-hash-long"};
}

// Four threads try_emplace the same few names over and over, in different
// orders, while a fifth finds them: one winner a name, every loser handed
// the winner's element with its token untouched, find() null until the
// element is whole and the same element from then on, and every element at
// one position under its own name.
TEST(ConcurrentNamedUnderContention, OneWinnerANameAndLosersArgumentsUntouched) {
  reset_entries(0);
  const std::vector<std::string> names = few_names();
  const int rounds = static_cast<int>(std::max<std::size_t>(20, std::min<std::size_t>(stress_total(), 40000) / 400));
  shared_source source;
  faults f;
  {
    trelm::concurrent_named<holder> list(trelm::block_size(4), 48, &source);
    std::vector<std::map<std::string, const holder*>> got(kAppenders);
    std::vector<std::map<std::string, int>> wins(kAppenders);
    std::atomic<int> adding{kAppenders};
    start_gate gate(kAppenders + 1);
    std::vector<std::thread> threads;
    for (int t = 0; t < kAppenders; ++t) {
      threads.emplace_back([&, t] {
        const auto k = static_cast<std::size_t>(t);
        gate.arrive_and_wait();
        for (int r = 0; r < rounds; ++r) {
          for (std::size_t j = 0; j < names.size(); ++j) {
            const std::string& name = names[(j + k * 3 + static_cast<std::size_t>(r)) % names.size()];
            auto token = std::make_unique<int>(t * 100000 + r);
            int* const was = token.get();
            const auto res = list.try_emplace(name, std::move(token), t);
            if (res.first == nullptr) {
              f.note("try_emplace refused on the heap");
              continue;
            }
            if (res.second) {
              ++wins[k][name];
              if (token != nullptr || res.first->token.get() != was) f.note("the winner's token did not move in");
            } else if (token.get() != was || *token != t * 100000 + r) {
              f.note("a loser's token was touched");
            }
            if (!res.first->whole()) f.note("try_emplace handed out an element not whole");
            auto& seen = got[k][name];
            if (seen != nullptr && seen != res.first) f.note("two elements for one name");
            seen = res.first;
            if (list.find(name) != res.first) f.note("find() after try_emplace differs");
          }
        }
        adding.fetch_sub(1);
      });
    }
    threads.emplace_back([&] {
      std::map<std::string, const holder*> found;
      std::size_t was = 0;
      gate.arrive_and_wait();
      for (;;) {
        const bool last = adding.load() == 0;
        for (const std::string& name : names) {
          const holder* p = list.find(name);
          const holder*& before = found[name];
          if (before != nullptr && p != before) f.note("find() of " + name + " changed or went back to null");
          if (p != nullptr && !p->whole()) f.note("find() returned an element not whole");
          if (p != nullptr) before = p;
        }
        const auto v = list.snapshot();
        if (v.size() < was) f.note("size went down");
        was = v.size();
        for (const auto& e : v) {
          if (list.find(e.name) != &e.value) f.note("an element at a position is not what find() gives");
        }
        if (last) break;
      }
    });
    for (auto& t : threads) t.join();
    PROMISES_EXPECT_NO_FAULTS(f);

    for (const std::string& name : names) {
      int total_wins = 0;
      for (const auto& w : wins) {
        auto it = w.find(name);
        if (it != w.end()) total_wins += it->second;
      }
      EXPECT_EQ(total_wins, 1) << name;
      const holder* p = list.find(name);
      ASSERT_NE(p, nullptr) << name;
      EXPECT_STREQ(list.name(p), name.c_str());
      for (const auto& g : got) EXPECT_EQ(g.at(name), p) << name;
    }
    EXPECT_EQ(entry_seen.entered.load(), static_cast<int>(names.size())) << "a loser's constructor ran";
    ASSERT_EQ(list.size(), names.size());
    std::set<std::string> listed;
    for (const auto& e : list) {
      listed.insert(e.name);
      EXPECT_EQ(list.find(e.name), &e.value);
    }
    EXPECT_EQ(listed, std::set<std::string>(names.begin(), names.end()));
    std::size_t visited = 0;
    list.for_each([&](const char* name, const holder& h) {
      EXPECT_EQ(list.find(name), &h);
      ++visited;
    });
    EXPECT_EQ(visited, names.size());
  }
  EXPECT_EQ(entry_seen.live.load(), 0);
  EXPECT_EQ(source.outstanding(), 0u);
  EXPECT_EQ(source.foreign(), 0);
}

// More adders than there are lanes, on names of their own and names they
// all share: one element a name, every element whole at one position and
// found under its name, and an iterator held on the last element read
// and stepped on as elements appear reads each one once.
TEST(ConcurrentNamedUnderContention, MoreAddersThanLanesAndATailFollower) {
  reset_entries(0);
  constexpr int kThreads = 48;
  const int own = static_cast<int>(std::max<std::size_t>(10, std::min<std::size_t>(stress_total(), 24000) / kThreads));
  constexpr int kShared = 16;
  faults f;
  trelm::concurrent_named<holder> list(trelm::block_size(8), 24);
  std::atomic<int> adding{kThreads};
  std::atomic<int> wins{0};
  start_gate gate(kThreads + 1);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      gate.arrive_and_wait();
      for (int i = 0; i < own; ++i) {
        const std::string mine = "t" + std::to_string(t) + "." + std::to_string(i);
        const std::string shared = "s" + std::to_string((i + t) % kShared);
        for (const std::string* name : {&mine, &shared}) {
          const auto res = list.try_emplace(*name, std::make_unique<int>(i), t);
          if (res.first == nullptr || !res.first->whole()) f.note("an add refused or not whole");
          if (res.second) wins.fetch_add(1);
          if (res.first != nullptr && std::string(list.name(res.first)) != *name) f.note("an element's name differs");
        }
      }
      adding.fetch_sub(1);
    });
  }
  threads.emplace_back([&] {
    std::set<const holder*> seen;
    const auto read = [&](const trelm::named_entry<holder&>& e) {
      if (!e.value.whole() || list.find(e.name) != &e.value) f.note("the tail follower read an element astray");
      if (!seen.insert(&e.value).second) f.note("the tail follower read an element twice");
    };
    gate.arrive_and_wait();
    while (list.empty() && adding.load() > 0) std::this_thread::yield();
    auto it = list.begin();
    read(*it);
    for (;;) {
      const bool last = adding.load() == 0;
      for (;;) {
        const auto end = list.end();  // before the step, so that a step below it lands on an element
        const auto next = std::next(it);
        if (next == end) break;
        it = next;
        read(*it);
      }
      if (last) break;
    }
    if (seen.size() != list.size()) f.note("the tail follower missed elements");
  });
  for (auto& t : threads) t.join();
  PROMISES_EXPECT_NO_FAULTS(f);
  const std::size_t names = static_cast<std::size_t>(kThreads) * static_cast<std::size_t>(own) + kShared;
  EXPECT_EQ(wins.load(), static_cast<int>(names));
  EXPECT_EQ(entry_seen.made.load(), static_cast<int>(names));
  EXPECT_EQ(list.size(), names);
}

// The first constructors of a name throw while other threads wait on it:
// the exception reaches only the thread that ran it, one later call wins
// the name in that very slot, every other gets that element untouched, and
// the abandoned tries are never destroyed.
TEST(ConcurrentNamedUnderContention, AWinnerWhoseConstructorThrowsLeavesTheNameToTheNext) {
  for (int throws : {1, 3}) {
    SCOPED_TRACE(throws);
    reset_entries(throws);
    faults f;
    {
      trelm::concurrent_named<holder> list;
      std::atomic<int> caught{0};
      std::atomic<int> won{0};
      std::vector<const holder*> got(kAppenders * 2, nullptr);
      start_gate gate(kAppenders * 2);
      std::vector<std::thread> threads;
      for (int t = 0; t < kAppenders * 2; ++t) {
        threads.emplace_back([&, t] {
          gate.arrive_and_wait();
          for (;;) {
            auto token = std::make_unique<int>(t);
            int* const was = token.get();
            try {
              const auto res = list.try_emplace("contested", std::move(token), t);
              if (res.first == nullptr) {
                f.note("refused on the heap");
                return;
              }
              if (res.second) won.fetch_add(1);
              if (!res.second && token.get() != was) f.note("a loser's token was touched");
              if (!res.first->whole()) f.note("handed an element not whole");
              got[static_cast<std::size_t>(t)] = res.first;
              return;
            } catch (const std::runtime_error&) {
              caught.fetch_add(1);
              if (token.get() != was) f.note("the thrower's token was taken");
            }
          }
        });
      }
      for (auto& t : threads) t.join();
      PROMISES_EXPECT_NO_FAULTS(f);
      EXPECT_EQ(caught.load(), throws);
      EXPECT_EQ(won.load(), 1);
      const holder* p = list.find("contested");
      ASSERT_NE(p, nullptr);
      EXPECT_EQ(static_cast<const void*>(p), entry_seen.threw_at.load()) << "the winner was made in another slot";
      for (const holder* g : got) EXPECT_EQ(g, p);
      EXPECT_EQ(list.size(), 1u);
      EXPECT_EQ(entry_seen.made.load(), 1);
      EXPECT_EQ(entry_seen.entered.load(), throws + 1);
    }
    EXPECT_EQ(entry_seen.live.load(), 0) << "an element destroyed twice or not at all";
  }
}

// On one thread: a name whose constructor threw is not found and takes no
// position; other names take positions meanwhile; the name's next add is
// made in the abandoned slot, at the next position.
TEST(ConcurrentNamedElements, AThrowingConstructorLeavesNothingReachable) {
  reset_entries(1);
  {
    trelm::concurrent_named<holder> list(trelm::block_size(2), 16);
    auto token = std::make_unique<int>(1);
    EXPECT_THROW((void)list.try_emplace("late", std::move(token), 0), std::runtime_error);
    const void* abandoned = entry_seen.threw_at.load();
    EXPECT_NE(token.get(), nullptr);
    EXPECT_EQ(list.find("late"), nullptr);
    EXPECT_EQ(list.size(), 0u);
    EXPECT_EQ(list.begin(), list.end());
    auto other = list.try_emplace("early", std::make_unique<int>(2), 0);
    ASSERT_TRUE(other.second);
    auto late = list.try_emplace("late", std::move(token), 0);
    ASSERT_TRUE(late.second);
    EXPECT_EQ(static_cast<const void*>(late.first), abandoned);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(&list[0], other.first);
    EXPECT_EQ(&list[1], late.first);
    EXPECT_EQ(entry_seen.live.load(), 2);
  }
  EXPECT_EQ(entry_seen.live.load(), 0);
}

// A constructor may add other names to its own list: the inner element is
// found and numbered first.
struct nested_name {
  int depth;
  const nested_name* inner;
  nested_name(trelm::concurrent_named<nested_name>& list, int d) : depth(d), inner(nullptr) {
    if (d > 0) inner = list.try_emplace("d" + std::to_string(d - 1), list, d - 1).first;
  }
};

TEST(ConcurrentNamedElements, AConstructorMayAddOtherNamesToItsOwnList) {
  trelm::concurrent_named<nested_name> list(trelm::block_size(2), 8);
  const auto top = list.try_emplace("d5", list, 5);
  ASSERT_TRUE(top.second);
  ASSERT_EQ(list.size(), 6u);
  for (int d = 0; d < 6; ++d) {
    const std::string name = "d" + std::to_string(d);
    const nested_name* p = list.find(name);
    ASSERT_NE(p, nullptr) << name;
    EXPECT_EQ(p, &list[static_cast<std::size_t>(d)]);
    EXPECT_EQ(p->depth, d);
    EXPECT_EQ(p->inner, d == 0 ? nullptr : list.find("d" + std::to_string(d - 1)));
  }
}

// What a name may be: null, too long for the field, or holding a zero byte
// is refused, with the argument untouched and nothing found; the empty
// name, a name of exactly name_capacity() bytes, and a view into a longer
// string are names like any other.
TEST(ConcurrentNamedElements, NamesTheFieldCannotHoldAreRefusedAndTheRestAreNames) {
  reset_entries(0);
  trelm::concurrent_named<holder> list(trelm::block_size(8), 8);
  ASSERT_EQ(list.name_capacity(), 7);
  struct refusal {
    const char* what;
    std::string_view name;
  };
  static const char with_zero[] = "ab\0cd";
  const refusal refused[] = {{"too long", "abcdefgh"},
                             {"far too long", std::string_view("abcdefghijklmnopqrstuvwxyz")},
                             {"zero byte", std::string_view(with_zero, 5)},
                             {"zero byte at the end", std::string_view("abc\0", 4)}};
  for (const refusal& r : refused) {
    SCOPED_TRACE(r.what);
    auto token = std::make_unique<int>(5);
    const auto res = list.try_emplace(r.name, std::move(token), 0);
    EXPECT_EQ(res.first, nullptr);
    EXPECT_FALSE(res.second);
    EXPECT_NE(token.get(), nullptr);
    EXPECT_EQ(list.find(r.name), nullptr);
  }
  auto token = std::make_unique<int>(5);
  const auto null_name = list.try_emplace(static_cast<const char*>(nullptr), std::move(token), 0);
  EXPECT_EQ(null_name.first, nullptr);
  EXPECT_NE(token.get(), nullptr);
  EXPECT_EQ(list.find(static_cast<const char*>(nullptr)), nullptr);
  EXPECT_EQ(list.size(), 0u);
  EXPECT_EQ(entry_seen.entered.load(), 0);

  const std::string longer = "seven77-and-more";
  const std::string_view prefix = std::string_view(longer).substr(0, 7);  // not zero-terminated
  const std::string_view accepted[] = {"", "1234567", prefix};
  for (std::string_view name : accepted) {
    SCOPED_TRACE(std::string(name));
    const auto res = list.try_emplace(name, std::make_unique<int>(1), 0);
    ASSERT_NE(res.first, nullptr);
    EXPECT_TRUE(res.second);
    EXPECT_EQ(list.find(std::string(name).c_str()), res.first);
    EXPECT_EQ(std::string(list.name(res.first)), std::string(name));
  }
  EXPECT_NE(list.find("seven77"), nullptr);
  EXPECT_EQ(list.find("seven7"), nullptr);
  EXPECT_EQ(list.find(std::string_view(longer).substr(0, 8)), nullptr);
  EXPECT_EQ(list.find("123456"), nullptr);
  EXPECT_EQ(list.find("ab"), nullptr);
  EXPECT_EQ(list.size(), 3u);
}

// Names added from many threads against an allocater that refuses every
// fifth call: a refused call makes nothing and leaves its argument alone,
// the name stays free for a later call, every name ends with one element,
// and all the memory goes back from the destroying thread.
TEST(ConcurrentNamedUnderContention, RefusalsLeaveNamesFreeAndNothingLeaks) {
  reset_entries(0);
  const int names_per_thread = static_cast<int>(std::min<std::size_t>(stress_total(), 20000) / kAppenders);
  shared_source source(5);
  faults f;
  {
    trelm::concurrent_named<holder> list(trelm::block_size(8), 24, &source);
    std::atomic<int> wins{0};
    std::atomic<int> refusals{0};
    start_gate gate(kAppenders);
    std::vector<std::thread> threads;
    for (int t = 0; t < kAppenders; ++t) {
      threads.emplace_back([&, t] {
        gate.arrive_and_wait();
        // Each thread adds its own names and those of the thread after it.
        for (int i = 0; i < names_per_thread; ++i) {
          for (int owner : {t, (t + 1) % kAppenders}) {
            const std::string name = "n" + std::to_string(owner) + "." + std::to_string(i);
            for (int attempt = 0;; ++attempt) {
              auto token = std::make_unique<int>(i);
              int* const was = token.get();
              const auto res = list.try_emplace(name, std::move(token), owner);
              if (res.first == nullptr) {
                refusals.fetch_add(1);
                if (res.second || token.get() != was) f.note("a refused call touched its argument");
                if (attempt > 50) {
                  f.note("refused fifty times over");
                  break;
                }
                continue;
              }
              if (res.second) wins.fetch_add(1);
              if (!res.first->whole()) f.note("an element not whole");
              break;
            }
          }
        }
      });
    }
    for (auto& t : threads) t.join();
    PROMISES_EXPECT_NO_FAULTS(f);
    const std::size_t total = static_cast<std::size_t>(names_per_thread) * kAppenders;
    EXPECT_GT(refusals.load(), 0);
    EXPECT_EQ(wins.load(), static_cast<int>(total));
    EXPECT_EQ(entry_seen.made.load(), static_cast<int>(total));
    ASSERT_EQ(list.size(), total);
    std::set<std::string> listed;
    for (const auto& e : list.snapshot()) {
      listed.insert(e.name);
      EXPECT_EQ(list.find(e.name), &e.value);
    }
    EXPECT_EQ(listed.size(), total);
    std::set<std::string> tags;
    for (const auto& b : source.obtained()) tags.insert(b.tag);
    for (const std::string& tag : tags) {
      EXPECT_TRUE(kValuesTags.count(tag) == 1 || tag == "trelm::concurrent_names") << tag;
    }
    source.forget_history();  // adders give back what they could not use; the rest goes back below
  }
  EXPECT_EQ(entry_seen.live.load(), 0);
  EXPECT_EQ(source.outstanding(), 0u);
  EXPECT_EQ(source.foreign(), 0);
  EXPECT_EQ(source.released_elsewhere(std::this_thread::get_id()), (std::map<std::string, int>{}))
      << "release() called from another thread than the destroying one";
}

// clear(), reset() and moves: names free again after clear() and reset(),
// a move hands the elements and names over where they are, and the list
// moved from is empty with its sizes, taking the same names anew; the
// trie goes back first, then the blocks, oldest first, the lanes and the
// index.
TEST(ConcurrentNamedEnding, ClearResetAndMovesThenReuse) {
  reset_entries(0);
  shared_source source;
  {
    trelm::concurrent_named<holder> a(trelm::block_size(4), 16, &source);
    for (int i = 0; i < 20; ++i) ASSERT_TRUE(a.try_emplace("k" + std::to_string(i), std::make_unique<int>(i), 0).second);
    const holder* k3 = a.find("k3");
    trelm::concurrent_named<holder> b(std::move(a));
    EXPECT_EQ(b.find("k3"), k3);
    EXPECT_EQ(b.size(), 20u);
    EXPECT_TRUE(a.empty());
    EXPECT_EQ(a.find("k3"), nullptr);
    EXPECT_EQ(a.name_capacity(), 15);
    EXPECT_EQ(a.get_allocator(), &source);
    const auto again = a.try_emplace("k3", std::make_unique<int>(3), 1);
    EXPECT_TRUE(again.second);
    EXPECT_NE(again.first, k3);
    EXPECT_EQ(entry_seen.live.load(), 21);

    b = std::move(a);
    EXPECT_EQ(entry_seen.live.load(), 1);
    EXPECT_EQ(b.find("k3"), again.first);
    EXPECT_EQ(b.find("k4"), nullptr);
    EXPECT_EQ(b.size(), 1u);

    for (int way = 0; way < 2; ++way) {
      if (way == 0) b.clear(); else b.reset();
      EXPECT_EQ(entry_seen.live.load(), 0);
      EXPECT_EQ(b.size(), 0u);
      EXPECT_EQ(b.find("k3"), nullptr);
      const auto fresh = b.try_emplace("k3", std::make_unique<int>(9), 2);
      EXPECT_TRUE(fresh.second);
      ASSERT_NE(fresh.first, nullptr);
      EXPECT_EQ(*fresh.first->token, 9);
    }
    source.forget_history();
    for (int i = 0; i < 40; ++i) ASSERT_TRUE(b.try_emplace("m" + std::to_string(i), std::make_unique<int>(i), 0).second);
  }
  EXPECT_EQ(entry_seen.live.load(), 0);
  EXPECT_EQ(source.outstanding(), 0u);
  std::vector<std::string> kinds;
  long last_block = 0;
  for (const auto& b : source.released()) {
    if (kinds.empty() || kinds.back() != b.tag) kinds.push_back(b.tag);
    if (b.tag == "trelm::concurrent_block") {
      EXPECT_GT(b.seq, last_block) << "a block given back before an older one";
      last_block = b.seq;
    }
  }
  EXPECT_EQ(kinds, std::vector<std::string>({"trelm::concurrent_names", "trelm::concurrent_block",
                                             "trelm::concurrent_lanes", "trelm::concurrent_index"}));
}

// Sizes that cannot work refuse every try_emplace() and report max_size()
// 0; an over-aligned T gets aligned elements from many threads.
TEST(ConcurrentNamedSizes, SizesThatCannotWorkAndOverAlignedElements) {
  struct bad {
    const char* what;
    int blocksize;
    int namesize;
  };
  const bad table[] = {{"block size 0", 0, 16}, {"negative block size", -1, 16}, {"name field 0", 8, 0},
                       {"negative name field", 8, -4}, {"name field INT_MAX", 8, INT_MAX}};
  for (const bad& c : table) {
    SCOPED_TRACE(c.what);
    shared_source source;
    {
      trelm::concurrent_named<int> list(trelm::block_size(c.blocksize), c.namesize, &source);
      EXPECT_EQ(list.max_size(), 0u);
      const auto res = list.try_emplace("", 1);
      EXPECT_EQ(res.first, nullptr);
      EXPECT_FALSE(res.second);
      EXPECT_EQ(list.find(""), nullptr);
      EXPECT_EQ(list.size(), 0u);
      if (c.namesize < 1) {
        EXPECT_LT(list.name_capacity(), 0);
      }
    }
    EXPECT_EQ(source.outstanding(), 0u);
  }

  trelm::concurrent_named<pinned> list;
  EXPECT_EQ(list.name_capacity(), 127);
  std::atomic<int> misaligned{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kAppenders; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 100; ++i) {
        const auto res = list.try_emplace("p" + std::to_string(i % 50), t, i);
        if (res.first == nullptr || reinterpret_cast<std::uintptr_t>(res.first) % 128 != 0) misaligned.fetch_add(1);
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(misaligned.load(), 0);
  EXPECT_EQ(list.size(), 50u);
}

#undef PROMISES_EXPECT_NO_FAULTS

}  // namespace
}  // namespace concurrent_promises_cases
}  // namespace trelm_test
