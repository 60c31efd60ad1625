// SPDX-License-Identifier: MIT
// trelm against the containers a host would use instead: append, walk,
// index access at random positions and lookup by name. Names are
// "<operation>/<contender>/<record bytes>/<N>" (N is the argument) so that
// bench/run.py can put each result beside the baseline and the limit of the
// same row. Every benchmark reports items (elements appended, visited or
// looked up), so that run.py compares times per element whatever the number
// of elements an iteration handles.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <malloc.h>
#include <memory_resource>
#include <new>
#include <random>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "bare_chain.h"
#include "stream_read.h"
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

// Blocks of about 4 KiB for every record size: the largest power of two of
// records that fits, as the untyped rows use.
constexpr int perblock(int size) {
  int n = 1;
  while (n * 2 * size <= 4096) n *= 2;
  return n;
}

template <int Size>
record<Size> make_record(std::uint64_t k) {
  record<Size> r;
  r.key = k;
  std::memset(r.rest, static_cast<int>(k), sizeof r.rest);
  return r;
}

// An element whatever a container hands back for [i]: a reference, or a
// pointer as the trelm lists return.
template <class R>
const R& element(const R& r) {
  return r;
}
template <class R>
const R& element(const R* r) {
  return *r;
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
    return trelm::values<record<Size>>(Blocks);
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
    for (int i : at) sum += element(c[static_cast<std::size_t>(i)]).key;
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

constexpr int kNameBytes = 48;  // the name field: names of up to 47 bytes
constexpr int kKeys = 256;      // keys of each kind (hits, misses) per row
constexpr int kElementBytes = kNameBytes + static_cast<int>(sizeof(void*));

// What the names are filed under: an 8-byte object, so that every trelm
// list of names has elements of kElementBytes.
struct symbol {
  std::uint64_t id;
};

struct names {
  std::vector<std::string> stored;
  std::vector<symbol> objects;      // one per stored name
  std::vector<std::string> hits;    // stored names at random positions
  std::vector<int> hit_at;          // their positions
  std::vector<std::string> misses;  // names made the same way, not stored
};

// Names as hosts file them, deterministic for a seed: package names
// ("libkastolyar-perl", "python3-zenferinpi-8.13-dev", "fonts-faka") and
// qualified symbols ("lukaxi::vi_grajo::ar::pamo_kaum"). Many share a
// prefix, as real ones do.
class name_maker {
 public:
  explicit name_maker(std::uint32_t seed) : rng_(seed) {}

  std::string next() {
    for (;;) {
      std::string s = rng_() % 3 == 0 ? symbol_name() : package_name();
      if (s.size() < static_cast<std::size_t>(kNameBytes)) return s;
    }
  }

 private:
  const char* pick(const char* const* from, std::size_t count) { return from[rng_() % count]; }

  std::string word(int syllables) {
    static const char* const kSyllables[] = {
        "ka", "ra", "vi", "mo", "se", "lu", "ta", "rin", "me", "sa", "do", "ne", "pi", "lo",
        "gra", "fe", "tu", "ch", "bo", "xi", "qu", "zen", "ar", "el", "os", "um", "ly", "pa",
        "ti", "ko", "ve", "nu", "da", "mi", "sto", "ber", "fa", "hol", "jo", "wen"};
    std::string w;
    for (int i = 0; i < syllables; ++i) w += pick(kSyllables, std::size(kSyllables));
    return w;
  }

  std::string package_name() {
    static const char* const kPrefixes[] = {"lib", "lib", "lib", "python3-", "golang-", "node-", "r-cran-",
                                            "ruby-", "gir1.2-", "fonts-", "texlive-", "", "", ""};
    static const char* const kSuffixes[] = {"-dev", "-dev", "-doc", "-common", "-data", "-utils", "1",
                                            "2", "-bin", "-perl", "-tools", "", "", "", ""};
    std::string s = pick(kPrefixes, std::size(kPrefixes));
    s += word(2 + static_cast<int>(rng_() % 3));
    if (rng_() % 2 == 0) s += "-" + word(1 + static_cast<int>(rng_() % 3));
    if (rng_() % 4 == 0) s += "-" + std::to_string(rng_() % 10) + "." + std::to_string(rng_() % 20);
    return s + pick(kSuffixes, std::size(kSuffixes));
  }

  std::string symbol_name() {
    std::string s = word(2 + static_cast<int>(rng_() % 2));
    const int parts = 1 + static_cast<int>(rng_() % 3);
    for (int i = 0; i < parts; ++i) {
      s += "::" + word(1 + static_cast<int>(rng_() % 2));
      if (rng_() % 2 == 0) s += "_" + word(1 + static_cast<int>(rng_() % 2));
    }
    return s;
  }

  std::mt19937 rng_;
};

const names& names_for(int n) {
  static std::unordered_map<int, names> cache;
  names& ns = cache[n];
  if (!ns.stored.empty()) return ns;
  name_maker make(7);
  std::unordered_set<std::string> seen;
  while (static_cast<int>(ns.stored.size()) < n) {
    std::string s = make.next();
    if (seen.insert(s).second) ns.stored.push_back(std::move(s));
  }
  for (int i = 0; i < n; ++i) ns.objects.push_back(symbol{static_cast<std::uint64_t>(i)});
  std::mt19937 rng(11);
  while (static_cast<int>(ns.hits.size()) < kKeys) {
    const int i = static_cast<int>(rng() % static_cast<unsigned>(n));
    ns.hits.push_back(ns.stored[static_cast<std::size_t>(i)]);
    ns.hit_at.push_back(i);
  }
  while (static_cast<int>(ns.misses.size()) < kKeys) {
    std::string s = make.next();
    if (seen.count(s) == 0) ns.misses.push_back(std::move(s));
  }
  return ns;
}

const std::vector<std::string>& keys(const names& ns, bool hit) { return hit ? ns.hits : ns.misses; }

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

void find_trelm(benchmark::State& state, bool hit) {
  const int n = static_cast<int>(state.range(0));
  const names& ns = names_for(n);
  trelm::namedreflist dir(64, kNameBytes);
  for (int i = 0; i < n; ++i) {
    const std::string& s = ns.stored[static_cast<std::size_t>(i)];
    if (!dir.add(const_cast<symbol*>(&ns.objects[static_cast<std::size_t>(i)]), s.c_str())) std::abort();
  }
  lookups(state, keys(ns, hit), per_iteration(n, true), [&dir](const std::string& k, std::size_t) { return dir.find(k.c_str()); });
}

trelm::directory<const symbol> filled_directory(const names& ns) {
  trelm::directory<const symbol> dir(64, kNameBytes);
  for (std::size_t i = 0; i < ns.stored.size(); ++i) {
    if (!dir.add(&ns.objects[i], ns.stored[i])) std::abort();
  }
  return dir;
}

void find_named(benchmark::State& state, bool hit) {
  const int n = static_cast<int>(state.range(0));
  const names& ns = names_for(n);
  trelm::named<symbol> list(64, kNameBytes);
  for (std::size_t i = 0; i < ns.stored.size(); ++i) {
    if (list.add(ns.objects[i], ns.stored[i]) == nullptr) std::abort();
  }
  lookups(state, keys(ns, hit), per_iteration(n, false),
          [&list](const std::string& k, std::size_t) { return list.find(std::string_view(k)); });
}

void find_directory(benchmark::State& state, bool hit) {
  const int n = static_cast<int>(state.range(0));
  const names& ns = names_for(n);
  const trelm::directory<const symbol> dir = filled_directory(ns);
  lookups(state, keys(ns, hit), per_iteration(n, false),
          [&dir](const std::string& k, std::size_t) { return dir.find(std::string_view(k)); });
}

void find_directory_view(benchmark::State& state, bool hit) {
  const int n = static_cast<int>(state.range(0));
  const names& ns = names_for(n);
  const trelm::directory<const symbol> dir = filled_directory(ns);
  const auto view = dir.snapshot();
  lookups(state, keys(ns, hit), per_iteration(n, false),
          [&view](const std::string& k, std::size_t) { return view.find(std::string_view(k)); });
}

void find_vector_scan(benchmark::State& state, bool hit) {
  const int n = static_cast<int>(state.range(0));
  const names& ns = names_for(n);
  std::vector<std::pair<std::string, const symbol*>> v;
  for (std::size_t i = 0; i < ns.stored.size(); ++i) v.emplace_back(ns.stored[i], &ns.objects[i]);
  lookups(state, keys(ns, hit), per_iteration(n, true), [&v](const std::string& k, std::size_t) {
    for (const auto& e : v) {
      if (e.first == k) return e.second;
    }
    return static_cast<const symbol*>(nullptr);
  });
}

template <class Key>
void find_unordered_map(benchmark::State& state, bool hit) {
  const int n = static_cast<int>(state.range(0));
  const names& ns = names_for(n);
  std::unordered_map<Key, const symbol*> m;
  for (std::size_t i = 0; i < ns.stored.size(); ++i) m.emplace(Key(ns.stored[i]), &ns.objects[i]);
  // The key as the map takes it: the host's std::string itself, or a view
  // of it (no copy either way).
  lookups(state, keys(ns, hit), per_iteration(n, false), [&m](const std::string& k, std::size_t) {
    const auto it = m.find(std::conditional_t<std::is_same_v<Key, std::string>, const std::string&, Key>(k));
    return it == m.end() ? nullptr : it->second;
  });
}

// The limit for a scan: for each key, in the same turn and number as the
// untyped scan takes them, every cache line of the element bytes that scan
// covers, read once (see read_lines): up to the hit's element, or all of
// them for a miss. The same bytes in the same order, so that the caches
// hold the same part of them (the front of a long list stays in the
// nearer caches when every lookup starts there).
void find_limit(benchmark::State& state, bool hit) {
  const int n = static_cast<int>(state.range(0));
  const names& ns = names_for(n);
  const std::size_t words = (static_cast<std::size_t>(n) * kElementBytes + 63) / 64 * 8;
  std::vector<std::uint64_t, line_aligned<std::uint64_t>> bytes(words, 1);
  std::vector<std::size_t> covered;  // words each key's scan covers
  for (int k = 0; k < kKeys; ++k) {
    const std::size_t elements = hit ? static_cast<std::size_t>(ns.hit_at[static_cast<std::size_t>(k)]) + 1 : n;
    covered.push_back((elements * kElementBytes + 63) / 64 * 8);
  }
  lookups(state, keys(ns, hit), per_iteration(n, true),
          [&](const std::string&, std::size_t k) { return read_lines(bytes.data(), covered[k]); });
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
  add("append", "std::vector+reserve", append_run<reserved_vector_appender<Size>, Size>);
  add("append", "std::pmr::deque", append_run<pmr_deque_appender<Size>, Size>);
  add("walk", "trelm", walk_trelm<Size>);
  add("walk", "values<T>", walk_range<trelm::values<R>, Size>);
  add("walk", "values<T>::next", walk_values_next<Size>);
  add("walk", "values<T>::for_each", walk_for_each<Size>);
  add("walk", "std::deque", walk_range<std::deque<R>, Size>);
  add("walk", "std::vector", walk_range<std::vector<R>, Size>);
  if (index) {
    add("index", "trelm", index_trelm<Size>);
    add("index", "values<T>", index_subscript<trelm::values<R>, Size>);
    add("index", "values_view<T>", index_view<Size>);
    add("index", "std::deque", index_subscript<std::deque<R>, Size>);
    add("index", "std::vector", index_subscript<std::vector<R>, Size>);
  }
#if TRELM_BENCH_BOOST
  add("append", "boost::stable_vector", append_run<push_back_appender<boost::container::stable_vector<R>>, Size>);
  add("append", "boost::deque", append_run<push_back_appender<boost::container::deque<R>>, Size>);
  add("walk", "boost::stable_vector", walk_range<boost::container::stable_vector<R>, Size>);
  add("walk", "boost::deque", walk_range<boost::container::deque<R>, Size>);
  if (index) {
    add("index", "boost::stable_vector", index_subscript<boost::container::stable_vector<R>, Size>);
    add("index", "boost::deque", index_subscript<boost::container::deque<R>, Size>);
  }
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
                     {"named<T>", find_named},
                     {"directory<T>", find_directory},
                     {"directory_view<T>", find_directory_view},
                     {"vector<pair<string,T*>>", find_vector_scan},
                     {"unordered_map<string,T*>", find_unordered_map<std::string>},
                     {"unordered_map<string_view,T*>", find_unordered_map<std::string_view>},
                     {"limit", find_limit}};
  for (const peer& p : peers) {
    for (bool hit : {true, false}) {
      for (long n : counts) {
        const std::string name =
            std::string(hit ? "find-hit/" : "find-miss/") + p.who + "/" + std::to_string(kElementBytes);
        benchmark::RegisterBenchmark(name.c_str(), p.fn, hit)->Arg(n)->Unit(benchmark::kMicrosecond);
      }
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Memory freed by one iteration is reused by the next, for every
  // contender alike: glibc neither hands it back to the system (trimming)
  // nor serves large requests with fresh mappings (a reserve of 256 MB
  // would otherwise fault in every page of it again in each iteration).
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  mallopt(M_MMAP_MAX, 0);
  const std::vector<long> counts = {1000, 1000000};
  register_size<16>(counts, true);
  register_size<48>(counts, false);
  register_size<64>(counts, true);
  register_size<256>(counts, true);
  register_find({1000, 10000, 100000});
  benchmark::AddCustomContext("build", TRELM_BENCH_BUILD);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
