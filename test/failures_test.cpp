// SPDX-License-Identifier: MIT
// Failures a host can tell apart: for named<T> and directory<T>, a name the
// list does not take and memory that could not be had give the same null
// (false for directory's add), and fits(name) says which it was;
// name_capacity() agrees with max_size() for a list that can store
// nothing. And the one-appender rule: in debug builds a second append to
// a list while another is under way stops the program with a message that
// names the rule.

#include <atomic>
#include <climits>
#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include <gtest/gtest.h>

#include "support/kinds.h"
#include "support/recording_allocater.h"
#include "trelm/typed.h"

namespace trelm_test {
namespace {

int target;

// One way to add under a name, and to ask the list about names, for both
// named kinds. `add` reports whether something was stored.
struct named_adder {
  const char* what;
  // A list of 4 elements a block under `namesize`-byte fields, blocks from `a`.
  std::function<bool(trelm::allocater* a, int namesize, std::string_view name, bool* fits, std::size_t* capacity,
                     std::size_t* max_size, std::size_t* size)>
      add_one;
};

template <class List, class Add>
named_adder kind(const char* what, Add add) {
  return named_adder{what, [add](trelm::allocater* a, int namesize, std::string_view name, bool* fits,
                                std::size_t* capacity, std::size_t* max_size, std::size_t* size) {
                      List l(a, trelm::block_size(4), namesize);
                      *fits = l.fits(name);
                      *capacity = l.name_capacity();
                      *max_size = l.max_size();
                      const bool stored = add(l, name);
                      *size = l.size();
                      return stored;
                    }};
}

const named_adder named_adders[] = {
    kind<trelm::named<char>>("named<char>, add", [](auto& l, std::string_view n) { return l.add('x', n) != nullptr; }),
    kind<trelm::named<char>>("named<char>, try_emplace",
                             [](auto& l, std::string_view n) { return l.try_emplace(n, 'x').second; }),
    kind<trelm::directory<int>>("directory<int>, add", [](auto& l, std::string_view n) { return l.add(&target, n); }),
    kind<trelm::directory<int>>("directory<int>, insert_or_assign",
                                [](auto& l, std::string_view n) { return l.insert_or_assign(n, &target); }),
};

// "fits(name) tells the two kinds of null apart: false when the name (or a
// list that can store nothing) was the cause, true when it was memory or
// the count." Each case, for each kind and each way to add: whether the
// name fits, whether the allocater refuses, and what the add gives.
TEST(Failures, FitsTellsARefusedNameFromRefusedMemory) {
  struct row {
    const char* what;
    int namesize;
    std::string name;
    bool refuse;  // the allocater refuses every request
    bool fits;
  };
  const row rows[] = {
      {"a name of name_capacity() bytes", 8, "seven77", false, true},
      {"one byte longer than the field takes", 8, "eight888", false, false},
      {"far longer", 8, std::string(300, 'n'), false, false},
      {"a zero byte inside", 8, std::string("ab\0c", 4), false, false},
      {"the empty name in a one-byte field", 1, "", false, true},
      {"a name that fits, memory refused", 8, "seven77", true, true},
      {"the empty name, memory refused", 8, "", true, true},
      {"a name too long, memory refused too", 8, "eight888", true, false},
  };
  for (const named_adder& k : named_adders) {
    for (const row& r : rows) {
      SCOPED_TRACE(std::string(k.what) + ": " + r.what);
      recording_allocater a;
      a.refuse = r.refuse ? 1000 : 0;
      bool fits = false;
      std::size_t capacity = 0, most = 0, size = 0;
      const bool stored = k.add_one(&a, r.namesize, r.name, &fits, &capacity, &most, &size);
      EXPECT_EQ(fits, r.fits);
      EXPECT_EQ(fits, r.name.size() <= capacity && r.name.find('\0') == std::string::npos)
          << "fits() is what name_capacity() and the zero byte say";
      EXPECT_EQ(stored, r.fits && !r.refuse);
      EXPECT_EQ(size, stored ? 1u : 0u);
      if (!r.fits) {
        EXPECT_TRUE(a.requests.empty()) << "a name the list does not take asks for no memory";
      } else if (r.refuse) {
        EXPECT_FALSE(a.requests.empty()) << "a null for a name that fits is memory refused";
      }
      EXPECT_TRUE(a.balanced());
    }
  }
}

// "name_capacity(): 0 when the list can store nothing at all (max_size()
// 0)", and fits() is false for every name then, the empty one included;
// a list that works keeps the field width less its zero.
TEST(Failures, NameCapacityAgreesWithMaxSize) {
  struct row {
    const char* what;
    int blocksize;
    int namesize;
    std::size_t capacity;  // of the directory<int>
  };
  constexpr int huge = INT_MAX / 8 + 1;  // a block of more than INT_MAX bytes
  // An element is at most 1,024 bytes: a directory's name field and a pointer.
  constexpr int widest = 1024 - static_cast<int>(sizeof(int*));
  const row rows[] = {
      {"block size 0", 0, 2048, 0},
      {"a block over INT_MAX bytes", huge, 64, 0},
      {"name field 0", 4, 0, 0},
      {"name field 1: the empty name only", 4, 1, 0},
      {"name field 64", 4, 64, 63},
      {"the widest field an element allows", 4, widest, widest - 1},
      {"one byte too wide for an element", 4, widest + 1, 0},
  };
  constexpr std::size_t align = alignof(double);
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    trelm::directory<int> d{trelm::block_size(r.blocksize), r.namesize};
    EXPECT_EQ(d.name_capacity(), r.capacity);
    if (d.max_size() == 0) {
      EXPECT_FALSE(d.fits(""));
      EXPECT_FALSE(d.add(&target, ""));
    } else {
      EXPECT_TRUE(d.fits(""));
      EXPECT_TRUE(d.add(&target, std::string(r.capacity, 'd')));
      EXPECT_FALSE(d.fits(std::string(r.capacity + 1, 'd')));
    }
    trelm::named<double> n{trelm::block_size(r.blocksize), r.namesize};  // fields widened to a multiple of alignof(double)
    if (n.max_size() == 0) {
      EXPECT_EQ(n.name_capacity(), 0u);
      EXPECT_FALSE(n.fits(""));
      EXPECT_FALSE(n.fits(std::string_view{}));
      EXPECT_EQ(n.add(1.0, ""), nullptr);
    } else {
      EXPECT_EQ(n.name_capacity() % align, align - 1) << "the field widened for the double behind it";
      EXPECT_GE(n.name_capacity() + 1, static_cast<std::size_t>(r.namesize));
      const std::string longest(n.name_capacity(), 'n');
      EXPECT_TRUE(n.fits(longest));
      EXPECT_FALSE(n.fits(longest + "n"));
      EXPECT_NE(n.add(1.0, longest), nullptr);
      EXPECT_EQ(n.add(2.0, longest + "n"), nullptr);
    }
  }
  EXPECT_FALSE(trelm::directory<int>().fits(static_cast<const char*>(nullptr)));
  EXPECT_TRUE(trelm::directory<int>().fits(static_cast<const char*>("a name")));
}

// Two appenders made to overlap for certain: the first element's
// constructor says it is inside an append, then waits until another append
// has got as far as making its own element; every other constructor only
// counts itself. So the second append starts while the first is under way,
// whatever the timing; were it let through, it would make its element, the
// first would go on, and the program would end normally.
struct meeting_point {
  std::atomic<int> entered{0};         // constructors started
  std::atomic<bool> first_inside{false};
};
struct meeting {
  explicit meeting(meeting_point* p) {
    if (p->entered.fetch_add(1) == 0) {
      p->first_inside = true;
      while (p->entered.load() < 2) std::this_thread::yield();
    }
  }
};

// The first thread appends through `first`, this one through `second` once
// the first is inside its append.
template <class List, class Append>
void overlap(Append append) {
  meeting_point p;
  List l(trelm::block_size(4), 8);
  std::thread first([&] { append(l, &p, "first"); });
  while (!p.first_inside) std::this_thread::yield();
  append(l, &p, "second");
  first.join();
}

template <class T>
struct values_of_size : trelm::values<T> {
  values_of_size(trelm::block_size blocksize, int) : trelm::values<T>(blocksize) {}
};

// In debug builds an append that starts while another append to the same
// list is under way stops the program, with a message that names the rule;
// release builds do not check.
TEST(FailuresDeathTest, ASecondAppenderIsAsserted) {
#ifdef NDEBUG
  GTEST_SKIP() << "the one-appender check is in debug builds only";
#else
  const char* rule = "two appends to one list at once\\. A list has one appender at a time";
  EXPECT_DEATH(overlap<values_of_size<meeting>>([](auto& l, meeting_point* p, const char*) {
                 (void)l.emplace_back(p);
               }),
               rule);
  EXPECT_DEATH(overlap<trelm::named<meeting>>([](auto& l, meeting_point* p, const char* name) {
                 (void)l.emplace(name, p);
               }),
               rule);
  EXPECT_DEATH(overlap<trelm::named<meeting>>([](auto& l, meeting_point* p, const char* name) {
                 (void)l.try_emplace(name, p);
               }),
               rule);
  // An element's constructor that appends to its own list, on one thread.
  struct appends_to_own_list {
    trelm::values<int>* list;
    operator int() const {
      (void)list->add(2);
      return 3;
    }
  };
  EXPECT_DEATH(
      {
        trelm::values<int> own(trelm::block_size(4));
        (void)own.emplace_back(appends_to_own_list{&own});
      },
      rule);
#endif
}

// Appends one after another, on one thread or several, are one appender at
// a time: the debug check lets them all through, a constructor that throws
// included, and leaves the list as release builds do.
TEST(Failures, AppendsInTurnPassTheCheck) {
  struct throws_on {
    explicit throws_on(int v) : v(v) {
      if (v < 0) throw v;
    }
    int v;
  };
  trelm::values<throws_on> l(trelm::block_size(2));
  trelm::named<throws_on> n(trelm::block_size(2), 8);
  for (int round = 0; round < 3; ++round) {
    std::thread t([&] {
      for (int i = 0; i < 5; ++i) {
        ASSERT_NE(l.emplace_back(i), nullptr);
        ASSERT_NE(n.emplace(std::to_string(round * 5 + i), i), nullptr);
      }
      EXPECT_THROW((void)l.emplace_back(-1), int);
      EXPECT_THROW((void)n.emplace("x", -1), int);
      EXPECT_FALSE(n.try_emplace("0", 7).second) << "a name already there";
    });
    t.join();
  }
  EXPECT_EQ(l.size(), 15u);
  EXPECT_EQ(n.size(), 15u);
  EXPECT_EQ(n.find("14")->v, 4);
  l.reset();
  EXPECT_NE(l.emplace_back(1), nullptr);
}


#ifndef NDEBUG
// [i], front() and back() of lists and views check i < size() in debug
// builds.
TEST(FailuresDeathTest, IndexPastTheEndIsAsserted) {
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

}  // namespace
}  // namespace trelm_test
