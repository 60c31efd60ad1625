// SPDX-License-Identifier: MIT
// What each container asks for to hold N records, or N names: the bytes
// requested from the global operator new (replaced here by one that counts)
// and, for the trelm lists, from a counting allocater passed to each list,
// whatever the request is for (blocks, the table of blocks, the index of
// names). Reports per element, after the last append (what the container
// holds) and at the most (the peak during the appends, when a growing
// container holds its old and new storage at once). Names are
// "memory/<contender>/<record bytes>/<N>" and
// "memory-names/<contender>/<element bytes>/<N>".
//
// Every count is checked: whatever a container asked for comes back when
// it is destroyed, or the run stops.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory_resource>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "fixtures.h"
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

// Bytes asked for and not yet given back, and the most there were since the
// last reset. The benchmarks run on one thread.
struct tally {
  std::size_t live = 0;
  std::size_t peak = 0;
  void add(std::size_t n) {
    live += n;
    if (live > peak) peak = live;
  }
  void remove(std::size_t n) {
    if (n > live) std::abort();  // given back more than was asked for
    live -= n;
  }
};

tally counted;

// Each request carries its size in front of the memory handed out, in a
// header of 16 bytes, or of the alignment asked for when that is larger
// (the size then sits in the header's last 16 bytes).
constexpr std::size_t kHeader = 16;

void* take(std::size_t size, std::size_t align) {
  const std::size_t header = align > kHeader ? align : kHeader;
  void* raw = align > kHeader ? std::aligned_alloc(align, (header + size + align - 1) / align * align)
                              : std::malloc(header + size);
  if (raw == nullptr) return nullptr;
  unsigned char* user = static_cast<unsigned char*>(raw) + header;
  std::memcpy(user - kHeader, &size, sizeof size);
  counted.add(size);
  return user;
}

void give_back(void* p, std::size_t align) {
  if (p == nullptr) return;
  const std::size_t header = align > kHeader ? align : kHeader;
  unsigned char* user = static_cast<unsigned char*>(p);
  std::size_t size;
  std::memcpy(&size, user - kHeader, sizeof size);
  counted.remove(size);
  std::free(user - header);
}

void* take_or_throw(std::size_t size, std::size_t align) {
  void* p = take(size, align);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

}  // namespace

void* operator new(std::size_t n) { return take_or_throw(n, kHeader); }
void* operator new[](std::size_t n) { return take_or_throw(n, kHeader); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return take(n, kHeader); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return take(n, kHeader); }
void* operator new(std::size_t n, std::align_val_t a) { return take_or_throw(n, static_cast<std::size_t>(a)); }
void* operator new[](std::size_t n, std::align_val_t a) { return take_or_throw(n, static_cast<std::size_t>(a)); }
void* operator new(std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
  return take(n, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
  return take(n, static_cast<std::size_t>(a));
}
void operator delete(void* p) noexcept { give_back(p, kHeader); }
void operator delete[](void* p) noexcept { give_back(p, kHeader); }
void operator delete(void* p, std::size_t) noexcept { give_back(p, kHeader); }
void operator delete[](void* p, std::size_t) noexcept { give_back(p, kHeader); }
void operator delete(void* p, const std::nothrow_t&) noexcept { give_back(p, kHeader); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { give_back(p, kHeader); }
void operator delete(void* p, std::align_val_t a) noexcept { give_back(p, static_cast<std::size_t>(a)); }
void operator delete[](void* p, std::align_val_t a) noexcept { give_back(p, static_cast<std::size_t>(a)); }
void operator delete(void* p, std::size_t, std::align_val_t a) noexcept { give_back(p, static_cast<std::size_t>(a)); }
void operator delete[](void* p, std::size_t, std::align_val_t a) noexcept { give_back(p, static_cast<std::size_t>(a)); }
void operator delete(void* p, std::align_val_t a, const std::nothrow_t&) noexcept {
  give_back(p, static_cast<std::size_t>(a));
}
void operator delete[](void* p, std::align_val_t a, const std::nothrow_t&) noexcept {
  give_back(p, static_cast<std::size_t>(a));
}

namespace {

// The trelm lists' blocks, tables and indexes, counted with everything
// else, and also by what they are for (the tag of the request).
class counting_allocater : public trelm::allocater {
 public:
  enum kind { blocks, table, index, other, kinds };

  void* alloc(int size, const char* tag) override {
    void* p = take(static_cast<std::size_t>(size), kHeader);
    if (p != nullptr) by_kind[of(tag)] += static_cast<std::size_t>(size);
    return p;
  }
  // What the block was for is not said on release: the sizes by kind are
  // those of the requests made while a list is built.
  void release(void* block) override { give_back(block, kHeader); }

  static kind of(const char* tag) {
    if (tag == nullptr) return blocks;  // pointer lists' blocks
    if (std::strcmp(tag, "objlist::block") == 0) return blocks;
    if (std::strcmp(tag, "trelm::table") == 0) return table;
    if (std::strcmp(tag, "trelm::index") == 0) return index;
    return other;
  }

  void reset() {
    for (std::size_t& k : by_kind) k = 0;
  }

  std::size_t by_kind[kinds] = {};
};

counting_allocater source;

// Builds a container in `c` with n elements, and reports its bytes per
// element: held once built, and the peak while building. The trelm lists
// also report what their requests were for (blocks, table, index), over
// every request made while building, whether given back since or not.
template <class C, class Build>
void measure(benchmark::State& state, Build build) {
  const int n = static_cast<int>(state.range(0));
  // A first build, not counted, so that what a build makes once per process
  // (the names, the records copied in, a library's own state) is there
  // before the count starts.
  {
    std::optional<C> c;
    build(c, n);
  }
  std::size_t held = 0, peak = 0;
  for (auto _ : state) {
    const std::size_t before = counted.live;
    counted.peak = before;
    source.reset();
    {
      std::optional<C> c;
      build(c, n);
      benchmark::DoNotOptimize(&*c);
      held = counted.live - before;
      peak = counted.peak - before;
    }
    if (counted.live != before) std::abort();  // a request not given back
  }
  const double per = static_cast<double>(n);
  state.counters["held_per_element"] = static_cast<double>(held) / per;
  state.counters["peak_per_element"] = static_cast<double>(peak) / per;
  state.counters["requested_blocks"] = static_cast<double>(source.by_kind[counting_allocater::blocks]) / per;
  state.counters["requested_table"] = static_cast<double>(source.by_kind[counting_allocater::table]) / per;
  state.counters["requested_index"] = static_cast<double>(source.by_kind[counting_allocater::index]) / per;
  if (source.by_kind[counting_allocater::other] != 0) std::abort();  // a request the tags do not name
}

// ---- records ------------------------------------------------------------

template <int Size>
const record<Size>& sample(int i) {
  static const std::vector<record<Size>> pool = [] {
    std::vector<record<Size>> v;
    for (int k = 0; k < 64; ++k) v.push_back(make_record<Size>(static_cast<std::uint64_t>(k)));
    return v;
  }();
  return pool[static_cast<std::size_t>(i % 64)];
}

// n records appended to c the way the timing rows append them.
template <int Size, class C>
void append_to(C& c, int n) {
  for (int i = 0; i < n; ++i) {
    if constexpr (std::is_same_v<C, trelm::objlist>) {
      if (c.add(const_cast<record<Size>*>(&sample<Size>(i))) == nullptr) std::abort();
    } else if constexpr (std::is_same_v<C, trelm::values<record<Size>>>) {
      if (!c.push_back(sample<Size>(i))) std::abort();
#if TRELM_BENCH_COLONY
    } else if constexpr (std::is_same_v<C, plf::colony<record<Size>>>) {
      c.insert(sample<Size>(i));
#endif
    } else {
      c.push_back(sample<Size>(i));
    }
  }
}

template <int Size>
struct pmr_deque {
  std::pmr::monotonic_buffer_resource arena;
  std::pmr::deque<record<Size>> d{&arena};
  void push_back(const record<Size>& r) { d.push_back(r); }
};

template <int Size, class C>
void plain(benchmark::State& state) {
  measure<C>(state, [](std::optional<C>& c, int n) {
    c.emplace();
    append_to<Size>(*c, n);
  });
}

template <int Size>
void objlist_run(benchmark::State& state) {
  measure<trelm::objlist>(state, [](std::optional<trelm::objlist>& c, int n) {
    c.emplace(&source, Size, perblock(Size));
    append_to<Size>(*c, n);
  });
}

template <int Size, int Blocks>
void values_run(benchmark::State& state) {
  using L = trelm::values<record<Size>>;
  measure<L>(state, [](std::optional<L>& c, int n) {
    c.emplace(&source, trelm::block_size(Blocks == 0 ? L::default_blocksize : Blocks));
    append_to<Size>(*c, n);
  });
}

template <int Size>
void reserved_vector_run(benchmark::State& state) {
  using V = std::vector<record<Size>>;
  measure<V>(state, [](std::optional<V>& c, int n) {
    c.emplace();
    c->reserve(static_cast<std::size_t>(n));
    append_to<Size>(*c, n);
  });
}

template <int Size>
void register_size(const std::vector<long>& counts) {
  using R = record<Size>;
  auto add = [&counts](const char* who, void (*fn)(benchmark::State&)) {
    for (long n : counts) {
      benchmark::RegisterBenchmark((std::string("memory/") + who + "/" + std::to_string(Size)).c_str(), fn)
          ->Arg(n)
          ->Iterations(1);
    }
  };
  add("trelm", objlist_run<Size>);
  add("values<T>", values_run<Size, 0>);
  add("values<T>(64)", values_run<Size, 64>);
  add("std::deque", plain<Size, std::deque<R>>);
  add("std::vector", plain<Size, std::vector<R>>);
  add("std::vector+reserve", reserved_vector_run<Size>);
  add("std::pmr::deque", plain<Size, pmr_deque<Size>>);
#if TRELM_BENCH_COLONY
  add("plf::colony", plain<Size, plf::colony<R>>);
#endif
#if TRELM_BENCH_BOOST
  add("boost::deque", plain<Size, boost::container::deque<R>>);
  add("boost::stable_vector", plain<Size, boost::container::stable_vector<R>>);
#endif
}

// ---- names ----------------------------------------------------------------

// The names filed as the lookup rows file them: 64 elements per block and
// a 48-byte name field for the trelm lists; the maps keyed by a copy of the
// host's string or by a view of it, not reserved.
void names_trelm(benchmark::State& state) {
  measure<trelm::namedreflist>(state, [](std::optional<trelm::namedreflist>& c, int n) {
    c.emplace(&source, 64, kNameBytes);
    const names& ns = names_for(n);
    for (std::size_t i = 0; i < ns.stored.size(); ++i) {
      if (!c->add(const_cast<symbol*>(&ns.objects[i]), ns.stored[i].c_str())) std::abort();
    }
  });
}

void names_named(benchmark::State& state) {
  using L = trelm::named<symbol>;
  measure<L>(state, [](std::optional<L>& c, int n) {
    c.emplace(&source, trelm::block_size(64), kNameBytes);
    const names& ns = names_for(n);
    for (std::size_t i = 0; i < ns.stored.size(); ++i) {
      if (c->add(ns.objects[i], ns.stored[i]) == nullptr) std::abort();
    }
  });
}

void names_directory(benchmark::State& state) {
  using L = trelm::directory<const symbol>;
  measure<L>(state, [](std::optional<L>& c, int n) {
    c.emplace(&source, trelm::block_size(64), kNameBytes);
    const names& ns = names_for(n);
    for (std::size_t i = 0; i < ns.stored.size(); ++i) {
      if (!c->add(&ns.objects[i], ns.stored[i])) std::abort();
    }
  });
}

template <class Map>
void names_map(benchmark::State& state) {
  measure<Map>(state, [](std::optional<Map>& c, int n) {
    c.emplace();
    const names& ns = names_for(n);
    for (std::size_t i = 0; i < ns.stored.size(); ++i) {
      c->emplace(typename Map::key_type(ns.stored[i]), &ns.objects[i]);
    }
  });
}

void names_vector(benchmark::State& state) {
  using V = std::vector<std::pair<std::string, const symbol*>>;
  measure<V>(state, [](std::optional<V>& c, int n) {
    c.emplace();
    const names& ns = names_for(n);
    for (std::size_t i = 0; i < ns.stored.size(); ++i) c->emplace_back(ns.stored[i], &ns.objects[i]);
  });
}

void register_names(const std::vector<long>& counts) {
  auto add = [&counts](const char* who, void (*fn)(benchmark::State&)) {
    for (long n : counts) {
      const std::string name = std::string("memory-names/") + who + "/" + std::to_string(kElementBytes);
      benchmark::RegisterBenchmark(name.c_str(), fn)->Arg(n)->Iterations(1);
    }
  };
  add("trelm", names_trelm);
  add("named<T>", names_named);
  add("directory<T>", names_directory);
  add("vector<pair<string,T*>>", names_vector);
  add("unordered_map<string,T*>", names_map<std::unordered_map<std::string, const symbol*>>);
  add("unordered_map<string_view,T*>", names_map<std::unordered_map<std::string_view, const symbol*>>);
#if TRELM_BENCH_BOOST_FLAT
  add("boost::unordered_flat_map", names_map<boost::unordered_flat_map<std::string_view, const symbol*>>);
  add("boost::unordered_flat_map<string,T*>", names_map<boost::unordered_flat_map<std::string, const symbol*>>);
#endif
#if TRELM_BENCH_ABSL
  add("absl::flat_hash_map", names_map<absl::flat_hash_map<std::string_view, const symbol*>>);
#endif
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<long> counts = {1000, 1000000};
  register_size<16>(counts);
  register_size<64>(counts);
  register_size<256>(counts);
  register_names({1000, 10000, 100000, 1000000});
  benchmark::AddCustomContext("build", TRELM_BENCH_BUILD);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
