// SPDX-License-Identifier: MIT
// The typed lists held to what trelm/typed.h and trelm/views.h say of them:
// results and failure values, the cursor, exceptions from T's constructor,
// destruction order, alignment, reserve() and adopt() against a host
// allocater that records every request and can refuse any of them or hand
// out blocks at odd addresses, and readers beside an appender.

#include <gtest/gtest.h>
#if !defined(_WIN32)
#include <sys/mman.h>
#endif

#include <algorithm>
#include <atomic>
#include <iterator>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "trelm/trelm.h"
#include "trelm/typed.h"

namespace {

// ---- a host allocater that records, refuses and misplaces -------------------

class host_alloc : public trelm::allocater {
 public:
  struct request {
    int size;
    std::string tag;
    void* block;  // null when refused
  };

  // Whether to refuse request number n (counting from 0) of `size` bytes
  // with `tag` ("" for a null tag).
  std::function<bool(int n, int size, const std::string& tag)> refuse;
  // The offset from a 4096-byte boundary at which a block with `tag` is
  // handed out (0: page aligned).
  std::function<std::size_t(const std::string& tag)> offset;

  std::vector<request> requests;
  std::vector<void*> released;
  int bad_releases = 0;

  ~host_alloc() {
    for (auto& b : live_) std::free(b.second);
  }

  void* alloc(int size, const char* tag) override {
    const std::string t = tag == nullptr ? "" : tag;
    const int n = static_cast<int>(requests.size());
    if (size < 1 || (refuse && refuse(n, size, t))) {
      requests.push_back({size, t, nullptr});
      return nullptr;
    }
    const std::size_t off = offset ? offset(t) : 0;
    void* raw = std::malloc(static_cast<std::size_t>(size) + 8192);
    const auto base = (reinterpret_cast<std::uintptr_t>(raw) + 4095) & ~std::uintptr_t{4095};
    void* p = reinterpret_cast<void*>(base + off);
    std::memset(p, 0xA5, static_cast<std::size_t>(size));
    live_[p] = raw;
    requests.push_back({size, t, p});
    return p;
  }

  void release(void* block) override {
    released.push_back(block);
    auto it = live_.find(block);
    if (it == live_.end()) {
      ++bad_releases;
      return;
    }
    std::free(it->second);
    live_.erase(it);
  }

  std::size_t live() const { return live_.size(); }
  int calls() const { return static_cast<int>(requests.size()); }
  int calls_with(const std::string& tag) const {
    int n = 0;
    for (const auto& r : requests) n += r.tag == tag ? 1 : 0;
    return n;
  }

 private:
  std::map<void*, void*> live_;
};

// ---- a T that counts its constructions and destructions ---------------------

struct ledger {
  int made = 0;       // constructors that returned
  int destroyed = 0;  // destructors run
  int attempts = 0;   // constructors entered
  int throw_at = -1;  // the attempt (counting from 1) that throws
  std::vector<int> order;  // ids, in the order destroyed
};
ledger* book = nullptr;

struct tracked {
  int id;
  std::uint64_t check;
  explicit tracked(int i) : id(i), check(~static_cast<std::uint64_t>(i)) { enter(); }
  tracked(const tracked& o) : id(o.id), check(o.check) { enter(); }
  tracked& operator=(const tracked&) = delete;
  ~tracked() {
    ++book->destroyed;
    book->order.push_back(id);
  }

 private:
  static void enter() {
    if (++book->attempts == book->throw_at) throw std::runtime_error("refused by the test");
    ++book->made;
  }
};

struct AttackLedger : ::testing::Test {
  ledger l;
  void SetUp() override { book = &l; }
  void TearDown() override { book = nullptr; }
};

struct alignas(64) a64 {
  int v;
};
struct alignas(128) a128 {
  int v;
};
struct alignas(256) a256 {
  int v;
};
struct alignas(4096) a4096 {
  int v;
};

template <class P>
bool aligned_to(const P* p, std::size_t a) {
  return reinterpret_cast<std::uintptr_t>(p) % a == 0;
}

// One append to any of the four lists, under name `i` for the named ones.
std::string name_of(int i) { return "n" + std::to_string(i); }
bool add_one(trelm::values<int>& l, int i) { return l.add(i) != nullptr; }
bool add_one(trelm::pointers<int>& l, int i) { return l.add(reinterpret_cast<int*>(static_cast<std::intptr_t>(i) * 16)); }
bool add_one(trelm::named<int>& l, int i) { return l.add(i, name_of(i)) != nullptr; }
bool add_one(trelm::named<double>& l, int i) { return l.add(i, name_of(i)) != nullptr; }
bool add_one(trelm::directory<int>& l, int i) {
  return l.add(reinterpret_cast<int*>(static_cast<std::intptr_t>(i) * 16), name_of(i));
}

// ---- sizes -------------------------------------------------------------------

// A list built with sizes that cannot work says so (max_size() 0), fails
// every add and every reserve, and asks the allocater for nothing.
TEST(AttackSizes, UnworkableSizesStoreNothingAndAskForNothing) {
  host_alloc a;
  auto check = [&a](auto& list, const char* what) {
    SCOPED_TRACE(what);
    EXPECT_EQ(list.max_size(), 0u);
    EXPECT_FALSE(add_one(list, 1));
    EXPECT_FALSE(add_one(list, 2));
    EXPECT_FALSE(list.reserve(1));
    EXPECT_EQ(list.size(), 0u);
    EXPECT_TRUE(list.begin() == list.end());
    EXPECT_EQ(a.calls(), 0);
  };
  { trelm::values<int> l(&a, 0); check(l, "values, block size 0"); }
  { trelm::values<int> l(&a, -5); check(l, "values, block size -5"); }
  { trelm::values<int> l(&a, INT_MAX / 4); check(l, "values, block bytes past INT_MAX"); }
  { trelm::pointers<int> l(&a, 0); check(l, "pointers, block size 0"); }
  {
    trelm::pointers<int> l(&a, INT_MAX / static_cast<int>(sizeof(void*)));
    check(l, "pointers, block bytes past INT_MAX");
  }
  { trelm::named<int> l(&a, 0, 16); check(l, "named, block size 0"); }
  { trelm::named<int> l(&a, 8, 0); check(l, "named, name field 0"); }
  { trelm::named<int> l(&a, 8, -1); check(l, "named, name field -1"); }
  { trelm::named<int> l(&a, 8, 1021); check(l, "named, field widened to 1024, element 1028"); }
  { trelm::named<double> l(&a, 8, INT_MAX); check(l, "named, name field INT_MAX"); }
  { trelm::named<double> l(&a, 8, INT_MAX - 7); check(l, "named, element past INT_MAX"); }
  { trelm::directory<int> l(&a, 8, 0); check(l, "directory, name field 0"); }
  { trelm::directory<int> l(&a, 8, 1025 - static_cast<int>(sizeof(void*))); check(l, "directory, element 1025"); }
  { trelm::directory<int> l(&a, 8, INT_MAX); check(l, "directory, name field INT_MAX"); }
}

// The name field: widened to alignof(T), the longest name that fits is
// stored and found, one byte more is refused, and the element may reach
// exactly 1024 bytes.
TEST(AttackSizes, NameFieldBoundaries) {
  struct row {
    const char* what;
    std::function<void()> run;
  };
  auto probe = [](auto& list, std::size_t capacity, auto value) {
    EXPECT_EQ(list.name_capacity(), capacity);
    EXPECT_GT(list.max_size(), 0u);
    const std::string longest(capacity, 'q');
    const std::string over(capacity + 1, 'q');
    EXPECT_TRUE(list.try_emplace(longest, value).second);
    EXPECT_FALSE(list.try_emplace(over, value).second);
    EXPECT_EQ(list.size(), 1u);
    EXPECT_NE(list.find(longest), decltype(list.find(longest)){});
    EXPECT_EQ(list.find(over), decltype(list.find(over)){});
    if (capacity > 0) {
      EXPECT_EQ(list.find(longest.substr(1)), decltype(list.find(longest)){});
    }
  };
  int x = 0;
  const row rows[] = {
      {"named<double>(16, 30): 32-byte fields", [&] { trelm::named<double> l(16, 30); probe(l, 31, 1.0); }},
      {"named<int>(4, 1020): a 1024-byte element", [&] { trelm::named<int> l(4, 1020); probe(l, 1019, 1); }},
      {"named<char>(4, 1023): a 1024-byte element", [&] { trelm::named<char> l(4, 1023); probe(l, 1022, 'c'); }},
      {"named<a128>(): field widened to 128", [&] { trelm::named<a128> l; probe(l, 127, a128{1}); }},
      {"named<int>(4, 1): field widened to 4", [&] { trelm::named<int> l(4, 1); probe(l, 3, 1); }},
      {"directory<int>(4, 1016): a 1024-byte element", [&] { trelm::directory<int> l(4, 1016); probe(l, 1015, &x); }},
      {"directory<int>(4, 1): the empty name only", [&] { trelm::directory<int> l(4, 1); probe(l, 0, &x); }},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    r.run();
  }
}

// max_size(): INT_MAX, or blocksize x 268,435,454 (536,870,910 on 32-bit
// targets) for a host allocater's lists of 8 elements a block or fewer;
// reserve() past it fails at once.
TEST(AttackSizes, MaxSizeAndReserveBeyondIt) {
  const long long per_block = INT_MAX / static_cast<long long>(sizeof(void*)) - 1;
  for (int bs : {1, 2, 3, 7, 8, 9, 64}) {
    SCOPED_TRACE(bs);
    host_alloc a;
    const long long expect = bs * per_block < INT_MAX ? bs * per_block : INT_MAX;
    trelm::pointers<int> p(&a, bs);
    trelm::values<int> v(&a, bs);
    trelm::directory<int> d(&a, bs, 16);
    trelm::pointers<int> heap(bs);
    EXPECT_EQ(p.max_size(), static_cast<std::size_t>(expect));
    EXPECT_EQ(v.max_size(), static_cast<std::size_t>(expect));
    EXPECT_EQ(d.max_size(), static_cast<std::size_t>(expect));
    EXPECT_EQ(heap.max_size(), static_cast<std::size_t>(INT_MAX));
    ASSERT_TRUE(add_one(p, 1));
    const int before = a.calls();
    EXPECT_FALSE(p.reserve(p.max_size()));
    EXPECT_FALSE(p.reserve(static_cast<std::size_t>(-1)));
    EXPECT_FALSE(heap.reserve(heap.max_size() + 1));
    EXPECT_EQ(a.calls(), before);
    EXPECT_EQ(p.size(), 1u);
  }
}

// ---- reserve -------------------------------------------------------------------

// After reserve(n) succeeds, the next n appends (new names included) ask
// the allocater for nothing: it refuses everything from then on.
template <class List>
void reserve_then_refuse(int bs, int prefill, int n, const char* what) {
  SCOPED_TRACE(::testing::Message() << what << " blocksize " << bs << " prefill " << prefill << " n " << n);
  host_alloc a;
  {
    List l = [&] {
      if constexpr (std::is_same<List, trelm::named<int>>::value || std::is_same<List, trelm::directory<int>>::value) {
        return List(&a, bs, 16);
      } else {
        return List(&a, bs);
      }
    }();
    for (int i = 0; i < prefill; ++i) ASSERT_TRUE(add_one(l, i));
    ASSERT_TRUE(l.reserve(static_cast<std::size_t>(n)));
    const int asked = a.calls();
    a.refuse = [](int, int, const std::string&) { return true; };
    for (int i = prefill; i < prefill + n; ++i) ASSERT_TRUE(add_one(l, i)) << "append " << i;
    EXPECT_EQ(a.calls(), asked) << "an append after reserve() asked for memory";
    EXPECT_EQ(l.size(), static_cast<std::size_t>(prefill + n));
    if constexpr (std::is_same<List, trelm::named<int>>::value) {
      for (int i = 0; i < prefill + n; ++i) {
        const int* p = l.find(name_of(i));
        ASSERT_NE(p, nullptr) << i;
        EXPECT_EQ(*p, i);
      }
    }
    if constexpr (std::is_same<List, trelm::directory<int>>::value) {
      for (int i = 0; i < prefill + n; ++i) {
        EXPECT_EQ(l.find(name_of(i)), reinterpret_cast<int*>(static_cast<std::intptr_t>(i) * 16)) << i;
      }
    }
  }
  EXPECT_EQ(a.live(), 0u);
  EXPECT_EQ(a.bad_releases, 0);
}

TEST(AttackReserve, CoversEveryRequestOfTheNextAppends) {
  struct row {
    int bs, prefill, n;
  };
  const row rows[] = {{4, 0, 1},  {4, 0, 4},   {4, 3, 1},  {4, 3, 2},   {4, 4, 9},    {3, 2, 7},
                      {1, 0, 70}, {16, 5, 100}, {8, 11, 1}, {8, 12, 1},  {8, 12, 200}, {5, 0, 1000}};
  for (const row& r : rows) {
    reserve_then_refuse<trelm::values<int>>(r.bs, r.prefill, r.n, "values");
    reserve_then_refuse<trelm::pointers<int>>(r.bs, r.prefill, r.n, "pointers");
    reserve_then_refuse<trelm::named<int>>(r.bs, r.prefill, r.n, "named");
    reserve_then_refuse<trelm::directory<int>>(r.bs, r.prefill, r.n, "directory");
  }
}

// A reserve() that meets a refusal anywhere (a block, a segment of the
// table, a table of the index) fails with nothing obtained and nothing
// changed; the list goes on as before.
TEST(AttackReserve, RefusalAnywhereObtainsNothing) {
  for (int k = 0;; ++k) {
    SCOPED_TRACE(k);
    host_alloc a;
    trelm::named<int> l(&a, 4, 16);
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(add_one(l, i));
    const std::size_t live = a.live();
    const int start = a.calls();
    a.refuse = [start, k](int n, int, const std::string&) { return n == start + k; };
    const bool ok = l.reserve(200);
    if (ok) {
      EXPECT_GT(k, 2) << "a reserve of 200 named elements needs blocks, segments and an index";
      break;
    }
    EXPECT_EQ(a.live(), live) << "a failed reserve() kept memory";
    EXPECT_EQ(a.bad_releases, 0);
    ASSERT_EQ(l.size(), 5u);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(l[static_cast<std::size_t>(i)], i);
    a.refuse = nullptr;
    for (int i = 5; i < 300; ++i) ASSERT_TRUE(add_one(l, i));
    for (int i = 0; i < 300; ++i) ASSERT_NE(l.find(name_of(i)), nullptr) << i;
    ASSERT_LT(k, 100);
  }
}

// ---- refused appends ---------------------------------------------------------

// An append whose block (or table segment, or index table) is refused
// stores nothing and changes nothing: size, iterators, views, names.
TEST(AttackRefusal, RefusedAppendChangesNothing) {
  for (const char* tag : {"objlist::block", "trelm::table", "trelm::index"}) {
    SCOPED_TRACE(tag);
    host_alloc a;
    {
      trelm::named<int> l(&a, 2, 16);
      int i = 0;
      // Fill until an append needs a request with this tag.
      for (;; ++i) {
        const int before = a.calls_with(tag);
        if (i > 0) a.refuse = [tag](int, int, const std::string& t) { return t == tag; };
        auto end = l.end();
        auto view = l.snapshot();
        if (!add_one(l, i)) {
          EXPECT_GT(a.calls_with(tag), before);
          EXPECT_EQ(l.size(), static_cast<std::size_t>(i));
          EXPECT_TRUE(l.end() == end);
          EXPECT_EQ(l.snapshot().size(), view.size());
          EXPECT_EQ(l.find(name_of(i)), nullptr);
          // A namesake needs no new entry in the index.
          if (std::string(tag) == "trelm::index") {
            EXPECT_NE(l.add(-1, name_of(0)), nullptr);
          }
          break;
        }
        a.refuse = nullptr;
        ASSERT_LT(i, 5000);
      }
      a.refuse = nullptr;
      const std::size_t had = l.size();
      ASSERT_TRUE(add_one(l, i));
      EXPECT_EQ(l.size(), had + 1);
      EXPECT_EQ(*l.find(name_of(i)), i);
      EXPECT_EQ(*l.find(name_of(0)), 0);
    }
    EXPECT_EQ(a.live(), 0u);
    EXPECT_EQ(a.bad_releases, 0);
  }
}

// ---- exceptions from T's constructor ------------------------------------------

// Whichever append throws (the first, one into a free slot, one that needs
// a new block), the list is as it was, the block obtained for the element
// serves the next append, and every element made is destroyed once.
TEST_F(AttackLedger, ThrowingConstructorLeavesListAsItWas) {
  for (int throw_on = 1; throw_on <= 11; ++throw_on) {
    SCOPED_TRACE(throw_on);
    l = ledger{};
    l.throw_at = throw_on;
    host_alloc a;
    {
      trelm::values<tracked> v(&a, 4);
      int id = 0;
      for (int step = 0; step < 11; ++step) {
        const std::size_t size = v.size();
        auto end = v.end();
        auto snap = v.snapshot();
        const int asked = a.calls();
        bool threw = false;
        try {
          tracked* p = v.emplace_back(id);
          ASSERT_NE(p, nullptr);
          EXPECT_EQ(p->id, id);
          ++id;
        } catch (const std::runtime_error&) {
          threw = true;
        }
        if (threw) {
          EXPECT_EQ(v.size(), size);
          EXPECT_TRUE(v.end() == end);
          EXPECT_EQ(v.snapshot().size(), snap.size());
          const int after_throw = a.calls();
          tracked* p = v.emplace_back(1000);
          ASSERT_NE(p, nullptr);
          EXPECT_EQ(a.calls(), after_throw) << "the block obtained for the thrown element was not reused";
          EXPECT_EQ(asked == after_throw, size % 4 != 0) << "a request for an append into a free slot";
          EXPECT_EQ(&v.back(), p);
          EXPECT_EQ(&*end, p);
        }
      }
      int k = 0;
      for (const tracked& t : v) {
        EXPECT_EQ(t.check, ~static_cast<std::uint64_t>(t.id));
        ++k;
      }
      EXPECT_EQ(k, static_cast<int>(v.size()));
      EXPECT_EQ(l.made, static_cast<int>(v.size()));
    }
    EXPECT_EQ(l.destroyed, l.made);
    EXPECT_EQ(a.live(), 0u);
    EXPECT_EQ(a.bad_releases, 0);
  }
}

// The same for named<T>: a new name whose element threw is not stored, is
// not found, and can be stored afterwards; a namesake's throw leaves the
// first under the name.
TEST_F(AttackLedger, ThrowingConstructorInNamedList) {
  for (int throw_on = 1; throw_on <= 9; ++throw_on) {
    SCOPED_TRACE(throw_on);
    l = ledger{};
    l.throw_at = throw_on;
    host_alloc a;
    {
      trelm::named<tracked> n(&a, 2, 16);
      int stored = 0;
      for (int step = 0; step < 9; ++step) {
        const std::string name = step % 3 == 2 ? "same" : name_of(step);
        const tracked* first_same = n.find("same");
        const std::size_t size = n.size();
        try {
          tracked* p = n.emplace(name, step);
          ASSERT_NE(p, nullptr);
          ++stored;
        } catch (const std::runtime_error&) {
          EXPECT_EQ(n.size(), size);
          EXPECT_EQ(n.find(name), name == "same" ? first_same : nullptr);
          auto r = n.try_emplace(name, 100 + step);
          EXPECT_EQ(r.second, name != "same" || first_same == nullptr);
          ASSERT_NE(r.first, nullptr);
          EXPECT_EQ(n.find(name), r.first);
          if (r.second) ++stored;
        }
      }
      EXPECT_EQ(n.size(), static_cast<std::size_t>(stored));
      for (auto [name, t] : n) EXPECT_EQ(n.find(name) != nullptr, true) << name;
    }
    EXPECT_EQ(l.destroyed, l.made);
    EXPECT_EQ(a.live(), 0u);
  }
}

// ---- destruction order ---------------------------------------------------------

// reset(), clear(), the destructor and move assignment destroy every element
// once, in the order appended; a move makes and destroys nothing.
TEST_F(AttackLedger, DestructionOrder) {
  struct row {
    const char* what;
    std::function<void(int count)> run;
  };
  const row rows[] = {
      {"values destructor", [](int c) { trelm::values<tracked> v(3); for (int i = 0; i < c; ++i) ASSERT_NE(v.emplace_back(i), nullptr); }},
      {"values reset",
       [](int c) {
         trelm::values<tracked> v(3);
         for (int i = 0; i < c; ++i) ASSERT_NE(v.emplace_back(i), nullptr);
         v.reset();
         EXPECT_TRUE(v.empty());
         book->order.push_back(-1);
       }},
      {"values clear after a reserve",
       [](int c) {
         trelm::values<tracked> v(4);
         ASSERT_TRUE(v.reserve(static_cast<std::size_t>(c) + 9));
         for (int i = 0; i < c; ++i) ASSERT_NE(v.emplace_back(i), nullptr);
         v.clear();
         book->order.push_back(-1);
       }},
      {"values moved, then the target destroyed",
       [](int c) {
         trelm::values<tracked> v(3);
         for (int i = 0; i < c; ++i) ASSERT_NE(v.emplace_back(i), nullptr);
         const int made = book->made;
         trelm::values<tracked> w(std::move(v));
         EXPECT_EQ(book->made, made);
         EXPECT_EQ(book->destroyed, 0);
         EXPECT_TRUE(v.empty());
       }},
      {"values move-assigned over",
       [](int c) {
         trelm::values<tracked> v(3), w(5);
         for (int i = 0; i < c; ++i) ASSERT_NE(v.emplace_back(i), nullptr);
         ASSERT_NE(w.emplace_back(-7), nullptr);
         w = std::move(v);
         EXPECT_EQ(book->order, std::vector<int>{-7});
         book->order.clear();
         book->destroyed = 0;
         book->made -= 1;
       }},
      {"named destructor",
       [](int c) {
         trelm::named<tracked> n(3, 8);
         for (int i = 0; i < c; ++i) ASSERT_NE(n.emplace(name_of(i % 4), i), nullptr);
       }},
      {"named reset",
       [](int c) {
         trelm::named<tracked> n(3, 8);
         for (int i = 0; i < c; ++i) ASSERT_NE(n.emplace(name_of(i), i), nullptr);
         n.reset();
         book->order.push_back(-1);
       }},
  };
  for (const row& r : rows) {
    for (int count : {0, 1, 3, 4, 10}) {
      SCOPED_TRACE(::testing::Message() << r.what << ", " << count << " elements");
      l = ledger{};
      r.run(count);
      std::vector<int> expect;
      for (int i = 0; i < count; ++i) expect.push_back(i);
      if (!l.order.empty() && l.order.back() == -1) expect.push_back(-1);
      EXPECT_EQ(l.order, expect);
      EXPECT_EQ(l.made, count);
      EXPECT_EQ(l.destroyed, count);
    }
  }
}

// ---- alignment -------------------------------------------------------------------

template <class T>
void all_aligned_values(trelm::allocater* source, int bs) {
  SCOPED_TRACE(::testing::Message() << "alignof " << alignof(T) << (source ? " host" : " heap") << " bs " << bs);
  trelm::values<T> v(source, bs);
  for (int i = 0; i < 3 * bs + 1; ++i) {
    T* p = v.add(T{i});
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(aligned_to(p, alignof(T))) << i;
  }
  for (const T& t : v) EXPECT_TRUE(aligned_to(&t, alignof(T)));
  ASSERT_TRUE(v.reserve(2 * static_cast<std::size_t>(bs)));
  for (int i = 0; i < 2 * bs; ++i) EXPECT_TRUE(aligned_to(v.add(T{i}), alignof(T)));
}

template <class T>
T make(int i) {
  if constexpr (std::is_arithmetic<T>::value) {
    return static_cast<T>(i);
  } else {
    return T{i};
  }
}

template <class T>
void all_aligned_named(trelm::allocater* source, int bs, int namesize) {
  SCOPED_TRACE(::testing::Message() << "named alignof " << alignof(T) << " namesize " << namesize);
  trelm::named<T> n(source, bs, namesize);
  ASSERT_GT(n.max_size(), 0u);
  for (int i = 0; i < 3 * bs + 1; ++i) {
    T* p = n.add(make<T>(i), name_of(i));
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(aligned_to(p, alignof(T))) << i;
    EXPECT_EQ(n.find(name_of(i)), p);
    EXPECT_EQ(std::string(n.name(p)), name_of(i));
  }
}

TEST(AttackAlign, OverAlignedElementsFromHeapAndHost) {
  host_alloc a;
  all_aligned_values<a64>(nullptr, 5);
  all_aligned_values<a256>(nullptr, 3);
  all_aligned_values<a4096>(nullptr, 2);
  all_aligned_values<a64>(&a, 5);
  all_aligned_values<a4096>(&a, 1);
  all_aligned_named<a64>(nullptr, 3, 1);
  all_aligned_named<a128>(nullptr, 3, 64);
  all_aligned_named<a256>(nullptr, 2, 300);
  all_aligned_named<a128>(&a, 3, 100);
  all_aligned_named<double>(&a, 3, 3);
}

// A host block not aligned for T is given straight back by the append that
// asked for it, which stores nothing.
TEST(AttackAlign, MisalignedHostBlockIsGivenBack) {
  struct row {
    const char* what;
    std::size_t offset;
    std::function<bool(host_alloc&)> add;
  };
  const row rows[] = {
      {"values<double>, odd block", 1, [](host_alloc& a) { trelm::values<double> v(&a, 4); return v.add(1.0) != nullptr; }},
      {"values<a64>, 32-aligned block", 32, [](host_alloc& a) { trelm::values<a64> v(&a, 4); return v.add(a64{1}) != nullptr; }},
      {"values<a4096>, 2048-aligned block", 2048,
       [](host_alloc& a) { trelm::values<a4096> v(&a, 1); return v.add(a4096{1}) != nullptr; }},
      {"named<int>, block at 2 mod 4", 2, [](host_alloc& a) { trelm::named<int> n(&a, 4, 8); return n.add(1, "x") != nullptr; }},
      {"named<a128>, 64-aligned block", 64,
       [](host_alloc& a) { trelm::named<a128> n(&a, 2, 8); return n.add(a128{1}, "x") != nullptr; }},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    host_alloc a;
    a.offset = [&r](const std::string& t) { return t == "objlist::block" ? r.offset : 0; };
    EXPECT_FALSE(r.add(a));
    EXPECT_EQ(a.calls_with("objlist::block"), 1);
    ASSERT_FALSE(a.requests.empty());
    EXPECT_EQ(a.live(), 0u);
    EXPECT_EQ(a.bad_releases, 0);
  }
}

// Tables and index tables at odd addresses, and pointer lists' blocks at
// odd addresses, work (run under UBSan to see misaligned accesses).
TEST(AttackAlign, OddAddressesWhereNoAlignmentIsAsked) {
  host_alloc a;
  a.offset = [](const std::string& t) -> std::size_t { return t == "objlist::block" ? 0 : 3; };
  host_alloc odd;
  odd.offset = [](const std::string&) -> std::size_t { return 5; };
  {
    trelm::named<int> n(&a, 4, 12);
    trelm::directory<int> d(&odd, 3, 12);
    trelm::pointers<int> p(&odd, 3);
    for (int i = 0; i < 3000; ++i) {
      ASSERT_TRUE(add_one(n, i));
      ASSERT_TRUE(add_one(d, i));
      ASSERT_TRUE(add_one(p, i));
    }
    for (int i = 0; i < 3000; i += 7) {
      ASSERT_NE(n.find(name_of(i)), nullptr);
      EXPECT_EQ(*n.find(name_of(i)), i);
      EXPECT_EQ(d.find(name_of(i)), reinterpret_cast<int*>(static_cast<std::intptr_t>(i) * 16));
      EXPECT_EQ(p[static_cast<std::size_t>(i)], reinterpret_cast<int*>(static_cast<std::intptr_t>(i) * 16));
      EXPECT_EQ(d.get(static_cast<std::size_t>(i)), reinterpret_cast<int*>(static_cast<std::intptr_t>(i) * 16));
    }
    EXPECT_GT(a.calls_with("trelm::index"), 1);
    EXPECT_GT(a.calls_with("trelm::table"), 1);
  }
  EXPECT_EQ(a.live(), 0u);
  EXPECT_EQ(odd.live(), 0u);
  EXPECT_EQ(a.bad_releases + odd.bad_releases, 0);
}

// ---- what T may be ---------------------------------------------------------------

TEST(AttackTypes, NeitherCopyableNorMovableAndMoveOnly) {
  trelm::values<std::mutex> m(2);
  std::vector<std::mutex*> held;
  for (int i = 0; i < 5; ++i) {
    std::mutex* p = m.emplace_back();
    ASSERT_NE(p, nullptr);
    held.push_back(p);
  }
  for (std::size_t i = 0; i < held.size(); ++i) EXPECT_EQ(&m[i], held[i]);
  m[3].lock();
  EXPECT_FALSE(held[3]->try_lock());
  m[3].unlock();

  trelm::values<std::atomic<int>> at;
  ASSERT_NE(at.emplace_back(7), nullptr);
  EXPECT_EQ(at.front().load(), 7);

  trelm::named<std::mutex> nm;
  std::mutex* first = nm.emplace("lock");
  ASSERT_NE(first, nullptr);
  auto again = nm.try_emplace("lock");
  EXPECT_EQ(again.first, first);
  EXPECT_FALSE(again.second);
  EXPECT_EQ(nm.size(), 1u);

  trelm::named<std::atomic<long>> na(2, 8);
  auto r = na.try_emplace("a", 3L);
  ASSERT_TRUE(r.second);
  EXPECT_EQ(r.first->load(), 3L);

  // try_emplace on a name already there makes nothing, and so does not
  // take its argument.
  trelm::named<std::unique_ptr<int>> nu;
  ASSERT_NE(nu.add(std::make_unique<int>(1), "one"), nullptr);
  auto arg = std::make_unique<int>(2);
  auto got = nu.try_emplace("one", std::move(arg));
  EXPECT_FALSE(got.second);
  ASSERT_NE(arg, nullptr) << "try_emplace on an existing name moved from its argument";
  EXPECT_EQ(**got.first, 1);

  struct agg {
    int a;
    double b;
  };
  trelm::values<agg> ag;
  agg* p = ag.emplace_back(1, 2.5);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->a, 1);
  EXPECT_EQ(p->b, 2.5);
  trelm::named<agg> nag;
  agg* q = nag.emplace("x", 4, 0.5);
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(q->a, 4);
}

// ---- iterators -------------------------------------------------------------------

// An iterator at the position of the next element (begin() of an empty
// list, an end taken earlier, one walked to the end, at a block's end or
// within it) yields that element once appended and walks on from it.
TEST(AttackIter, PositionsOfTheNextElementYieldItOnceAppended) {
  for (int bs : {1, 3, 4, 8}) {
    for (int fill : {0, 1, 2, 3, 4, 5, 7, 8, 9}) {
      for (bool reserved : {false, true}) {
        SCOPED_TRACE(::testing::Message() << "bs " << bs << " fill " << fill << " reserved " << reserved);
        trelm::values<int> v(bs);
        trelm::values<int>::iterator b = v.begin();
        for (int i = 0; i < fill; ++i) ASSERT_NE(v.add(i), nullptr);
        if (reserved) {
          ASSERT_TRUE(v.reserve(20));
        }
        auto end = v.end();
        auto walked = v.begin();
        for (int i = 0; i < fill; ++i) ++walked;
        auto jumped = v.begin() + fill;
        trelm::values<int>::const_iterator cend = v.cend();
        auto view = v.snapshot();
        auto vend = view.end();
        EXPECT_TRUE(walked == end);
        EXPECT_TRUE(end == cend);
        EXPECT_TRUE(cend == end);
        EXPECT_EQ(cend - v.begin(), fill);
        EXPECT_TRUE(v.begin() <= cend);
        for (int i = fill; i < fill + 11; ++i) ASSERT_NE(v.add(i), nullptr);
        EXPECT_EQ(*b, 0);
        for (auto* it : {&end, &walked, &jumped}) {
          EXPECT_EQ(**it, fill);
          for (int i = fill; i < fill + 11; ++i, ++*it) ASSERT_EQ(**it, i);
          EXPECT_TRUE(*it == v.end());
        }
        EXPECT_EQ(*cend, fill);
        EXPECT_EQ(*vend, fill);
        EXPECT_EQ(cend[5], fill + 5);
        EXPECT_EQ(view.size(), static_cast<std::size_t>(fill));
        int k = 0;
        for (auto it = v.begin(); it != v.end(); ++it, ++k) ASSERT_EQ(*it, k);
        EXPECT_EQ(k, fill + 11);
        // Random access across blocks, both ways.
        auto last = v.end() - 1;
        EXPECT_EQ(*last, fill + 10);
        EXPECT_EQ(last[-(fill + 10)], 0);
        EXPECT_EQ(v.end() - v.begin(), fill + 11);
        auto back = v.end();
        for (int i = fill + 10; i >= 0; --i) ASSERT_EQ(*--back, i);
      }
    }
  }
}

// Named iterators and walks yield each element with the name it was
// stored under; find() inside a first()/next() walk does not restart it.
TEST(AttackIter, NamedWalksAndFindInsideThem) {
  trelm::named<int> n(3, 8);
  trelm::directory<int> d(3, 8);
  int objs[10];
  for (int i = 0; i < 10; ++i) {
    ASSERT_NE(n.add(i, name_of(i % 7)), nullptr);
    ASSERT_TRUE(d.add(&objs[i], name_of(i % 7)));
  }
  int k = 0;
  for (auto [name, value] : n) {
    EXPECT_EQ(std::string(name), name_of(k % 7));
    EXPECT_EQ(value, k);
    ++k;
  }
  k = 0;
  const char* name = nullptr;
  for (int* p = n.first(&name); p != nullptr; p = n.next(&name), ++k) {
    EXPECT_EQ(*p, k);
    EXPECT_EQ(std::string(name), name_of(k % 7));
    EXPECT_EQ(*n.find(name_of(6)), 6);
    EXPECT_EQ(d.find(name_of(2)), &objs[2]);
  }
  EXPECT_EQ(k, 10);
  EXPECT_EQ(name, nullptr);
  k = 0;
  for (int* p = d.first(&name); p != nullptr; p = d.next(&name), ++k) {
    EXPECT_EQ(p, &objs[k]);
    EXPECT_EQ(std::string(name), name_of(k % 7));
    EXPECT_EQ(*n.find(name_of(1)), 1);
  }
  EXPECT_EQ(k, 10);
  int calls = 0;
  n.for_each([&](const char* nm, int& v) {
    EXPECT_EQ(std::string(nm), name_of(calls % 7));
    EXPECT_EQ(v, calls);
    ++calls;
  });
  EXPECT_EQ(calls, 10);
}

// ---- views -------------------------------------------------------------------------

TEST(AttackView, ViewsOfEmptyListsAndOfNoList) {
  trelm::values<int> v;
  trelm::named<int> n;
  trelm::directory<int> d;
  trelm::pointers<int> p;
  auto check = [](const auto& view) {
    EXPECT_EQ(view.size(), 0u);
    EXPECT_TRUE(view.empty());
    EXPECT_TRUE(view.begin() == view.end());
    EXPECT_EQ(view.end() - view.begin(), 0);
    EXPECT_EQ(view.get(0), nullptr);
    int calls = 0;
    view.for_each([&calls](auto&&...) { ++calls; });
    EXPECT_EQ(calls, 0);
  };
  check(v.snapshot());
  check(n.snapshot());
  check(d.snapshot());
  check(p.snapshot());
  check(trelm::values_view<int>());
  check(trelm::named_view<int>());
  EXPECT_EQ(n.snapshot().find("x"), nullptr);
  EXPECT_EQ(d.snapshot().find(""), nullptr);
  EXPECT_EQ(trelm::named_view<int>().find("x"), nullptr);
  EXPECT_EQ(trelm::directory_view<int>().find(static_cast<const char*>(nullptr)), nullptr);
}

// A view shows exactly the elements below its count: finds of names stored
// later miss, and namesakes stored later do not hide the first.
TEST(AttackView, FindSeesOnlyTheViewsElements) {
  trelm::named<int> n(2, 8);
  ASSERT_NE(n.add(0, "a"), nullptr);
  auto v1 = n.snapshot();
  ASSERT_NE(n.add(1, "b"), nullptr);
  ASSERT_NE(n.add(2, "a"), nullptr);
  for (int i = 0; i < 100; ++i) ASSERT_NE(n.add(i, name_of(i)), nullptr);
  auto v2 = n.snapshot();
  EXPECT_EQ(v1.size(), 1u);
  EXPECT_EQ(v1.find("b"), nullptr);
  EXPECT_EQ(v1.find("n5"), nullptr);
  EXPECT_EQ(v1.find("a"), &n[0]);
  EXPECT_EQ(v2.find("b"), &n[1]);
  EXPECT_EQ(v2.find("a"), &n[0]);
  EXPECT_EQ(v2.find("n99"), &n[102]);
  EXPECT_EQ(v2.back(), 99);
  EXPECT_EQ(v1.back(), 0);
}

// One thread appends named elements (index growing, blocks linking) while
// readers take views and check every element they see, its name and its
// lookup. Run under ThreadSanitizer to see the races.
TEST(AttackView, ReadersBesideOneAppender) {
  constexpr int kCount = 60000;
  trelm::named<std::uint64_t> n(7, 16);
  trelm::values<std::uint64_t> v(5);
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
  // A reader that keeps one iterator from the first view and walks it on
  // as later views show more: it crosses blocks the appender is linking.
  auto follower = [&] {
    auto it = v.snapshot().begin();
    std::uint64_t k = 0;
    while (k < static_cast<std::uint64_t>(kCount)) {
      const auto end = v.snapshot().end();
      for (; it != end; ++it, ++k) {
        if (*it != k * 5) {
          ADD_FAILURE() << "follower at " << k;
          return;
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

// ---- named adds ------------------------------------------------------------------

TEST(AttackNamed, DirectoryTryEmplaceAndInsertOrAssign) {
  int a = 1, b = 2, c = 3;
  trelm::directory<int> d(2, 8);
  auto r = d.try_emplace("x", &a);
  EXPECT_EQ(r, std::make_pair(&a, true));
  r = d.try_emplace("x", &b);
  EXPECT_EQ(r, std::make_pair(&a, false));
  EXPECT_EQ(d.size(), 1u);
  ASSERT_TRUE(d.add(&b, "x"));  // a namesake, kept behind the first
  ASSERT_TRUE(d.insert_or_assign("x", &c));
  EXPECT_EQ(d.size(), 2u);
  EXPECT_EQ(d.find("x"), &c);
  EXPECT_EQ(d[0], &c);
  EXPECT_EQ(d[1], &b);
  ASSERT_TRUE(d.insert_or_assign("y", nullptr));
  EXPECT_EQ(d.size(), 3u);
  r = d.try_emplace("y", &a);
  EXPECT_EQ(r, std::make_pair(static_cast<int*>(nullptr), false));
  EXPECT_EQ(d.size(), 3u);
  ASSERT_TRUE(d.insert_or_assign(std::string_view("y"), &a));
  EXPECT_EQ(d.find("y"), &a);
  EXPECT_EQ(d.size(), 3u);

  // Refusals: nothing stored, nothing changed.
  const std::string zero("p\0q", 3);
  const std::string long_name(8, 'z');
  EXPECT_FALSE(d.add(&a, static_cast<const char*>(nullptr)));
  EXPECT_FALSE(d.add(&a, zero));
  EXPECT_FALSE(d.add(&a, long_name));
  EXPECT_FALSE(d.insert_or_assign(static_cast<const char*>(nullptr), &a));
  EXPECT_FALSE(d.insert_or_assign(zero, &a));
  EXPECT_FALSE(d.insert_or_assign(long_name, &a));
  EXPECT_EQ(d.try_emplace(zero, &a), std::make_pair(static_cast<int*>(nullptr), false));
  EXPECT_EQ(d.try_emplace(static_cast<const char*>(nullptr), &a), std::make_pair(static_cast<int*>(nullptr), false));
  EXPECT_EQ(d.size(), 3u);
  EXPECT_EQ(d.find("p"), nullptr);

  // The empty name is a name like any other, however it was made.
  ASSERT_TRUE(d.add(&b, std::string_view()));
  EXPECT_EQ(d.find(""), &b);
  EXPECT_EQ(d.try_emplace(std::string_view("x", 0), &c), std::make_pair(&b, false));
}

TEST(AttackNamed, NamedEmplaceNamesakesAndNames) {
  trelm::named<std::string> n(3, 24);
  std::vector<std::string*> got;
  const char* names[] = {"a", "b", "a", "", "b", "c", "a"};
  for (int i = 0; i < 7; ++i) {
    std::string* p = n.emplace(names[i], 3, static_cast<char>('0' + i));
    ASSERT_NE(p, nullptr);
    got.push_back(p);
  }
  EXPECT_EQ(n.find("a"), got[0]);
  EXPECT_EQ(n.find("b"), got[1]);
  EXPECT_EQ(n.find(""), got[3]);
  EXPECT_EQ(n.find("c"), got[5]);
  for (int i = 0; i < 7; ++i) EXPECT_STREQ(n.name(got[static_cast<std::size_t>(i)]), names[i]);
  auto r = n.try_emplace("b", "never made");
  EXPECT_EQ(r.first, got[1]);
  EXPECT_FALSE(r.second);
  EXPECT_EQ(*n.find("b"), "111");
  const trelm::named<std::string>& cn = n;
  const std::string* cp = cn.find("c");
  EXPECT_EQ(cp, got[5]);
  EXPECT_EQ(cn.get(7), nullptr);
  EXPECT_EQ(cn.get(6), got[6]);
}

// ---- adopt -----------------------------------------------------------------------

// adopt() refuses an untyped list that does not hold T, whose blocks are
// not aligned for T, or whose table or index cannot be had: false, and both
// lists exactly as they were.
TEST(AttackAdopt, RefusalLeavesBothListsAsTheyWere) {
  struct row {
    const char* what;
    int elemsize;             // of the untyped values list
    std::size_t block_offset;  // where the untyped list's blocks sit
    const char* refused_tag;   // what the allocater refuses during adopt()
  };
  const row rows[] = {
      {"element of 4 bytes for a double", 4, 0, nullptr},
      {"element of 16 bytes for a double", 16, 0, nullptr},
      {"blocks at 4 mod 8", 8, 4, nullptr},
      {"blocks at odd addresses", 8, 1, nullptr},
      {"no room for the table", 8, 0, "trelm::table"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    if (r.block_offset != 0 && alignof(double) <= static_cast<std::size_t>(r.block_offset)) continue;  // 32-bit x86: 4
    host_alloc a;
    a.offset = [&r](const std::string& t) { return t == "objlist::block" ? r.block_offset : 0; };
    {
      trelm::objlist raw(&a, r.elemsize, 3);
      unsigned char bytes[16];
      for (int i = 0; i < 7; ++i) {
        std::memset(bytes, i + 1, sizeof bytes);
        ASSERT_NE(raw.add(bytes), nullptr);
      }
      std::vector<void*> addresses;
      for (int i = 0; i < 7; ++i) addresses.push_back(raw.obj(i));
      host_alloc own;
      trelm::values<double> typed(&own, 4);
      ASSERT_NE(typed.add(1.5), nullptr);
      ASSERT_NE(typed.add(2.5), nullptr);
      double* kept = &typed[1];
      const std::size_t live = a.live(), own_live = own.live();
      if (r.refused_tag != nullptr) {
        const std::string tag = r.refused_tag;
        a.refuse = [tag](int, int, const std::string& t) { return t == tag; };
      }
      EXPECT_FALSE(typed.adopt(std::move(raw)));
      EXPECT_EQ(a.live(), live);
      EXPECT_EQ(own.live(), own_live);
      ASSERT_EQ(raw.count(), 7);
      for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(raw.obj(i), addresses[static_cast<std::size_t>(i)]);
        EXPECT_EQ(*static_cast<unsigned char*>(raw.obj(i)), i + 1);
      }
      int walked = 0;
      for (void* e = raw.first(); e != nullptr; e = raw.next()) ++walked;
      EXPECT_EQ(walked, 7);
      ASSERT_EQ(typed.size(), 2u);
      EXPECT_EQ(&typed[1], kept);
      EXPECT_EQ(typed[0], 1.5);
      a.refuse = nullptr;
      ASSERT_NE(typed.add(3.5), nullptr);
      EXPECT_EQ(typed.back(), 3.5);
    }
    EXPECT_EQ(a.live(), 0u);
    EXPECT_EQ(a.bad_releases, 0);
  }
}

TEST(AttackAdopt, NamedRefusalLeavesBothListsAsTheyWere) {
  struct row {
    const char* what;
    int namesize;
    const char* refused_tag;
  };
  const row rows[] = {
      {"name field of 6 for an int", 6, nullptr},
      {"no table for the index", 8, "trelm::index"},
      {"no segment for the table", 8, "trelm::table"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    host_alloc a;
    {
      trelm::namedobjlist raw(&a, 4, 3, r.namesize);
      for (int i = 0; i < 7; ++i) {
        int v = i;
        ASSERT_NE(raw.add(&v, name_of(i).c_str()), nullptr);
      }
      trelm::named<int> typed(&a, 4, 8);
      ASSERT_NE(typed.add(9, "nine"), nullptr);
      const std::size_t live = a.live();
      if (r.refused_tag != nullptr) {
        const std::string tag = r.refused_tag;
        a.refuse = [tag](int, int, const std::string& t) { return t == tag; };
      }
      EXPECT_FALSE(typed.adopt(std::move(raw)));
      EXPECT_EQ(a.live(), live);
      EXPECT_EQ(raw.count(), 7);
      EXPECT_NE(raw.find("n6"), nullptr);
      EXPECT_EQ(typed.size(), 1u);
      ASSERT_NE(typed.find("nine"), nullptr);
      EXPECT_EQ(*typed.find("nine"), 9);
      EXPECT_EQ(typed.find("n1"), nullptr);
    }
    EXPECT_EQ(a.live(), 0u);
    EXPECT_EQ(a.bad_releases, 0);
  }
}

// An adopted named list: its first namesake is found, a name with bytes
// left after its zero is found by the name, a field with no zero holds no
// name, the next appends fill the tail's free slots, and the list's own
// former elements go back to its own allocater.
TEST(AttackAdopt, AdoptedNamesAndTail) {
  for (int count : {0, 1, 4, 5, 8}) {
    SCOPED_TRACE(count);
    host_alloc mine, theirs;
    {
      trelm::namedobjlist raw(&theirs, 4, 4, 8);
      for (int i = 0; i < count; ++i) {
        int v = i;
        ASSERT_NE(raw.add(&v, i == 3 ? "n0" : name_of(i).c_str()), nullptr);
      }
      if (count > 2) {
        std::memcpy(raw.name(raw.obj(1)), "n1\0junk", 8);  // bytes after the zero
        std::memcpy(raw.name(raw.obj(2)), "12345678", 8);  // no zero at all
      }
      trelm::named<int> typed(&mine, 2, 8);
      for (int i = 0; i < 3; ++i) ASSERT_NE(typed.add(100 + i, name_of(100 + i)), nullptr);
      ASSERT_TRUE(typed.adopt(std::move(raw)));
      EXPECT_EQ(mine.live(), 0u) << "the list's own blocks and tables were not given back";
      EXPECT_EQ(raw.count(), 0);
      EXPECT_EQ(typed.size(), static_cast<std::size_t>(count));
      EXPECT_EQ(typed.find("n100"), nullptr);
      if (count > 0) {
        EXPECT_EQ(typed.find("n0"), &typed[0]);
      }
      if (count > 2) {
        EXPECT_EQ(typed.find("n1"), &typed[1]);
        EXPECT_EQ(typed.find("1234567"), nullptr);
        EXPECT_EQ(typed.try_emplace("n0", 77).first, &typed[0]);
      }
      for (int i = count; i < count + 9; ++i) {
        int* p = typed.add(i, name_of(i));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p, &typed[static_cast<std::size_t>(i)]);
        EXPECT_EQ(typed.untyped().obj(i), static_cast<void*>(p));
        EXPECT_EQ(typed.find(name_of(i)), count > 3 && i == 3 ? &typed[0] : p);
      }
      int k = 0;
      for (auto [name, v] : typed) {
        if (k >= count || (k != 1 && k != 2)) {
          EXPECT_EQ(v, k);
        }
        (void)name;
        ++k;
      }
      EXPECT_EQ(k, count + 9);
      EXPECT_EQ(mine.live(), 0u);
    }
    EXPECT_EQ(theirs.live(), 0u);
    EXPECT_EQ(theirs.bad_releases + mine.bad_releases, 0);
  }
}

// ---- moves and the cursor --------------------------------------------------------

// A moved-from list is empty and usable with its sizes and allocater; the
// target keeps the elements at their addresses, and iterators taken from
// it after the move walk them.
TEST(AttackMove, MovedFromListKeepsSizesAndAllocater) {
  host_alloc a, b;
  trelm::named<int> n(&a, 3, 8);
  for (int i = 0; i < 7; ++i) ASSERT_TRUE(add_one(n, i));
  ASSERT_TRUE(n.reserve(10));
  int* third = &n[2];
  trelm::named<int> m(std::move(n));
  EXPECT_EQ(&m[2], third);
  EXPECT_EQ(m.find("n2"), third);
  EXPECT_TRUE(n.empty());
  EXPECT_EQ(n.find("n2"), nullptr);
  EXPECT_EQ(n.name_capacity(), 7u);
  const int asked = a.calls();
  ASSERT_TRUE(add_one(n, 50));
  EXPECT_GT(a.calls(), asked);
  EXPECT_EQ(*n.find("n50"), 50);
  // The target's reserved room survives the move.
  a.refuse = [](int, int, const std::string&) { return true; };
  for (int i = 7; i < 17; ++i) ASSERT_TRUE(add_one(m, i));
  a.refuse = nullptr;
  trelm::named<int> o(&b, 5, 8);
  ASSERT_TRUE(add_one(o, 1));
  o = std::move(m);
  EXPECT_EQ(b.live(), 0u);
  EXPECT_EQ(o.size(), 17u);
  int k = 0;
  for (auto [name, v] : o) EXPECT_EQ(v, k++);
  trelm::named<int>& same = o;
  o = std::move(same);
  EXPECT_EQ(o.size(), 17u);
}

// The cursor: first() and next() walk every element; a rewind of an empty
// list sees nothing appended later until the next rewind; get(), [],
// iteration and find() leave it where it was.
TEST(AttackCursor, WalksAndWhatLeavesThemAlone) {
  trelm::values<int> v(3);
  EXPECT_EQ(v.first(), nullptr);
  for (int i = 0; i < 7; ++i) ASSERT_NE(v.add(i), nullptr);
  EXPECT_EQ(v.next(), nullptr) << "a rewind of an empty list captured a block";
  int k = 0;
  for (int* p = v.first(); p != nullptr; p = v.next(), ++k) {
    EXPECT_EQ(*p, k);
    EXPECT_EQ(v.get(6), &v[6]);
    for (int x : v) (void)x;
  }
  EXPECT_EQ(k, 7);
  EXPECT_EQ(v.first(), &v[0]);
  EXPECT_EQ(v.next(), &v[1]);
  v.start(1);  // does nothing at all
  EXPECT_EQ(v.next(), &v[2]);
  v.start(0);
  EXPECT_EQ(v.next(), &v[0]);

  trelm::pointers<int> p(2);
  int objs[5];
  for (int& o : objs) ASSERT_TRUE(p.add(&o));
  ASSERT_TRUE(p.add(nullptr));
  ASSERT_TRUE(p.replace(&objs[0], 5));
  EXPECT_FALSE(p.replace(&objs[0], 6));
  EXPECT_FALSE(p.replace(&objs[0], static_cast<std::size_t>(-1)));
  k = 0;
  for (int* q = p.first(); q != nullptr; q = p.next(), ++k) EXPECT_EQ(q, k < 5 ? &objs[k] : &objs[0]);
  EXPECT_EQ(k, 6);
}


// ---- standard algorithms over the iterators ---------------------------------

// The iterators of values<T> are random access and mutable: the standard
// algorithms that need that much sort, reverse and search across blocks.
TEST(AttackIter, StandardAlgorithmsAcrossBlocks) {
  for (int bs : {1, 3, 8, 100}) {
    SCOPED_TRACE(bs);
    trelm::values<int> v(bs);
    std::vector<int> mirror;
    std::uint32_t x = 12345;
    for (int i = 0; i < 500; ++i) {
      x = x * 1103515245u + 12345u;
      const int value = static_cast<int>(x >> 16) % 1000;
      ASSERT_NE(v.add(value), nullptr);
      mirror.push_back(value);
    }
    std::vector<int*> addresses;
    for (int& e : v) addresses.push_back(&e);
    std::sort(v.begin(), v.end());
    std::sort(mirror.begin(), mirror.end());
    EXPECT_TRUE(std::equal(v.begin(), v.end(), mirror.begin(), mirror.end()));
    for (std::size_t i = 0; i < addresses.size(); ++i) EXPECT_EQ(&v[i], addresses[i]);
    const auto lb = std::lower_bound(v.cbegin(), v.cend(), 500);
    EXPECT_EQ(lb - v.cbegin(), std::lower_bound(mirror.begin(), mirror.end(), 500) - mirror.begin());
    std::reverse(v.begin(), v.end());
    std::reverse(mirror.begin(), mirror.end());
    EXPECT_TRUE(std::equal(v.begin(), v.end(), mirror.begin(), mirror.end()));
    EXPECT_EQ(std::distance(v.begin(), v.end()), 500);
    EXPECT_EQ(*std::prev(v.end()), mirror.back());
    EXPECT_EQ(*std::next(v.begin(), 499), mirror.back());
  }
}

// ---- what goes back, and in what order ------------------------------------------

// Blocks come back in chain order (those reserve() got ahead after them),
// each exactly once, and the tables after the blocks.
TEST(AttackRelease, BlocksInChainOrderThenTables) {
  for (bool reserved : {false, true}) {
    for (bool by_reset : {false, true}) {
      SCOPED_TRACE(::testing::Message() << "reserved " << reserved << " reset " << by_reset);
      host_alloc a;
      {
        trelm::named<int> n(&a, 3, 8);
        for (int i = 0; i < 40; ++i) ASSERT_TRUE(add_one(n, i));
        if (reserved) {
          ASSERT_TRUE(n.reserve(20));
        }
        if (by_reset) {
          a.released.clear();
          n.reset();
          EXPECT_TRUE(n.empty());
        } else {
          a.released.clear();
        }
      }
      std::vector<void*> blocks, others;
      for (const auto& r : a.requests) (r.tag == "objlist::block" ? blocks : others).push_back(r.block);
      std::vector<void*> released_blocks;
      std::size_t last_block = 0, first_other = a.released.size();
      for (std::size_t i = 0; i < a.released.size(); ++i) {
        void* p = a.released[i];
        if (std::find(blocks.begin(), blocks.end(), p) != blocks.end()) {
          released_blocks.push_back(p);
          last_block = i;
        } else if (first_other == a.released.size()) {
          first_other = i;
        }
      }
      EXPECT_EQ(released_blocks, blocks);
      EXPECT_LT(last_block, first_other) << "a table went back before a block";
      EXPECT_EQ(a.released.size(), blocks.size() + others.size());
      EXPECT_EQ(a.live(), 0u);
      EXPECT_EQ(a.bad_releases, 0);
    }
  }
}

// ---- adopt and alignment --------------------------------------------------------

// A T aligned beyond std::max_align_t is adopted only from a host
// allocater's blocks, and from those only when they are aligned for it.
TEST(AttackAdopt, OverAlignedElementsComeOnlyFromHostBlocks) {
  {
    trelm::objlist raw(64, 4);
    a64 e{5};
    ASSERT_NE(raw.add(&e), nullptr);
    trelm::values<a64> typed;
    EXPECT_FALSE(typed.adopt(std::move(raw)));
    EXPECT_EQ(raw.count(), 1);
    a64 kept{0};  // the heap's block need not be aligned for it: read its bytes
    std::memcpy(&kept, raw.obj(0), sizeof kept);
    EXPECT_EQ(kept.v, 5);
  }
  host_alloc a;
  {
    trelm::objlist raw(&a, 64, 4);
    for (int i = 0; i < 6; ++i) {
      a64 e{i};
      ASSERT_NE(raw.add(&e), nullptr);
    }
    trelm::values<a64> typed;
    ASSERT_TRUE(typed.adopt(std::move(raw)));
    for (int i = 6; i < 13; ++i) {
      a64* p = typed.add(a64{i});
      ASSERT_NE(p, nullptr);
      EXPECT_TRUE(aligned_to(p, 64));
    }
    int k = 0;
    for (const a64& e : typed) EXPECT_EQ(e.v, k++);
    EXPECT_EQ(k, 13);
  }
  EXPECT_EQ(a.live(), 0u);
}

// A reserve() whose host blocks are not aligned for T fails, keeping
// nothing.
TEST(AttackReserve, MisalignedHostBlocksFailAndAreGivenBack) {
  host_alloc a;
  a.offset = [](const std::string& t) -> std::size_t { return t == "objlist::block" ? 32 : 0; };
  {
    trelm::values<a64> v(&a, 2);
    EXPECT_FALSE(v.reserve(5));
    EXPECT_EQ(a.live(), 0u);
    EXPECT_EQ(v.size(), 0u);
  }
  EXPECT_EQ(a.bad_releases, 0);
}

// ---- the cursor across moves ------------------------------------------------------

// A cursor that stopped at the end inside a block returns the elements
// appended afterwards into that block's free slots; one that read a
// block's last slot does not follow a block linked later, reserved or not.
TEST(AttackCursor, AppendsBehindTheCursor) {
  for (bool reserved : {false, true}) {
    SCOPED_TRACE(reserved);
    trelm::named<int> n(4, 8);
    ASSERT_NE(n.add(0, "a"), nullptr);
    ASSERT_NE(n.add(1, "b"), nullptr);
    if (reserved) {
      ASSERT_TRUE(n.reserve(10));
    }
    ASSERT_NE(n.first(), nullptr);
    ASSERT_NE(n.next(), nullptr);
    EXPECT_EQ(n.next(), nullptr);
    ASSERT_NE(n.add(2, "c"), nullptr);
    ASSERT_NE(n.add(3, "d"), nullptr);
    const char* name = nullptr;
    int* p = n.next(&name);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(*p, 2);
    EXPECT_STREQ(name, "c");
    p = n.next();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(*p, 3);
    ASSERT_NE(n.add(4, "e"), nullptr);
    EXPECT_EQ(n.next(&name), nullptr);
    EXPECT_EQ(name, nullptr);
    EXPECT_EQ(*n.first(), 0);
  }
}

// A move hands the cursor over; the moved-from list needs a rewind before
// its next walk.
TEST(AttackCursor, MoveHandsTheCursorOver) {
  trelm::values<int> v(2);
  for (int i = 0; i < 5; ++i) ASSERT_NE(v.add(i), nullptr);
  ASSERT_NE(v.first(), nullptr);
  ASSERT_NE(v.next(), nullptr);
  trelm::values<int> w(std::move(v));
  int* p = w.next();
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(*p, 2);
  EXPECT_EQ(v.next(), nullptr);
  ASSERT_NE(v.add(9), nullptr);
  EXPECT_EQ(v.next(), nullptr);
  ASSERT_NE(v.first(), nullptr);
  EXPECT_EQ(*v.get(0), 9);
}

// ---- the default named list ----------------------------------------------------

// named<T>() stores every T the template takes (sizeof(T) + alignof(T)
// <= 1024): names of up to 63 bytes, or what a 1,024-byte element leaves
// a T over 960 bytes.
TEST(AttackSizes, DefaultNamedListStoresEveryTheTemplateTakes) {
  struct big {
    char bytes[1000];
  };
  trelm::named<big> n;
  EXPECT_EQ(n.name_capacity(), 23u) << "1,024 - 1,000 bytes of field";
  EXPECT_GT(n.max_size(), 0u) << "a default named<T> of a T the template accepts can store nothing";
  big b{};
  EXPECT_NE(n.add(b, std::string(23, 'x')), nullptr);
  EXPECT_EQ(n.add(b, std::string(24, 'x')), nullptr);
  EXPECT_NE(n.find(std::string(23, 'x')), nullptr);
  EXPECT_EQ(trelm::named<double>().name_capacity(), 63u);
}

// ---- memory ------------------------------------------------------------------------

// The table of blocks: one array of eight entries (and its link) up to 8
// blocks, then at most four pointers a block, the outgrown arrays included.
TEST(AttackCost, TableOfBlocksBytesPerBlock) {
  for (int blocks : {1, 4, 8, 9, 16, 24, 25, 56, 57, 100, 1000}) {
    SCOPED_TRACE(blocks);
    host_alloc a;
    trelm::values<int> v(&a, 1);
    for (int i = 0; i < blocks; ++i) ASSERT_NE(v.add(i), nullptr);
    long long table = 0;
    for (const auto& r : a.requests) table += r.tag == "trelm::table" ? r.size : 0;
    const double per_block = static_cast<double>(table) / blocks;
    if (blocks <= 8) {
      EXPECT_EQ(table, 9 * static_cast<long long>(sizeof(void*))) << "one array of eight entries";
    } else {
      EXPECT_LE(per_block, 4.0 * sizeof(void*)) << table << " bytes of table for " << blocks << " blocks";
    }
  }
}

// ---- adopt of pointer lists ----------------------------------------------------------

// The pointer lists hand over too: a reflist to pointers<T>, a namedreflist
// to directory<T>, whose names are then found; the untyped list is left
// empty and usable with its sizes and allocater.
TEST(AttackAdopt, PointerListsHandOver) {
  int objs[9];
  host_alloc a;
  {
    trelm::reflist raw(&a, 4);
    for (int& o : objs) ASSERT_TRUE(raw.add(&o));
    trelm::pointers<int> p;
    ASSERT_TRUE(p.adopt(std::move(raw)));
    EXPECT_EQ(raw.count(), 0);
    ASSERT_EQ(p.size(), 9u);
    for (std::size_t i = 0; i < 9; ++i) EXPECT_EQ(p[i], &objs[i]);
    ASSERT_TRUE(p.add(nullptr));
    EXPECT_EQ(p.size(), 10u);
    const int asked = a.calls();
    ASSERT_TRUE(raw.add(&objs[0]));
    EXPECT_EQ(a.calls(), asked + 1) << "the emptied untyped list lost its allocater";

    trelm::namedreflist named_raw(&a, 3, 12);
    for (int i = 0; i < 9; ++i) ASSERT_TRUE(named_raw.add(&objs[i], name_of(i % 5).c_str()));
    trelm::directory<int> d;
    ASSERT_TRUE(d.adopt(std::move(named_raw)));
    EXPECT_EQ(d.name_capacity(), 11u);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(d.find(name_of(i)), &objs[i]);
    for (int i = 9; i < 40; ++i) ASSERT_TRUE(d.add(nullptr, name_of(i)));
    EXPECT_EQ(d.try_emplace(name_of(20), &objs[0]), std::make_pair(static_cast<int*>(nullptr), false));
    EXPECT_EQ(d.size(), 40u);
    int k = 0;
    for (auto [name, ptr] : d) {
      EXPECT_EQ(std::string(name), name_of(k < 9 ? k % 5 : k));
      EXPECT_EQ(ptr, k < 9 ? &objs[k] : nullptr);
      ++k;
    }
  }
  EXPECT_EQ(a.live(), 0u);
  EXPECT_EQ(a.bad_releases, 0);
}

// ---- pointees that are read only -------------------------------------------------

TEST(AttackTypes, PointersToConst) {
  const int c[3] = {1, 2, 3};
  trelm::pointers<const int> p(2);
  trelm::directory<const int> d(2, 8);
  for (const int& e : c) {
    ASSERT_TRUE(p.push_back(&e));
    ASSERT_TRUE(d.add(&e, name_of(e)));
  }
  const trelm::pointers<const int>& cp = p;
  EXPECT_EQ(cp[2], &c[2]);
  EXPECT_EQ(*d.find("n2"), 2);
  EXPECT_TRUE(p.replace(&c[0], 2));
  EXPECT_EQ(*p.back(), 1);
}

#ifndef NDEBUG
// [i], front() and back() of lists and views check i < size() in debug
// builds.
TEST(AttackDeathTest, IndexPastTheEndIsAsserted) {
  trelm::values<int> v(4);
  ASSERT_NE(v.add(1), nullptr);
  auto view = v.snapshot();
  ASSERT_NE(v.add(2), nullptr);
  EXPECT_DEATH((void)v[2], "");
  EXPECT_DEATH((void)view[1], "");
  trelm::values<int> empty;
  EXPECT_DEATH((void)empty.front(), "");
  EXPECT_DEATH((void)empty.back(), "");
  EXPECT_DEATH((void)empty.snapshot().back(), "");
  EXPECT_DEATH((void)trelm::values_view<int>().front(), "");
}
#endif

// ---- a model run -----------------------------------------------------------------

// Random adds (new names, namesakes, try_emplace), reserves, throwing
// constructors, refusals of any request, moves and resets of a
// named<tracked>, checked after every step against a plain model: the
// elements in order, the first element under each name, the views taken
// along the way, and every element made destroyed once.
TEST_F(AttackLedger, ModelRunWithRefusalsAndThrows) {
  int refusals = 0, throws = 0, failed_adds = 0;
  for (std::uint32_t seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE(seed);
    l = ledger{};
    std::uint32_t x = seed * 2654435761u;
    auto rnd = [&x](std::uint32_t n) {
      x ^= x << 13;
      x ^= x >> 17;
      x ^= x << 5;
      return x % n;
    };
    host_alloc a;
    int refuse_one_in = 0;
    a.refuse = [&](int, int, const std::string&) { return refuse_one_in > 0 && rnd(static_cast<std::uint32_t>(refuse_one_in)) == 0; };
    {
      auto list = std::make_unique<trelm::named<tracked>>(&a, 1 + static_cast<int>(rnd(6)), 12);
      std::vector<std::pair<std::string, int>> model;  // name, id
      std::map<std::string, std::size_t> first;
      std::vector<std::pair<trelm::named_view<tracked>, std::size_t>> views;
      int next_id = 0;
      for (int step = 0; step < 400; ++step) {
        refuse_one_in = rnd(3) == 0 ? 3 : 0;
        const std::string name = name_of(static_cast<int>(rnd(60)));
        const std::uint32_t op = rnd(20);
        const bool will_throw = rnd(10) == 0;
        if (will_throw) l.throw_at = l.attempts + 1;
        const int id = next_id++;
        try {
          if (op < 10) {
            tracked* p = list->emplace(name, id);
            if (p != nullptr) {
              EXPECT_EQ(p->id, id);
              first.emplace(name, model.size());
              model.emplace_back(name, id);
            }
          } else if (op < 15) {
            auto r = list->try_emplace(name, id);
            auto f = first.find(name);
            if (f != first.end()) {
              EXPECT_FALSE(r.second);
              ASSERT_NE(r.first, nullptr);
              EXPECT_EQ(r.first->id, model[f->second].second);
            } else if (r.second) {
              EXPECT_EQ(r.first->id, id);
              first.emplace(name, model.size());
              model.emplace_back(name, id);
            } else {
              EXPECT_EQ(r.first, nullptr);
            }
          } else if (op < 17) {
            const std::size_t before = a.live();
            if (!list->reserve(rnd(40))) {
              EXPECT_EQ(a.live(), before);
            }
          } else if (op == 17) {
            views.emplace_back(list->snapshot(), model.size());
          } else if (op == 18) {
            refuse_one_in = 0;
            auto moved = std::make_unique<trelm::named<tracked>>(std::move(*list));
            EXPECT_TRUE(list->empty());
            list = std::move(moved);
            views.clear();
          } else if (rnd(4) == 0) {
            list->reset();
            model.clear();
            first.clear();
            views.clear();
          }
        } catch (const std::runtime_error&) {
          EXPECT_TRUE(will_throw);
          ++throws;
        }
        if (op < 15 && list->size() == model.size() && !will_throw && static_cast<int>(model.size()) > 0 &&
            (model.back().second != id)) {
          ++failed_adds;
        }
        l.throw_at = -1;
        refuse_one_in = 0;
        ASSERT_EQ(list->size(), model.size()) << "step " << step;
        for (std::size_t i = 0; i < model.size(); ++i) {
          ASSERT_EQ((*list)[i].id, model[i].second) << "step " << step << " element " << i;
          ASSERT_STREQ(list->name(&(*list)[i]), model[i].first.c_str());
        }
        for (const auto& f : first) {
          const tracked* p = list->find(f.first);
          ASSERT_NE(p, nullptr) << f.first;
          EXPECT_EQ(p->id, model[f.second].second);
        }
        for (auto& v : views) {
          ASSERT_EQ(v.first.size(), v.second);
          for (const auto& f : first) {
            const tracked* p = v.first.find(f.first);
            if (f.second < v.second) {
              EXPECT_EQ(p, &(*list)[f.second]);
            } else {
              EXPECT_EQ(p, nullptr);
            }
          }
        }
        ASSERT_EQ(l.made - l.destroyed, static_cast<int>(model.size()));
      }
    }
    EXPECT_EQ(l.made, l.destroyed);
    EXPECT_EQ(a.live(), 0u);
    EXPECT_EQ(a.bad_releases, 0);
    for (const auto& r : a.requests) refusals += r.block == nullptr ? 1 : 0;
  }
  // The run is worth something only if it met refusals and throws.
  EXPECT_GT(refusals, 100);
  EXPECT_GT(throws, 100);
  EXPECT_GT(failed_adds, 100);
}

// ---- the limits themselves --------------------------------------------------------

#if !defined(_WIN32)  // a mapping of address space, reserved but not committed

// Hands out blocks one after another from one large mapping, so that a
// list can be filled to its very end.
class bump_alloc : public trelm::allocater {
 public:
  explicit bump_alloc(std::size_t bytes) : size_(bytes) {
    base_ = static_cast<unsigned char*>(
        mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0));
    if (base_ == MAP_FAILED) base_ = nullptr;
  }
  ~bump_alloc() {
    if (base_ != nullptr) munmap(base_, size_);
  }
  bool ok() const { return base_ != nullptr; }
  void* alloc(int size, const char*) override {
    const std::size_t n = (static_cast<std::size_t>(size) + 15) & ~std::size_t{15};
    if (base_ == nullptr || used_ + n > size_) return nullptr;
    void* p = base_ + used_;
    used_ += n;
    ++live;
    return p;
  }
  void release(void*) override { --live; }
  long long live = 0;

 private:
  unsigned char* base_ = nullptr;
  std::size_t size_;
  std::size_t used_ = 0;
};

// A list filled to max_size(): every add up to it succeeds, the next one
// fails, and reserve() agrees. From the heap that is INT_MAX; with a host
// allocater and 8 elements a block, 8 x 268,435,448. About a minute and
// 8 GiB of address space (6.5 GiB touched): run it with
// --gtest_also_run_disabled_tests.
TEST(AttackLimits, DISABLED_FilledToMaxSize) {
  {
    trelm::values<char> v(1 << 24);
    ASSERT_EQ(v.max_size(), static_cast<std::size_t>(INT_MAX));
    for (long long i = 0; i < INT_MAX - 3LL; ++i) {
      if (!v.push_back(static_cast<char>(i))) {
        FAIL() << "add " << i << " of INT_MAX failed";
      }
    }
    EXPECT_TRUE(v.reserve(3));
    EXPECT_FALSE(v.reserve(4));
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(v.push_back('z')) << i;
    EXPECT_EQ(v.size(), static_cast<std::size_t>(INT_MAX));
    EXPECT_FALSE(v.push_back('y'));
    EXPECT_FALSE(v.reserve(1));
    EXPECT_EQ(v.back(), 'z');
    EXPECT_EQ(v[1000], static_cast<char>(1000));
    EXPECT_EQ(v.end() - v.begin(), INT_MAX);
    EXPECT_EQ(*(v.end() - 1), 'z');
    EXPECT_EQ(v.untyped().count(), INT_MAX);
  }
  bump_alloc a(std::size_t{8} << 30);
  ASSERT_TRUE(a.ok());
  {
    trelm::values<char> v(&a, 8);
    const long long most = 8 * 268435454LL;
    ASSERT_EQ(v.max_size(), static_cast<std::size_t>(most));
    for (long long i = 0; i < most; ++i) {
      if (!v.push_back(static_cast<char>(i))) {
        FAIL() << "add " << i << " of " << most << " failed";
      }
    }
    EXPECT_EQ(v.size(), static_cast<std::size_t>(most));
    EXPECT_FALSE(v.push_back('y'));
    EXPECT_FALSE(v.reserve(1));
    EXPECT_EQ(v[static_cast<std::size_t>(most - 1)], static_cast<char>(most - 1));
  }
  EXPECT_EQ(a.live, 0);
}

#endif

}  // namespace
