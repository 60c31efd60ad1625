// SPDX-License-Identifier: MIT
// Many threads at once: appends from 1, 2, 4 and 8 threads, a reader's
// [i] and walk while 4 threads append, and find-or-add by name from 1 and
// 8 threads, for the concurrent lists against tbb::concurrent_vector,
// tbb::concurrent_hash_map, a std::deque behind a std::mutex, and the
// one-appender lists from one thread. Names are
// "<operation>/<contender>/<element bytes>/<N>/<threads>" (many-append,
// many-index, many-walk, many-names), N the elements of an iteration;
// every benchmark reports items (appends, elements read, find-or-adds), so
// bench/run.py compares times per item, and runs each contender in a
// process of its own.
//
// Each iteration makes a fresh container (untimed), starts its threads,
// which wait for one signal, and times from that signal to the moment the
// last of them is done (manual time); the container is then checked
// (every record in and whole, every name once) and destroyed, untimed. A refusal
// stops the run: a host checks every result, and so does each row.
//
//   trelm_concurrent_bench [--benchmark_filter=REGEX ...]

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "fixtures.h"
#include "trelm/concurrent.h"
#include "trelm/typed.h"

#if TRELM_BENCH_TBB
#include <oneapi/tbb/concurrent_hash_map.h>
#include <oneapi/tbb/concurrent_vector.h>
#endif

namespace {

using rec = record<16>;
using clock_type = std::chrono::steady_clock;

// Appends per iteration, split evenly over the threads: 4,194,304 records
// (64 MiB), most of which a fresh process first touches while it appends;
// and 4,096 (64 KiB), which with what every contender holds beside its
// records (the concurrent list's index: 8 bytes a record) stays under
// glibc's trim threshold (128 KiB), so that each iteration appends into
// memory the heap kept from the one before: what the appends themselves
// cost once the pages are there.
constexpr int kAppends = 1 << 22;
constexpr int kFewAppends = 1 << 12;
// Appenders while a reader reads.
constexpr int kAppendersWhileReading = 4;
// Names filed per iteration of the find-or-add rows; each is asked for twice.
constexpr int kNames = 1000000;

// Appends copy records the host already has, taken in turn from a pool, as
// in the one-thread append rows (bench/lists_bench.cpp).
constexpr int kPool = 64;

const std::vector<rec>& pool() {
  static const std::vector<rec> records = [] {
    std::vector<rec> v;
    for (int k = 0; k < kPool; ++k) v.push_back(make_record<16>(static_cast<std::uint64_t>(k)));
    return v;
  }();
  return records;
}

// Runs work(t) for t in [0, threads), each on a thread of its own. The
// threads start, then wait for one signal; the result is the time from the
// signal to the end of the last work(t) to finish, in seconds (starting and
// joining the threads is not counted).
template <class Work>
double on_threads(int threads, Work work) {
  std::atomic<int> ready{0};
  std::atomic<bool> go{false};
  std::vector<clock_type::time_point> done(static_cast<std::size_t>(threads));
  std::vector<std::thread> running;
  running.reserve(static_cast<std::size_t>(threads));
  for (int t = 0; t < threads; ++t) {
    running.emplace_back([&, t] {
      ready.fetch_add(1);
      while (!go.load(std::memory_order_acquire)) std::this_thread::yield();
      work(t);
      done[static_cast<std::size_t>(t)] = clock_type::now();
    });
  }
  while (ready.load() < threads) std::this_thread::yield();
  const clock_type::time_point start = clock_type::now();
  go.store(true, std::memory_order_release);
  for (std::thread& t : running) t.join();
  const std::chrono::duration<double> took = *std::max_element(done.begin(), done.end()) - start;
  return took.count();
}

// ---- appends from many threads ------------------------------------------

// Each contender takes append() from any number of threads at once; its
// records are its `c`, which a walk reads once the appenders are done.

struct concurrent_appender {
  trelm::concurrent_values<rec> c;
  bool append(const rec& r) { return c.push_back(r); }
};

#if TRELM_BENCH_TBB
struct tbb_appender {
  tbb::concurrent_vector<rec> c;
  bool append(const rec& r) {
    c.push_back(r);
    return true;
  }
};
#endif

// What a host without a concurrent container writes: one lock around a
// std::deque (whose elements stay where push_back puts them).
struct locked_deque_appender {
  std::mutex m;
  std::deque<rec> c;
  bool append(const rec& r) {
    const std::lock_guard<std::mutex> lock(m);
    c.push_back(r);
    return true;
  }
};

// The one-appender list: registered for one thread only.
struct values_appender {
  trelm::values<rec> c;
  bool append(const rec& r) { return c.push_back(r); }
};

// The sum of the keys the appenders append: thread t appends records
// (i + t) % kPool of the pool, whose keys are their positions in it.
std::uint64_t key_sum(int threads, int share) {
  std::uint64_t s = 0;
  for (int t = 0; t < threads; ++t) {
    for (int i = 0; i < share; ++i) s += static_cast<std::uint64_t>((i + t) % kPool);
  }
  return s;
}

// Whether a walk over `c` reads n records whose keys add up to `keys`.
template <class Container>
bool holds(const Container& c, std::size_t n, std::uint64_t keys) {
  std::size_t count = 0;
  std::uint64_t sum = 0;
  for (const rec& r : c) {
    sum += r.key;
    ++count;
  }
  return count == n && sum == keys;
}

template <class Appender>
void many_append(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const int threads = static_cast<int>(state.range(1));
  const int share = n / threads;
  const std::uint64_t keys = key_sum(threads, share);
  const rec* records = pool().data();
  for (auto _ : state) {
    auto a = std::make_unique<Appender>();
    const double took = on_threads(threads, [&a, records, share](int t) {
      Appender& mine = *a;
      for (int i = 0; i < share; ++i) {
        if (!mine.append(records[(i + t) % kPool])) std::abort();
      }
    });
    state.SetIterationTime(took);
    // Every append is in, whole.
    if (!holds(a->c, static_cast<std::size_t>(n), keys)) std::abort();
  }
  state.SetItemsProcessed(state.iterations() * n);
}

// ---- a reader while 4 threads append ---------------------------------------

// The positions a reader reads at: 256 random fractions of the size it
// read, each scaled to that size as (fraction * size) >> 32.
constexpr int kProbes = 256;

const std::vector<std::uint32_t>& fractions() {
  static const std::vector<std::uint32_t> f = [] {
    std::mt19937 rng(5);
    std::vector<std::uint32_t> v(kProbes);
    for (std::uint32_t& x : v) x = static_cast<std::uint32_t>(rng());
    return v;
  }();
  return f;
}

inline std::size_t scaled(std::uint32_t fraction, std::size_t n) {
  return static_cast<std::size_t>((static_cast<std::uint64_t>(fraction) * n) >> 32);
}

// Each contender: append() from the appenders; index() reads kProbes
// records at random positions below the count of records it can see, and
// walk() every record it can see, once; both add the keys to *sum and
// return how many records they read.

// A view taken for each pass: [i] below its size(), range-for over it.
struct view_reader {
  trelm::concurrent_values<rec> list;
  explicit view_reader(int) {}
  void append(const rec& r) {
    if (!list.push_back(r)) std::abort();
  }
  std::size_t index(std::uint64_t* sum) const {
    const trelm::concurrent_values_view<rec> v = list.snapshot();
    const std::size_t n = v.size();
    if (n == 0) return 0;
    std::uint64_t s = 0;
    for (const std::uint32_t f : fractions()) s += v[scaled(f, n)].key;
    *sum += s;
    return kProbes;
  }
  std::size_t walk(std::uint64_t* sum) const {
    const trelm::concurrent_values_view<rec> v = list.snapshot();
    std::uint64_t s = 0;
    for (const rec& r : v) s += r.key;
    *sum += s;
    return v.size();
  }
};

// The list itself: [i] below a size() read first, range-for over the list
// (its begin() takes a view).
struct list_reader {
  trelm::concurrent_values<rec> list;
  explicit list_reader(int) {}
  void append(const rec& r) {
    if (!list.push_back(r)) std::abort();
  }
  std::size_t index(std::uint64_t* sum) const {
    const std::size_t n = list.size();
    if (n == 0) return 0;
    std::uint64_t s = 0;
    for (const std::uint32_t f : fractions()) s += list[scaled(f, n)].key;
    *sum += s;
    return kProbes;
  }
  std::size_t walk(std::uint64_t* sum) const {
    std::uint64_t s = 0;
    std::size_t n = 0;
    for (const rec& r : list) {
      s += r.key;
      ++n;
    }
    *sum += s;
    return n;
  }
};

#if TRELM_BENCH_TBB
// tbb::concurrent_vector's size() counts elements whose copy may still be
// under way (push_back claims its place, then constructs), so a reader
// that reads below size() can read a half-written record. The appenders
// therefore publish each record themselves: after push_back they set the
// record's flag (release), in an array sized for every record of the
// iteration (untimed); the reader keeps its own count of the records it can read,
// advancing it over set flags (acquire) before each pass, and reads only
// below it. This is the least a host needs to read safely, and what the
// concurrent list does for its readers inside size().
struct tbb_reader {
  tbb::concurrent_vector<rec> v;
  const std::size_t n;
  std::unique_ptr<std::atomic<unsigned char>[]> made;
  mutable std::size_t visible = 0;  // the reader's own

  explicit tbb_reader(int records)
      : n(static_cast<std::size_t>(records)), made(new std::atomic<unsigned char>[n]()) {}

  void append(const rec& r) {
    const auto at = v.push_back(r);
    made[static_cast<std::size_t>(at - v.begin())].store(1, std::memory_order_release);
  }
  std::size_t seen() const {
    while (visible < n && made[visible].load(std::memory_order_acquire) != 0) {
      ++visible;
    }
    return visible;
  }
  std::size_t index(std::uint64_t* sum) const {
    const std::size_t size = seen();
    if (size == 0) return 0;
    std::uint64_t s = 0;
    for (const std::uint32_t f : fractions()) s += v[scaled(f, size)].key;
    *sum += s;
    return kProbes;
  }
  std::size_t walk(std::uint64_t* sum) const {
    const std::size_t size = seen();
    std::uint64_t s = 0;
    for (auto it = v.begin(), end = v.begin() + static_cast<std::ptrdiff_t>(size); it != end; ++it) s += it->key;
    *sum += s;
    return size;
  }
};
#endif

// kAppendersWhileReading threads append N records while one more
// reads, pass after pass, until they are done: the time is the reader's,
// from the signal until it sees the appenders done, and the items are the
// records it read. The appenders' own rate goes in a counter.
template <class Reader, bool Walk>
void many_read(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const int appenders = static_cast<int>(state.range(1));
  const int share = n / appenders;
  const std::uint64_t keys = key_sum(appenders, share);
  const rec* records = pool().data();
  double read = 0, append_seconds = 0;
  for (auto _ : state) {
    auto r = std::make_unique<Reader>(n);
    std::atomic<int> appending{appenders};
    std::uint64_t sum = 0, reads = 0;
    double reading = 0;
    append_seconds += on_threads(appenders + 1, [&](int t) {
      Reader& c = *r;
      if (t < appenders) {
        for (int i = 0; i < share; ++i) c.append(records[(i + t) % kPool]);
        appending.fetch_sub(1, std::memory_order_release);
        return;
      }
      const clock_type::time_point start = clock_type::now();
      while (appending.load(std::memory_order_acquire) > 0) reads += Walk ? c.walk(&sum) : c.index(&sum);
      reading = std::chrono::duration<double>(clock_type::now() - start).count();
    });
    benchmark::DoNotOptimize(sum);
    state.SetIterationTime(reading);
    read += static_cast<double>(reads);
    // Every append is in, whole: a walk now reads every record, and their
    // keys add up to those of the records appended.
    std::uint64_t all = 0;
    if (r->walk(&all) != static_cast<std::size_t>(n) || all != keys) std::abort();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(read));
  state.counters["appends_per_s"] =
      static_cast<double>(n) * static_cast<double>(state.iterations()) / append_seconds;
}

// ---- find-or-add by name from many threads ----------------------------------

// Every name of the set twice, in a random order: half of the find-or-adds
// add a name, the other half find one already there (from the same thread
// or another). Thread t takes the t-th of equal runs of this sequence.
const std::vector<int>& name_sequence() {
  static const std::vector<int> seq = [] {
    std::vector<int> v;
    v.reserve(2 * static_cast<std::size_t>(kNames));
    for (int i = 0; i < kNames; ++i) v.push_back(i);
    for (int i = 0; i < kNames; ++i) v.push_back(i);
    std::shuffle(v.begin(), v.end(), std::mt19937(19));
    return v;
  }();
  return seq;
}

// find_or_add(name, object) files `object` under `name` unless a name is
// filed already, and returns what is filed under it then (null when
// refused). The lists take names of up to 47 bytes in a 48-byte field, as
// in the one-thread lookup rows, and 64 elements a block.

#if TRELM_BENCH_CONCURRENT_NAMED
struct concurrent_named_side {
  trelm::concurrent_named<const symbol*> list{trelm::block_size(64), kNameBytes};
  const symbol* find_or_add(const std::string& name, const symbol* object) {
    const std::pair<const symbol**, bool> r = list.try_emplace(std::string_view(name), object);
    return r.first == nullptr ? nullptr : *r.first;
  }
  std::size_t size() const { return list.size(); }
};
#endif

#if TRELM_BENCH_TBB
// A host's find-or-add with the hash map: insert() with an accessor holds
// the entry, new or found, and the winner fills it in.
struct tbb_hash_map_side {
  tbb::concurrent_hash_map<std::string, const symbol*> map;
  const symbol* find_or_add(const std::string& name, const symbol* object) {
    tbb::concurrent_hash_map<std::string, const symbol*>::accessor a;
    if (map.insert(a, name)) a->second = object;
    return a->second;
  }
  std::size_t size() const { return map.size(); }
};
#endif

// The one-appender list of names: registered for one thread only.
struct directory_side {
  trelm::directory<const symbol> dir{trelm::block_size(64), kNameBytes};
  const symbol* find_or_add(const std::string& name, const symbol* object) {
    return dir.try_emplace(std::string_view(name), object).first;
  }
  std::size_t size() const { return dir.size(); }
};

template <class Side>
void many_names(benchmark::State& state) {
  const int threads = static_cast<int>(state.range(1));
  const names& ns = names_for(kNames);
  const std::vector<int>& seq = name_sequence();
  const std::size_t share = seq.size() / static_cast<std::size_t>(threads);
  for (auto _ : state) {
    auto side = std::make_unique<Side>();
    const double took = on_threads(threads, [&](int t) {
      Side& mine = *side;
      const std::size_t end = t == threads - 1 ? seq.size() : (static_cast<std::size_t>(t) + 1) * share;
      for (std::size_t k = static_cast<std::size_t>(t) * share; k < end; ++k) {
        const std::size_t i = static_cast<std::size_t>(seq[k]);
        // Whoever filed the name, it is this object: anything else, or a
        // refusal, stops the run.
        if (mine.find_or_add(ns.stored[i], &ns.objects[i]) != &ns.objects[i]) std::abort();
      }
    });
    state.SetIterationTime(took);
    if (side->size() != static_cast<std::size_t>(kNames)) std::abort();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(name_sequence().size()));
}

void register_all() {
  const auto add = [](const std::string& name, void (*fn)(benchmark::State&), int n,
                      std::initializer_list<int> threads) {
    for (const int t : threads) {
      benchmark::RegisterBenchmark(name.c_str(), fn)->Args({n, t})->UseManualTime()->Unit(benchmark::kMillisecond);
    }
  };
  for (const int n : {kAppends, kFewAppends}) {
    add("many-append/concurrent_values<T>::push_back/16", many_append<concurrent_appender>, n, {1, 2, 4, 8});
#if TRELM_BENCH_TBB
    add("many-append/tbb::concurrent_vector::push_back/16", many_append<tbb_appender>, n, {1, 2, 4, 8});
#endif
    add("many-append/mutex+std::deque/16", many_append<locked_deque_appender>, n, {1, 2, 4, 8});
    add("many-append/values<T>::push_back/16", many_append<values_appender>, n, {1});
  }

  for (const bool walk : {false, true}) {
    const std::string op = walk ? "many-walk/" : "many-index/";
    add(op + "concurrent_values_view<T>/16", walk ? many_read<view_reader, true> : many_read<view_reader, false>,
        kAppends, {kAppendersWhileReading});
    add(op + "concurrent_values<T>/16", walk ? many_read<list_reader, true> : many_read<list_reader, false>,
        kAppends, {kAppendersWhileReading});
#if TRELM_BENCH_TBB
    add(op + "tbb::concurrent_vector/16", walk ? many_read<tbb_reader, true> : many_read<tbb_reader, false>,
        kAppends, {kAppendersWhileReading});
#endif
  }

  const std::string bytes = "/" + std::to_string(kElementBytes);
#if TRELM_BENCH_CONCURRENT_NAMED
  add("many-names/concurrent_named<T>::try_emplace" + bytes, many_names<concurrent_named_side>, kNames, {1, 8});
#endif
#if TRELM_BENCH_TBB
  add("many-names/tbb::concurrent_hash_map::insert" + bytes, many_names<tbb_hash_map_side>, kNames, {1, 8});
#endif
  add("many-names/directory<T>::try_emplace" + bytes, many_names<directory_side>, kNames, {1});
}

}  // namespace

int main(int argc, char** argv) {
  register_all();
  benchmark::AddCustomContext("build", TRELM_BENCH_BUILD);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
