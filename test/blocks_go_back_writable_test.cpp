// SPDX-License-Identifier: MIT
// Every block and table a typed list gives back to a host allocater is the
// allocater's again, to write over as it likes, on every path that gives
// one back: reset() and destruction, clear(), a move onto a list, a copy
// assigned over one, an adopt(), a reserve() or append_range() refused
// midway, a copy that could not get its blocks, a block not aligned for T
// and the block obtained for an element whose constructor threw. The
// allocater below writes over the whole of each block it gets back, so
// that under AddressSanitizer a block given back with slots still
// poisoned is reported; elsewhere the writes show as a wrong element in a
// list that still used a block it gave back.

#include <cstddef>
#include <cstring>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/recording_allocater.h"
#include "trelm/typed.h"

namespace trelm_test {
namespace {

// The recording allocater, writing 0x5a over every byte of a block it gets
// back before it frees it.
class scribbling_recorder : public recording_allocater {
 public:
  using recording_allocater::recording_allocater;

  void* alloc(int size, const char* tag) override {
    void* p = recording_allocater::alloc(size, tag);
    if (p != nullptr) sizes_[p] = static_cast<std::size_t>(size);
    return p;
  }
  void release(void* block) override {
    const auto it = sizes_.find(block);
    if (it != sizes_.end()) {
      std::memset(block, 0x5a, it->second);
      sizes_.erase(it);
    }
    recording_allocater::release(block);
  }

 private:
  std::unordered_map<void*, std::size_t> sizes_;
};

// A 3-byte element, aligned to 1, whose constructor throws on demand.
struct tri {
  static bool fail;
  unsigned char b[3];
  explicit tri(int i) : b{static_cast<unsigned char>(i), static_cast<unsigned char>(i >> 8), static_cast<unsigned char>(i * 7)} {
    if (fail) throw std::runtime_error("tri refused");
  }
  bool is(int i) const { return b[0] == static_cast<unsigned char>(i) && b[1] == static_cast<unsigned char>(i >> 8) && b[2] == static_cast<unsigned char>(i * 7); }
};
bool tri::fail = false;

struct alignas(32) wide32 {
  long v;
};

template <class List>
void check_holds(const List& l, int n, int first = 0) {
  ASSERT_EQ(l.size(), static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) ASSERT_TRUE(l[static_cast<std::size_t>(i)].is(first + i)) << "element " << i;
}

struct path_case {
  const char* what;
  void (*run)(scribbling_recorder& a, int bs);
};

const path_case kPaths[] = {
    {"reset() and destruction",
     [](scribbling_recorder& a, int bs) {
       trelm::values<tri> l(&a, trelm::block_size(bs));
       for (int i = 0; i < 2 * bs + 1; ++i) ASSERT_NE(l.emplace_back(i), nullptr);
       ASSERT_TRUE(l.reserve(static_cast<std::size_t>(4 * bs)));  // blocks obtained ahead
       l.reset();
       for (int i = 0; i < bs + 1; ++i) ASSERT_NE(l.emplace_back(i + 100), nullptr);
       check_holds(l, bs + 1, 100);
     }},
    {"clear()",
     [](scribbling_recorder& a, int bs) {
       trelm::values<tri> l(&a, trelm::block_size(bs));
       for (int i = 0; i < 3 * bs; ++i) ASSERT_NE(l.emplace_back(i), nullptr);
       l.clear();
       for (int i = 0; i < 2 * bs + 1; ++i) ASSERT_NE(l.emplace_back(i + 7), nullptr);
       check_holds(l, 2 * bs + 1, 7);
     }},
    {"a move onto a list that has blocks",
     [](scribbling_recorder& a, int bs) {
       trelm::values<tri> from(&a, trelm::block_size(bs)), to(&a, trelm::block_size(bs));
       for (int i = 0; i < bs + 1; ++i) ASSERT_NE(from.emplace_back(i), nullptr);
       for (int i = 0; i < 2 * bs + 1; ++i) ASSERT_NE(to.emplace_back(i + 50), nullptr);
       ASSERT_TRUE(to.reserve(static_cast<std::size_t>(5 * bs)));
       to = std::move(from);
       check_holds(to, bs + 1);
       ASSERT_NE(to.emplace_back(bs + 1), nullptr);
       check_holds(to, bs + 2);
     }},
    {"a copy assigned over a list",
     [](scribbling_recorder& a, int bs) {
       trelm::values<tri> from(&a, trelm::block_size(bs)), to(&a, trelm::block_size(bs + 1));
       for (int i = 0; i < 2 * bs; ++i) ASSERT_NE(from.emplace_back(i), nullptr);
       for (int i = 0; i < 3 * bs + 2; ++i) ASSERT_NE(to.emplace_back(i + 9), nullptr);
       ASSERT_TRUE(to.assign(from));
       check_holds(to, 2 * bs);
       check_holds(from, 2 * bs);
     }},
    {"an assign() refused midway",
     [](scribbling_recorder& a, int bs) {
       trelm::values<tri> from(&a, trelm::block_size(bs)), to(&a, trelm::block_size(bs));
       for (int i = 0; i < 4 * bs; ++i) ASSERT_NE(from.emplace_back(i), nullptr);
       ASSERT_NE(to.emplace_back(60), nullptr);
       a.refuse_nth = a.requests.size() + 2;  // the copy's second request
       EXPECT_FALSE(to.assign(from));
       a.refuse_nth = 0;
       check_holds(to, 1, 60);
       ASSERT_NE(to.emplace_back(61), nullptr);
       check_holds(to, 2, 60);
     }},
    {"a reserve() refused midway",
     [](scribbling_recorder& a, int bs) {
       trelm::values<tri> l(&a, trelm::block_size(bs));
       ASSERT_NE(l.emplace_back(0), nullptr);
       a.refuse_nth = a.requests.size() + 3;
       EXPECT_FALSE(l.reserve(static_cast<std::size_t>(8 * bs)));
       a.refuse_nth = 0;
       for (int i = 1; i < 3 * bs; ++i) ASSERT_NE(l.emplace_back(i), nullptr);
       check_holds(l, 3 * bs);
     }},
    {"an append_range() refused midway",
     [](scribbling_recorder& a, int bs) {
       trelm::values<tri> l(&a, trelm::block_size(bs));
       ASSERT_NE(l.emplace_back(0), nullptr);
       std::vector<tri> many;
       for (int i = 1; i < 6 * bs + 2; ++i) many.emplace_back(i);
       a.refuse_nth = a.requests.size() + 2;
       EXPECT_FALSE(l.append_range(many));
       a.refuse_nth = 0;
       check_holds(l, 1);
       ASSERT_TRUE(l.append_range(many));
       check_holds(l, 6 * bs + 2);
     }},
    {"adopt() over a list with blocks of its own",
     [](scribbling_recorder& a, int bs) {
       trelm::objlist u(&a, 3, bs);
       for (int i = 0; i < 2 * bs + 1; ++i) {
         tri t(i);
         ASSERT_NE(u.add(&t), nullptr);
       }
       trelm::values<tri> l(&a, trelm::block_size(bs));
       ASSERT_TRUE(l.reserve(static_cast<std::size_t>(3 * bs)));
       ASSERT_TRUE(l.adopt(std::move(u)));
       check_holds(l, 2 * bs + 1);
       for (int i = 2 * bs + 1; i < 4 * bs + 3; ++i) ASSERT_NE(l.emplace_back(i), nullptr);
       check_holds(l, 4 * bs + 3);
     }},
    {"the block obtained for an element whose constructor threw",
     [](scribbling_recorder& a, int bs) {
       trelm::values<tri> l(&a, trelm::block_size(bs));
       for (int i = 0; i < bs; ++i) ASSERT_NE(l.emplace_back(i), nullptr);  // the first block full
       tri::fail = true;
       EXPECT_THROW((void)l.emplace_back(bs), std::runtime_error);
       tri::fail = false;
       check_holds(l, bs);
       l.reset();  // the block that waits for the next append goes back with the others
       ASSERT_NE(l.emplace_back(3), nullptr);
       check_holds(l, 1, 3);
       tri::fail = true;
       EXPECT_THROW((void)l.emplace_back(4), std::runtime_error);
       tri::fail = false;
     }},
    {"a copy that could not get its blocks",
     [](scribbling_recorder& a, int bs) {
       trelm::values<tri> from(&a, trelm::block_size(bs));
       for (int i = 0; i < 3 * bs + 1; ++i) ASSERT_NE(from.emplace_back(i), nullptr);
       a.refuse_nth = a.requests.size() + 3;
       trelm::values<tri> copy(from);
       a.refuse_nth = 0;
       EXPECT_NE(copy.size(), from.size());
       check_holds(from, 3 * bs + 1);
     }},
    {"named lists: blocks and name tables, reset() and a move",
     [](scribbling_recorder& a, int bs) {
       trelm::named<tri> n(&a, trelm::block_size(bs), 5);
       trelm::directory<tri> d(&a, trelm::block_size(bs), 7);
       for (int i = 0; i < 40; ++i) {
         ASSERT_NE(n.emplace(std::to_string(i), i), nullptr);
         ASSERT_TRUE(d.add(n.get(static_cast<std::size_t>(i)), std::to_string(i)));
       }
       n.reset();
       trelm::named<tri> m(&a, trelm::block_size(bs), 5);
       for (int i = 0; i < 30; ++i) ASSERT_NE(m.emplace(std::to_string(i), i + 1), nullptr);
       n = std::move(m);
       for (int i = 0; i < 30; ++i) {
         const tri* t = n.find(std::to_string(i));
         ASSERT_NE(t, nullptr);
         ASSERT_TRUE(t->is(i + 1));
       }
     }},
};

TEST(BlocksGoBackWritable, OnEveryPathThatGivesThemBack) {
  for (const path_case& c : kPaths) {
    for (int bs : {1, 2, 3, 5}) {
      SCOPED_TRACE(testing::Message() << c.what << ", blocks of " << bs);
      scribbling_recorder a(1);  // blocks at odd addresses: links unaligned
      c.run(a, bs);
      EXPECT_TRUE(a.balanced());
    }
  }
}

// A block not aligned for T goes straight back, written over at once, and
// the add stores nothing.
TEST(BlocksGoBackWritable, ABlockNotAlignedForTheElement) {
  scribbling_recorder a;
  a.place = [](const std::string& tag) -> std::size_t { return tag == "objlist::block" ? 8 : 0; };
  {
    trelm::values<wide32> l(&a, trelm::block_size(3));
    EXPECT_EQ(l.add(wide32{1}), nullptr);
    EXPECT_EQ(l.add(wide32{2}), nullptr);
    EXPECT_TRUE(l.empty());
    trelm::named<wide32> n(&a, trelm::block_size(3), 8);
    EXPECT_EQ(n.add(wide32{1}, "one"), nullptr);
    EXPECT_EQ(n.find("one"), nullptr);
  }
  EXPECT_GE(a.releases.size(), 3u);
  EXPECT_TRUE(a.balanced());
}

// Elements of 3 bytes at odd addresses, in blocks of 1 to 5 whose links
// sit unaligned just behind the last slot: every byte of every element,
// and every link the untyped list follows, stays readable after each
// append and each change, from the heap and from a host allocater.
TEST(OddSlots, EveryElementAndLinkReadableThroughEveryChange) {
  for (int bs = 1; bs <= 5; ++bs) {
    for (bool host : {false, true}) {
      SCOPED_TRACE(testing::Message() << "blocks of " << bs << (host ? ", host allocater" : ", heap"));
      scribbling_recorder a(3);
      trelm::allocater* source = host ? &a : nullptr;
      {
        trelm::values<tri> l(source, trelm::block_size(bs));
        auto read_all = [&](const trelm::values<tri>& list, int n) {
          ASSERT_EQ(list.size(), static_cast<std::size_t>(n));
          const trelm::objlist& u = list.untyped();
          for (int i = 0; i < n; ++i) {
            const volatile unsigned char* p = static_cast<const unsigned char*>(u.obj(i));
            ASSERT_EQ(static_cast<const void*>(const_cast<const unsigned char*>(p)), &list[static_cast<std::size_t>(i)]);
            const unsigned char got[3] = {p[0], p[1], p[2]};
            ASSERT_EQ(got[0], static_cast<unsigned char>(i)) << "element " << i;
            ASSERT_EQ(got[2], static_cast<unsigned char>(i * 7)) << "element " << i;
          }
          int walked = 0;
          list.for_each([&](const tri& t) { walked += t.is(walked) ? 1 : 1000; });
          ASSERT_EQ(walked, n);
        };
        for (int i = 0; i < 3 * bs + 1; ++i) {
          ASSERT_NE(l.emplace_back(i), nullptr);
          read_all(l, i + 1);
        }
        ASSERT_TRUE(l.reserve(static_cast<std::size_t>(6 * bs)));
        for (int i = 3 * bs + 1; i < 5 * bs; ++i) ASSERT_NE(l.emplace_back(i), nullptr);
        read_all(l, 5 * bs);
        trelm::values<tri> moved(std::move(l));
        read_all(moved, 5 * bs);
        trelm::values<tri> copy(moved);
        read_all(copy, 5 * bs);
        copy.swap(l);
        read_all(l, 5 * bs);
        l.clear();
        for (int i = 0; i < bs + 2; ++i) ASSERT_NE(l.emplace_back(i), nullptr);
        read_all(l, bs + 2);
        const auto v = l.snapshot();
        ASSERT_EQ(v.size(), static_cast<std::size_t>(bs + 2));
        for (std::size_t i = 0; i < v.size(); ++i) ASSERT_TRUE(v[i].is(static_cast<int>(i)));
#ifndef NDEBUG
        l.check_invariants();
        moved.check_invariants();
#endif
      }
      EXPECT_TRUE(a.balanced());
    }
  }
}

}  // namespace
}  // namespace trelm_test
