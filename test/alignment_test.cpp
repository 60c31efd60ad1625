// SPDX-License-Identifier: MIT
// Alignment: elements aligned for T however far beyond std::max_align_t,
// from the heap and from a host allocater; a host block not aligned for T
// is given straight back by the append, reserve() or adopt() that met it,
// which stores nothing; tables, index tables and pointer lists' blocks at
// odd addresses work (run under UBSan to see misaligned accesses).

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "support/counted.h"
#include "support/kinds.h"
#include "trelm/trelm.h"
#include "trelm/typed.h"

namespace trelm_test {
namespace {


// ---- alignment -------------------------------------------------------------------

template <class T>
void all_aligned_values(trelm::allocater* source, int bs) {
  SCOPED_TRACE(::testing::Message() << "alignof " << alignof(T) << (source ? " host" : " heap") << " bs " << bs);
  trelm::values<T> v(source, trelm::block_size(bs));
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
  trelm::named<T> n(source, trelm::block_size(bs), namesize);
  ASSERT_GT(n.max_size(), 0u);
  for (int i = 0; i < 3 * bs + 1; ++i) {
    T* p = n.add(make<T>(i), name_of(i));
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(aligned_to(p, alignof(T))) << i;
    EXPECT_EQ(n.find(name_of(i)), p);
    EXPECT_EQ(std::string(n.name(p)), name_of(i));
  }
}


TEST(Alignment, OverAlignedElementsFromHeapAndHost) {
  recording_allocater a;
  a.place = recording_allocater::on_page;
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

// A host block not aligned for T is given straight back by the call that
// met it (an append, a reserve(), or an adopt() of an untyped list's
// blocks), which stores nothing; a block aligned for T serves.
struct alignas(8) eight {
  double d;
};

TEST(Alignment, MisalignedHostBlockIsGivenBack) {
  struct row {
    const char* what;
    std::size_t offset;  // of each block of elements from a 4,096-byte boundary
    std::function<bool(recording_allocater&)> store;
    bool stored;
    int block_requests;  // -1: as many as the call makes
  };
  using ra = recording_allocater;
  const row rows[] = {
      {"values<double>, odd block", 1, [](ra& a) { trelm::values<double> v(&a, trelm::block_size(4)); return v.add(1.0) != nullptr; }, false, 1},
      {"values<a64>, 32-aligned block", 32, [](ra& a) { trelm::values<a64> v(&a, trelm::block_size(4)); return v.add(a64{1}) != nullptr; }, false, 1},
      {"values<a4096>, 2048-aligned block", 2048,
       [](ra& a) { trelm::values<a4096> v(&a, trelm::block_size(1)); return v.add(a4096{1}) != nullptr; }, false, 1},
      {"named<int>, block at 2 mod 4", 2, [](ra& a) { trelm::named<int> n(&a, trelm::block_size(4), 8); return n.add(1, "x") != nullptr; }, false, 1},
      {"named<a128>, 64-aligned block", 64,
       [](ra& a) { trelm::named<a128> n(&a, trelm::block_size(2), 8); return n.add(a128{1}, "x") != nullptr; }, false, 1},
      {"reserve() of values<a64>, 32-aligned blocks", 32,
       [](ra& a) {
         trelm::values<a64> v(&a, trelm::block_size(2));
         const bool ok = v.reserve(5);
         EXPECT_EQ(a.outstanding(), 0u) << "given back at once";
         EXPECT_EQ(v.size(), 0u);
         return ok;
       },
       false, -1},
      {"adopt() into values<eight> of blocks at 4 mod 8", 4,
       [](ra& a) {
         trelm::objlist u(&a, static_cast<int>(sizeof(eight)), 2);
         const eight d{1.5};
         EXPECT_NE(u.add(const_cast<eight*>(&d)), nullptr);
         trelm::values<eight> l(&a, trelm::block_size(2));
         const bool ok = l.adopt(std::move(u));
         EXPECT_EQ(u.count(), 1) << "the untyped list keeps its element";
         return ok;
       },
       false, 1},
      {"adopt() into values<float> of blocks at 4 mod 8: a float's alignment", 4,
       [](ra& a) {
         trelm::objlist u(&a, static_cast<int>(sizeof(float)), 2);
         const float x = 2.5f;
         EXPECT_NE(u.add(const_cast<float*>(&x)), nullptr);
         trelm::values<float> f(&a, trelm::block_size(2));
         const bool ok = f.adopt(std::move(u));
         if (ok) {
           EXPECT_EQ(f[0], 2.5f);
         }
         return ok;
       },
       true, 1},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    recording_allocater a;
    a.place = [&r](const std::string& t) { return t == "objlist::block" ? r.offset : 0; };
    EXPECT_EQ(r.store(a), r.stored);
    if (r.block_requests >= 0) {
      EXPECT_EQ(a.calls_with("objlist::block"), r.block_requests);
    }
    ASSERT_FALSE(a.requests.empty());
    EXPECT_EQ(a.outstanding(), 0u);
    EXPECT_EQ(a.strays, 0);
  }
}

// Tables and index tables at odd addresses, and pointer lists' blocks at
// odd addresses, work (run under UBSan to see misaligned accesses).
TEST(Alignment, OddAddressesWhereNoAlignmentIsAsked) {
  recording_allocater a;
  a.place = [](const std::string& t) -> std::size_t { return t == "objlist::block" ? 0 : 3; };
  recording_allocater odd;
  odd.place = [](const std::string&) -> std::size_t { return 5; };
  {
    trelm::named<int> n(&a, trelm::block_size(4), 12);
    trelm::directory<int> d(&odd, trelm::block_size(3), 12);
    trelm::pointers<int> p(&odd, trelm::block_size(3));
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
  EXPECT_EQ(a.outstanding(), 0u);
  EXPECT_EQ(odd.outstanding(), 0u);
  EXPECT_EQ(a.strays + odd.strays, 0);
}

// A T aligned beyond std::max_align_t is adopted only from a host
// allocater's blocks, and from those only when they are aligned for it.
TEST(Alignment, OverAlignedElementsAreAdoptedOnlyFromHostBlocks) {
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
  recording_allocater a;
  a.place = recording_allocater::on_page;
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
  EXPECT_EQ(a.outstanding(), 0u);
}

// adopt() of heap blocks into a list of T aligned beyond std::max_align_t
// is refused with both lists as they were; the typed list's own runs go
// on serving appends.
TEST(Alignment, OverAlignedAdoptFromTheHeapIsRefused) {
  struct alignas(64) wide_pod {
    long v;
    char pad[56];
  };
  for (int bs = 1; bs <= 9; ++bs) {
    trelm::objlist raw(static_cast<int>(sizeof(wide_pod)), bs);
    wide_pod x{};
    for (int i = 0; i < 5; ++i) {
      x.v = i;
      ASSERT_NE(raw.add(&x), nullptr);
    }
    trelm::values<wide_pod> l{trelm::block_size(bs)};
    std::vector<const wide_pod*> w;
    for (int i = 0; i < 3 * bs + 1; ++i) {
      x.v = value_of(i);
      w.push_back(l.add(x));
      ASSERT_NE(w.back(), nullptr);
      ASSERT_TRUE(aligned_to(w.back(), 64));
    }
    ASSERT_FALSE(l.adopt(std::move(raw)));
    ASSERT_EQ(raw.count(), 5);
    long v4 = 0;  // the untyped blocks need not be aligned for wide_pod
    std::memcpy(&v4, raw.obj(4), sizeof v4);
    ASSERT_EQ(v4, 4);
    for (int i = 3 * bs + 1; i < 20 * bs; ++i) {
      x.v = value_of(i);
      w.push_back(l.add(x));
      ASSERT_NE(w.back(), nullptr);
      ASSERT_TRUE(aligned_to(w.back(), 64));
    }
    ASSERT_EQ(l.size(), w.size());
    for (std::size_t i = 0; i < w.size(); ++i) {
      ASSERT_EQ(&l[i], w[i]);
      ASSERT_EQ(l[i].v, value_of(static_cast<int>(i)));
    }
  }
}

// Blocks from a host allocater at every offset from an aligned address: an
// append whose new block is misaligned for T stores nothing and gives that
// block back; the list goes on as before. A name width that would misalign
// T is refused without a request.
struct alignas(alignof(std::max_align_t)) wide {  // the widest alignment a block has
  double a, b;
};

template <class T>
void check_alignment(int misalign) {
  SCOPED_TRACE(testing::Message() << "alignof " << alignof(T) << ", blocks at +" << misalign);
  const bool fits = misalign % static_cast<int>(alignof(T)) == 0;
  recording_allocater a(misalign);
  {
    trelm::values<T> v(&a, trelm::block_size(2));
    trelm::named<T> n(&a, trelm::block_size(2), 16);
    for (int i = 0; i < 5; ++i) {
      T* p = v.add(T{});
      T* q = n.add(T{}, "x");
      EXPECT_EQ(p != nullptr, fits);
      EXPECT_EQ(q != nullptr, fits);
      if (p != nullptr) {
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % alignof(T), 0u);
      }
      if (q != nullptr) {
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(q) % alignof(T), 0u);
      }
    }
    EXPECT_EQ(v.count(), fits ? 5 : 0);
    EXPECT_EQ(n.count(), fits ? 5 : 0);
    EXPECT_EQ(v.begin() == v.end(), !fits);
    if (!fits) {
      EXPECT_EQ(a.released_blocks(), a.granted_blocks()) << "each misaligned block given back at once";
      EXPECT_EQ(a.outstanding_blocks(), 0u);
    }
  }
  EXPECT_TRUE(a.balanced());
}

TEST(Alignment, BlocksAtEveryOffsetServeOnlyWhereTFits) {
  for (int misalign : {0, 1, 2, 4, 8, 12}) {
    check_alignment<double>(misalign);
    check_alignment<wide>(misalign);
  }
  // A misaligned block after aligned ones: the list keeps what it had.
  struct flip : recording_allocater {
    void* alloc(int size, const char* tag) override {
      misalign = !is_table_request(tag) && block_requests().size() == 1 ? 1 : 0;  // odd: no double fits
      return recording_allocater::alloc(size, tag);
    }
  } a;
  {
    trelm::values<double> v(&a, trelm::block_size(2));
    EXPECT_NE(v.add(1), nullptr);
    EXPECT_NE(v.add(2), nullptr);
    EXPECT_EQ(v.add(3), nullptr);  // the second block is misaligned
    EXPECT_EQ(v.count(), 2);
    EXPECT_EQ(a.outstanding_blocks(), 1u);
    EXPECT_NE(v.add(4), nullptr);
    EXPECT_NE(v.add(5), nullptr);
    std::vector<double> seen(v.begin(), v.end());
    EXPECT_EQ(seen, (std::vector<double>{1, 2, 4, 5}));
    EXPECT_EQ(pointer_at(v.untyped().obj(0), 2 * sizeof(double)), v.untyped().obj(2));
  }
  EXPECT_TRUE(a.balanced());

  // A name width that would misalign T is widened to the next multiple of
  // alignof(T), and the list says so.
  recording_allocater b;
  trelm::named<double> odd(&b, trelm::block_size(4), 10);
  const std::size_t field = (10 + alignof(double) - 1) / alignof(double) * alignof(double);
  EXPECT_EQ(odd.name_capacity(), field - 1) << "the object sits at the next multiple of alignof(double)";
  const std::string longest(field - 1, 'x');
  const double* one = odd.add(1.0, longest);
  ASSERT_NE(one, nullptr);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(one) % alignof(double), 0u);
  EXPECT_EQ(odd.name(one), longest);
  EXPECT_EQ(odd.add(2.0, longest + "x"), nullptr);
  EXPECT_EQ(odd.untyped().obj(0), one);
  trelm::named<double> even(&b, trelm::block_size(4), 16);
  EXPECT_EQ(even.name_capacity(), 15u);
  EXPECT_NE(even.add(1.0, "x"), nullptr);
}

// Pointer slots need no alignment: a host allocater's blocks at odd
// addresses serve pointers<T> and directory<T>, whose slots are read and
// written with byte copies, by every way there is to an element.
TEST(Alignment, PointerListsTakeBlocksAtOddAddresses) {
  for (int misalign : {1, 3, 5}) {
    SCOPED_TRACE(testing::Message() << "blocks " << misalign << " bytes past malloc's");
    recording_allocater a(misalign);
    {
      int xs[40];
      trelm::pointers<int> p(&a, trelm::block_size(3));
      trelm::directory<int> d(&a, trelm::block_size(3), 13);  // 13 + 8: no pointer on its alignment
      for (int i = 0; i < 40; ++i) {
        ASSERT_TRUE(p.add(&xs[i]));
        ASSERT_TRUE(d.add(&xs[i], std::to_string(i)));
      }
      ASSERT_TRUE(p.replace(&xs[0], 39));
      ASSERT_TRUE(d.insert_or_assign("39", &xs[0]));
      for (std::size_t i = 0; i < 39; ++i) {
        EXPECT_EQ(p[i], &xs[i]);
        EXPECT_EQ(d[i], &xs[i]);
        EXPECT_EQ(d.find(std::to_string(i)), &xs[i]);
        EXPECT_EQ(*(p.begin() + static_cast<std::ptrdiff_t>(i)), &xs[i]);
      }
      EXPECT_EQ(p.back(), &xs[0]);
      EXPECT_EQ(d.snapshot().find("39"), &xs[0]);
      EXPECT_EQ(a.refused(), 0u);
    }
    EXPECT_TRUE(a.balanced());
  }
}

}  // namespace
}  // namespace trelm_test
