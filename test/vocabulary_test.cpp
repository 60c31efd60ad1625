// SPDX-License-Identifier: MIT
// The typed lists in a standard container user's words: the block size as a
// type of its own, copies, comparisons, append_range, reverse iteration,
// swap and get_allocator, each against what its comment in typed.h or
// detail/typed_list.h says, with a host allocater that records and refuses.

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <list>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/recording_allocater.h"
#include "trelm/typed.h"

namespace trelm_test {
namespace {

// An element that counts the live ones and throws from its copy
// constructor once `copies_left` reaches 0.
struct fragile {
  static int live;
  // A value of -1 lets every copy through; a positive value counts copies down, and 0 refuses the
  // next one. With 3, the first three copies take it to 2, 1 and 0, and the fourth throws.
  static int copies_left;
  int v;
  explicit fragile(int x) : v(x) { ++live; }
  // The throw comes before ++live, so a refused copy never counts as live and live stays equal to
  // the number of fully built elements.
  fragile(const fragile& o) : v(o.v) {
    if (copies_left == 0) throw std::runtime_error("copy refused");
    if (copies_left > 0) --copies_left;
    ++live;
  }
  // With copy assignment deleted, any copy a list makes of a fragile has to be a construction in a
  // slot.
  fragile& operator=(const fragile&) = delete;
  ~fragile() { --live; }
};
int fragile::live = 0;
// The heap-wide counters start with nothing live and copies unlimited.
int fragile::copies_left = -1;

// The destructor also runs when an ASSERT returns early, so a test that stops mid-way still leaves
// copies allowed for the next one.
struct fragile_guard {  // every test starts and ends with nothing live, copies allowed
  fragile_guard() { fragile::copies_left = -1; }
  ~fragile_guard() { fragile::copies_left = -1; }
};

template <class List>
std::vector<const void*> addresses(const List& l) {
  // Collects get(i) for each index, so the addresses before and after a failed operation can be
  // compared to show that no element moved or was replaced.
  std::vector<const void*> out;
  for (std::size_t i = 0; i < l.size(); ++i) out.push_back(l.get(i));
  return out;
}

// --- The block size ---------------------------------------------------

static_assert(!std::is_convertible<int, trelm::block_size>::value, "a block size is never a bare integer");
// The lists take no implicit conversion from int either, so a bare number can never stand in for a
// whole list.
static_assert(!std::is_convertible<int, trelm::values<int>>::value, "");
static_assert(!std::is_convertible<int, trelm::directory<int>>::value, "");

// The number of block requests a list made of `a` for its first 11
// elements: 3 for blocks of 5.
template <class List, class Add>
std::size_t blocks_for_eleven(recording_allocater& a, List& l, Add add) {
  // A failed append returns 0, which fails the expected 3. The count covers every block request
  // the allocater has seen, so each list needs an allocater of its own.
  for (int i = 0; i < 11; ++i) {
    if (!add(l, i)) return 0;
  }
  return a.block_requests().size();
}

// The block size of a values<T> or named<T> with at least blocksize + 1
// elements, as its slots show it: adjacent within a block, a link between
// blocks.
template <class List>
int observed_blocksize(const List& l) {
  // Slot addresses as integers, so the gaps between them can be subtracted.
  auto at = [&](std::size_t i) { return reinterpret_cast<std::uintptr_t>(l.get(i)); };
  // The gap between the first two slots is the stride within a block. With blocks of 5, the gap
  // from slot 4 to slot 5 is the first that differs, and i + 1 gives 5. The loop needs at least
  // two elements, and a single block returns size().
  const std::uintptr_t step = at(1) - at(0);
  for (std::size_t i = 1; i + 1 < l.size(); ++i) {
    if (at(i + 1) - at(i) != step) return static_cast<int>(i + 1);
  }
  return static_cast<int>(l.size());
}

TEST(VocabularyBlockSize, EveryConstructorTakesItAndKeepsIt) {
  recording_allocater a1, a2, a3, a4;
  const int n = 5;  // from a variable: the braced form, not a function declaration
  // The braced form keeps this a heap list. Its block size is read from slot addresses, because no
  // allocater records its requests.
  trelm::values<int> v{trelm::block_size(n)};
  trelm::values<int> va(&a1, trelm::block_size(n));
  trelm::pointers<int> p(&a2, trelm::block_size(n));
  // The third argument is the name field width. name_capacity() reports one less than the width
  // given: 12 gives 11, and directory's default of 64 gives 63.
  trelm::named<int> nm(&a3, trelm::block_size(n), 12);
  trelm::directory<int> d(&a4, trelm::block_size(n), 12);
  // The pointer kinds append this one address each time. Only the number of block requests matters
  // here.
  int x = 0;
  EXPECT_EQ(blocks_for_eleven(a1, va, [](auto& l, int i) { return l.push_back(i); }), 3u);
  EXPECT_EQ(blocks_for_eleven(a2, p, [&x](auto& l, int) { return l.push_back(&x); }), 3u);
  EXPECT_EQ(blocks_for_eleven(a3, nm, [](auto& l, int i) { return l.add(i, std::to_string(i)) != nullptr; }), 3u);
  EXPECT_EQ(blocks_for_eleven(a4, d, [&x](auto& l, int i) { return l.add(&x, std::to_string(i)); }), 3u);
  for (int i = 0; i < 11; ++i) ASSERT_TRUE(v.push_back(i));
  EXPECT_EQ(observed_blocksize(v), n);
  EXPECT_EQ(observed_blocksize(nm), n);
  EXPECT_EQ(nm.name_capacity(), 11u);
  trelm::directory<int> dd{trelm::block_size(n)};
  EXPECT_EQ(dd.name_capacity(), 63u) << "directory's name field defaults to 64";
  // Below 1: a list that stores nothing, as before.
  trelm::values<int> none{trelm::block_size(0)};
  EXPECT_EQ(none.max_size(), 0u);
  EXPECT_FALSE(none.push_back(1));
}

// --- Copies -----------------------------------------------------------

TEST(VocabularyCopy, ValuesCopyEveryElementWithTheSameBlocksAndAllocater) {
  recording_allocater a;
  {
    trelm::values<std::string> from(&a, trelm::block_size(3));
    for (int i = 0; i < 7; ++i) ASSERT_TRUE(from.push_back(std::string(30, static_cast<char>('a' + i))));
    // Taking the count after `from` is filled leaves only the copy's own requests in the
    // difference.
    const std::size_t before = a.block_requests().size();
    trelm::values<std::string> copy(from);
    EXPECT_EQ(copy, from);
    EXPECT_EQ(copy.get_allocator(), &a);
    EXPECT_EQ(a.block_requests().size() - before, 3u) << "7 elements in blocks of 3, from the same allocater";
    // Each element of the copy sits at its own address, so no element is shared.
    for (std::size_t i = 0; i < from.size(); ++i) EXPECT_NE(&copy[i], &from[i]);
    trelm::values<std::string> braced{from};  // a copy, not a list of one element
    EXPECT_EQ(braced, from);
    copy[0] = "changed";
    EXPECT_EQ(from[0], std::string(30, 'a')) << "a copy shares no element";
  }
  // Once both lists are destroyed, every block obtained from `a` has been given back.
  EXPECT_TRUE(a.balanced());
}

TEST(VocabularyCopy, NamedListsCopyNamesNamesakesAndFieldWidth) {
  recording_allocater a;
  {
    trelm::named<int> from(&a, trelm::block_size(2), 20);
    ASSERT_NE(from.add(1, "one"), nullptr);
    ASSERT_NE(from.add(2, "two"), nullptr);
    ASSERT_NE(from.add(3, "one"), nullptr);  // a namesake: find() gives the first
    trelm::named<int> copy = from;
    EXPECT_EQ(copy, from);
    EXPECT_EQ(copy.name_capacity(), from.name_capacity());
    ASSERT_NE(copy.find("one"), nullptr);
    EXPECT_EQ(*copy.find("one"), 1);
    // find() on the copy returns an address inside the copy, not inside `from`.
    EXPECT_EQ(copy.find("one"), copy.get(0)) << "the copy's index is its own";
    EXPECT_STREQ(copy.name(copy.get(2)), "one");

    int x = 0, y = 0;
    trelm::directory<int> dir(&a, trelm::block_size(2), 16);
    ASSERT_TRUE(dir.add(&x, "x"));
    // A null pointer is a valid entry, and the copy must keep it at its index.
    ASSERT_TRUE(dir.add(nullptr, "none"));
    ASSERT_TRUE(dir.add(&y, "y"));
    trelm::directory<int> dcopy(dir);
    EXPECT_EQ(dcopy, dir);
    EXPECT_EQ(dcopy.find("y"), &y);
    EXPECT_EQ(dcopy.get_allocator(), &a);

    trelm::pointers<int> ptrs(&a, trelm::block_size(2));
    ASSERT_TRUE(ptrs.append_range({&x, nullptr, &y}));
    trelm::pointers<int> pcopy = ptrs;
    EXPECT_EQ(pcopy, ptrs);
    EXPECT_EQ(pcopy[1], nullptr);
  }
  EXPECT_TRUE(a.balanced());
}

TEST(VocabularyCopy, ACopyThatCannotGetItsBlocksIsEmptyAndAssignLeavesTheListAsItWas) {
  recording_allocater a;
  {
    trelm::values<int> from(&a, trelm::block_size(2));
    ASSERT_TRUE(from.append_range({1, 2, 3, 4, 5}));
    trelm::values<int> to(&a, trelm::block_size(4));
    ASSERT_TRUE(to.append_range({9, 8}));
    const auto before = addresses(to);

    // refuse_nth counts from 1 over all requests. requests.size() + 2 lets the copy's first block
    // through and refuses its second; 5 elements in blocks of 2 need three.
    a.refuse_nth = a.requests.size() + 2;  // the copy's second block
    trelm::values<int> copy(from);
    EXPECT_TRUE(copy.empty());
    EXPECT_NE(copy.size(), from.size()) << "how the host tells a refused copy";

    // The next request is refused. assign() reports false, and `to` keeps its two elements at the
    // same addresses.
    a.refuse_nth = a.requests.size() + 1;
    EXPECT_FALSE(to.assign(from));
    EXPECT_EQ(addresses(to), before);

    a.refuse_nth = a.requests.size() + 1;
    // operator= returns no status, so only the unchanged addresses show that the refusal left the
    // list alone.
    to = from;
    EXPECT_EQ(addresses(to), before) << "operator= after a refusal: the list as it was";

    // 0 stops the refusals by position.
    a.refuse_nth = 0;
    EXPECT_TRUE(to.assign(from));
    EXPECT_EQ(to, from);
    EXPECT_EQ(observed_blocksize(to), 2) << "an assigned list takes the other's block size";
    EXPECT_TRUE(to.assign(to)) << "self-assignment";
    EXPECT_EQ(to, from);

    trelm::named<int> nfrom(&a, trelm::block_size(4), 8);
    ASSERT_NE(nfrom.add(1, "a"), nullptr);
    // While refusals are set, the named copy gets nothing it asks for, so it is empty and its
    // index finds nothing.
    a.refuse = 100;
    trelm::named<int> ncopy(nfrom);
    EXPECT_NE(ncopy.size(), nfrom.size());
    EXPECT_EQ(ncopy.find("a"), nullptr);
    a.refuse = 0;
  }
  EXPECT_TRUE(a.balanced());
}

TEST(VocabularyCopy, AThrowingCopyConstructorLeaksNothingAndAssignmentKeepsTheList) {
  recording_allocater a;
  fragile_guard guard;
  {
    trelm::values<fragile> from(&a, trelm::block_size(2));
    for (int i = 0; i < 5; ++i) ASSERT_NE(from.emplace_back(i), nullptr);
    // live is now 6: five elements in `from` and one in `to`.
    trelm::values<fragile> to(&a, trelm::block_size(3));
    ASSERT_NE(to.emplace_back(42), nullptr);
    const auto before = addresses(to);

    fragile::copies_left = 3;  // the fourth copy throws
    EXPECT_THROW(trelm::values<fragile> copy(from), std::runtime_error);
    EXPECT_EQ(fragile::live, 6) << "the three copies made were destroyed";

    // assign() copies two elements and throws on the third. The unchanged addresses and the value
    // 42 show `to` is still the list it was.
    fragile::copies_left = 2;
    EXPECT_THROW((void)to.assign(from), std::runtime_error);
    EXPECT_EQ(addresses(to), before);
    EXPECT_EQ(to[0].v, 42);

    trelm::named<fragile> nfrom(&a, trelm::block_size(2), 8);
    ASSERT_NE(nfrom.emplace("p", 1), nullptr);
    ASSERT_NE(nfrom.emplace("q", 2), nullptr);
    // The second name's copy throws. After the scope, live returning to 0 shows the first copy was
    // destroyed.
    fragile::copies_left = 1;
    EXPECT_THROW(trelm::named<fragile> ncopy(nfrom), std::runtime_error);
    fragile::copies_left = -1;
  }
  // All lists are gone, so every element built was destroyed exactly once.
  EXPECT_EQ(fragile::live, 0);
  EXPECT_TRUE(a.balanced());
}

// unique_ptr cannot be copied, so lists that store it by value cannot be copied either. A pointers
// list only copies the pointer values, so it stays copyable.
static_assert(!std::is_copy_constructible<trelm::values<std::unique_ptr<int>>>::value, "");
static_assert(!std::is_copy_assignable<trelm::values<std::unique_ptr<int>>>::value, "");
static_assert(!std::is_copy_constructible<trelm::named<std::unique_ptr<int>>>::value, "");
static_assert(std::is_nothrow_move_constructible<trelm::values<std::unique_ptr<int>>>::value, "");
static_assert(std::is_nothrow_move_assignable<trelm::named<std::string>>::value, "");
static_assert(std::is_copy_constructible<trelm::pointers<std::unique_ptr<int>>>::value, "pointers copy pointer values");

// --- Comparisons ------------------------------------------------------

TEST(VocabularyCompare, ValuesCompareAsAVectorOfTheSameElements) {
  // Prefixes and mixed lengths test lexicographic order: {1, 2} < {1, 2, 0}, {1, 3} > {1, 2, 0},
  // and {0, 9, 9} < {1} in spite of its length.
  const std::vector<std::vector<int>> cases = {{}, {1}, {1, 2}, {1, 3}, {2}, {1, 2, 0}, {0, 9, 9}};
  for (const auto& x : cases) {
    for (const auto& y : cases) {
      trelm::values<int> a{trelm::block_size(2)};
      trelm::values<int> b;  // other block sizes play no part
      ASSERT_TRUE(a.append_range(x));
      ASSERT_TRUE(b.append_range(y));
      SCOPED_TRACE(::testing::Message() << "sizes " << x.size() << " and " << y.size());
      EXPECT_EQ(a == b, x == y);
      EXPECT_EQ(a != b, x != y);
      EXPECT_EQ(a < b, x < y);
      EXPECT_EQ(a <= b, x <= y);
      EXPECT_EQ(a > b, x > y);
      EXPECT_EQ(a >= b, x >= y);
    }
  }
}

TEST(VocabularyCompare, NamedListsCompareNamesThenValues) {
  trelm::named<int> a, b, c, d;
  ASSERT_TRUE(a.append_range({{"x", 1}, {"y", 2}}));
  ASSERT_TRUE(b.append_range({{"x", 1}, {"z", 2}}));  // same values, another name
  ASSERT_TRUE(c.append_range({{"x", 1}, {"y", 3}}));
  ASSERT_TRUE(d.append_range({{"w", 9}, {"y", 2}}));
  EXPECT_NE(a, b);
  EXPECT_LT(a, b) << "\"y\" before \"z\"";
  EXPECT_LT(a, c) << "same names: by value";
  // d's first name "w" sorts before "x", so a > d even though d's value 9 exceeds 1.
  EXPECT_GT(a, d) << "the name decides before the value";
  trelm::named<int> a2(trelm::block_size(1), 30);
  // Appending another named list copies its name and value pairs into a list with blocks of 1 and
  // a 30-wide field.
  ASSERT_TRUE(a2.append_range(a));
  EXPECT_EQ(a, a2) << "block size and name field play no part";

  // Both pointers are in one array, so &x[0] has the lower address and p compares less than q
  // under the same name.
  int x[2] = {};
  trelm::directory<int> p, q;
  ASSERT_TRUE(p.add(&x[0], "k"));
  ASSERT_TRUE(q.add(&x[1], "k"));
  EXPECT_NE(p, q);
  EXPECT_LT(p, q) << "pointers by address";
}

// --- append_range -----------------------------------------------------

TEST(VocabularyAppendRange, AppendsAnyForwardRangeInOrder) {
  trelm::values<std::string> l{trelm::block_size(3)};
  const std::vector<std::string> words = {"a", "b", "c", "d"};
  ASSERT_TRUE(l.append_range(words));
  EXPECT_EQ(words[0], "a") << "an lvalue range is copied from";
  ASSERT_TRUE(l.append_range(std::list<const char*>{"e", "f"}));  // converted as T(element)
  ASSERT_TRUE(l.append_range({std::string("g")}));
  ASSERT_TRUE(l.append_range(std::vector<std::string>{}));
  const std::vector<std::string> want = {"a", "b", "c", "d", "e", "f", "g"};
  EXPECT_TRUE(std::equal(l.begin(), l.end(), want.begin(), want.end()));

  // 7 elements become 14, and l[13] is "g", the last original. Elements appended during the call
  // are not read again.
  ASSERT_TRUE(l.append_range(l)) << "its own elements, as they were when it started";
  EXPECT_EQ(l.size(), 14u);
  EXPECT_EQ(l[13], "g");

  std::vector<std::pair<std::string, std::string>> source = {{"k1", "v1"}, {"k2", "v2"}};
  trelm::named<std::string> n;
  ASSERT_TRUE(n.append_range(source));
  EXPECT_EQ(source[1].second, "v2") << "an lvalue range is copied from";
  // The moved-from source is not read again, because its contents after the move are unspecified.
  ASSERT_TRUE(n.append_range(std::move(source)));
  EXPECT_EQ(n.size(), 4u);
  ASSERT_NE(n.find("k2"), nullptr);
  EXPECT_EQ(*n.find("k2"), "v2");
}

TEST(VocabularyAppendRange, AllOrNothingWhenBlocksOrNamesCannotBeHad) {
  recording_allocater a;
  {
    trelm::values<int> l(&a, trelm::block_size(2));
    ASSERT_TRUE(l.append_range({1}));
    const auto before = addresses(l);
    const std::size_t out = a.outstanding();
    // One element sits in a block of 2. Five more make 6, which needs two new blocks, and the
    // second is refused.
    a.refuse_nth = a.requests.size() + 2;  // the second of the blocks needed
    EXPECT_FALSE(l.append_range({2, 3, 4, 5, 6}));
    EXPECT_EQ(addresses(l), before);
    EXPECT_EQ(a.outstanding(), out) << "the blocks obtained were given back";
    a.refuse_nth = 0;
    EXPECT_TRUE(l.append_range({2, 3, 4, 5, 6}));
    EXPECT_EQ(l.size(), 6u);

    trelm::named<int> n(&a, trelm::block_size(2), 8);
    const std::size_t asked = a.requests.size();
    // "far too long" has 12 characters, more than the 7 a field of 8 holds. An embedded NUL and a
    // null name are rejected too. Each call fails as a whole, even though the "ok" entry is valid.
    EXPECT_FALSE(n.append_range({{"ok", 1}, {"far too long", 2}}));
    EXPECT_FALSE(n.append_range({{"ok", 1}, {std::string_view("a\0b", 3), 2}}));
    std::vector<std::pair<const char*, int>> nulls = {{"ok", 1}, {nullptr, 2}};
    EXPECT_FALSE(n.append_range(nulls));
    EXPECT_TRUE(n.empty());
    EXPECT_EQ(a.requests.size(), asked) << "names are checked before anything is asked for";
    // Even with a valid name, a refused block leaves no element and no index entry.
    a.refuse = 1;
    EXPECT_FALSE(n.append_range({{"ok", 1}}));
    EXPECT_TRUE(n.empty());
    EXPECT_EQ(n.find("ok"), nullptr);

    int x = 0;
    trelm::directory<int> d(&a, trelm::block_size(2), 8);
    a.refuse = 1;
    EXPECT_FALSE(d.append_range({{"x", &x}}));
    EXPECT_TRUE(d.empty());

    // A block size of 0 stores nothing, yet an empty range succeeds because nothing needs to be
    // obtained.
    trelm::values<int> dead(&a, trelm::block_size(0));
    EXPECT_FALSE(dead.append_range({1}));
    EXPECT_TRUE(dead.append_range(std::vector<int>{})) << "an empty range: true at once";
  }
  EXPECT_TRUE(a.balanced());
}

TEST(VocabularyAppendRange, AThrowingConstructorKeepsTheElementsMadeBeforeIt) {
  recording_allocater a;
  fragile_guard guard;
  {
    std::vector<fragile> source;
    for (int i = 0; i < 5; ++i) source.emplace_back(i);
    trelm::values<fragile> l(&a, trelm::block_size(2));
    // A throwing copy is not all-or-nothing, unlike a refusal: three elements are built before the
    // fourth throws, and they stay.
    fragile::copies_left = 3;
    EXPECT_THROW((void)l.append_range(source), std::runtime_error);
    ASSERT_EQ(l.size(), 3u) << "the three made stay; the fourth is not there";
    EXPECT_EQ(l[2].v, 2);
    fragile::copies_left = -1;
    EXPECT_TRUE(l.append_range(source)) << "the list goes on from them";
    EXPECT_EQ(l.size(), 8u);
    // 5 in the source plus 8 in the list make 13.
    EXPECT_EQ(fragile::live, 13);
  }
  EXPECT_EQ(fragile::live, 0);
  EXPECT_TRUE(a.balanced());
}

// --- Reverse iteration ------------------------------------------------

TEST(VocabularyReverse, ListsAndViewsWalkBackwards) {
  // Blocks of 3 over 7 elements make the reverse walk cross two block boundaries.
  trelm::values<int> l{trelm::block_size(3)};
  ASSERT_TRUE(l.append_range({1, 2, 3, 4, 5, 6, 7}));
  const std::vector<int> want = {7, 6, 5, 4, 3, 2, 1};
  EXPECT_EQ(std::vector<int>(l.rbegin(), l.rend()), want);
  const auto& cl = l;
  EXPECT_EQ(std::vector<int>(cl.rbegin(), cl.rend()), want);
  EXPECT_EQ(std::vector<int>(l.crbegin(), l.crend()), want);
  *l.rbegin() = 70;
  EXPECT_EQ(l.back(), 70);

  // The view is taken after the write of 70 and before 8 is appended.
  const auto view = l.snapshot();
  ASSERT_TRUE(l.push_back(8));  // after the view: not in it
  std::vector<int> seen(view.rbegin(), view.rend());
  EXPECT_EQ(seen, (std::vector<int>{70, 6, 5, 4, 3, 2, 1}));
  EXPECT_EQ(std::vector<int>(view.crbegin(), view.crend()), seen);

  trelm::named<int> n{trelm::block_size(2), 8};
  ASSERT_TRUE(n.append_range({{"a", 1}, {"b", 2}, {"c", 3}}));
  std::string names;
  // Each named element carries its name, so the names read backwards give "cba".
  for (auto it = n.crbegin(); it != n.crend(); ++it) names += (*it).name;
  EXPECT_EQ(names, "cba");
  trelm::named_view<int> nv = n.snapshot();
  names.clear();
  for (auto it = nv.rbegin(); it != nv.rend(); ++it) names += (*it).name;
  EXPECT_EQ(names, "cba");

  trelm::values<int> empty;
  EXPECT_EQ(empty.rbegin(), empty.rend());
  // A view's iterator already reads const, so the view's const_reverse_iterator is built on its
  // plain iterator.
  static_assert(std::is_same<trelm::values<int>::reverse_iterator,
                             std::reverse_iterator<trelm::values<int>::iterator>>::value, "");
  static_assert(std::is_same<trelm::values_view<int>::const_reverse_iterator,
                             std::reverse_iterator<trelm::values_view<int>::iterator>>::value, "");
}

// --- swap and get_allocator -------------------------------------------

TEST(VocabularySwap, ExchangesEverythingAndMovesNoElement) {
  recording_allocater a, b;
  fragile_guard guard;
  {
    // The lists differ in allocater, block size and count, so a swap has to exchange all three.
    trelm::values<fragile> x(&a, trelm::block_size(2)), y(&b, trelm::block_size(5));
    for (int i = 0; i < 3; ++i) ASSERT_NE(x.emplace_back(i), nullptr);
    ASSERT_NE(y.emplace_back(9), nullptr);
    const auto xs = addresses(x), ys = addresses(y);
    const std::size_t asked = a.requests.size() + b.requests.size();
    // With copies refused, any element copied during a swap would throw. The unchanged addresses
    // show no element moved.
    fragile::copies_left = 0;  // a copy would throw

    x.swap(y);
    EXPECT_EQ(addresses(x), ys);
    EXPECT_EQ(addresses(y), xs);
    EXPECT_EQ(x.get_allocator(), &b);
    EXPECT_EQ(y.get_allocator(), &a);

    using std::swap;
    swap(x, y);  // the list's own, found by argument-dependent lookup
    EXPECT_EQ(addresses(x), xs);
    EXPECT_EQ(x.get_allocator(), &a);
    // Swapping a list with itself leaves its elements where they were.
    x.swap(x);
    EXPECT_EQ(addresses(x), xs);
    EXPECT_EQ(a.requests.size() + b.requests.size(), asked) << "a swap obtains nothing";
    // 3 + 1 elements. The swaps built and destroyed nothing.
    EXPECT_EQ(fragile::live, 4);

    // x has its blocks of 2 back, so the fourth element fills the second slot of its second block.
    ASSERT_NE(x.emplace_back(3), nullptr) << "appends go on after a swap";
    EXPECT_EQ(x[3].v, 3);

    // m is default-built on the heap, so after the swap n reports a null allocater.
    trelm::named<int> n(&a, trelm::block_size(2), 8), m;
    ASSERT_NE(n.add(1, "one"), nullptr);
    swap(n, m);
    EXPECT_EQ(n.find("one"), nullptr);
    ASSERT_NE(m.find("one"), nullptr) << "the index goes with its list";
    EXPECT_EQ(m.get_allocator(), &a);
    EXPECT_EQ(n.get_allocator(), nullptr) << "null for the heap";
    fragile::copies_left = -1;
  }
  // Each allocater gets back every block it handed out, whichever list held it at destruction.
  EXPECT_TRUE(a.balanced());
  EXPECT_TRUE(b.balanced());
}

}  // namespace
}  // namespace trelm_test
