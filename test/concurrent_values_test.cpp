// SPDX-License-Identifier: MIT
// concurrent_values<T>: the list many threads append to at once. On one
// thread: order, stable addresses across block and index boundaries,
// [i]/get/iteration/for_each, sizes and the limits. Under contention: a
// model check (every appender's elements exactly once, in its own order,
// while readers check that each element they see is whole and that the
// visible count never shrinks), for a trivial record, a std::string that
// allocates and a T whose constructor throws now and then; more
// appenders than lanes of their own, sharing lanes; and every allocation
// of a run refused in turn, losing nothing acknowledged. Run
// under ThreadSanitizer by the tsan preset, whose TRELM_STRESS_ELEMENTS
// sizes the contended runs (other builds run fewer).

#include <algorithm>
#include <atomic>
#include <climits>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iterator>
#include <mutex>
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
namespace concurrent_values_cases {
namespace {

// Appends per appender in the contended runs: a share of
// TRELM_STRESS_ELEMENTS (1,000,000 under the tsan preset, 4,000 under
// valgrind), at most 8,192.
int per_appender() {
  const char* n = std::getenv("TRELM_STRESS_ELEMENTS");
  const int total = n != nullptr && std::atoi(n) > 0 ? std::atoi(n) : 20000;
  return std::min(std::max(total / 16, 64), 8192);
}

// A 16-byte record: who appended it, its number among that appender's
// appends, and a check word derived from both, so that a reader can tell a
// whole record from one not yet (or never) made.
struct record {
  std::uint32_t thread;
  std::uint32_t seq;
  std::uint64_t check;
};
static_assert(sizeof(record) == 16, "a 16-byte record");

std::uint64_t check_of(std::uint32_t t, std::uint32_t seq) {
  return (static_cast<std::uint64_t>(t) << 32 | seq) * 0x9E3779B97F4A7C15ull ^ 0xA5A5A5A5u;
}

record make_record(std::uint32_t t, std::uint32_t seq) { return record{t, seq, check_of(t, seq)}; }

bool whole(const record& r) { return r.check == check_of(r.thread, r.seq); }

// ---- one thread -------------------------------------------------------------

// Block sizes around every boundary: one slot, two, a size that is no
// power of two, and the default.
const int kBlockSizes[] = {1, 2, 3, 7, trelm::concurrent_values<record>::default_blocksize};

TEST(ConcurrentValuesOneThread, KeepsOrderAddressesAndReadsAtEveryBlockSize) {
  for (int bs : kBlockSizes) {
    SCOPED_TRACE("block size " + std::to_string(bs));
    trelm::concurrent_values<record> l{trelm::block_size(bs)};
    EXPECT_TRUE(l.empty());
    EXPECT_EQ(l.size(), 0u);
    EXPECT_EQ(l.get(0), nullptr);
    EXPECT_TRUE(l.begin() == l.end());
    // Past the first segment of the index (512 entries) and the second.
    const int n = 1500;
    std::vector<const record*> at;
    for (int i = 0; i < n; ++i) {
      record* p = l.emplace_back(make_record(0, static_cast<std::uint32_t>(i)));
      ASSERT_NE(p, nullptr);
      EXPECT_EQ(p->seq, static_cast<std::uint32_t>(i));
      at.push_back(p);
      ASSERT_EQ(l.size(), static_cast<std::size_t>(i) + 1);
    }
    EXPECT_FALSE(l.empty());
    EXPECT_EQ(l.get(n), nullptr);
    for (int i = 0; i < n; ++i) {
      ASSERT_EQ(&l[i], at[i]) << i;
      ASSERT_EQ(l.get(i), at[i]) << i;
      ASSERT_EQ(l[i].seq, static_cast<std::uint32_t>(i));
    }

    auto v = l.snapshot();
    ASSERT_EQ(v.size(), static_cast<std::size_t>(n));
    EXPECT_EQ(&v.front(), at.front());
    EXPECT_EQ(&v.back(), at.back());
    EXPECT_EQ(v.get(n), nullptr);
    EXPECT_EQ(std::distance(v.begin(), v.end()), n);

    int i = 0;
    for (const record& r : v) ASSERT_EQ(&r, at[i++]);
    EXPECT_EQ(i, n);
    i = n;
    for (auto it = v.rbegin(); it != v.rend(); ++it) ASSERT_EQ(&*it, at[--i]);
    EXPECT_EQ(i, 0);
    i = 0;
    v.for_each([&](const record& r) { EXPECT_EQ(&r, at[i++]); });
    EXPECT_EQ(i, n);
    i = 0;
    for (record& r : l) ASSERT_EQ(&r, at[i++]);
    EXPECT_EQ(i, n);

    // Jumps land where [i] does, across segments of the index, both ways.
    for (int k : {0, 1, 511, 512, 513, 1023, 1024, 1499}) {
      EXPECT_EQ(&*(v.begin() + k), at[k]) << k;
      EXPECT_EQ(&v.begin()[k], at[k]) << k;
      EXPECT_EQ(&*(v.end() - (n - k)), at[k]) << k;
      EXPECT_EQ((v.begin() + k) - v.begin(), k);
    }
    auto it = v.end();
    for (int k = n - 1; k >= 0; --k) ASSERT_EQ(&*--it, at[k]);

    // An iterator of the list walks on into elements made visible after
    // it was taken, up to an end() taken later.
    auto walker = l.begin() + (n - 1);
    ASSERT_NE(l.emplace_back(make_record(1, 0)), nullptr);
    ASSERT_NE(l.emplace_back(make_record(1, 1)), nullptr);
    EXPECT_EQ(&*walker, at[n - 1]);
    EXPECT_EQ((++walker)->thread, 1u);
    EXPECT_EQ((++walker)->seq, 1u);
    EXPECT_TRUE(++walker == l.end());
    i = 0;
    l.for_each([&](const record& r) { EXPECT_EQ(r.thread, i++ < n ? 0u : 1u); });
    EXPECT_EQ(i, n + 2);

    // A view keeps its count; the elements added after it are in a later
    // one, and addresses hold.
    EXPECT_EQ(v.size(), static_cast<std::size_t>(n));
    EXPECT_EQ(l.snapshot().size(), static_cast<std::size_t>(n) + 2);
    for (int k = 0; k < n; ++k) ASSERT_EQ(&l[k], at[k]);
  }
}

TEST(ConcurrentValuesOneThread, AppendsByCopyMoveAndInPlace) {
  trelm::concurrent_values<std::string> l{trelm::block_size(2)};
  const std::string copied(40, 'c');
  std::string moved(40, 'm');
  ASSERT_TRUE(l.push_back(copied));
  ASSERT_TRUE(l.push_back(std::move(moved)));
  ASSERT_NE(l.add(copied), nullptr);
  std::string* made = l.emplace_back(3, 'x');
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(*made, "xxx");
  ASSERT_EQ(l.size(), 4u);
  EXPECT_EQ(l[0], copied);
  EXPECT_EQ(l[1], std::string(40, 'm'));
  EXPECT_EQ(l[2], copied);
  EXPECT_EQ(&l[3], made);
  EXPECT_EQ(copied, std::string(40, 'c'));

  struct pinned {  // neither copyable nor movable: made in place only
    explicit pinned(int v) : value(v) {}
    pinned(const pinned&) = delete;
    pinned& operator=(const pinned&) = delete;
    std::atomic<int> value;
  };
  // Aligned beyond a block's header: every slot keeps T's alignment,
  // in every block.
  struct alignas(128) wide {
    int v;
  };
  trelm::concurrent_values<wide> w{trelm::block_size(3)};
  for (int i = 0; i < 10; ++i) {
    wide* e = w.emplace_back(wide{i});
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(e) % alignof(wide), 0u) << i;
    EXPECT_EQ(w[static_cast<std::size_t>(i)].v, i);
  }

  trelm::concurrent_values<pinned> p;
  pinned* a = p.emplace_back(7);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(p[0].value.load(), 7);
}

TEST(ConcurrentValuesOneThread, MaxSizeAndSizesThatCannotWork) {
  struct limits_case {
    int blocksize;
    std::size_t max;
  };
  const limits_case cases[] = {
      {0, 0},
      {-1, 0},
      {INT_MAX, 0},  // a block of 16-byte slots over INT_MAX bytes
      {1, static_cast<std::size_t>(INT_MAX)},
      {256, static_cast<std::size_t>(INT_MAX) / 256 * 256},
      {3, static_cast<std::size_t>(INT_MAX) / 3 * 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("block size " + std::to_string(c.blocksize));
    trelm::concurrent_values<record> l{trelm::block_size(c.blocksize)};
    EXPECT_EQ(l.max_size(), c.max);
    if (c.max == 0) {
      EXPECT_FALSE(l.push_back(make_record(0, 0)));
      EXPECT_EQ(l.size(), 0u);
    } else {
      EXPECT_TRUE(l.push_back(make_record(0, 0)));
      EXPECT_EQ(l.size(), 1u);
    }
  }
  trelm::concurrent_values<record> d;
  EXPECT_EQ(d.max_size(), static_cast<std::size_t>(INT_MAX) / d.default_blocksize * d.default_blocksize);
  EXPECT_EQ(d.get_allocator(), nullptr);
}

// An element that records, in a shared log, the order in which elements
// are destroyed.
struct logged {
  logged(std::vector<int>* log, int id) : log(log), id(id) {}
  logged(const logged&) = delete;
  ~logged() { log->push_back(id); }
  std::vector<int>* log;
  int id;
};

TEST(ConcurrentValuesRelease, DestroysInPositionOrderOnClearAndDestructionAndStaysUsable) {
  std::vector<int> log;
  std::vector<int> order;
  {
    trelm::concurrent_values<logged> l{trelm::block_size(3)};
    std::vector<std::thread> appenders;
    for (int t = 0; t < 4; ++t) {
      appenders.emplace_back([&, t] {
        for (int i = 0; i < 200; ++i) ASSERT_NE(l.emplace_back(&log, t * 1000 + i), nullptr);
      });
    }
    for (auto& a : appenders) a.join();
    ASSERT_EQ(l.size(), 800u);
    for (const logged& e : l) order.push_back(e.id);
    EXPECT_TRUE(log.empty());
    l.clear();
    EXPECT_EQ(log, order);
    EXPECT_EQ(l.size(), 0u);
    EXPECT_TRUE(l.begin() == l.end());

    log.clear();
    order.clear();
    for (int i = 0; i < 10; ++i) ASSERT_NE(l.emplace_back(&log, i), nullptr);
    for (int i = 0; i < 10; ++i) order.push_back(i);
    EXPECT_EQ(l[9].id, 9);
  }
  EXPECT_EQ(log, order);
}

TEST(ConcurrentValuesRelease, MovesKeepElementsWhereTheyAre) {
  trelm::concurrent_values<std::string> a{trelm::block_size(2)};
  for (int i = 0; i < 600; ++i) ASSERT_TRUE(a.push_back(std::string(30, static_cast<char>('a' + i % 26))));
  const std::string* first = &a[0];
  const std::string* last = &a[599];

  trelm::concurrent_values<std::string> b(std::move(a));
  EXPECT_EQ(b.size(), 600u);
  EXPECT_EQ(&b[0], first);
  EXPECT_EQ(&b[599], last);
  EXPECT_EQ(a.size(), 0u);  // NOLINT: a moved-from list is empty and usable
  ASSERT_TRUE(a.push_back("again"));
  EXPECT_EQ(a[0], "again");

  trelm::concurrent_values<std::string> c;
  ASSERT_TRUE(c.push_back("replaced"));
  c = std::move(b);
  EXPECT_EQ(c.size(), 600u);
  EXPECT_EQ(&c[599], last);
  EXPECT_EQ(c[599], std::string(30, static_cast<char>('a' + 599 % 26)));
  EXPECT_EQ(b.size(), 0u);  // NOLINT
}

// ---- many threads: the model check, for each kind of T ---------------------

// The kinds of T: how to make element (thread, seq), whether an append of
// it is expected to throw, and how to read (thread, seq) back from an
// element, checking that it is whole.
struct record_kind {
  using type = record;
  static record make(std::uint32_t t, std::uint32_t seq) { return make_record(t, seq); }
  static bool throws(std::uint32_t, std::uint32_t) { return false; }
  static bool read(const record& r, std::uint32_t& t, std::uint32_t& seq) {
    t = r.thread;
    seq = r.seq;
    return whole(r);
  }
};

// Long enough to live on the heap, not in the string object.
struct string_kind {
  using type = std::string;
  static std::string make(std::uint32_t t, std::uint32_t seq) {
    std::string s = std::to_string(t) + ":" + std::to_string(seq) + ":";
    s.append(40, static_cast<char>('a' + (t + seq) % 26));
    return s;
  }
  static bool throws(std::uint32_t, std::uint32_t) { return false; }
  static bool read(const std::string& s, std::uint32_t& t, std::uint32_t& seq) {
    const auto colon = s.find(':');
    const auto second = s.find(':', colon + 1);
    if (colon == std::string::npos || second == std::string::npos) return false;
    t = static_cast<std::uint32_t>(std::stoul(s.substr(0, colon)));
    seq = static_cast<std::uint32_t>(std::stoul(s.substr(colon + 1, second - colon - 1)));
    return s == make(t, seq);
  }
};

// A record whose constructor throws for about one (thread, seq) in five,
// after writing part of itself.
struct fragile {
  fragile(std::uint32_t t, std::uint32_t seq) : r{t, seq, 0} {
    if (throws(t, seq)) throw std::runtime_error("fragile refused");
    r.check = check_of(t, seq);
  }
  static bool throws(std::uint32_t t, std::uint32_t seq) { return (t * 7 + seq * 13) % 5 == 2; }
  record r;
};

struct fragile_kind {
  using type = fragile;
  static bool throws(std::uint32_t t, std::uint32_t seq) { return fragile::throws(t, seq); }
  static bool read(const fragile& f, std::uint32_t& t, std::uint32_t& seq) { return record_kind::read(f.r, t, seq); }
};

template <class Kind>
typename Kind::type* append(trelm::concurrent_values<typename Kind::type>& l, std::uint32_t t, std::uint32_t seq) {
  if constexpr (std::is_same<Kind, fragile_kind>::value) {
    return l.emplace_back(t, seq);
  } else {
    return l.emplace_back(Kind::make(t, seq));
  }
}

template <class Kind>
struct ConcurrentValuesModel : ::testing::Test {};
using kinds = ::testing::Types<record_kind, string_kind, fragile_kind>;
struct kind_names {
  template <class Kind>
  static std::string GetName(int) {
    if (std::is_same<Kind, record_kind>::value) return "Record16";
    if (std::is_same<Kind, string_kind>::value) return "String";
    return "ThrowingConstructor";
  }
};
TYPED_TEST_SUITE(ConcurrentValuesModel, kinds, kind_names);

// Eight appenders, four readers. A reader keeps taking views, never sees
// the count shrink, checks every element newly visible (whole, and each
// appender's numbers increasing along [i]) and walks back over a stretch
// it has seen. After the join, every element each appender's append
// acknowledged is there exactly once, in that appender's order, and
// nothing else is: the count equals the successes.
TYPED_TEST(ConcurrentValuesModel, EveryAcknowledgedElementOnceInItsAppendersOrderWhileReadersCheck) {
  using Kind = TypeParam;
  using T = typename Kind::type;
  constexpr int kAppenders = 8;
  constexpr int kReaders = 4;
  const int n = per_appender();
  trelm::concurrent_values<T> l{trelm::block_size(16)};

  std::atomic<int> running{kAppenders};
  std::vector<std::vector<const T*>> acknowledged(kAppenders);
  std::vector<int> thrown(kAppenders, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kAppenders; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < n; ++i) {
        const auto tt = static_cast<std::uint32_t>(t);
        const auto seq = static_cast<std::uint32_t>(i);
        try {
          T* p = append<Kind>(l, tt, seq);
          ASSERT_NE(p, nullptr);
          EXPECT_FALSE(Kind::throws(tt, seq));
          acknowledged[t].push_back(p);
        } catch (const std::runtime_error&) {
          EXPECT_TRUE(Kind::throws(tt, seq));
          ++thrown[t];
        }
      }
      running.fetch_sub(1);
    });
  }
  std::vector<std::string> failures(kReaders);
  std::vector<std::size_t> seen(kReaders, 0);
  for (int r = 0; r < kReaders; ++r) {
    threads.emplace_back([&, r] {
      std::vector<long long> last(kAppenders, -1);
      std::size_t checked = 0;
      auto fail = [&](const std::string& what) {
        if (failures[r].empty()) failures[r] = what;
      };
      for (;;) {
        const bool done = running.load() == 0;
        const auto v = l.snapshot();
        if (v.size() < checked) fail("a view shrank");
        auto it = v.begin() + static_cast<std::ptrdiff_t>(checked);
        for (std::size_t i = checked; i < v.size(); ++i, ++it) {
          std::uint32_t t = 0;
          std::uint32_t seq = 0;
          if (&*it != &v[i]) fail("an iterator and [i] disagree at " + std::to_string(i));
          if (!Kind::read(*it, t, seq) || t >= kAppenders) {
            fail("element " + std::to_string(i) + " is not whole");
            continue;
          }
          if (static_cast<long long>(seq) <= last[t]) fail("appender " + std::to_string(t) + " out of order");
          last[t] = seq;
        }
        // Back over what this view shows, from its end.
        const std::size_t back = std::min<std::size_t>(v.size(), 40);
        auto rit = v.rbegin();
        for (std::size_t k = 0; k < back; ++k, ++rit) {
          if (&*rit != v.get(v.size() - 1 - k)) fail("a reverse walk strayed");
        }
        checked = std::max(checked, v.size());
        if (done) break;
      }
      seen[r] = checked;
    });
  }
  for (auto& th : threads) th.join();
  for (int r = 0; r < kReaders; ++r) EXPECT_EQ(failures[r], "") << "reader " << r;

  std::size_t successes = 0;
  for (int t = 0; t < kAppenders; ++t) {
    successes += acknowledged[t].size();
    EXPECT_EQ(acknowledged[t].size() + static_cast<std::size_t>(thrown[t]), static_cast<std::size_t>(n));
  }
  ASSERT_EQ(l.size(), successes);
  for (int r = 0; r < kReaders; ++r) EXPECT_EQ(seen[r], successes) << "reader " << r;

  // Each acknowledged address exactly once, each appender's in its order.
  std::unordered_map<const T*, int> where;
  std::vector<std::size_t> next(kAppenders, 0);
  for (std::size_t i = 0; i < l.size(); ++i) {
    const T* p = &l[i];
    ASSERT_TRUE(where.emplace(p, static_cast<int>(i)).second) << "element " << i << " twice";
    std::uint32_t t = 0;
    std::uint32_t seq = 0;
    ASSERT_TRUE(Kind::read(*p, t, seq)) << i;
    ASSERT_LT(t, static_cast<std::uint32_t>(kAppenders));
    ASSERT_LT(next[t], acknowledged[t].size());
    ASSERT_EQ(acknowledged[t][next[t]], p) << "appender " << t << " element " << next[t];
    ++next[t];
  }
  for (int t = 0; t < kAppenders; ++t) EXPECT_EQ(next[t], acknowledged[t].size());
}

// ---- refusals under contention ----------------------------------------------

// A host allocater for several threads at once: requests counted under a
// lock, request number `refuse_at` (from 1) refused, what is out tracked
// so that a leak or a stray release shows.
class shared_allocater : public trelm::allocater {
 public:
  explicit shared_allocater(int refuse_at) : refuse_at_(refuse_at) {}
  ~shared_allocater() {
    for (auto& o : out_) std::free(o.first);
  }
  void* alloc(int size, const char* tag) override {
    std::lock_guard<std::mutex> hold(m_);
    ++requests_;
    if (requests_ == refuse_at_ || size <= 0) return nullptr;
    void* p = std::malloc(static_cast<std::size_t>(size));
    if (p != nullptr) out_.emplace(p, tag != nullptr ? tag : "");
    return p;
  }
  void release(void* p) override {
    std::lock_guard<std::mutex> hold(m_);
    if (out_.erase(p) == 0) ++strays_;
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
  std::unordered_map<void*, std::string> out_;
};

// A crew of threads kept across runs: run(job) calls job(t) on thread t of
// each, at once, and returns when all are done; starting threads anew for
// each of a hundred runs would cost more than the runs.
class crew {
 public:
  explicit crew(int n) {
    for (int t = 0; t < n; ++t) threads_.emplace_back([this, t] { serve(t); });
  }
  ~crew() {
    {
      std::lock_guard<std::mutex> hold(m_);
      stop_ = true;
    }
    wake_.notify_all();
    for (auto& th : threads_) th.join();
  }
  void run(const std::function<void(int)>& job) {
    std::unique_lock<std::mutex> hold(m_);
    job_ = &job;
    busy_ = static_cast<int>(threads_.size());
    ++round_;
    wake_.notify_all();
    done_.wait(hold, [this] { return busy_ == 0; });
  }

 private:
  void serve(int t) {
    long seen = 0;
    for (;;) {
      const std::function<void(int)>* job;
      {
        std::unique_lock<std::mutex> hold(m_);
        wake_.wait(hold, [&] { return stop_ || round_ != seen; });
        if (stop_) return;
        seen = round_;
        job = job_;
      }
      (*job)(t);
      std::lock_guard<std::mutex> hold(m_);
      if (--busy_ == 0) done_.notify_one();
    }
  }

  std::mutex m_;
  std::condition_variable wake_;
  std::condition_variable done_;
  const std::function<void(int)>* job_ = nullptr;
  long round_ = 0;
  int busy_ = 0;
  bool stop_ = false;
  std::vector<std::thread> threads_;
};

// Appenders push (thread, seq) records into small blocks from a host
// allocater that refuses request k, for every k up to what a run makes
// (and a run with none refused). Every push_back that returned true is in
// the list exactly once, in its appender's order; no false one is; the
// count has no hole; everything obtained goes back. Four appenders keep to
// lanes of their own; thirty-six are more than there are such lanes, so
// some share lanes, and their blocks are swapped in by compare-and-swap.
TEST(ConcurrentValuesRefusals, EachRequestRefusedInTurnLosesNothingAcknowledged) {
  struct refusal_case {
    int appenders;
    int each;
    int blocksize;
  };
  const refusal_case cases[] = {{4, 64, 4}, {36, 8, 2}};
  for (const auto& c : cases) {
    crew appenders(c.appenders);
    int requests_in_a_run = 0;
    for (int k = 0;; ++k) {
      SCOPED_TRACE(std::to_string(c.appenders) + " appenders, request " + std::to_string(k) + " refused");
      shared_allocater source(k);
      std::vector<std::vector<std::uint32_t>> stored(c.appenders);
      int refused = 0;
      {
        trelm::concurrent_values<record> l{trelm::block_size(c.blocksize), &source};
        EXPECT_EQ(l.get_allocator(), &source);
        std::vector<int> failed(c.appenders, 0);
        appenders.run([&](int t) {
          for (int i = 0; i < c.each; ++i) {
            if (l.push_back(make_record(static_cast<std::uint32_t>(t), static_cast<std::uint32_t>(i)))) {
              stored[t].push_back(static_cast<std::uint32_t>(i));
            } else {
              ++failed[t];
            }
          }
        });
        std::size_t total = 0;
        for (int t = 0; t < c.appenders; ++t) {
          total += stored[t].size();
          refused += failed[t];
        }
        ASSERT_EQ(l.size(), total);
        std::vector<std::size_t> next(c.appenders, 0);
        for (const record& r : l) {
          ASSERT_TRUE(whole(r));
          ASSERT_LT(r.thread, static_cast<std::uint32_t>(c.appenders));
          ASSERT_LT(next[r.thread], stored[r.thread].size());
          ASSERT_EQ(r.seq, stored[r.thread][next[r.thread]]) << "appender " << r.thread;
          ++next[r.thread];
        }
        for (int t = 0; t < c.appenders; ++t) EXPECT_EQ(next[t], stored[t].size());
        if (k == 0) {
          EXPECT_EQ(refused, 0);
          requests_in_a_run = source.requests();
        }
      }
      EXPECT_EQ(source.out(), 0u);
      EXPECT_EQ(source.strays(), 0);
      // Only a refused request can make an append fail, and the one
      // refused here fails at least one.
      if (k > 0 && k <= source.requests()) {
        EXPECT_GT(refused, 0);
      }
      if (k > requests_in_a_run + 8) break;
    }
    // A block per blocksize records, and the lane array and the index.
    EXPECT_GE(requests_in_a_run, c.appenders * c.each / c.blocksize + 2);
  }
}

// More appenders than there are lanes of one thread each, into blocks of
// one slot, so that the threads beyond them share lanes and race to swap
// in each next block (the loser's block kept as the lane's spare or left
// for release). Each round, every append succeeds, once, in its
// appender's order; the blocks left unused go back with the list (the
// leak checkers of the asan and valgrind presets see to that).
TEST(ConcurrentValuesSharedLanes, RacesToSwapBlocksLoseNoElement) {
  constexpr int kAppenders = 48;
  constexpr int kEach = 64;
  crew appenders(kAppenders);
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    trelm::concurrent_values<record> l{trelm::block_size(1)};
    std::vector<int> failed(kAppenders, 0);
    appenders.run([&](int t) {
      for (int i = 0; i < kEach; ++i) {
        if (!l.push_back(make_record(static_cast<std::uint32_t>(t), static_cast<std::uint32_t>(i)))) ++failed[t];
      }
    });
    for (int t = 0; t < kAppenders; ++t) EXPECT_EQ(failed[t], 0) << "appender " << t;
    ASSERT_EQ(l.size(), static_cast<std::size_t>(kAppenders * kEach));
    std::vector<std::uint32_t> next(kAppenders, 0);
    for (const record& r : l) {
      ASSERT_TRUE(whole(r));
      ASSERT_LT(r.thread, static_cast<std::uint32_t>(kAppenders));
      ASSERT_EQ(r.seq, next[r.thread]) << "appender " << r.thread;
      ++next[r.thread];
    }
  }
}

}  // namespace
}  // namespace concurrent_values_cases
}  // namespace trelm_test
