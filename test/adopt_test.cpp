// SPDX-License-Identifier: MIT
// Untyped code hands a list over to a typed list (adopt()), which goes on
// appending where the untyped appends stopped: the typed append remembers
// where the last block's free slots are, and the typed list keeps a table
// of its blocks; both must hold for whatever the untyped list left (a full
// last block, a partial one, none), across moves and resets, and the blocks
// must go back in chain order.

#include <cstring>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/contract.h"
#include "support/counted.h"
#include "support/kinds.h"
#include "support/recording_allocater.h"
#include "trelm/typed.h"

namespace trelm_test {
namespace {

// `untyped` elements 0, 1, 2, ... appended by untyped code to an objlist
// of blocks of `blocksize`, adopted by a values<int>, then `typed` more
// appended to it; every element is checked by index, by iteration, through
// a view and through the untyped list, and no two elements share a slot.
void check_handover(int blocksize, int untyped, int typed) {
  SCOPED_TRACE(testing::Message() << "blocksize " << blocksize << ", " << untyped << " untyped then " << typed
                                  << " typed appends");
  recording_allocater a;
  {
    trelm::objlist u(&a, static_cast<int>(sizeof(int)), blocksize);
    std::vector<const int*> where;
    for (int i = 0; i < untyped; ++i) {
      const void* at = u.add(&i);
      ASSERT_NE(at, nullptr);
      where.push_back(static_cast<const int*>(at));
    }
    trelm::values<int> l(&a, trelm::block_size(7));
    ASSERT_NE(l.add(-1), nullptr);  // its own element goes when it adopts
    ASSERT_TRUE(l.adopt(std::move(u)));
    for (int i = untyped; i < untyped + typed; ++i) {
      const int* at = l.add(i);
      ASSERT_NE(at, nullptr);
      where.push_back(at);
    }
    ASSERT_EQ(l.size(), where.size());
    int i = 0;
    for (const int& x : l) {
      EXPECT_EQ(x, i) << "iteration, element " << i;
      EXPECT_EQ(&x, where[static_cast<std::size_t>(i)]);
      ++i;
    }
    const auto view = l.snapshot();
    for (std::size_t k = 0; k < where.size(); ++k) {
      EXPECT_EQ(&l[k], where[k]) << "[" << k << "]";
      EXPECT_EQ(&view[k], where[k]) << "a view's [" << k << "]";
      EXPECT_EQ(&*(l.begin() + static_cast<std::ptrdiff_t>(k)), where[k]) << "begin() + " << k;
      EXPECT_EQ(l.untyped().obj(static_cast<int>(k)), where[k]);
    }
    const std::size_t blocks = (where.size() + static_cast<std::size_t>(blocksize) - 1) / static_cast<std::size_t>(blocksize);
    EXPECT_EQ(a.block_requests().size(), blocks + 1) << "the untyped blocks, the typed ones after them, and the one it gave back";
    l.reset();
    EXPECT_EQ(a.released_blocks().size(), blocks + 1);
    std::vector<void*> granted = a.granted_blocks(), released = a.released_blocks();
    released.erase(released.begin());  // the typed list's own block, given back by adopt()
    granted.erase(granted.begin() + untyped / blocksize + (untyped % blocksize != 0 ? 1 : 0));
    EXPECT_EQ(released, granted) << "each block once, in chain order";
  }
  EXPECT_TRUE(a.balanced());
}

TEST(Adopt, TypedAppendsGoOnWhereUntypedAppendsStopped) {
  for (int blocksize : {1, 3, 4}) {
    for (int untyped : {0, 1, 2, 3, 4, 5, 8, 9}) {
      for (int typed : {0, 1, 2, 5}) check_handover(blocksize, untyped, typed);
    }
  }
}

// A refused adopt() changes neither list, and the typed list goes on.
TEST(Adopt, ARefusalLeavesBothListsAsTheyWere) {
  recording_allocater a;
  {
    trelm::objlist u(&a, static_cast<int>(sizeof(int)), 2);
    for (int i = 0; i < 5; ++i) ASSERT_NE(u.add(&i), nullptr);
    trelm::values<int> l(&a, trelm::block_size(2));
    ASSERT_NE(l.add(100), nullptr);
    a.refuse = 1;  // the table's first segment
    EXPECT_FALSE(l.adopt(std::move(u)));
    EXPECT_EQ(u.count(), 5);
    EXPECT_EQ(*static_cast<int*>(u.obj(4)), 4);
    ASSERT_EQ(l.size(), 1u);
    EXPECT_EQ(l[0], 100);
    ASSERT_NE(l.add(101), nullptr);
    EXPECT_EQ(l[1], 101);

    trelm::objlist wide(&a, static_cast<int>(sizeof(int)) + 1, 2);
    EXPECT_FALSE(l.adopt(std::move(wide))) << "its elements are not ints";
    EXPECT_EQ(l.size(), 2u);
  }
  EXPECT_TRUE(a.balanced());
}

// The slots a typed list remembers belong to its chain: a move hands them
// over with the chain, and reset() and the moved-from list forget them.
TEST(Interleaved, RememberedSlotsFollowTheChain) {
  recording_allocater a;
  {
    trelm::values<int> from(&a, trelm::block_size(4));
    for (int i = 0; i < 2; ++i) ASSERT_NE(from.add(i), nullptr);
    trelm::values<int> to(std::move(from));
    ASSERT_NE(to.add(2), nullptr);  // the third slot of the block `to` took over
    EXPECT_EQ(a.block_requests().size(), 1u) << "no block for an append into a free slot";
    EXPECT_EQ(to[2], 2);
    EXPECT_EQ(&to[2], &to[0] + 2);

    ASSERT_NE(from.add(7), nullptr);  // a fresh chain for the list left empty
    EXPECT_EQ(a.block_requests().size(), 2u);
    EXPECT_EQ(from[0], 7);
    EXPECT_EQ(to[0], 0) << "the appends to the moved-from list did not land in the other's block";

    to = std::move(from);
    EXPECT_EQ(to.size(), 1u);
    EXPECT_EQ(to[0], 7);
    ASSERT_NE(to.add(8), nullptr);
    EXPECT_EQ(&to[1], &to[0] + 1);
    EXPECT_EQ(a.block_requests().size(), 2u);

    to.reset();
    ASSERT_NE(to.add(9), nullptr);
    EXPECT_EQ(a.block_requests().size(), 3u) << "after reset() an append needs a block again";
    EXPECT_EQ(to[0], 9);
    EXPECT_EQ(to.size(), 1u);
  }
  EXPECT_TRUE(a.balanced());
}

// adopt() refuses an untyped list that does not hold T, whose blocks are
// not aligned for T, or whose table or index cannot be had: false, and both
// lists exactly as they were.
TEST(Adopt, RefusalOfAValuesListLeavesBothListsAsTheyWere) {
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
    recording_allocater a;
    a.place = [&r](const std::string& t) { return t == "objlist::block" ? r.block_offset : 0; };
    {
      trelm::objlist raw(&a, r.elemsize, 3);
      unsigned char bytes[16];
      for (int i = 0; i < 7; ++i) {
        std::memset(bytes, i + 1, sizeof bytes);
        ASSERT_NE(raw.add(bytes), nullptr);
      }
      std::vector<void*> addresses;
      for (int i = 0; i < 7; ++i) addresses.push_back(raw.obj(i));
      recording_allocater own;
      trelm::values<double> typed(&own, trelm::block_size(4));
      ASSERT_NE(typed.add(1.5), nullptr);
      ASSERT_NE(typed.add(2.5), nullptr);
      double* kept = &typed[1];
      const std::size_t live = a.outstanding(), own_live = own.outstanding();
      if (r.refused_tag != nullptr) {
        const std::string tag = r.refused_tag;
        a.refuse_if = [tag](int, int, const std::string& t) { return t == tag; };
      }
      EXPECT_FALSE(typed.adopt(std::move(raw)));
      EXPECT_EQ(a.outstanding(), live);
      EXPECT_EQ(own.outstanding(), own_live);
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
      a.refuse_if = nullptr;
      ASSERT_NE(typed.add(3.5), nullptr);
      EXPECT_EQ(typed.back(), 3.5);
    }
    EXPECT_EQ(a.outstanding(), 0u);
    EXPECT_EQ(a.strays, 0);
  }
}

TEST(Adopt, RefusalOfANamedListLeavesBothListsAsTheyWere) {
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
    recording_allocater a;
    {
      trelm::namedobjlist raw(&a, 4, 3, r.namesize);
      for (int i = 0; i < 7; ++i) {
        int v = i;
        ASSERT_NE(raw.add(&v, name_of(i).c_str()), nullptr);
      }
      trelm::named<int> typed(&a, trelm::block_size(4), 8);
      ASSERT_NE(typed.add(9, "nine"), nullptr);
      const std::size_t live = a.outstanding();
      if (r.refused_tag != nullptr) {
        const std::string tag = r.refused_tag;
        a.refuse_if = [tag](int, int, const std::string& t) { return t == tag; };
      }
      EXPECT_FALSE(typed.adopt(std::move(raw)));
      EXPECT_EQ(a.outstanding(), live);
      EXPECT_EQ(raw.count(), 7);
      EXPECT_NE(raw.find("e6"), nullptr);
      EXPECT_EQ(typed.size(), 1u);
      ASSERT_NE(typed.find("nine"), nullptr);
      EXPECT_EQ(*typed.find("nine"), 9);
      EXPECT_EQ(typed.find("e1"), nullptr);
    }
    EXPECT_EQ(a.outstanding(), 0u);
    EXPECT_EQ(a.strays, 0);
  }
}

// An adopted named list: its first namesake is found, a name with bytes
// left after its zero is found by the name, a field with no zero holds no
// name, the next appends fill the tail's free slots, and the list's own
// former elements go back to its own allocater.
TEST(Adopt, AdoptedNamesAndTail) {
  for (int count : {0, 1, 4, 5, 8}) {
    SCOPED_TRACE(count);
    recording_allocater mine, theirs;
    {
      trelm::namedobjlist raw(&theirs, 4, 4, 8);
      for (int i = 0; i < count; ++i) {
        int v = i;
        ASSERT_NE(raw.add(&v, i == 3 ? "e0" : name_of(i).c_str()), nullptr);
      }
      if (count > 2) {
        std::memcpy(raw.name(raw.obj(1)), "e1\0junk", 8);  // bytes after the zero
        std::memcpy(raw.name(raw.obj(2)), "12345678", 8);  // no zero at all
      }
      trelm::named<int> typed(&mine, trelm::block_size(2), 8);
      for (int i = 0; i < 3; ++i) ASSERT_NE(typed.add(100 + i, name_of(100 + i)), nullptr);
      ASSERT_TRUE(typed.adopt(std::move(raw)));
      EXPECT_EQ(mine.outstanding(), 0u) << "the list's own blocks and tables were not given back";
      EXPECT_EQ(raw.count(), 0);
      EXPECT_EQ(typed.size(), static_cast<std::size_t>(count));
      EXPECT_EQ(typed.find("e100"), nullptr);
      if (count > 0) {
        EXPECT_EQ(typed.find("e0"), &typed[0]);
      }
      if (count > 2) {
        EXPECT_EQ(typed.find("e1"), &typed[1]);
        EXPECT_EQ(typed.find("1234567"), nullptr);
        EXPECT_EQ(typed.try_emplace("e0", 77).first, &typed[0]);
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
      EXPECT_EQ(mine.outstanding(), 0u);
    }
    EXPECT_EQ(theirs.outstanding(), 0u);
    EXPECT_EQ(theirs.strays + mine.strays, 0);
  }
}

// The pointer lists hand over too: a reflist to pointers<T>, a namedreflist
// to directory<T>, whose names are then found; the untyped list is left
// empty and usable with its sizes and allocater.
TEST(Adopt, PointerListsHandOver) {
  int objs[9];
  recording_allocater a;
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
  EXPECT_EQ(a.outstanding(), 0u);
  EXPECT_EQ(a.strays, 0);
}


}  // namespace
}  // namespace trelm_test

// The same behaviour for every typed list of the contract (support/contract.h).
namespace trelm_test {
namespace contract {
namespace {

template <class S>
class AdoptByList : public typed_list_test<S> {};
TYPED_TEST_SUITE(AdoptByList, contract_lists, by_number);

// untyped() is the list itself, read-only; adopt() takes over a list that
// untyped code built: its elements, in order, at the addresses they had,
// found by position, by iteration and (named lists) by name; appends go on
// in its blocks. This list's own elements and blocks are given back first.
TYPED_TEST(AdoptByList, TakesOverAnUntypedList) {
  using S = TypeParam;
  auto& l = this->l;
  this->fill(2);
  const auto& u0 = std::as_const(l).untyped();
  EXPECT_EQ(static_cast<const void*>(&u0), static_cast<const void*>(&l));
  EXPECT_EQ(u0.count(), 2);

  auto u = S::make_untyped(&this->a, 3);
  for (int k = 0; k < 7; ++k) ASSERT_TRUE(S::add_untyped(u, k));
  const std::size_t released = this->a.released_blocks().size();
  ASSERT_TRUE(l.adopt(std::move(u)));
  EXPECT_EQ(this->a.released_blocks().size(), released + 1) << "the list's own block went back";
  EXPECT_EQ(u.count(), 0);
  EXPECT_EQ(l.size(), 7u);
  EXPECT_EQ(iterated(l), upto(7));
  for (std::size_t i = 0; i < 7; ++i) EXPECT_EQ(number(l[i]), static_cast<int>(i));
  if constexpr (S::named) {
    for (int k = 0; k < 7; ++k) EXPECT_EQ(number(l.find(name_of(k))), k);
  }
  const std::size_t before = this->a.block_requests().size();
  for (int k = 7; k < 10; ++k) ASSERT_TRUE(S::add(l, k));
  EXPECT_EQ(this->a.block_requests().size(), before + 1) << "two free slots in the last block, then one new block";
  EXPECT_EQ(iterated(l), upto(10));
  l.reset();
  EXPECT_EQ(this->a.outstanding_blocks(), 0u);
}

// adopt() refuses a list whose elements are not this list's, and a table
// it cannot have; both lists are then as they were.
TYPED_TEST(AdoptByList, RefusesWhatItCannotTake) {
  using S = TypeParam;
  auto& l = this->l;
  this->fill(2);
  if constexpr (!std::is_same_v<typename S::untyped, trelm::reflist>) {
    typename S::untyped wrong = [&] {
      if constexpr (std::is_same_v<typename S::untyped, trelm::objlist>) {
        return trelm::objlist(&this->a, S::width + 1, 3);
      } else if constexpr (std::is_same_v<typename S::untyped, trelm::namedobjlist>) {
        return trelm::namedobjlist(&this->a, static_cast<int>(sizeof(item)) + 1, 3, S::names);
      } else {
        return trelm::namedreflist(&this->a, 3, 0);
      }
    }();
    EXPECT_FALSE(l.adopt(std::move(wrong)));
    EXPECT_EQ(iterated(l), upto(2));
  }
  auto u = S::make_untyped(&this->a, 3);
  for (int k = 0; k < 4; ++k) ASSERT_TRUE(S::add_untyped(u, k));
  this->a.refuse = 1000;  // no table to be had
  EXPECT_FALSE(l.adopt(std::move(u)));
  this->a.refuse = 0;
  EXPECT_EQ(u.count(), 4);
  EXPECT_EQ(iterated(l), upto(2));
}

}  // namespace
}  // namespace contract
}  // namespace trelm_test
