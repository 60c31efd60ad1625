// SPDX-License-Identifier: MIT
// One appender, several readers: while one thread appends elements whose
// content is derived from their index, four threads keep taking views and
// check every element they see, the counts they see (never shrinking),
// elements reached by position as the table of blocks grows, and lookups
// by name of names already published. Run under ThreadSanitizer by
// the tsan preset with TRELM_STRESS_ELEMENTS=1000000; other builds run a
// smaller count.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/kinds.h"
#include "support/view_checks.h"
#include "support/recording_allocater.h"
#include "trelm/typed.h"

namespace trelm_test {
namespace {

int elements() {
  const char* n = std::getenv("TRELM_STRESS_ELEMENTS");
  return n != nullptr && std::atoi(n) > 0 ? std::atoi(n) : 20000;
}

// The host allocater made slow on some requests, so that readers run while
// the appender waits for a block.
void slow_down(recording_allocater& a) {
  a.slow_every = 256;
  a.pause = std::chrono::microseconds(200);
}

template <int N>
struct record_of {
  std::uint32_t index;
  unsigned char fill[N - 4];
};

template <int N>
record_of<N> make_record(int i) {
  record_of<N> r;
  r.index = static_cast<std::uint32_t>(i);
  for (int j = 0; j < N - 4; ++j) r.fill[j] = static_cast<unsigned char>(i * 31 + j);
  return r;
}

template <int N>
bool operator==(const record_of<N>& a, const record_of<N>& b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

template <int N>
bool holds(const record_of<N>& r, std::size_t i) {
  return r == make_record<N>(static_cast<int>(i));
}

// Runs `append(i)` for every i on this thread while four readers run
// `read()` until the appends are done, and once more after. Each read()
// returns the size it saw, or -1 on a mismatch; sizes must never shrink
// and the last read must see everything.
template <class Append, class Read>
void one_appender_four_readers(int total, Append append, Read read) {
  std::atomic<bool> done{false};
  std::atomic<int> faults{0};
  std::vector<std::thread> readers;
  for (int r = 0; r < 4; ++r) {
    readers.emplace_back([&, r] {
      long last = 0;
      bool finished = false;
      while (!finished) {
        finished = done.load(std::memory_order_acquire);
        const long seen = read(r);
        if (seen < last || (finished && seen != total)) faults.fetch_add(1);
        if (seen >= 0) last = seen;
      }
    });
  }
  for (int i = 0; i < total; ++i) append(i);
  done.store(true, std::memory_order_release);
  for (std::thread& t : readers) t.join();
  EXPECT_EQ(faults.load(), 0);
}

template <int N>
void values_under_readers(int blocksize) {
  SCOPED_TRACE(testing::Message() << N << "-byte elements, " << blocksize << " per block");
  const int total = elements();
  recording_allocater a;
  slow_down(a);
  {
    trelm::values<record_of<N>> list(&a, trelm::block_size(blocksize));
    one_appender_four_readers(
        total, [&](int i) { ASSERT_NE(list.add(make_record<N>(i)), nullptr); },
        [&](int reader) -> long {
          const trelm::values_view<record_of<N>> v = list.snapshot();
          std::size_t i = 0;
          bool ok = true;
          if (reader % 2 == 0) {
            for (const record_of<N>& r : v) ok = holds(r, i++) && ok;
          } else {
            v.for_each([&](const record_of<N>& r) { ok = holds(r, i++) && ok; });
          }
          ok = ok && i == v.size();
          if (!v.empty()) ok = ok && v.get(v.size() - 1) == &v.back() && holds(v.back(), v.size() - 1);
          ok = ok && v.get(v.size()) == nullptr;
          return ok ? static_cast<long>(v.size()) : -1;
        });
    EXPECT_EQ(list.count(), total);
  }
  EXPECT_TRUE(a.balanced());
}

// The string a std::string element i holds: long enough to live on the
// heap, so that a reader that saw it before its constructor returned would
// read a pointer not yet written.
std::string text_of(std::size_t i) { return std::string(24 + i % 40, static_cast<char>('a' + i % 26)) + std::to_string(i); }

// Readers of a values<std::string> and a named<std::string> see each element
// only once its constructor has returned, and find each published name.
TEST(Concurrent, ReadersSeeObjectsOnlyOnceMade) {
  const int total = elements() / 4;
  recording_allocater a;
  slow_down(a);
  {
    trelm::values<std::string> strings(&a, trelm::block_size(16));
    trelm::named<std::string> named(&a, trelm::block_size(16), 24);
    one_appender_four_readers(
        total,
        [&](int i) {
          ASSERT_NE(strings.emplace_back(text_of(static_cast<std::size_t>(i))), nullptr);
          ASSERT_NE(named.emplace("k" + std::to_string(i), text_of(static_cast<std::size_t>(i))), nullptr);
        },
        [&](int reader) -> long {
          const auto v = strings.snapshot();
          const auto n = named.snapshot();
          bool ok = true;
          std::size_t i = 0;
          for (const std::string& s : v) ok = s == text_of(i++) && ok;
          ok = ok && i == v.size();
          if (!n.empty()) {
            const std::size_t k = (static_cast<std::size_t>(reader) * 7919 + n.size()) % n.size();
            const std::string* found = n.find("k" + std::to_string(k));
            ok = ok && found != nullptr && *found == text_of(k);
            ok = ok && n.find("k" + std::to_string(n.size() + 1000)) == nullptr;
          }
          return ok ? static_cast<long>(v.size()) : -1;
        });
  }
  EXPECT_TRUE(a.balanced());
}

TEST(Concurrent, ReadersOfValuesSeeOnlyCompleteElementsAndNeverFewer) {
  values_under_readers<8>(1);
  values_under_readers<24>(7);
  values_under_readers<64>(128);
}

// Readers jump to random positions ([i], begin() + i, it[k]) while the
// appender links a block every other element, so that the table of blocks
// grows again and again under them.
TEST(Concurrent, ReadersReachRandomPositionsWhileTheTableGrows) {
  const int total = elements();
  recording_allocater a;
  slow_down(a);
  {
    trelm::values<record_of<16>> list(&a, trelm::block_size(2));
    one_appender_four_readers(
        total, [&](int i) { ASSERT_NE(list.add(make_record<16>(i)), nullptr); },
        [&](int reader) -> long {
          const trelm::values_view<record_of<16>> v = list.snapshot();
          const std::size_t n = v.size();
          bool ok = v.get(n) == nullptr;
          std::uint32_t seed = static_cast<std::uint32_t>(reader * 7919 + static_cast<int>(n));
          for (int k = 0; k < 16 && n > 0; ++k) {
            seed = seed * 1664525u + 1013904223u;
            const std::size_t i = seed % n;
            const auto it = v.begin() + static_cast<std::ptrdiff_t>(i);
            ok = ok && holds(v[i], i) && holds(*it, i) && &*it == &v[i];
            ok = ok && holds(it[static_cast<std::ptrdiff_t>(n - 1 - i)], n - 1) &&
                 v.end() - it == static_cast<std::ptrdiff_t>(n - i);
          }
          return ok ? static_cast<long>(n) : -1;
        });
    EXPECT_EQ(list.count(), total);
  }
  EXPECT_TRUE(a.balanced());
}

TEST(Concurrent, ReadersOfPointersSeeTheStoredValues) {
  const int total = elements();
  std::vector<int> targets(static_cast<std::size_t>(total));
  recording_allocater a;
  slow_down(a);
  {
    trelm::pointers<int> list(&a, trelm::block_size(32));
    one_appender_four_readers(
        total, [&](int i) { ASSERT_TRUE(list.add(&targets[static_cast<std::size_t>(i)])); },
        [&](int) -> long {
          const trelm::pointers_view<int> v = list.snapshot();
          std::size_t i = 0;
          bool ok = true;
          for (int* p : v) ok = p == &targets[i++] && ok;
          return ok && i == v.size() ? static_cast<long>(v.size()) : -1;
        });
  }
  EXPECT_TRUE(a.balanced());
}

TEST(Concurrent, DirectoryReadersFindEveryPublishedName) {
  const int total = elements() / 10;
  std::vector<int> targets(static_cast<std::size_t>(total));
  recording_allocater a;
  slow_down(a);
  {
    trelm::directory<int> dir(&a, trelm::block_size(8), 24);
    auto name = [](std::size_t i) { return "entry-" + std::to_string(i); };
    one_appender_four_readers(
        total,
        [&](int i) {
          ASSERT_TRUE(dir.add(&targets[static_cast<std::size_t>(i)], name(static_cast<std::size_t>(i)).c_str()));
        },
        [&](int reader) -> long {
          const trelm::directory_view<int> v = dir.snapshot();
          bool ok = true;
          if (!v.empty()) {
            // The newest name, the oldest, and a spread between them.
            const std::size_t n = v.size();
            for (std::size_t k = 0; k < 8; ++k) {
              const std::size_t i = k == 0 ? n - 1 : (k * 7919 + static_cast<std::size_t>(reader)) % n;
              ok = v.find(name(i).c_str()) == &targets[i] && v[i] == &targets[i] && ok;
            }
          }
          ok = ok && v.find(name(v.size()).c_str()) == nullptr;
          return ok ? static_cast<long>(v.size()) : -1;
        });
  }
  EXPECT_TRUE(a.balanced());
}

// One thread appends named elements (index growing, blocks linking) while
// readers take views and check every element they see, its name and its
// lookup. Run under ThreadSanitizer to see the races.
TEST(Concurrent, NamedAndValueReadersBesideOneAppender) {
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

template <class K>
class ConcurrentViews : public ::testing::Test {};
TYPED_TEST_SUITE(ConcurrentViews, kinds, kind_names);

// "while one thread appends, others may read the list through views".
// Three readers keep taking views while one thread appends into blocks of
// 1 and 3 (from the heap and from a host allocater with tables at odd
// addresses), so that the table doubles many times under them: each view's
// back(), [i], get(i), iterators, for the named lists find(), and a view
// kept from the reader's previous round read as they must; the previous
// view's last element steps on to the element the newer view shows after
// it, and its end() is that position. With blocks
// of 3 the appender also reserves ahead now and then (reserve() grows the
// table while views are in use, which the header allows).
TYPED_TEST(ConcurrentViews, ReadersSeeEveryTableGrowth) {
  using K = TypeParam;
  using V = typename K::view;
  for (int bs : {1, 3}) {
    for (bool host : {false, true}) {
      const int total = 500 * bs;
      SCOPED_TRACE(::testing::Message() << "blocks of " << bs << (host ? ", host allocater" : ", heap"));
      recording_allocater a;
      misplace_tables(a);
      {
        typename K::list l = K::make(host ? &a : nullptr, bs);
        std::atomic<bool> done{false};
        std::atomic<int> faults{0};
        std::mutex m;
        std::string first_fault;
        auto fault = [&](const std::string& what) {
          if (faults.fetch_add(1) == 0) {
            std::lock_guard<std::mutex> g(m);
            first_fault = what;
          }
        };
        auto read = [&](const V& v, const char* which) {
          const std::size_t n = v.size();
          if (n == 0) return;
          auto expect = [&](bool ok, const char* what, std::size_t i) {
            if (!ok) fault(std::string(which) + " view of " + std::to_string(n) + ": " + what + " " + std::to_string(i));
          };
          expect(val(v.back()) == static_cast<long>(n) - 1, "back()", n - 1);
          expect(id(v.back()) == static_cast<const void*>(v.get(n - 1)), "back() vs get()", n - 1);
          expect(v.get(n) == nullptr, "get(size())", n);
          for (std::size_t i : {std::size_t{0}, n / 3, n / 2, n - n / 8 - 1, n - 1}) {
            expect(val(v[i]) == static_cast<long>(i), "[i]", i);
            expect(id(*(v.begin() + static_cast<std::ptrdiff_t>(i))) == static_cast<const void*>(v.get(i)), "jump", i);
          }
          std::size_t i = n > 9 ? n - 9 : 0;
          for (auto it = v.begin() + static_cast<std::ptrdiff_t>(i); it != v.end(); ++it, ++i) {
            expect(id(*it) == static_cast<const void*>(v.get(i)) && val(*it) == static_cast<long>(i), "step", i);
          }
          if constexpr (K::named) {
            expect(static_cast<const void*>(v.find(name_of(static_cast<int>(n) - 1))) == v.get(n - 1), "find", n - 1);
            expect(static_cast<const void*>(v.find(name_of(static_cast<int>(n / 2)))) == v.get(n / 2), "find", n / 2);
            expect(v.find(name_of(static_cast<int>(n))) == nullptr, "find past the view", n);
          }
        };
        std::vector<std::thread> readers;
        for (int r = 0; r < 3; ++r) {
          readers.emplace_back([&] {
            V previous;
            bool finished = false;
            while (!finished) {
              finished = done.load(std::memory_order_acquire);
              const V v = l.snapshot();
              if (v.size() < previous.size()) fault("a later view shows fewer elements");
              if (finished && v.size() != static_cast<std::size_t>(total)) fault("the last view misses elements");
              read(v, "new");
              read(previous, "kept");
              if (v.size() > previous.size() && previous.size() > 0) {
                auto after = previous.end() - 1;  // the kept view's last element
                ++after;                           // on into what the newer view shows after it
                if (!(after == previous.end()) || id(*after) != static_cast<const void*>(v.get(previous.size())) ||
                    !(v.begin() + static_cast<std::ptrdiff_t>(previous.size()) == previous.end())) {
                  fault("a kept view's last element does not step on to the element after it");
                }
              }
              previous = v;
            }
          });
        }
        for (int i = 0; i < total; ++i) {
          if (bs == 3 && i % 101 == 0 && !l.reserve(static_cast<std::size_t>(i / 2))) {
            fault("reserve() failed");
            break;
          }
          if (K::add(l, i) == nullptr) {
            fault("an append failed");
            break;
          }
        }
        done.store(true, std::memory_order_release);
        for (std::thread& t : readers) t.join();
        EXPECT_EQ(faults.load(), 0) << first_fault;
      }
      EXPECT_EQ(a.outstanding(), 0u);
    }
  }
}

}  // namespace
}  // namespace trelm_test
