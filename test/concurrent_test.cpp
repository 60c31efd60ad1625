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
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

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
struct record {
  std::uint32_t index;
  unsigned char fill[N - 4];
};

template <int N>
record<N> make_record(int i) {
  record<N> r;
  r.index = static_cast<std::uint32_t>(i);
  for (int j = 0; j < N - 4; ++j) r.fill[j] = static_cast<unsigned char>(i * 31 + j);
  return r;
}

template <int N>
bool operator==(const record<N>& a, const record<N>& b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

template <int N>
bool holds(const record<N>& r, std::size_t i) {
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
    trelm::values<record<N>> list(&a, trelm::block_size(blocksize));
    one_appender_four_readers(
        total, [&](int i) { ASSERT_NE(list.add(make_record<N>(i)), nullptr); },
        [&](int reader) -> long {
          const trelm::values_view<record<N>> v = list.snapshot();
          std::size_t i = 0;
          bool ok = true;
          if (reader % 2 == 0) {
            for (const record<N>& r : v) ok = holds(r, i++) && ok;
          } else {
            v.for_each([&](const record<N>& r) { ok = holds(r, i++) && ok; });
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
    trelm::values<record<16>> list(&a, trelm::block_size(2));
    one_appender_four_readers(
        total, [&](int i) { ASSERT_NE(list.add(make_record<16>(i)), nullptr); },
        [&](int reader) -> long {
          const trelm::values_view<record<16>> v = list.snapshot();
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

}  // namespace
}  // namespace trelm_test
