// SPDX-License-Identifier: MIT
// The typed lists held to what trelm/typed.h and trelm/views.h say of them,
// continued from attack_test.cpp with the same host allocater and counting
// T (support/attack.h): the named adds, adopt(), moves and the cursor, the
// standard algorithms over the iterators, what goes back to the allocater
// and in what order, the memory the table of blocks costs, what T may be
// and pointers to const, the debug builds' checks of [i], a model run with
// refusals and throws, and the limits themselves.

#include <gtest/gtest.h>
#if !defined(_WIN32)
#include <sys/mman.h>
#endif

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/attack.h"
#include "trelm/trelm.h"
#include "trelm/typed.h"

namespace trelm_test {
namespace attack {
namespace {

// ---- named adds ------------------------------------------------------------------

TEST(AttackNamed, DirectoryTryEmplaceAndInsertOrAssign) {
  int a = 1, b = 2, c = 3;
  trelm::directory<int> d(trelm::block_size(2), 8);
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
  trelm::named<std::string> n(trelm::block_size(3), 24);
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
      trelm::values<double> typed(&own, trelm::block_size(4));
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
      trelm::named<int> typed(&a, trelm::block_size(4), 8);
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
      trelm::named<int> typed(&mine, trelm::block_size(2), 8);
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
  trelm::named<int> n(&a, trelm::block_size(3), 8);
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
  trelm::named<int> o(&b, trelm::block_size(5), 8);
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
  trelm::values<int> v(trelm::block_size(3));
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

  trelm::pointers<int> p(trelm::block_size(2));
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
    trelm::values<int> v{trelm::block_size(bs)};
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
        trelm::named<int> n(&a, trelm::block_size(3), 8);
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
    trelm::values<a64> v(&a, trelm::block_size(2));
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
    trelm::named<int> n(trelm::block_size(4), 8);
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
  trelm::values<int> v(trelm::block_size(2));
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
    trelm::values<int> v(&a, trelm::block_size(1));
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

// ---- what T may be ---------------------------------------------------------------

TEST(AttackTypes, NeitherCopyableNorMovableAndMoveOnly) {
  trelm::values<std::mutex> m(trelm::block_size(2));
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

  trelm::named<std::atomic<long>> na(trelm::block_size(2), 8);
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

// ---- pointees that are read only -------------------------------------------------

TEST(AttackTypes, PointersToConst) {
  const int c[3] = {1, 2, 3};
  trelm::pointers<const int> p(trelm::block_size(2));
  trelm::directory<const int> d(trelm::block_size(2), 8);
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
  trelm::values<int> v(trelm::block_size(4));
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
      auto list = std::make_unique<trelm::named<tracked>>(&a, trelm::block_size(1 + static_cast<int>(rnd(6))), 12);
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
}  // namespace attack
}  // namespace trelm_test
