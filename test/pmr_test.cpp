// SPDX-License-Identifier: MIT
// trelm::pmr_allocater (trelm/pmr.h): lists served by a
// std::pmr::memory_resource. Every deallocate the resource sees matches an
// allocate in address, size and alignment, for every kind of list through
// growth of its blocks, its table of blocks and its name index, reserve(),
// reset(), moves and destruction; blocks are aligned for T, over-aligned T
// included, with the standard monotonic and pool resources; a resource
// that throws is an add that fails, with the list as it was.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory_resource>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "trelm/pmr.h"
#include "trelm/typed.h"

namespace trelm_test {
namespace {

// A resource that checks its callers: every deallocate must name a block
// it handed out, with the size and alignment it was asked for. It passes
// the requests on to `upstream` and can refuse (throw std::bad_alloc) any.
class checking_resource : public std::pmr::memory_resource {
 public:
  struct block {
    std::size_t bytes;
    std::size_t align;
  };
  explicit checking_resource(std::pmr::memory_resource* upstream = std::pmr::new_delete_resource())
      : upstream_(upstream) {}
  ~checking_resource() override {
    for (auto& b : live) upstream_->deallocate(b.first, b.second.bytes, b.second.align);
  }

  std::map<void*, block> live;    // handed out, not yet back
  std::vector<block> asked;       // every allocate, in order
  int mismatched = 0;             // deallocates of an unknown address, or with another size or alignment
  int misaligned = 0;             // blocks the upstream gave not aligned as asked
  int deallocations = 0;
  long long refuse_from = -1;     // refuse allocate number n (from 0) and every later one; -1: none

 private:
  void* do_allocate(std::size_t bytes, std::size_t align) override {
    const long long n = static_cast<long long>(asked.size());
    asked.push_back({bytes, align});
    if (refuse_from >= 0 && n >= refuse_from) throw std::bad_alloc();
    void* p = upstream_->allocate(bytes, align);
    if (reinterpret_cast<std::uintptr_t>(p) % align != 0) ++misaligned;
    live[p] = {bytes, align};
    return p;
  }
  void do_deallocate(void* p, std::size_t bytes, std::size_t align) override {
    ++deallocations;
    const auto it = live.find(p);
    if (it == live.end() || it->second.bytes != bytes || it->second.align != align) {
      ++mismatched;
      return;  // the upstream is given nothing it cannot take
    }
    live.erase(it);
    upstream_->deallocate(p, bytes, align);
  }
  bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override { return this == &other; }

  std::pmr::memory_resource* upstream_;
};

// A resource whose blocks are aligned to exactly the alignment asked
// (never to twice that), so that a list of a T aligned beyond it finds
// every block misaligned.
class exactly_aligned : public std::pmr::memory_resource {
 public:
  int live = 0;

 private:
  void* do_allocate(std::size_t bytes, std::size_t align) override {
    ++live;
    auto* p = static_cast<unsigned char*>(std::pmr::new_delete_resource()->allocate(bytes + align, 2 * align));
    return p + align;
  }
  void do_deallocate(void* p, std::size_t bytes, std::size_t align) override {
    --live;
    std::pmr::new_delete_resource()->deallocate(static_cast<unsigned char*>(p) - align, bytes + align, 2 * align);
  }
  bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override { return this == &other; }
};

struct alignas(64) line {
  int v;
};
struct alignas(128) wide128 {
  int v;
};

template <class T>
bool aligned(const T* p) {
  return reinterpret_cast<std::uintptr_t>(p) % alignof(T) == 0;
}

// Fills a list of each kind through an adapter over a checking resource,
// past several blocks, tables of blocks and name indexes, with reserve(),
// a reset, a move and destruction on the way; the resource sees only
// matched pairs and nothing is left out.
TEST(PmrAllocater, EveryDeallocateMatchesItsAllocate) {
  static int targets[600];
  struct row {
    const char* what;
    void (*fill)(trelm::allocater*);
  };
  const row rows[] = {
      {"values<int>",
       [](trelm::allocater* a) {
         trelm::values<int> l(a, trelm::block_size(3));
         for (int i = 0; i < 600; ++i) ASSERT_NE(l.add(i), nullptr);
         ASSERT_TRUE(l.reserve(100));
         trelm::values<int> moved(std::move(l));
         EXPECT_EQ(moved[599], 599);
         moved.reset();
         for (int i = 0; i < 50; ++i) ASSERT_NE(moved.add(i), nullptr);
       }},
      {"values<std::string>",
       [](trelm::allocater* a) {
         trelm::values<std::string> l(a, trelm::block_size(5));
         for (int i = 0; i < 300; ++i) ASSERT_NE(l.emplace_back(40, static_cast<char>('a' + i % 26)), nullptr);
         EXPECT_EQ(l[299], std::string(40, static_cast<char>('a' + 299 % 26)));
       }},
      {"values<line>, 64-byte aligned",
       [](trelm::allocater* a) {
         trelm::values<line> l(a, trelm::block_size(7));
         for (int i = 0; i < 300; ++i) {
           line* p = l.add(line{i});
           ASSERT_NE(p, nullptr);
           ASSERT_TRUE(aligned(p));
         }
       }},
      {"pointers<int>",
       [](trelm::allocater* a) {
         trelm::pointers<int> l(a, trelm::block_size(4));
         for (int& t : targets) ASSERT_TRUE(l.add(&t));
         EXPECT_EQ(l[17], &targets[17]);
       }},
      {"named<double>",
       [](trelm::allocater* a) {
         trelm::named<double> l(a, trelm::block_size(4), 12);
         for (int i = 0; i < 600; ++i) ASSERT_NE(l.add(i, std::to_string(i)), nullptr);
         EXPECT_EQ(*l.find("433"), 433.0);
         trelm::named<double> other(a, trelm::block_size(2), 8);
         ASSERT_NE(other.add(1.0, "x"), nullptr);
         other = std::move(l);
         EXPECT_EQ(*other.find("599"), 599.0);
       }},
      {"named<line>",
       [](trelm::allocater* a) {
         trelm::named<line> l(a, trelm::block_size(3), 16);
         for (int i = 0; i < 200; ++i) {
           line* p = l.emplace(std::to_string(i), line{i});
           ASSERT_NE(p, nullptr);
           ASSERT_TRUE(aligned(p));
         }
         EXPECT_EQ(l.find("150")->v, 150);
       }},
      {"directory<int>",
       [](trelm::allocater* a) {
         trelm::directory<int> l(a, trelm::block_size(8), 24);
         ASSERT_TRUE(l.reserve(600));
         for (int i = 0; i < 600; ++i) ASSERT_TRUE(l.add(&targets[i], "entry " + std::to_string(i)));
         EXPECT_EQ(l.find("entry 77"), &targets[77]);
       }},
      {"the untyped objlist and namedreflist",
       [](trelm::allocater* a) {
         trelm::objlist o(a, 12, 5);
         char bytes[12] = {};
         for (int i = 0; i < 100; ++i) ASSERT_NE(o.add(bytes), nullptr);
         trelm::namedreflist d(a, 4, 16);
         for (int i = 0; i < 100; ++i) ASSERT_TRUE(d.add(&targets[i], std::to_string(i).c_str()));
         EXPECT_EQ(d.find("42"), &targets[42]);
       }},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    checking_resource resource;
    {
      trelm::pmr_allocater a(&resource);
      r.fill(&a);
      EXPECT_EQ(a.outstanding(), 0u) << "every block and table back once the lists are gone";
    }
    EXPECT_GT(resource.asked.size(), 10u) << "the lists grew through several requests";
    EXPECT_EQ(resource.mismatched, 0);
    EXPECT_EQ(resource.misaligned, 0);
    EXPECT_TRUE(resource.live.empty()) << resource.live.size() << " allocations never given back";
  }
}

// The alignment a request gets: a block's follows its slots' bytes, within
// [alignof(std::max_align_t), most_align()]; tables get
// alignof(std::max_align_t). The blocks that lists of over-aligned T ask
// for show it.
TEST(PmrAllocater, BlocksAreAlignedForTheirElements) {
  const std::size_t least = alignof(std::max_align_t);
  const int p = static_cast<int>(sizeof(void*));
  trelm::pmr_allocater a;
  struct row {
    int size;
    const char* tag;
    std::size_t align;
  };
  const row rows[] = {
      {4096 + p, "objlist::block", 64},    // 512 doubles: capped at a cache line
      {3 * 64 + p, "objlist::block", 64},  // three 64-byte elements
      {3 * 8 + p, "objlist::block", least},
      {3 * 24 + p, nullptr, least},        // pointers: no tag
      {1 + p, "objlist::block", least},
      {4096 + p, "trelm::table", least},
      {4096 + p, "trelm::index", least},
      {0, "objlist::block", least},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.size);
    EXPECT_EQ(a.alignment(r.size, r.tag), r.align);
  }
  EXPECT_EQ(trelm::pmr_allocater(nullptr, 4096).alignment(4096 + p, "objlist::block"), 4096u);
  EXPECT_EQ(trelm::pmr_allocater(nullptr, 48).most_align(), least) << "not a power of two";
  EXPECT_EQ(trelm::pmr_allocater().resource(), std::pmr::get_default_resource());

  // A T aligned beyond most_align() gets no block it can use (the list gives
  // each back): with most_align() raised to alignof(T) it does. The
  // resource here aligns each block exactly as asked and no further.
  exactly_aligned resource;
  {
  trelm::pmr_allocater to_64(&resource);
  trelm::pmr_allocater to_128(&resource, 128);
  trelm::values<wide128> refused(&to_64, trelm::block_size(3));
  trelm::values<wide128> served(&to_128, trelm::block_size(3));
  for (int i = 0; i < 64; ++i) {
    EXPECT_EQ(refused.add(wide128{i}), nullptr);
    wide128* w = served.add(wide128{i});
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(aligned(w));
  }
  EXPECT_TRUE(refused.empty());
  EXPECT_EQ(to_64.outstanding(), 0u) << "every block refused went back";
  served.reset();
  EXPECT_EQ(to_128.outstanding(), 0u);
  }
  EXPECT_EQ(resource.live, 0);
}

// The standard resources: a monotonic buffer and an unsynchronized pool,
// each over a checking upstream, serve lists of a 64-byte aligned T and of
// names; elements are where they were stored and aligned, and the pool
// gives its upstream back everything, matched, when it is released.
TEST(PmrAllocater, ServesTheStandardResources) {
  checking_resource upstream;
  {
    std::pmr::monotonic_buffer_resource arena(1024, &upstream);
    std::pmr::unsynchronized_pool_resource pool(&upstream);
    for (std::pmr::memory_resource* r : {static_cast<std::pmr::memory_resource*>(&arena),
                                         static_cast<std::pmr::memory_resource*>(&pool)}) {
      trelm::pmr_allocater a(r);
      trelm::values<line> lines(&a, trelm::block_size(16));
      trelm::named<line> names(&a, trelm::block_size(8), 32);
      std::vector<line*> at;
      for (int i = 0; i < 1000; ++i) {
        at.push_back(lines.add(line{i}));
        ASSERT_NE(at.back(), nullptr);
        ASSERT_TRUE(aligned(at.back()));
        ASSERT_NE(names.emplace("n" + std::to_string(i), line{-i}), nullptr);
      }
      for (int i = 0; i < 1000; ++i) {
        ASSERT_EQ(&lines[static_cast<std::size_t>(i)], at[static_cast<std::size_t>(i)]);
        ASSERT_EQ(lines[static_cast<std::size_t>(i)].v, i);
      }
      EXPECT_EQ(names.find("n999")->v, -999);
      EXPECT_TRUE(aligned(names.find("n500")));
    }
    pool.release();
    arena.release();
  }
  EXPECT_EQ(upstream.mismatched, 0);
  EXPECT_EQ(upstream.misaligned, 0);
  EXPECT_TRUE(upstream.live.empty());
}

// A resource that runs out throws; through the adapter that is an add
// that fails and a list as it was, which goes on working once memory is
// there again. For a named list, fits() says the name was not the cause.
TEST(PmrAllocater, AnExhaustedResourceIsAFailedAdd) {
  alignas(64) static unsigned char buffer[16 * 1024];
  std::pmr::monotonic_buffer_resource fixed(buffer, sizeof buffer, std::pmr::null_memory_resource());
  trelm::pmr_allocater a(&fixed);
  trelm::values<double> l(&a, trelm::block_size(64));
  std::size_t n = 0;
  while (l.add(static_cast<double>(n)) != nullptr) ++n;
  EXPECT_GT(n, 64u);
  EXPECT_LT(n, sizeof buffer / sizeof(double));
  EXPECT_EQ(l.size(), n);
  EXPECT_EQ(l.back(), static_cast<double>(n - 1));
  EXPECT_EQ(l.add(0.5), nullptr) << "and again: nothing thrown, nothing stored";
  EXPECT_EQ(l.size(), n);

  trelm::named<int> names(&a, trelm::block_size(4), 16);
  EXPECT_EQ(names.add(1, "fits"), nullptr);
  EXPECT_TRUE(names.fits("fits")) << "the name was not the cause";

  // The same refusal at every point of a named list's growth: each add that
  // fails leaves the list and the record as they were.
  for (long long refuse = 0; refuse < 40; ++refuse) {
    SCOPED_TRACE(refuse);
    checking_resource r;
    {
      trelm::pmr_allocater b(&r);
      trelm::directory<int> d(&b, trelm::block_size(2), 8);
      static int target;
      r.refuse_from = static_cast<long long>(r.asked.size()) + refuse;
      int stored = 0;
      for (int i = 0; i < 40; ++i) stored += d.add(&target, std::to_string(i)) ? 1 : 0;
      EXPECT_EQ(d.size(), static_cast<std::size_t>(stored));
      for (int i = 0; i < stored; ++i) EXPECT_EQ(d.find(std::to_string(i)), &target);
      r.refuse_from = -1;
      EXPECT_TRUE(d.add(&target, "after"));
      EXPECT_EQ(d.find("after"), &target);
    }
    EXPECT_EQ(r.mismatched, 0);
    EXPECT_TRUE(r.live.empty());
  }
}

}  // namespace
}  // namespace trelm_test
