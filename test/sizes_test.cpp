// SPDX-License-Identifier: MIT
// What sizes the typed lists take and what they then hold: block sizes and
// name fields that cannot work store nothing and ask for nothing; a name
// field is widened to alignof(T), holds its longest name and refuses one
// byte more; max_size() and reserve() beyond it; the default named list;
// and a list filled to max_size() itself.

#include <gtest/gtest.h>
#if !defined(_WIN32)
#include <sys/mman.h>
#endif

#include <climits>
#include <cstddef>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>

#include "support/contract.h"
#include "support/kinds.h"
#include "support/counted.h"
#include "trelm/trelm.h"
#include "trelm/typed.h"

namespace trelm_test {
namespace {

// The sizes that work, one rule for every list: for each kind at each
// limit (a block size or name field of 0 or 1, the 1,024-byte named
// element, a block whose bytes overflow an int), a list that cannot work
// says max_size() 0, refuses add() and reserve(1) without a request, and
// the untyped list of the same sizes refuses its add() too; one that can
// works, typed and untyped alike.
struct big {
  char bytes[1000];
};
struct sizes_row {
  const char* what;
  bool works;
  std::function<bool(trelm::allocater*)> typed_add;      // add() of a list of these sizes
  std::function<bool(trelm::allocater*)> typed_reserve;  // reserve(1)
  std::function<std::size_t(trelm::allocater*)> max_size;
  std::function<bool(trelm::allocater*)> untyped_add;
};
template <class List, class Untyped, class Add, class UAdd, class... Args>
sizes_row row(const char* what, bool works, std::tuple<Args...> typed_args, Add add, std::function<Untyped*(trelm::allocater*)> untyped,
              UAdd uadd) {
  auto make = [typed_args](trelm::allocater* a) {
    return std::apply(
        [a](int blocksize, auto... rest) { return std::make_unique<List>(a, trelm::block_size(blocksize), rest...); },
        typed_args);
  };
  return sizes_row{what, works, [make, add](trelm::allocater* a) { return add(*make(a)); },
                   [make](trelm::allocater* a) { return make(a)->reserve(1); },
                   [make](trelm::allocater* a) { return make(a)->max_size(); },
                   [untyped, uadd](trelm::allocater* a) {
                     std::unique_ptr<Untyped> u(untyped(a));
                     return uadd(*u);
                   }};
}

TEST(Sizes, TheSizesThatWorkAreOneRuleForEveryList) {
  static int target;
  static char c = 'c';
  static big b{};
  constexpr int huge = INT_MAX / 8 + 1;  // blocks of more than INT_MAX bytes for any element of 8 bytes or more
  constexpr int huge_pointers = INT_MAX / static_cast<int>(sizeof(void*)) + 1;
  auto vadd = [](auto& l) { return l.add({}) != nullptr; };
  auto padd = [](auto& l) { return l.add(&target); };
  auto nadd = [](auto& l) { return l.add({}, "") != nullptr; };
  auto dadd = [](auto& l) { return l.add(&target, ""); };
  auto uo = [](trelm::objlist& u) { return u.add(&b) != nullptr; };
  auto ur = [](trelm::reflist& u) { return u.add(&target); };
  auto un = [](trelm::namedobjlist& u) { return u.add(&b, "") != nullptr; };
  auto ud = [](trelm::namedreflist& u) { return u.add(&target, ""); };
  using A = std::array<char, 8>;
  const sizes_row rows[] = {
      row<trelm::values<A>, trelm::objlist>("values, block size 0", false, std::make_tuple(0), vadd,
          std::function<trelm::objlist*(trelm::allocater*)>([](trelm::allocater* a) { return new trelm::objlist(a, 8, 0); }), uo),
      row<trelm::values<A>, trelm::objlist>("values, block size 1", true, std::make_tuple(1), vadd,
          std::function<trelm::objlist*(trelm::allocater*)>([](trelm::allocater* a) { return new trelm::objlist(a, 8, 1); }), uo),
      row<trelm::values<A>, trelm::objlist>("values, a block over INT_MAX bytes", false, std::make_tuple(huge), vadd,
          std::function<trelm::objlist*(trelm::allocater*)>([](trelm::allocater* a) { return new trelm::objlist(a, 8, huge); }), uo),
      row<trelm::pointers<int>, trelm::reflist>("pointers, block size 0", false, std::make_tuple(0), padd,
          std::function<trelm::reflist*(trelm::allocater*)>([](trelm::allocater* a) { return new trelm::reflist(a, 0); }), ur),
      row<trelm::pointers<int>, trelm::reflist>("pointers, a block over INT_MAX bytes", false, std::make_tuple(huge_pointers), padd,
          std::function<trelm::reflist*(trelm::allocater*)>([](trelm::allocater* a) { return new trelm::reflist(a, huge_pointers); }), ur),
      row<trelm::named<char>, trelm::namedobjlist>("named, name field 0", false, std::make_tuple(4, 0), nadd,
          std::function<trelm::namedobjlist*(trelm::allocater*)>([](trelm::allocater* a) { return new trelm::namedobjlist(a, 1, 4, 0); }), un),
      row<trelm::named<char>, trelm::namedobjlist>("named, name field 1: the empty name", true, std::make_tuple(4, 1), nadd,
          std::function<trelm::namedobjlist*(trelm::allocater*)>([](trelm::allocater* a) { return new trelm::namedobjlist(a, 1, 4, 1); }), un),
      row<trelm::named<big>, trelm::namedobjlist>("named, a 1,024-byte element", true, std::make_tuple(4, 24), nadd,
          std::function<trelm::namedobjlist*(trelm::allocater*)>([](trelm::allocater* a) { return new trelm::namedobjlist(a, 1000, 4, 24); }), un),
      row<trelm::named<big>, trelm::namedobjlist>("named, a 1,025-byte element", false, std::make_tuple(4, 25), nadd,
          std::function<trelm::namedobjlist*(trelm::allocater*)>([](trelm::allocater* a) { return new trelm::namedobjlist(a, 1000, 4, 25); }), un),
      row<trelm::directory<int>, trelm::namedreflist>("directory, name field 0", false, std::make_tuple(4, 0), dadd,
          std::function<trelm::namedreflist*(trelm::allocater*)>([](trelm::allocater* a) { return new trelm::namedreflist(a, 4, 0); }), ud),
      row<trelm::directory<int>, trelm::namedreflist>("directory, name field 1", true, std::make_tuple(4, 1), dadd,
          std::function<trelm::namedreflist*(trelm::allocater*)>([](trelm::allocater* a) { return new trelm::namedreflist(a, 4, 1); }), ud),
      row<trelm::directory<int>, trelm::namedreflist>("directory, a block over INT_MAX bytes", false, std::make_tuple(huge, 64), dadd,
          std::function<trelm::namedreflist*(trelm::allocater*)>([](trelm::allocater* a) { return new trelm::namedreflist(a, huge, 64); }), ud),
  };
  for (const sizes_row& r : rows) {
    SCOPED_TRACE(r.what);
    recording_allocater a;
    EXPECT_EQ(r.max_size(&a) == 0, !r.works);
    EXPECT_EQ(r.typed_add(&a), r.works);
    EXPECT_EQ(r.typed_reserve(&a), r.works);
    EXPECT_EQ(r.untyped_add(&a), r.works) << "the untyped list follows the same rule";
    if (!r.works) {
      EXPECT_TRUE(a.requests.empty()) << "nothing requested for sizes that cannot work";
    }
    EXPECT_TRUE(a.balanced());
  }
  (void)c;
}

// max_size() is the most a list can reach: INT_MAX from the heap; with a
// host allocater and blocks of fewer than 8 elements, what its table of
// blocks can number. A named list with a name field of one byte holds the
// empty name only.
TEST(Sizes, MaxSizeIsTheTrueMaximum) {
  recording_allocater a;
  EXPECT_EQ(trelm::values<char>(trelm::block_size(1)).max_size(), static_cast<std::size_t>(INT_MAX));
  const std::size_t blocks = sizeof(void*) == 8 ? 268435454u : 536870910u;
  EXPECT_EQ(trelm::values<char>(&a, trelm::block_size(1)).max_size(), blocks);
  EXPECT_EQ(trelm::values<char>(&a, trelm::block_size(4)).max_size(), 4 * blocks < INT_MAX ? 4 * blocks : static_cast<std::size_t>(INT_MAX));
  EXPECT_EQ(trelm::values<char>(&a, trelm::block_size(8)).max_size(), 8 * blocks < INT_MAX ? 8 * blocks : static_cast<std::size_t>(INT_MAX));
  EXPECT_EQ(trelm::values<char>(&a, trelm::block_size(9)).max_size(), static_cast<std::size_t>(INT_MAX));
  trelm::named<char> empty_only(trelm::block_size(4), 1);
  EXPECT_EQ(empty_only.name_capacity(), 0u);
  EXPECT_NE(empty_only.add('e', ""), nullptr);
  EXPECT_EQ(empty_only.add('a', "a"), nullptr);
  EXPECT_EQ(*empty_only.find(""), 'e');
  EXPECT_EQ(*empty_only.find(std::string_view{}), 'e') << "an empty string_view, however made, is the empty name";
  EXPECT_NE(empty_only.add('f', std::string_view{}), nullptr);
  EXPECT_EQ(empty_only.size(), 2u);
}

TEST(Sizes, EveryListDefaultConstructs) {
  trelm::values<int> v;
  trelm::pointers<int> p;
  trelm::named<double> n;
  trelm::directory<int> d;
  EXPECT_EQ(n.name_capacity(), 63u);
  EXPECT_EQ(d.name_capacity(), 63u);
  EXPECT_EQ(trelm::named<double>::default_blocksize, 32) << "72-byte elements, about 4 KiB a block";
  EXPECT_EQ(trelm::directory<int>::default_blocksize, 32) << "72-byte elements, about 4 KiB a block";
  EXPECT_EQ(trelm::named<double>::default_namesize, 64);
  EXPECT_EQ(trelm::directory<int>::default_namesize, 64);
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#endif
  // The name 2.0 gave the default name field still compiles, with its value.
  EXPECT_EQ(trelm::named<double>::kDefaultNames, 64) << "deprecated name";
  EXPECT_EQ(trelm::directory<int>::kDefaultNames, 64) << "deprecated name";
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
  for (int i = 0; i < 40; ++i) ASSERT_NE(n.add(i, std::to_string(i)), nullptr);
  EXPECT_EQ(*n.find("39"), 39.0);
  EXPECT_EQ(n.untyped().obj(33), n.get(33));
  EXPECT_TRUE(v.empty() && p.empty() && d.empty());
}

// A list built with sizes that cannot work says so (max_size() 0), fails
// every add and every reserve, and asks the allocater for nothing.
TEST(Sizes, UnworkableSizesStoreNothingAndAskForNothing) {
  recording_allocater a;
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
  { trelm::values<int> l(&a, trelm::block_size(0)); check(l, "values, block size 0"); }
  { trelm::values<int> l(&a, trelm::block_size(-5)); check(l, "values, block size -5"); }
  { trelm::values<int> l(&a, trelm::block_size(INT_MAX / 4)); check(l, "values, block bytes past INT_MAX"); }
  { trelm::pointers<int> l(&a, trelm::block_size(0)); check(l, "pointers, block size 0"); }
  {
    trelm::pointers<int> l(&a, trelm::block_size(INT_MAX / static_cast<int>(sizeof(void*))));
    check(l, "pointers, block bytes past INT_MAX");
  }
  { trelm::named<int> l(&a, trelm::block_size(0), 16); check(l, "named, block size 0"); }
  { trelm::named<int> l(&a, trelm::block_size(8), 0); check(l, "named, name field 0"); }
  { trelm::named<int> l(&a, trelm::block_size(8), -1); check(l, "named, name field -1"); }
  { trelm::named<int> l(&a, trelm::block_size(8), 1021); check(l, "named, field widened to 1024, element 1028"); }
  { trelm::named<double> l(&a, trelm::block_size(8), INT_MAX); check(l, "named, name field INT_MAX"); }
  { trelm::named<double> l(&a, trelm::block_size(8), INT_MAX - 7); check(l, "named, element past INT_MAX"); }
  { trelm::directory<int> l(&a, trelm::block_size(8), 0); check(l, "directory, name field 0"); }
  { trelm::directory<int> l(&a, trelm::block_size(8), 1025 - static_cast<int>(sizeof(void*))); check(l, "directory, element 1025"); }
  { trelm::directory<int> l(&a, trelm::block_size(8), INT_MAX); check(l, "directory, name field INT_MAX"); }
}

// The name field: widened to alignof(T), the longest name that fits is
// stored and found, one byte more is refused, and the element may reach
// exactly 1024 bytes.
TEST(Sizes, NameFieldBoundaries) {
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
      {"named<double>(block_size(16), 30): 32-byte fields", [&] { trelm::named<double> l(trelm::block_size(16), 30); probe(l, 31, 1.0); }},
      {"named<int>(block_size(4), 1020): a 1024-byte element", [&] { trelm::named<int> l(trelm::block_size(4), 1020); probe(l, 1019, 1); }},
      {"named<char>(block_size(4), 1023): a 1024-byte element", [&] { trelm::named<char> l(trelm::block_size(4), 1023); probe(l, 1022, 'c'); }},
      {"named<a128>(): field widened to 128", [&] { trelm::named<a128> l; probe(l, 127, a128{1}); }},
      {"named<int>(block_size(4), 1): field widened to 4", [&] { trelm::named<int> l(trelm::block_size(4), 1); probe(l, 3, 1); }},
      {"directory<int>(block_size(4), 1016): a 1024-byte element", [&] { trelm::directory<int> l(trelm::block_size(4), 1016); probe(l, 1015, &x); }},
      {"directory<int>(block_size(4), 1): the empty name only", [&] { trelm::directory<int> l(trelm::block_size(4), 1); probe(l, 0, &x); }},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    r.run();
  }
}

// max_size(): INT_MAX, or blocksize x 268,435,454 (536,870,910 on 32-bit
// targets) for a host allocater's lists of 8 elements a block or fewer;
// reserve() past it fails at once.
TEST(Sizes, MaxSizeAndReserveBeyondIt) {
  const long long per_block = INT_MAX / static_cast<long long>(sizeof(void*)) - 1;
  for (int bs : {1, 2, 3, 7, 8, 9, 64}) {
    SCOPED_TRACE(bs);
    recording_allocater a;
    const long long expect = bs * per_block < INT_MAX ? bs * per_block : INT_MAX;
    trelm::pointers<int> p(&a, trelm::block_size(bs));
    trelm::values<int> v(&a, trelm::block_size(bs));
    trelm::directory<int> d(&a, trelm::block_size(bs), 16);
    trelm::pointers<int> heap{trelm::block_size(bs)};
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

// named<T>() stores every T the template takes (sizeof(T) + alignof(T)
// <= 1024): names of up to 63 bytes, or what a 1,024-byte element leaves
// a T over 960 bytes.
TEST(Sizes, DefaultNamedListStoresEveryTheTemplateTakes) {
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
TEST(Sizes, DISABLED_FilledToMaxSize) {
  {
    trelm::values<char> v(trelm::block_size(1 << 24));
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
    trelm::values<char> v(&a, trelm::block_size(8));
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
}  // namespace trelm_test

// The same behaviour for every typed list of the contract (support/contract.h).
namespace trelm_test {
namespace contract {
namespace {


// The block size of the default constructor, read where the list keeps it
// (the layout of trelm.h), and blocks of that size filled and a second one
// obtained. named<T> has no default constructor.
template <class S>
class SizesByDefault : public testing::Test {};

using defaulted = testing::Types<contract_values, contract_pointers, contract_directory>;
TYPED_TEST_SUITE(SizesByDefault, defaulted, by_number);


TYPED_TEST(SizesByDefault, DefaultBlockSize) {
  using S = TypeParam;
  auto d = S::make(nullptr, 0);
  EXPECT_EQ(load<int>(&d, S::blocksize_at), S::default_bs);
  for (int k = 0; k <= S::default_bs; ++k) ASSERT_TRUE(S::add(d, k));
  EXPECT_EQ(iterated(d), upto(S::default_bs + 1));
  EXPECT_EQ(number(d[static_cast<std::size_t>(S::default_bs)]), S::default_bs);
}

template <class S>
class SizesByNamedList : public typed_list_test<S> {};
using sized_named_lists = testing::Types<contract_named, contract_directory>;
TYPED_TEST_SUITE(SizesByNamedList, sized_named_lists, by_number);

// name_capacity() is the field width less its zero: a name that long is
// stored and found, one byte more is refused.
TYPED_TEST(SizesByNamedList, NameCapacityIsTheLongestNameStored) {
  using S = TypeParam;
  auto& l = this->l;
  EXPECT_EQ(std::as_const(l).name_capacity(), static_cast<std::size_t>(S::names - 1));
  const std::string fits(static_cast<std::size_t>(S::names - 1), 'f');
  const std::string over(static_cast<std::size_t>(S::names), 'o');
  ASSERT_TRUE(S::add_named(l, 1, fits));
  EXPECT_FALSE(S::add_named(l, 2, over));
  EXPECT_EQ(l.count(), 1);
  EXPECT_EQ(number(l.find(fits.c_str())), 1);
}

// directory<T>() and directory<T>(blocks) take names of 64 bytes: 63
// characters are stored and found, 64 are refused.
TEST(Sizes, DirectoryDefaultNameWidthIs64) {
  struct row {
    const char* constructed;
    trelm::directory<int> dir;
  } rows[] = {{"directory<T>()", trelm::directory<int>()}, {"directory<T>(block_size(4))", trelm::directory<int>(trelm::block_size(4))}};
  for (row& r : rows) {
    SCOPED_TRACE(r.constructed);
    EXPECT_EQ(r.dir.name_capacity(), 63u);
    const std::string n63(63, 'x');
    ASSERT_TRUE(r.dir.add(&targets[1], n63));
    EXPECT_FALSE(r.dir.add(&targets[2], std::string(64, 'y')));
    EXPECT_EQ(r.dir.find(n63), &targets[1]);
    EXPECT_EQ(r.dir.count(), 1);
  }
}

}  // namespace
}  // namespace contract
}  // namespace trelm_test
