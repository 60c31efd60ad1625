// trelm against the containers a host would use instead: append, walk,
// random index access and lookup by name. Names are
// "<operation>/<container>/<record bytes>/<N>" (N is the argument) so that bench/run.py can put
// each result beside std::deque and beside the limit of the same row.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <malloc.h>
#include <deque>
#include <memory_resource>
#include <random>
#include <type_traits>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "stream_read.h"
#include "bare_chain.h"
#include "trelm/trelm.h"
#include "trelm/typed.h"

#if TRELM_BENCH_BOOST
#include <boost/container/deque.hpp>
#include <boost/container/stable_vector.hpp>
#endif
#if TRELM_BENCH_COLONY
#include <plf_colony.h>
#endif

namespace {

template <int Size>
struct record {
  std::uint64_t key;
  unsigned char rest[Size - sizeof(std::uint64_t)];
};

// Blocks of about 4 KiB for every record size (a power of two per block).
constexpr int perblock(int size) { return 4096 / size; }

template <int Size>
record<Size> make_record(std::uint64_t k) {
  record<Size> r;
  r.key = k;
  std::memset(r.rest, static_cast<int>(k), sizeof r.rest);
  return r;
}

// Appends copy records the host already has, taken in turn from a pool:
// a record built just before its append would be read back while its
// fields are still being stored, and that stall, the same for every
// container, would hide what the containers themselves cost.
constexpr int kPool = 64;

template <int Size>
const std::vector<record<Size>>& pool() {
  static const std::vector<record<Size>> records = [] {
    std::vector<record<Size>> v;
    for (int k = 0; k < kPool; ++k) v.push_back(make_record<Size>(static_cast<std::uint64_t>(k)));
    return v;
  }();
  return records;
}

// ---- append -----------------------------------------------------------

// The contenders for append, each made fresh per iteration for n records.
// append() stores one record and returns where it went.

template <int Size>
struct objlist_appender {
  trelm::objlist l{Size, perblock(Size)};
  explicit objlist_appender(int) {}
  void* append(const record<Size>& r) { return l.add(const_cast<record<Size>*>(&r)); }
};

template <int Size>
struct values_appender {
  trelm::values<record<Size>> l{perblock(Size)};
  explicit values_appender(int) {}
  void* append(const record<Size>& r) { return l.add(r); }
};

template <int Size>
struct bare_chain_appender {
  bare_chain s;
  explicit bare_chain_appender(int) { bare_chain_init(&s, Size, perblock(Size)); }
  ~bare_chain_appender() { bare_chain_free(&s); }
  void* append(const record<Size>& r) { return bare_chain_add(&s, &r); }
};

// The limit: each record copied into one buffer obtained beforehand.
template <int Size>
struct limit_appender {
  record<Size>* out;
  explicit limit_appender(int n) : out(buffer(n)) {}
  void* append(const record<Size>& r) {
    std::memcpy(out, &r, sizeof r);
    return out++;
  }
  static record<Size>* buffer(int n) {
    static std::vector<record<Size>> b;
    if (b.size() < static_cast<std::size_t>(n)) b.resize(static_cast<std::size_t>(n));
    return b.data();
  }
};

template <class Container>
struct push_back_appender {
  Container c;
  explicit push_back_appender(int) {}
  template <class R>
  void* append(const R& r) {
    c.push_back(r);
    return &c.back();
  }
};

template <int Size>
struct reserved_vector_appender : push_back_appender<std::vector<record<Size>>> {
  explicit reserved_vector_appender(int n) : push_back_appender<std::vector<record<Size>>>(n) {
    this->c.reserve(static_cast<std::size_t>(n));
  }
};

template <int Size>
struct pmr_deque_appender {
  std::pmr::monotonic_buffer_resource arena;
  std::pmr::deque<record<Size>> d{&arena};
  explicit pmr_deque_appender(int) {}
  void* append(const record<Size>& r) {
    d.push_back(r);
    return &d.back();
  }
};

#if TRELM_BENCH_COLONY
template <int Size>
struct colony_appender {
  plf::colony<record<Size>> c;
  explicit colony_appender(int) {}
  void* append(const record<Size>& r) { return &*c.insert(r); }
};
#endif

// Appends n records, taken in turn from the pool, to a fresh contender.
template <class Appender, int Size>
void append_run(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const record<Size>* records = pool<Size>().data();
  for (auto _ : state) {
    Appender a(n);
    for (int i = 0; i < n; ++i) benchmark::DoNotOptimize(a.append(records[i % kPool]));
  }
  state.SetItemsProcessed(state.iterations() * n);
}

// ---- walk -------------------------------------------------------------

// An empty container; trelm's lists take their block size.
template <class Container, int Size>
Container make() {
  if constexpr (std::is_same_v<Container, trelm::values<record<Size>>>) {
    return Container(perblock(Size));
  } else {
    return Container();
  }
}

// n distinct records in a container, the same way for every contender.
template <class Container, int Size>
void fill(Container& c, int n) {
  for (int i = 0; i < n; ++i) {
    const record<Size> r = make_record<Size>(static_cast<std::uint64_t>(i));
    if constexpr (std::is_same_v<Container, trelm::objlist>) {
      c.add(const_cast<record<Size>*>(&r));
#if TRELM_BENCH_COLONY
    } else if constexpr (std::is_same_v<Container, plf::colony<record<Size>>>) {
      c.insert(r);
#endif
    } else if constexpr (std::is_same_v<Container, trelm::values<record<Size>>>) {
      c.add(r);
    } else {
      c.push_back(r);
    }
  }
}

template <int Size>
void walk_trelm(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  trelm::objlist l(Size, perblock(Size));
  fill<trelm::objlist, Size>(l, n);
  for (auto _ : state) {
    std::uint64_t sum = 0;
    for (void* e = l.first(); e != nullptr; e = l.next()) sum += static_cast<record<Size>*>(e)->key;
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * n);
}

template <int Size>
void walk_values_next(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  trelm::values<record<Size>> l(perblock(Size));
  fill<trelm::values<record<Size>>, Size>(l, n);
  for (auto _ : state) {
    std::uint64_t sum = 0;
    for (record<Size>* e = l.first(); e != nullptr; e = l.next()) sum += e->key;
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * n);
}

// Range-for over any container, trelm::values included.
template <class Container, int Size>
void walk_range(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  Container c = make<Container, Size>();
  fill<Container, Size>(c, n);
  for (auto _ : state) {
    std::uint64_t sum = 0;
    for (const auto& r : c) sum += r.key;
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * n);
}

// ---- random index access ----------------------------------------------

constexpr int kProbes = 256;

std::vector<int> probes(int n) {
  std::mt19937 rng(42);
  std::uniform_int_distribution<int> pick(0, n - 1);
  std::vector<int> at(kProbes);
  for (int& i : at) i = pick(rng);
  return at;
}

template <int Size>
void index_trelm(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  trelm::objlist l(Size, perblock(Size));
  fill<trelm::objlist, Size>(l, n);
  const std::vector<int> at = probes(n);
  for (auto _ : state) {
    std::uint64_t sum = 0;
    for (int i : at) sum += static_cast<record<Size>*>(l[i])->key;
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kProbes);
}

template <class Container, int Size>
void index_subscript(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  Container c;
  fill<Container, Size>(c, n);
  const std::vector<int> at = probes(n);
  for (auto _ : state) {
    std::uint64_t sum = 0;
    for (int i : at) sum += c[static_cast<std::size_t>(i)].key;
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kProbes);
}

// ---- lookup by name ---------------------------------------------------

constexpr int kNameBytes = 48;  // names of 8 to 40 characters fit
constexpr int kLookups = 256;
constexpr int kElementBytes = kNameBytes + static_cast<int>(sizeof(void*));

struct names {
  std::vector<std::string> stored;
  std::vector<std::string> hits;    // stored names at random positions
  std::vector<int> hit_at;          // their positions
  std::vector<std::string> misses;  // names not stored
};

std::string random_name(std::mt19937& rng) {
  static const char alphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789_./";
  std::uniform_int_distribution<int> length(8, 40), letter(0, sizeof alphabet - 2);
  std::string s(static_cast<std::size_t>(length(rng)), ' ');
  for (char& c : s) c = alphabet[letter(rng)];
  return s;
}

const names& names_for(int n) {
  static std::unordered_map<int, names> cache;
  names& ns = cache[n];
  if (!ns.stored.empty()) return ns;
  std::mt19937 rng(7);
  std::unordered_map<std::string, int> seen;
  while (static_cast<int>(ns.stored.size()) < n) {
    std::string s = random_name(rng);
    if (seen.emplace(s, static_cast<int>(ns.stored.size())).second) ns.stored.push_back(s);
  }
  std::uniform_int_distribution<int> pick(0, n - 1);
  while (static_cast<int>(ns.hits.size()) < kLookups) {
    const int i = pick(rng);
    ns.hits.push_back(ns.stored[static_cast<std::size_t>(i)]);
    ns.hit_at.push_back(i);
  }
  while (static_cast<int>(ns.misses.size()) < kLookups) {
    std::string s = random_name(rng);
    if (seen.count(s) == 0) ns.misses.push_back(s);
  }
  return ns;
}

const std::vector<std::string>& keys(const names& ns, bool hit) { return hit ? ns.hits : ns.misses; }

// Element bytes a linear scan reads per lookup, on average.
double scanned_bytes(const names& ns, bool hit, int n) {
  if (!hit) return static_cast<double>(n) * kElementBytes;
  double total = 0;
  for (int i : ns.hit_at) total += static_cast<double>(i + 1) * kElementBytes;
  return total / kLookups;
}

void find_trelm(benchmark::State& state, bool hit) {
  const int n = static_cast<int>(state.range(0));
  const names& ns = names_for(n);
  trelm::namedreflist dir(64, kNameBytes);
  for (const std::string& s : ns.stored) dir.add(const_cast<char*>(s.data()), s.c_str());
  const std::vector<std::string>& ks = keys(ns, hit);
  for (auto _ : state) {
    for (const std::string& k : ks) benchmark::DoNotOptimize(dir.find(k.c_str()));
  }
  state.SetItemsProcessed(state.iterations() * kLookups);
  state.counters["scan_bytes"] = scanned_bytes(ns, hit, n);
}

void find_typed(benchmark::State& state, bool hit) {
  const int n = static_cast<int>(state.range(0));
  const names& ns = names_for(n);
  trelm::directory<const char> dir(64, kNameBytes);
  for (const std::string& s : ns.stored) dir.add(s.data(), s.c_str());
  const std::vector<std::string>& ks = keys(ns, hit);
  for (auto _ : state) {
    for (const std::string& k : ks) benchmark::DoNotOptimize(dir.find(k.c_str()));
  }
  state.SetItemsProcessed(state.iterations() * kLookups);
  state.counters["scan_bytes"] = scanned_bytes(ns, hit, n);
}

void find_vector_scan(benchmark::State& state, bool hit) {
  const int n = static_cast<int>(state.range(0));
  const names& ns = names_for(n);
  std::vector<std::pair<std::string, void*>> v;
  for (const std::string& s : ns.stored) v.emplace_back(s, const_cast<char*>(s.data()));
  const std::vector<std::string>& ks = keys(ns, hit);
  for (auto _ : state) {
    for (const std::string& k : ks) {
      void* found = nullptr;
      for (const auto& e : v) {
        if (e.first == k) {
          found = e.second;
          break;
        }
      }
      benchmark::DoNotOptimize(found);
    }
  }
  state.SetItemsProcessed(state.iterations() * kLookups);
}

void find_unordered_map(benchmark::State& state, bool hit) {
  const int n = static_cast<int>(state.range(0));
  const names& ns = names_for(n);
  std::unordered_map<std::string, void*> m;
  for (const std::string& s : ns.stored) m.emplace(s, const_cast<char*>(s.data()));
  const std::vector<std::string>& ks = keys(ns, hit);
  for (auto _ : state) {
    for (const std::string& k : ks) {
      auto it = m.find(k);
      benchmark::DoNotOptimize(it == m.end() ? nullptr : it->second);
    }
  }
  state.SetItemsProcessed(state.iterations() * kLookups);
}

// The limit: a streaming read of the element bytes the scan covers, all of
// them (the miss); bench/run.py scales it to the bytes a hit covers.
void find_limit(benchmark::State& state, bool) {
  const int n = static_cast<int>(state.range(0));
  std::vector<std::uint64_t> bytes(static_cast<std::size_t>(n) * kElementBytes / 8, 1);
  for (auto _ : state) {
    benchmark::DoNotOptimize(stream_read(bytes.data(), bytes.size()));
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["scan_bytes"] = static_cast<double>(n) * kElementBytes;
}

// ---- registration -----------------------------------------------------

template <int Size>
void register_size(const std::vector<long>& counts) {
  const std::string s = std::to_string(Size);
  auto add = [&](const std::string& op, const std::string& who, void (*fn)(benchmark::State&)) {
    for (long n : counts) {
      benchmark::RegisterBenchmark((op + "/" + who + "/" + s).c_str(), fn)
          ->Arg(n)
          ->Unit(benchmark::kMicrosecond);
    }
  };
  using R = record<Size>;
  add("append", "trelm", append_run<objlist_appender<Size>, Size>);
  add("append", "values<T>", append_run<values_appender<Size>, Size>);
  add("append", "bare chain", append_run<bare_chain_appender<Size>, Size>);
  add("append", "limit", append_run<limit_appender<Size>, Size>);
  add("append", "std::deque", append_run<push_back_appender<std::deque<R>>, Size>);
  add("append", "std::vector+reserve", append_run<reserved_vector_appender<Size>, Size>);
  add("append", "std::pmr::deque", append_run<pmr_deque_appender<Size>, Size>);
  add("walk", "trelm", walk_trelm<Size>);
  add("walk", "values<T>", walk_range<trelm::values<R>, Size>);
  add("walk", "values<T>::next", walk_values_next<Size>);
  add("walk", "std::deque", walk_range<std::deque<R>, Size>);
  add("walk", "std::vector", walk_range<std::vector<R>, Size>);
  add("index", "trelm", index_trelm<Size>);
  add("index", "std::deque", index_subscript<std::deque<R>, Size>);
  add("index", "std::vector", index_subscript<std::vector<R>, Size>);
#if TRELM_BENCH_BOOST
  add("append", "boost::stable_vector", append_run<push_back_appender<boost::container::stable_vector<R>>, Size>);
  add("append", "boost::deque", append_run<push_back_appender<boost::container::deque<R>>, Size>);
  add("walk", "boost::stable_vector", walk_range<boost::container::stable_vector<R>, Size>);
  add("walk", "boost::deque", walk_range<boost::container::deque<R>, Size>);
  add("index", "boost::stable_vector", index_subscript<boost::container::stable_vector<R>, Size>);
  add("index", "boost::deque", index_subscript<boost::container::deque<R>, Size>);
#endif
#if TRELM_BENCH_COLONY
  add("append", "plf::colony", append_run<colony_appender<Size>, Size>);
  add("walk", "plf::colony", walk_range<plf::colony<R>, Size>);
#endif
}

void register_find(const std::vector<long>& counts) {
  struct peer {
    const char* who;
    void (*fn)(benchmark::State&, bool);
  } const peers[] = {{"trelm", find_trelm},
                     {"directory<T>", find_typed},
                     {"vector<pair<string,void*>>", find_vector_scan},
                     {"std::unordered_map", find_unordered_map},
                     {"limit", find_limit}};
  for (const peer& p : peers) {
    for (bool hit : {true, false}) {
      for (long n : counts) {
        const std::string name = std::string(hit ? "find-hit/" : "find-miss/") + p.who + "/" + std::to_string(kElementBytes);
        benchmark::RegisterBenchmark(name.c_str(), p.fn, hit)->Arg(n)->Unit(benchmark::kMicrosecond);
      }
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Freed memory stays with the heap instead of going back to the system
  // after each iteration, so that every container's later iterations reuse
  // it alike rather than paying page faults that depend on glibc's trimming.
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  const std::vector<long> counts = {1000, 1000000};
  register_size<16>(counts);
  register_size<64>(counts);
  register_size<256>(counts);
  register_find({100, 1000, 10000});
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
