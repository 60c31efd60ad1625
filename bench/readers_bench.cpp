// SPDX-License-Identifier: MIT
// Readers during appends: one thread appends N records while R threads keep
// reading every record published so far, for a values<T> read through
// snapshot() views, for a std::vector reserved for every record with an
// atomic count of those published, and for a std::deque guarded by a
// std::shared_mutex doing the same work (the appender takes the lock for
// each push_back, a reader for each chunk of a pass). Reports the
// appender's rate and the readers' combined rate, in records per second;
// R = 0 is the appender alone.
//
//   trelm_readers_bench [--benchmark_repetitions=N ...]

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstdint>
#include <deque>
#include <mutex>
#include <shared_mutex>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "trelm/typed.h"

namespace {

struct record {
  std::uint64_t key;
  std::uint64_t payload;
};

constexpr int kRecords = 100000;

struct trelm_side {
  trelm::values<record> list{trelm::block_size(256)};
  void append(const record& r) { benchmark::DoNotOptimize(list.add(r)); }
  std::uint64_t read_all(std::uint64_t* sum) const {
    const trelm::values_view<record> v = list.snapshot();
    std::uint64_t s = 0;
    v.for_each([&s](const record& r) { s += r.key; });
    *sum += s;
    return v.size();
  }
};

// The least a host can do when it knows N beforehand: a vector reserved
// for every record, so that its elements never move, and a count of the
// records published. The appender writes the record, then the count
// (release); a reader reads the count (acquire), then the records before it.
struct vector_side {
  std::vector<record> v;
  const record* data = nullptr;  // v's storage, which the reserve fixes
  std::atomic<std::size_t> published{0};

  vector_side() {
    v.reserve(kRecords);
    data = v.data();
  }

  void append(const record& r) {
    if (v.size() == v.capacity()) std::abort();  // would move the records readers read
    v.push_back(r);
    published.store(v.size(), std::memory_order_release);
  }

  std::uint64_t read_all(std::uint64_t* sum) const {
    const std::size_t n = published.load(std::memory_order_acquire);
    std::uint64_t s = 0;
    for (std::size_t i = 0; i < n; ++i) s += data[i].key;
    *sum += s;
    return n;
  }
};

// The deque shared the way a host would share it fairly. A reader takes the
// lock for a chunk of records at a time, by position (positions stay valid
// across push_back), so the appender never waits for a whole pass. glibc's
// std::shared_mutex lets readers in while a writer waits, so readers taking
// turns could keep the appender out for minutes: the appender announces
// itself, and readers then hold back until it has appended once. Holding
// back for as long as it waits would starve the readers instead, since it
// announces itself again at once. Each side thus gets its turn.
struct deque_side {
  static constexpr std::size_t kChunk = 1024;  // records per shared lock
  std::deque<record> d;
  mutable std::shared_mutex m;
  std::atomic<bool> writer_waiting{false};
  std::atomic<std::uint64_t> appended{0};  // written by the appender alone

  void append(const record& r) {
    writer_waiting.store(true, std::memory_order_relaxed);
    std::unique_lock<std::shared_mutex> lock(m);
    writer_waiting.store(false, std::memory_order_relaxed);
    d.push_back(r);
    appended.store(appended.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
  }

  // Waits while the appender waits, until it has appended once.
  void hold_back() const {
    if (!writer_waiting.load(std::memory_order_relaxed)) return;
    const std::uint64_t seen = appended.load(std::memory_order_relaxed);
    while (writer_waiting.load(std::memory_order_relaxed) && appended.load(std::memory_order_relaxed) == seen) {
      std::this_thread::yield();
    }
  }

  std::uint64_t read_all(std::uint64_t* sum) const {
    std::size_t n;
    {
      hold_back();
      std::shared_lock<std::shared_mutex> lock(m);
      n = d.size();
    }
    std::uint64_t s = 0;
    for (std::size_t at = 0; at < n; at += kChunk) {
      hold_back();
      std::shared_lock<std::shared_mutex> lock(m);
      const std::size_t end = n - at < kChunk ? n : at + kChunk;
      for (std::size_t i = at; i < end; ++i) s += d[i].key;
    }
    *sum += s;
    return n;
  }
};

template <class Side>
void readers_during_appends(benchmark::State& state) {
  const int readers = static_cast<int>(state.range(0));
  double append_seconds = 0, read_records = 0;
  for (auto _ : state) {
    Side side;
    std::atomic<bool> done{false};
    std::atomic<int> running{0};
    std::atomic<std::uint64_t> read{0};
    std::vector<std::thread> threads;
    for (int r = 0; r < readers; ++r) {
      threads.emplace_back([&] {
        std::uint64_t mine = 0, sum = 0;
        running.fetch_add(1);
        while (!done.load(std::memory_order_relaxed)) {
          mine += side.read_all(&sum);
          // Between passes, as a reader with other work would.
          std::this_thread::yield();
        }
        benchmark::DoNotOptimize(sum);
        read.fetch_add(mine);
      });
    }
    // The appends start once every reader runs: a reader still being
    // scheduled would read nothing and leave the appender alone.
    while (running.load() < readers) std::this_thread::yield();
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kRecords; ++i) side.append(record{static_cast<std::uint64_t>(i), 0});
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    done.store(true);
    for (std::thread& t : threads) t.join();
    state.SetIterationTime(took.count());
    append_seconds += took.count();
    read_records += static_cast<double>(read.load());
  }
  state.counters["appends_per_s"] = static_cast<double>(kRecords) * static_cast<double>(state.iterations()) / append_seconds;
  state.counters["reads_per_s"] = read_records / append_seconds;
}

BENCHMARK_TEMPLATE(readers_during_appends, trelm_side)->Name("readers/values<T>")->Arg(0)->Arg(1)->Arg(4)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(readers_during_appends, vector_side)->Name("readers/atomic count+std::vector")->Arg(0)->Arg(1)->Arg(4)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(readers_during_appends, deque_side)->Name("readers/shared_mutex+std::deque")->Arg(0)->Arg(1)->Arg(4)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::AddCustomContext("build", TRELM_BENCH_BUILD);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
