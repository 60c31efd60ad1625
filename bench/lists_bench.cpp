// SPDX-License-Identifier: MIT
// trelm against the containers a host would use instead: append, walk,
// destruction (and clear()/reset()) of a filled container, fill then
// destroy, index access and iterator jumps at random positions, std::sort,
// lookup by name (warm and cold) and filing names. Names are
// "<operation>/<contender>/<record bytes>/<N>" (N is the argument) so that
// bench/run.py can put each result beside the baseline and the limit of the
// same row. Every benchmark reports items (elements appended, visited,
// sorted, looked up or filed), so that run.py compares times per element
// whatever the number of elements an iteration handles.
//
// The heap is glibc's as a host gets it: no mallopt() tuning. Where the
// heap's state matters (append, destroy, fill then destroy, filing names),
// run.py runs each row of each contender in a process of its own, so that
// no contender inherits another's heap.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <memory_resource>
#include <new>
#include <numeric>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "bare_chain.h"
#include "fixtures.h"
#include "stream_read.h"
#include "trelm/trelm.h"
#include "trelm/typed.h"

#if TRELM_BENCH_BOOST
#include <boost/container/deque.hpp>
#include <boost/container/stable_vector.hpp>
#endif
#if TRELM_BENCH_BOOST_FLAT
#include <boost/unordered/unordered_flat_map.hpp>
#endif
#if TRELM_BENCH_COLONY
#include <plf_colony.h>
#endif
#if TRELM_BENCH_ABSL
#include <absl/container/flat_hash_map.h>
#endif

namespace {

// Element i of a container, as a reference, through its [i]: the one place
// the suite reads by index, the same for every container.
template <class C>
auto& element(C& c, std::size_t i) {
  return c[i];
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
// append() stores one record and says whether it was stored, the way a
// host checks it: the trelm lists report a refused block in their result,
// the standard containers would have thrown (their append is always true,
// which the compiler folds away).

template <int Size>
struct objlist_appender {
  trelm::objlist l{Size, perblock(Size)};
  explicit objlist_appender(int) {}
  bool append(const record<Size>& r) { return l.add(const_cast<record<Size>*>(&r)) != nullptr; }
};

// values<T> with `Blocks` records per block, or as declared with no
// argument (Blocks == 0: the default block size).
template <int Size, int Blocks>
trelm::values<record<Size>> make_values() {
  if constexpr (Blocks == 0) {
    return trelm::values<record<Size>>();
  } else {
    return trelm::values<record<Size>>(trelm::block_size(Blocks));
  }
}

template <int Size, int Blocks>
struct values_add_appender {
  trelm::values<record<Size>> l = make_values<Size, Blocks>();
  explicit values_add_appender(int) {}
  bool append(const record<Size>& r) { return l.add(r) != nullptr; }
};

template <int Size, int Blocks>
struct values_push_back_appender {
  trelm::values<record<Size>> l = make_values<Size, Blocks>();
  explicit values_push_back_appender(int) {}
  bool append(const record<Size>& r) { return l.push_back(r); }
};

template <int Size>
struct values_emplace_appender {
  trelm::values<record<Size>> l;
  explicit values_emplace_appender(int) {}
  bool append(const record<Size>& r) { return l.emplace_back(r) != nullptr; }
};

template <int Size>
struct bare_chain_appender {
  bare_chain s;
  explicit bare_chain_appender(int) { bare_chain_init(&s, Size, perblock(Size)); }
  ~bare_chain_appender() { bare_chain_free(&s); }
  bool append(const record<Size>& r) { return bare_chain_add(&s, &r) != nullptr; }
};

// The limit: each record copied into one buffer obtained beforehand, and
// written through once before the first iteration (no page is first
// touched while it is timed).
template <int Size>
struct limit_appender {
  record<Size>* out;
  explicit limit_appender(int n) : out(buffer(n)) {}
  bool append(const record<Size>& r) {
    std::memcpy(out++, &r, sizeof r);
    return true;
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
  bool append(const R& r) {
    c.push_back(r);
    return true;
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
  bool append(const record<Size>& r) {
    d.push_back(r);
    return true;
  }
};

#if TRELM_BENCH_COLONY
template <int Size>
struct colony_appender {
  plf::colony<record<Size>> c;
  explicit colony_appender(int) {}
  bool append(const record<Size>& r) {
    c.insert(r);
    return true;
  }
};
#endif

// Appends n records, taken in turn from the pool, to a fresh contender.
// The contender escapes before the loop and memory is clobbered after it,
// so every store happens; inside the loop the compiler keeps what it can
// in registers, as it would in a host.
template <class Appender, int Size>
void append_run(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const record<Size>* records = pool<Size>().data();
  if constexpr (std::is_same_v<Appender, limit_appender<Size>>) limit_appender<Size>::buffer(n);
  for (auto _ : state) {
    Appender a(n);
    benchmark::DoNotOptimize(&a);
    for (int i = 0; i < n; ++i) {
      if (!a.append(records[i % kPool])) std::abort();
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * n);
}

// ---- walk -------------------------------------------------------------

// n distinct records in a container, the same way for every contender.
template <class Container, int Size>
void fill(Container& c, int n) {
  for (int i = 0; i < n; ++i) {
    const record<Size> r = make_record<Size>(static_cast<std::uint64_t>(i));
    if constexpr (std::is_same_v<Container, trelm::objlist>) {
      if (c.add(const_cast<record<Size>*>(&r)) == nullptr) std::abort();
#if TRELM_BENCH_COLONY
    } else if constexpr (std::is_same_v<Container, plf::colony<record<Size>>>) {
      c.insert(r);
#endif
    } else if constexpr (std::is_same_v<Container, trelm::values<record<Size>>>) {
      if (!c.push_back(r)) std::abort();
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
  trelm::values<record<Size>> l;
  fill<trelm::values<record<Size>>, Size>(l, n);
  for (auto _ : state) {
    std::uint64_t sum = 0;
    for (record<Size>* e = l.first(); e != nullptr; e = l.next()) sum += e->key;
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * n);
}

// The typed list's block-at-a-time walk.
template <int Size>
void walk_for_each(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  trelm::values<record<Size>> l;
  fill<trelm::values<record<Size>>, Size>(l, n);
  for (auto _ : state) {
    std::uint64_t sum = 0;
    l.for_each([&sum](const record<Size>& r) { sum += r.key; });
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * n);
}

// Range-for over any container, trelm::values included.
template <class Container, int Size>
void walk_range(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  Container c{};
  fill<Container, Size>(c, n);
  for (auto _ : state) {
    std::uint64_t sum = 0;
    for (const auto& r : c) sum += r.key;
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * n);
}

// Range-for over a read view taken once the list is filled.
template <int Size>
void walk_view(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  trelm::values<record<Size>> l;
  fill<trelm::values<record<Size>>, Size>(l, n);
  const trelm::values_view<record<Size>> v = l.snapshot();
  for (auto _ : state) {
    std::uint64_t sum = 0;
    for (const auto& r : v) sum += r.key;
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * n);
}

// The view's block-at-a-time walk.
template <int Size>
void walk_view_for_each(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  trelm::values<record<Size>> l;
  fill<trelm::values<record<Size>>, Size>(l, n);
  const trelm::values_view<record<Size>> v = l.snapshot();
  for (auto _ : state) {
    std::uint64_t sum = 0;
    v.for_each([&sum](const record<Size>& r) { sum += r.key; });
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * n);
}

// std::accumulate over the container's own iterators, as a host sums with
// the standard algorithms.
template <class Container, int Size>
void walk_accumulate(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  Container c{};
  fill<Container, Size>(c, n);
  for (auto _ : state) {
    const std::uint64_t sum = std::accumulate(c.begin(), c.end(), std::uint64_t{0},
                                              [](std::uint64_t s, const record<Size>& r) { return s + r.key; });
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * n);
}

// ---- destroy, clear, reset ----------------------------------------------

// How a filled container lets go of its elements: destroyed, or emptied
// with clear() or reset() (the typed lists; the empty list is destroyed
// afterwards, untimed).
enum class ending { destroy, clear, reset };

// Fills a fresh container with n records (untimed), then ends it, the
// clock read around the ending alone (manual time): a host that builds a
// container, uses it and lets it go, again and again. One container an
// iteration, as such a host has; the clock's own cost (tens of
// nanoseconds) is the same for every contender.
template <class Container, int Size, ending How>
void destroy_run(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  std::optional<Container> c;
  for (auto _ : state) {
    c.emplace();
    fill<Container, Size>(*c, n);
    benchmark::ClobberMemory();
    const auto start = std::chrono::steady_clock::now();
    if constexpr (How == ending::destroy) {
      c.reset();
    } else if constexpr (How == ending::clear) {
      c->clear();
    } else {
      c->reset();
    }
    benchmark::ClobberMemory();
    const auto stop = std::chrono::steady_clock::now();
    state.SetIterationTime(std::chrono::duration<double>(stop - start).count());
  }
  state.SetItemsProcessed(state.iterations() * n);
}

// ---- index access at random positions ----------------------------------

constexpr int kProbes = 256;

// The same positions for every contender of a row.
std::vector<int> probes(int n) {
  std::mt19937 rng(42);
  std::vector<int> at(kProbes);
  for (int& i : at) i = static_cast<int>(rng() % static_cast<unsigned>(n));
  return at;
}

// Reads the key of the record at each probed position through `c[i]`.
template <class Indexable>
void index_probes(benchmark::State& state, const Indexable& c, int n) {
  const std::vector<int> at = probes(n);
  for (auto _ : state) {
    std::uint64_t sum = 0;
    for (int i : at) sum += element(c, static_cast<std::size_t>(i)).key;
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kProbes);
}

template <int Size>
void index_trelm(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  trelm::objlist l(Size, perblock(Size));
  fill<trelm::objlist, Size>(l, n);
  const std::vector<int> at = probes(n);
  for (auto _ : state) {
    std::uint64_t sum = 0;
    for (int i : at) sum += static_cast<const record<Size>*>(l[i])->key;
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kProbes);
}

template <class Container, int Size>
void index_subscript(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  Container c{};
  fill<Container, Size>(c, n);
  index_probes(state, c, n);
}

// A read view's [i], the view taken once the list is filled.
template <int Size>
void index_view(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  trelm::values<record<Size>> l;
  fill<trelm::values<record<Size>>, Size>(l, n);
  index_probes(state, l.snapshot(), n);
}

// ---- iterator jumps at random positions -------------------------------

// Reads the key of the record at each probed position through an iterator
// moved there from begin(): `begin() + i` taken afresh for each position,
// or `it[i]` of one iterator held from before the loop. The same positions
// as the index rows.
template <class Range>
void jump_probes(benchmark::State& state, const Range& c, int n, bool subscript) {
  const std::vector<int> at = probes(n);
  for (auto _ : state) {
    std::uint64_t sum = 0;
    if (subscript) {
      const auto it = c.begin();
      for (int i : at) sum += it[i].key;
    } else {
      for (int i : at) sum += (*(c.begin() + i)).key;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kProbes);
}

template <class Container, int Size, bool Subscript>
void jump_run(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  Container c{};
  fill<Container, Size>(c, n);
  jump_probes(state, c, n, Subscript);
}

// The iterators of a read view, taken once the list is filled.
template <int Size, bool Subscript>
void jump_view(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  trelm::values<record<Size>> l;
  fill<trelm::values<record<Size>>, Size>(l, n);
  jump_probes(state, l.snapshot(), n, Subscript);
}

// ---- std::sort ------------------------------------------------------------

// std::sort by key over the container's own iterators. Each iteration
// first copies the same shuffled records back in place, untimed.
template <class Container, int Size>
void sort_run(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  Container c{};
  fill<Container, Size>(c, n);
  std::vector<record<Size>> shuffled(c.begin(), c.end());
  std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(5));
  const auto by_key = [](const record<Size>& a, const record<Size>& b) { return a.key < b.key; };
  for (auto _ : state) {
    state.PauseTiming();
    std::copy(shuffled.begin(), shuffled.end(), c.begin());
    state.ResumeTiming();
    std::sort(c.begin(), c.end(), by_key);
    benchmark::ClobberMemory();
  }
  // fill() stored the keys 0 to n - 1: sorted, each is its position.
  std::size_t at = 0;
  for (const record<Size>& r : c) {
    if (r.key != at++) std::abort();
  }
  state.SetItemsProcessed(state.iterations() * n);
}

// ---- lookup by name ---------------------------------------------------

// Memory from a 64-byte boundary, so that the limit's lines are whole.
template <class T>
struct line_aligned {
  using value_type = T;
  line_aligned() = default;
  template <class U>
  line_aligned(const line_aligned<U>&) noexcept {}
  T* allocate(std::size_t n) { return static_cast<T*>(::operator new(n * sizeof(T), std::align_val_t(64))); }
  void deallocate(T* p, std::size_t) noexcept { ::operator delete(p, std::align_val_t(64)); }
  friend bool operator==(const line_aligned&, const line_aligned&) { return true; }
  friend bool operator!=(const line_aligned&, const line_aligned&) { return false; }
};

// The keys a lookup row takes, in turn: a few hundred stored names at
// random positions (hits) or names made the same way and not stored
// (misses), looked up again and again so that what they touch stays in the
// caches (warm); or every stored name once in a random order, or as many
// names not stored (cold: from 100,000 names on, what a lookup touches is
// mostly not in the nearer caches any more; the keys themselves are read
// one after the other).
enum class probe { hit, miss, cold_hit, cold_miss };

const std::vector<std::string>& keys(int n, probe p) {
  switch (p) {
    case probe::hit:
      return names_for(n).hits;
    case probe::miss:
      return names_for(n).misses;
    case probe::cold_hit:
      return all_hits_shuffled(n);
    case probe::cold_miss:
      break;
  }
  return as_many_misses(n);
}

bool is_hit(probe p) { return p == probe::hit || p == probe::cold_hit; }

// Lookups per iteration. The scans (the untyped lists', the vector's) stay
// linear by design: at 100,000 names they take 16 keys per iteration, in
// turn, so that an iteration stays short; every other contender takes all
// of them.
int per_iteration(int n, bool linear) { return linear && n >= 100000 ? 16 : kKeys; }

// Looks up `per` keys per iteration, each key in turn: find(key, its
// number among the keys).
template <class Find>
void lookups(benchmark::State& state, const std::vector<std::string>& ks, int per, Find find) {
  std::size_t k = 0;
  for (auto _ : state) {
    for (int j = 0; j < per; ++j) {
      benchmark::DoNotOptimize(find(ks[k], k));
      k = (k + 1) % ks.size();
    }
  }
  state.SetItemsProcessed(state.iterations() * per);
}

// A container filled once per process for each number of names: a row's
// repetitions, and the hit, miss and cold rows, all look up in the same one.
template <class C, class Fill>
C& kept(int n, Fill fill) {
  static std::map<int, std::unique_ptr<C>> made;
  std::unique_ptr<C>& c = made[n];
  if (!c) {
    c = std::make_unique<C>();
    fill(*c, names_for(n));
  }
  return *c;
}

// Per iteration: the warm rows' keys each once; the cold rows take 4,096
// keys of their list in turn.
int per_iteration(int n, probe p, bool linear) {
  return p == probe::hit || p == probe::miss ? per_iteration(n, linear) : 4096;
}

// The typed lists as a host declares them for these names: 64 elements per
// block, a 48-byte name field.
struct named_list : trelm::named<symbol> {
  named_list() : trelm::named<symbol>(trelm::block_size(64), kNameBytes) {}
};
struct directory_list : trelm::directory<const symbol> {
  directory_list() : trelm::directory<const symbol>(trelm::block_size(64), kNameBytes) {}
};

template <class List>
void fill_named(List& list, const names& ns) {
  for (std::size_t i = 0; i < ns.stored.size(); ++i) {
    if (list.add(ns.objects[i], ns.stored[i]) == nullptr) std::abort();
  }
}

template <class List>
void fill_directory(List& dir, const names& ns) {
  for (std::size_t i = 0; i < ns.stored.size(); ++i) {
    if (!dir.add(&ns.objects[i], ns.stored[i])) std::abort();
  }
}

// Every hash map here maps a name to the object filed under it: the key is
// made from the host's std::string (a copy for a std::string key, a view of
// it for a std::string_view key) and emplaced without a reserve.
template <class Map>
void fill_map(Map& m, const names& ns) {
  for (std::size_t i = 0; i < ns.stored.size(); ++i) m.emplace(typename Map::key_type(ns.stored[i]), &ns.objects[i]);
}

// A lookup returns the address of the object filed under the key, null on
// a miss. Before the timed lookups, the row's first keys are checked: a
// hit that finds nothing, or an object filed under another name, or a miss
// that finds something, stops the run.
template <class Find>
void checked_lookups(benchmark::State& state, probe p, bool linear, Find find) {
  const int n = static_cast<int>(state.range(0));
  const names& ns = names_for(n);
  const std::vector<std::string>& ks = keys(n, p);
  const bool hit = is_hit(p);
  for (std::size_t k = 0; k < ks.size() && k < 64; ++k) {
    const symbol* found = static_cast<const symbol*>(find(ks[k]));
    if ((found != nullptr) != hit) std::abort();
    if (found != nullptr && ns.stored[static_cast<std::size_t>(found->id)] != ks[k]) std::abort();
  }
  lookups(state, ks, per_iteration(n, p, linear), [&find](const std::string& k, std::size_t) { return find(k); });
}

void find_trelm(benchmark::State& state, probe p) {
  const int n = static_cast<int>(state.range(0));
  const names& ns = names_for(n);
  trelm::namedreflist dir(64, kNameBytes);
  for (int i = 0; i < n; ++i) {
    const std::string& s = ns.stored[static_cast<std::size_t>(i)];
    if (!dir.add(const_cast<symbol*>(&ns.objects[static_cast<std::size_t>(i)]), s.c_str())) std::abort();
  }
  checked_lookups(state, p, true, [&dir](const std::string& k) { return dir.find(k.c_str()); });
}

void find_named(benchmark::State& state, probe p) {
  const int n = static_cast<int>(state.range(0));
  auto& list = kept<named_list>(n, fill_named<named_list>);
  checked_lookups(state, p, false, [&list](const std::string& k) { return list.find(std::string_view(k)); });
}

void find_directory(benchmark::State& state, probe p) {
  const int n = static_cast<int>(state.range(0));
  auto& dir = kept<directory_list>(n, fill_directory<directory_list>);
  checked_lookups(state, p, false, [&dir](const std::string& k) { return dir.find(std::string_view(k)); });
}

void find_directory_view(benchmark::State& state, probe p) {
  const int n = static_cast<int>(state.range(0));
  const auto view = kept<directory_list>(n, fill_directory<directory_list>).snapshot();
  checked_lookups(state, p, false, [&view](const std::string& k) { return view.find(std::string_view(k)); });
}

void find_vector_scan(benchmark::State& state, probe p) {
  const int n = static_cast<int>(state.range(0));
  const names& ns = names_for(n);
  std::vector<std::pair<std::string, const symbol*>> v;
  for (std::size_t i = 0; i < ns.stored.size(); ++i) v.emplace_back(ns.stored[i], &ns.objects[i]);
  checked_lookups(state, p, true, [&v](const std::string& k) {
    for (const auto& e : v) {
      if (e.first == k) return e.second;
    }
    return static_cast<const symbol*>(nullptr);
  });
}

// find() of a hash map, with the key as the map takes it: the host's
// std::string itself, or a view of it (no copy either way).
template <class Map>
void find_map(benchmark::State& state, probe p) {
  const int n = static_cast<int>(state.range(0));
  const Map& m = kept<Map>(n, fill_map<Map>);
  using key = std::conditional_t<std::is_same_v<typename Map::key_type, std::string>, const std::string&,
                                 std::string_view>;
  checked_lookups(state, p, false, [&m](const std::string& k) {
    const auto it = m.find(key(k));
    return it == m.end() ? nullptr : it->second;
  });
}

// The limit for a scan: for each key, in the same turn and number as the
// untyped scan takes them, every cache line of the element bytes that scan
// covers, read once (see read_lines): up to the hit's element, or all of
// them for a miss. The same bytes in the same order, so that the caches
// hold the same part of them (the front of a long list stays in the
// nearer caches when every lookup starts there).
void find_limit(benchmark::State& state, probe p) {
  const int n = static_cast<int>(state.range(0));
  const names& ns = names_for(n);
  const bool hit = is_hit(p);
  const std::size_t words = (static_cast<std::size_t>(n) * kElementBytes + 63) / 64 * 8;
  std::vector<std::uint64_t, line_aligned<std::uint64_t>> bytes(words, 1);
  std::vector<std::size_t> covered;  // words each key's scan covers
  for (int k = 0; k < kKeys; ++k) {
    const std::size_t elements = hit ? static_cast<std::size_t>(ns.hit_at[static_cast<std::size_t>(k)]) + 1 : n;
    covered.push_back((elements * kElementBytes + 63) / 64 * 8);
  }
  lookups(state, keys(n, p), per_iteration(n, true),
          [&](const std::string&, std::size_t k) { return read_lines(bytes.data(), covered[k]); });
}

// ---- the cost of a table of names -----------------------------------------

// Files n names in a fresh container, not reserved, and frees it (timed
// too, as for the appends).
template <class C, void (*Fill)(C&, const names&)>
void build_run(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const names& ns = names_for(n);
  for (auto _ : state) {
    C c;
    benchmark::DoNotOptimize(&c);
    Fill(c, ns);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * n);
}

// ---- objects: std::string elements -------------------------------------

// Strings of 16 to 63 characters, most of them too long to live inside the
// std::string object: each append copies one in (and allocates for it),
// each step of a walk reads its length and first character.
const std::vector<std::string>& texts() {
  static const std::vector<std::string> t = [] {
    std::vector<std::string> v;
    for (int i = 0; i < kPool; ++i) v.emplace_back(static_cast<std::size_t>(16 + i * 47 % 48), static_cast<char>('a' + i % 26));
    return v;
  }();
  return t;
}

// Appends copies of the first n texts, in turn, to c.
template <class Container>
void fill_strings(Container& c, int n) {
  const std::vector<std::string>& t = texts();
  for (int i = 0; i < n; ++i) {
    if constexpr (std::is_same_v<Container, trelm::values<std::string>>) {
      if (c.emplace_back(t[static_cast<std::size_t>(i % kPool)]) == nullptr) std::abort();
    } else {
      c.emplace_back(t[static_cast<std::size_t>(i % kPool)]);
    }
  }
}

template <class Container>
void strings_append(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  for (auto _ : state) {
    Container c;
    fill_strings(c, n);
    benchmark::DoNotOptimize(&c);
  }
  state.SetItemsProcessed(state.iterations() * n);
}

template <class Container>
void strings_walk(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  Container c;
  fill_strings(c, n);
  for (auto _ : state) {
    std::uint64_t sum = 0;
    for (const std::string& s : c) sum += s.size() + static_cast<unsigned char>(s[0]);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * n);
}

// The rows of std::string elements, under the size of a std::string.
void register_strings(const std::vector<long>& counts) {
  const std::string s = std::to_string(sizeof(std::string));
  auto add = [&](const std::string& op, const std::string& who, void (*fn)(benchmark::State&)) {
    for (long n : counts) {
      benchmark::RegisterBenchmark((op + "/" + who + "/" + s).c_str(), fn)->Arg(n)->Unit(benchmark::kMicrosecond);
    }
  };
  add("strings-append", "values<T>", strings_append<trelm::values<std::string>>);
  add("strings-append", "std::deque", strings_append<std::deque<std::string>>);
  add("strings-append", "std::vector", strings_append<std::vector<std::string>>);
  add("strings-walk", "values<T>", strings_walk<trelm::values<std::string>>);
  add("strings-walk", "std::deque", strings_walk<std::deque<std::string>>);
  add("strings-walk", "std::vector", strings_walk<std::vector<std::string>>);
}

// ---- registration -----------------------------------------------------

template <int Size>
void register_size(const std::vector<long>& counts, bool index) {
  const std::string s = std::to_string(Size);
  auto add = [&](const std::string& op, const std::string& who, void (*fn)(benchmark::State&)) {
    for (long n : counts) {
      benchmark::RegisterBenchmark((op + "/" + who + "/" + s).c_str(), fn)->Arg(n)->Unit(benchmark::kMicrosecond);
    }
  };
  using R = record<Size>;
  add("append", "trelm", append_run<objlist_appender<Size>, Size>);
  add("append", "values<T>::add", append_run<values_add_appender<Size, 0>, Size>);
  add("append", "values<T>::push_back", append_run<values_push_back_appender<Size, 0>, Size>);
  add("append", "values<T>(64)::add", append_run<values_add_appender<Size, 64>, Size>);
  add("append", "values<T>(64)::push_back", append_run<values_push_back_appender<Size, 64>, Size>);
  add("append", "values<T>::emplace_back", append_run<values_emplace_appender<Size>, Size>);
  add("append", "bare chain", append_run<bare_chain_appender<Size>, Size>);
  add("append", "limit", append_run<limit_appender<Size>, Size>);
  add("append", "std::deque", append_run<push_back_appender<std::deque<R>>, Size>);
  add("append", "std::vector", append_run<push_back_appender<std::vector<R>>, Size>);
  add("append", "std::vector+reserve", append_run<reserved_vector_appender<Size>, Size>);
  add("append", "std::pmr::deque", append_run<pmr_deque_appender<Size>, Size>);
  add("walk", "trelm", walk_trelm<Size>);
  add("walk", "values<T>", walk_range<trelm::values<R>, Size>);
  add("walk", "values<T>::next", walk_values_next<Size>);
  add("walk", "values<T>::for_each", walk_for_each<Size>);
  add("walk", "values_view<T>", walk_view<Size>);
  add("walk", "values_view<T>::for_each", walk_view_for_each<Size>);
  add("walk", "values<T> accumulate", walk_accumulate<trelm::values<R>, Size>);
  add("walk", "std::deque", walk_range<std::deque<R>, Size>);
  add("walk", "std::deque accumulate", walk_accumulate<std::deque<R>, Size>);
  add("walk", "std::vector", walk_range<std::vector<R>, Size>);
  if (index) {
    add("index", "trelm", index_trelm<Size>);
    add("index", "values<T>", index_subscript<trelm::values<R>, Size>);
    add("index", "values_view<T>", index_view<Size>);
    add("index", "std::deque", index_subscript<std::deque<R>, Size>);
    add("index", "std::vector", index_subscript<std::vector<R>, Size>);
    add("jump", "values<T>", jump_run<trelm::values<R>, Size, false>);
    add("jump", "values<T> it[n]", jump_run<trelm::values<R>, Size, true>);
    add("jump", "values_view<T>", jump_view<Size, false>);
    add("jump", "values_view<T> it[n]", jump_view<Size, true>);
    add("jump", "std::deque", jump_run<std::deque<R>, Size, false>);
    add("jump", "std::deque it[n]", jump_run<std::deque<R>, Size, true>);
    add("jump", "std::vector", jump_run<std::vector<R>, Size, false>);
  }
#if TRELM_BENCH_BOOST
  add("append", "boost::stable_vector", append_run<push_back_appender<boost::container::stable_vector<R>>, Size>);
  add("append", "boost::deque", append_run<push_back_appender<boost::container::deque<R>>, Size>);
  add("walk", "boost::stable_vector", walk_range<boost::container::stable_vector<R>, Size>);
  add("walk", "boost::deque", walk_range<boost::container::deque<R>, Size>);
  if (index) {
    add("index", "boost::stable_vector", index_subscript<boost::container::stable_vector<R>, Size>);
    add("index", "boost::deque", index_subscript<boost::container::deque<R>, Size>);
    add("jump", "boost::deque", jump_run<boost::container::deque<R>, Size, false>);
  }
#endif
#if TRELM_BENCH_COLONY
  add("append", "plf::colony", append_run<colony_appender<Size>, Size>);
  add("walk", "plf::colony", walk_range<plf::colony<R>, Size>);
#endif
}

// Destruction (and clear(), reset()) of a filled container, and filling a
// fresh one then destroying it (the loop of the append rows, at more
// counts): 4,000,000 records only where they take at most 256 MB.
template <int Size>
void register_release() {
  using R = record<Size>;
  for (long n : {1000L, 100000L, 1000000L, 4000000L}) {
    if (n * Size > 256000000L) continue;
    const std::string s = "/" + std::to_string(Size);
    auto add = [n, &s](const std::string& op, const std::string& who, void (*fn)(benchmark::State&)) {
      auto* b = benchmark::RegisterBenchmark((op + "/" + who + s).c_str(), fn)->Arg(n);
      b->Unit(benchmark::kMicrosecond);
      // The destroy rows time the destruction alone, but fill a container
      // for each iteration: a set count of iterations, four million records
      // filled a row (at least five iterations), keeps the fills bounded
      // where a destruction takes next to nothing.
      if (op == "destroy") b->UseManualTime()->Iterations(std::max(5L, 4000000L / n));
    };
    add("destroy", "values<T>", destroy_run<trelm::values<R>, Size, ending::destroy>);
    add("destroy", "values<T>::clear", destroy_run<trelm::values<R>, Size, ending::clear>);
    add("destroy", "values<T>::reset", destroy_run<trelm::values<R>, Size, ending::reset>);
    add("destroy", "std::deque", destroy_run<std::deque<R>, Size, ending::destroy>);
    add("destroy", "std::vector", destroy_run<std::vector<R>, Size, ending::destroy>);
    add("fill-destroy", "values<T>", append_run<values_push_back_appender<Size, 0>, Size>);
    add("fill-destroy", "std::deque", append_run<push_back_appender<std::deque<R>>, Size>);
    add("fill-destroy", "std::vector", append_run<push_back_appender<std::vector<R>>, Size>);
#if TRELM_BENCH_BOOST
    add("destroy", "boost::deque", destroy_run<boost::container::deque<R>, Size, ending::destroy>);
    add("fill-destroy", "boost::deque", append_run<push_back_appender<boost::container::deque<R>>, Size>);
#endif
#if TRELM_BENCH_COLONY
    add("destroy", "plf::colony", destroy_run<plf::colony<R>, Size, ending::destroy>);
    add("fill-destroy", "plf::colony", append_run<colony_appender<Size>, Size>);
#endif
  }
}

void register_sort(long n) {
  auto add = [n](const char* who, void (*fn)(benchmark::State&)) {
    benchmark::RegisterBenchmark((std::string("sort/") + who + "/16").c_str(), fn)->Arg(n)->Unit(benchmark::kMillisecond);
  };
  add("values<T>", sort_run<trelm::values<record<16>>, 16>);
  add("std::deque", sort_run<std::deque<record<16>>, 16>);
  add("std::vector", sort_run<std::vector<record<16>>, 16>);
}

using std_map = std::unordered_map<std::string, const symbol*>;
using std_view_map = std::unordered_map<std::string_view, const symbol*>;
#if TRELM_BENCH_BOOST_FLAT
using boost_flat_map = boost::unordered_flat_map<std::string_view, const symbol*>;
// The flat map that copies its names, as the trelm lists do: the peer for
// filing names.
using boost_flat_string_map = boost::unordered_flat_map<std::string, const symbol*>;
#endif
#if TRELM_BENCH_ABSL
using absl_flat_map = absl::flat_hash_map<std::string_view, const symbol*>;
#endif

// The lookups: warm hits and misses at every count of names (the scans,
// linear by design, up to 100,000), cold ones from 100,000 names on for
// the hash tables. Then the cost of filling each table.
void register_find(const std::vector<long>& counts) {
  struct peer {
    const char* who;
    void (*fn)(benchmark::State&, probe);
    bool linear;
  } const peers[] = {{"trelm", find_trelm, true},
                     {"named<T>", find_named, false},
                     {"directory<T>", find_directory, false},
                     {"directory_view<T>", find_directory_view, false},
                     {"vector<pair<string,T*>>", find_vector_scan, true},
                     {"unordered_map<string,T*>", find_map<std_map>, false},
                     {"unordered_map<string_view,T*>", find_map<std_view_map>, false},
#if TRELM_BENCH_BOOST_FLAT
                     {"boost::unordered_flat_map", find_map<boost_flat_map>, false},
                     {"boost::unordered_flat_map<string,T*>", find_map<boost_flat_string_map>, false},
#endif
#if TRELM_BENCH_ABSL
                     {"absl::flat_hash_map", find_map<absl_flat_map>, false},
#endif
                     {"limit", find_limit, true}};
  const struct {
    const char* op;
    probe p;
  } rows[] = {{"find-hit", probe::hit},
              {"find-miss", probe::miss},
              {"find-hit-cold", probe::cold_hit},
              {"find-miss-cold", probe::cold_miss}};
  const std::string bytes = "/" + std::to_string(kElementBytes);
  for (const peer& who : peers) {
    for (const auto& row : rows) {
      const bool cold = row.p == probe::cold_hit || row.p == probe::cold_miss;
      if (cold && who.linear) continue;
      for (long n : counts) {
        if ((who.linear && n > 100000) || (cold && n < 100000)) continue;
        benchmark::RegisterBenchmark((std::string(row.op) + "/" + who.who + bytes).c_str(), who.fn, row.p)
            ->Arg(n)
            ->Unit(benchmark::kMicrosecond);
      }
    }
  }
  struct builder {
    const char* who;
    void (*fn)(benchmark::State&);
  } const builders[] = {
    {"named<T>", build_run<named_list, fill_named<named_list>>},
    {"directory<T>", build_run<directory_list, fill_directory<directory_list>>},
    {"unordered_map<string,T*>", build_run<std_map, fill_map<std_map>>},
    {"unordered_map<string_view,T*>", build_run<std_view_map, fill_map<std_view_map>>},
#if TRELM_BENCH_BOOST_FLAT
    {"boost::unordered_flat_map", build_run<boost_flat_map, fill_map<boost_flat_map>>},
    {"boost::unordered_flat_map<string,T*>", build_run<boost_flat_string_map, fill_map<boost_flat_string_map>>},
#endif
#if TRELM_BENCH_ABSL
    {"absl::flat_hash_map", build_run<absl_flat_map, fill_map<absl_flat_map>>},
#endif
  };
  for (const builder& b : builders) {
    for (long n : counts) {
      benchmark::RegisterBenchmark((std::string("build/") + b.who + bytes).c_str(), b.fn)->Arg(n)->Unit(benchmark::kMicrosecond);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<long> counts = {1000, 1000000};
  register_size<16>(counts, true);
  register_size<48>(counts, false);
  register_size<64>(counts, true);
  register_size<256>(counts, true);
  register_release<16>();
  register_release<64>();
  register_release<256>();
  register_strings(counts);
  register_sort(1000000);
  register_find({1000, 10000, 100000, 1000000});
  benchmark::AddCustomContext("build", TRELM_BENCH_BUILD);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
