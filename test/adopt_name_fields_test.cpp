// SPDX-License-Identifier: MIT
// Which untyped named lists a typed one adopts, by the width of their name
// field: any field of at least one byte that keeps the object behind it
// aligned, down to a one-byte field (room for the empty name only) before
// a one-byte object.

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "trelm/typed.h"

namespace trelm_test {
namespace {

// An untyped named list of `count` objects of T, each named "" when the
// field has room for no more, else by its number, adopted by a named<T>:
// whether it took the list, and then every element's object and name.
template <class T>
void check_adopt(int namesize, bool taken) {
  trelm::namedobjlist raw(static_cast<int>(sizeof(T)), 4, namesize);
  const int count = 9;
  auto name_of = [namesize](int i) { return namesize > 2 ? std::to_string(i) : std::string(); };
  for (int i = 0; i < count; ++i) {
    T v = static_cast<T>(i + 1);
    ASSERT_NE(raw.add(&v, name_of(i).c_str()), nullptr);
  }
  trelm::named<T> typed;
  ASSERT_EQ(typed.adopt(std::move(raw)), taken);
  if (!taken) {
    EXPECT_EQ(raw.count(), count) << "a refused list is left as it was";
    EXPECT_EQ(typed.count(), 0);
    return;
  }
  EXPECT_EQ(raw.count(), 0);
  ASSERT_EQ(typed.count(), count);
  EXPECT_EQ(typed.name_capacity(), static_cast<std::size_t>(namesize - 1));
  for (int i = 0; i < count; ++i) {
    const T& v = typed[static_cast<std::size_t>(i)];
    EXPECT_EQ(v, static_cast<T>(i + 1)) << i;
    EXPECT_EQ(std::string(typed.name(&v)), name_of(i)) << i;
  }
  if (namesize > 2) {
    EXPECT_EQ(typed.find(name_of(4)), typed.get(std::size_t{4}));
  }
  T more = static_cast<T>(100);
  EXPECT_NE(typed.add(more, ""), nullptr) << "the adopted list goes on";
}

TEST(AdoptNameFields, AFieldIsTakenWhenItKeepsTheObjectAligned) {
  struct row {
    const char* what;
    void (*check)(int, bool);
    int namesize;
    bool taken;
  };
  const row rows[] = {
      {"one-byte field, one-byte object", &check_adopt<std::uint8_t>, 1, true},
      {"two-byte field, one-byte object", &check_adopt<std::uint8_t>, 2, true},
      {"five-byte field, one-byte object", &check_adopt<std::uint8_t>, 5, true},
      {"two-byte field, two-byte object", &check_adopt<std::uint16_t>, 2, true},
      {"one-byte field, two-byte object: misaligned", &check_adopt<std::uint16_t>, 1, false},
      {"eight-byte field, int", &check_adopt<std::int32_t>, 8, true},
      {"six-byte field, int: misaligned", &check_adopt<std::int32_t>, 6, false},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    r.check(r.namesize, r.taken);
  }
}

}  // namespace
}  // namespace trelm_test
