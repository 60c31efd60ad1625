// SPDX-License-Identifier: MIT
// The named value list: the name field, lookup by exact name, walks with
// names, name() of handed-out addresses, and the cursor after find().

#include <climits>
#include <cstring>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "support/recording_allocater.h"
#include "trelm/trelm.h"

namespace trelm_test {
namespace {

using trelm::namedobjlist;

int value(const void* obj) { return load<int>(obj); }

TEST(Namedobjlist, NamesAreCutToTheFieldWidth) {
  namedobjlist l(sizeof(int), 4, 8);
  int v = 1;
  void* seven = l.add(&v, "abcdefg");
  v = 2;
  void* ten = l.add(&v, "ABCDEFGHIJ");
  ASSERT_NE(seven, nullptr);
  ASSERT_NE(ten, nullptr);
  EXPECT_STREQ(l.name(seven), "abcdefg");
  EXPECT_STREQ(l.name(ten), "ABCDEFG");
  EXPECT_EQ(l.find("abcdefg"), seven);
  EXPECT_EQ(l.find("ABCDEFGHIJ"), nullptr);
  EXPECT_EQ(l.find("ABCDEFG"), ten);
  EXPECT_EQ(l.find("ABCDEF"), nullptr) << "a prefix is not the name";
  EXPECT_EQ(l.find("abcdefG"), nullptr) << "case counts";
}

TEST(Namedobjlist, NameFieldIsZeroFilledSoEqualElementsAreEqualBytes) {
  recording_allocater a;  // hands out blocks full of 0xA5
  {
    namedobjlist l(&a, sizeof(int), 4, 16);
    int v = 9;
    auto* x = static_cast<unsigned char*>(l.add(&v, "twin"));
    auto* y = static_cast<unsigned char*>(l.add(&v, "twin"));
    auto* empty = static_cast<unsigned char*>(l.add(&v, ""));
    ASSERT_TRUE(x && y && empty);
    EXPECT_EQ(std::memcmp(x - 16, y - 16, 16 + sizeof v), 0);
    for (int j = 0; j < 16; ++j) EXPECT_EQ(empty[j - 16], 0) << "byte " << j;
    EXPECT_EQ(l.find(""), empty);
    EXPECT_EQ(value(empty), 9);
  }
  EXPECT_TRUE(a.balanced());
}

TEST(Namedobjlist, FindReturnsTheFirstOfEqualNamesAndLeavesTheCursorAfterIt) {
  namedobjlist l(sizeof(int), 2, 8);
  const char* names[] = {"a", "dup", "dup", "b"};
  void* objs[4];
  for (int k = 0; k < 4; ++k) objs[k] = l.add(&k, names[k]);
  EXPECT_EQ(l.find("dup"), objs[1]);
  EXPECT_EQ(l.next(), objs[2]) << "after a hit, next() is the element after it";
  char* n = nullptr;
  EXPECT_EQ(l.next(&n), objs[3]);
  EXPECT_STREQ(n, "b");
  EXPECT_EQ(l.find("b"), objs[3]);
  EXPECT_EQ(l.next(), nullptr);
  EXPECT_EQ(l.find("zzz"), nullptr);
  EXPECT_EQ(l.next(), nullptr) << "after a miss the cursor is at the end";
  EXPECT_EQ(l.first(), objs[0]);
  EXPECT_EQ(l.find(nullptr), nullptr);
  EXPECT_EQ(l.next(), objs[1]) << "a null key is no lookup: the cursor stays";
}

// find() scans block by block; afterwards the cursor must be exactly where
// a rewind and single steps leave it, including which block it holds, which
// shows once more elements are appended behind it.
TEST(Namedobjlist, FindLeavesTheCursorWhereSteppingWould) {
  for (int blocksize : {1, 2, 3, 4, 5}) {
    for (int count = 0; count <= 9; ++count) {
      for (int target = 0; target <= count; ++target) {  // target == count: a miss
        SCOPED_TRACE(testing::Message() << "blocksize " << blocksize << " count " << count << " target " << target);
        namedobjlist found(sizeof(int), blocksize, 12), stepped(sizeof(int), blocksize, 12);
        auto name = [](int k) { return "element" + std::to_string(k); };
        for (int k = 0; k < count; ++k) {
          found.add(&k, name(k).c_str());
          stepped.add(&k, name(k).c_str());
        }
        void* hit = found.find(name(target).c_str());
        EXPECT_EQ(hit, target < count ? found.obj(target) : nullptr);
        stepped.first();
        for (int k = 0; k < target; ++k) stepped.next();
        for (int k = count; k < count + 2 * blocksize + 1; ++k) {
          found.add(&k, name(k).c_str());
          stepped.add(&k, name(k).c_str());
        }
        for (int k = 0; k <= count + 2 * blocksize + 1; ++k) {
          void* a = found.next();
          void* b = stepped.next();
          ASSERT_EQ(a == nullptr, b == nullptr) << "step " << k;
          if (a != nullptr) {
            EXPECT_EQ(value(a), value(b)) << "step " << k;
          }
        }
      }
    }
  }
}

// A stored name is its field's bytes up to the first zero: a host may
// leave other bytes after it (writing a shorter name through name(), or
// storing whole elements through the objlist part), and find() must still
// see exactly the name. Each case files the key twice among elements whose
// fields are near misses (the key and one more byte, the key without its
// last byte, the key's bytes with no zero after them) and expects the first
// of the two, with the cursor on the element after it.
enum class stored { by_add, renamed_in_place, whole_through_objlist };

class name_filer {
 public:
  name_filer(namedobjlist& l, int width, stored how) : l_(l), width_(width), how_(how) {}

  // Files `name` the chosen way; returns the object's address.
  void* file(const std::string& name) {
    switch (how_) {
      case stored::by_add:
        return l_.add(&serial_, name.c_str());
      case stored::renamed_in_place: {
        const std::string longer = name + std::string(80, '#');
        void* o = l_.add(&serial_, longer.c_str());
        std::memcpy(l_.name(o), name.c_str(), name.size() + 1);
        return o;
      }
      default:
        return whole(name + '\0');
    }
  }

  // Stores `field` (at most the field width) followed by bytes that are
  // never zero up to the end of the field, then the object.
  void* whole(const std::string& field) {
    std::string e(static_cast<std::size_t>(width_) + sizeof serial_, '\xEE');
    e.replace(0, field.size(), field);
    std::memcpy(&e[static_cast<std::size_t>(width_)], &serial_, sizeof serial_);
    void* stored = static_cast<trelm::objlist&>(l_).add(&e[0]);
    return stored == nullptr ? nullptr : static_cast<char*>(stored) + width_;
  }

 private:
  namedobjlist& l_;
  int width_;
  stored how_;
  int serial_ = 0;
};

TEST(Namedobjlist, FindIsExactWhateverFollowsTheNamesZero) {
  const std::string letters = "abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ!?";
  for (int width : {1, 7, 8, 9, 16, 64}) {
    for (int keylen : {0, 1, 7, 8, 9, width - 1, width}) {
      for (stored how : {stored::by_add, stored::renamed_in_place, stored::whole_through_objlist}) {
        SCOPED_TRACE(testing::Message() << "width " << width << " key length " << keylen << " stored as "
                                        << static_cast<int>(how));
        const std::string key = letters.substr(0, static_cast<std::size_t>(keylen));
        namedobjlist l(sizeof(int), 3, width);
        name_filer f(l, width, how);
        auto near_misses = [&] {
          if (keylen + 1 < width) {
            ASSERT_NE(f.file(key + "+"), nullptr);
          }
          if (keylen > 0 && keylen <= width) {
            ASSERT_NE(f.file(key.substr(0, key.size() - 1)), nullptr);
          }
          ASSERT_NE(f.whole(key.substr(0, static_cast<std::size_t>(width))), nullptr);
        };
        near_misses();
        if (keylen >= width) {
          // No stored name is that long: a miss, with the cursor at the end.
          EXPECT_EQ(l.find(key.c_str()), nullptr);
          EXPECT_EQ(l.next(), nullptr);
          continue;
        }
        const int hit = l.count();
        void* first = f.file(key);
        near_misses();
        void* second = f.file(key);
        ASSERT_NE(first, nullptr);
        ASSERT_NE(second, nullptr);
        EXPECT_EQ(l.find(key.c_str()), first);
        EXPECT_EQ(l.next(), l.obj(hit + 1)) << "the cursor is on the element after the hit";
        EXPECT_STREQ(l.name(first), key.c_str());
      }
    }
  }
}

TEST(Namedobjlist, WalksHandOutObjectsWithTheirNames) {
  namedobjlist l(sizeof(int), 3, 6);
  char* n = reinterpret_cast<char*>(&l);  // any non-null value
  EXPECT_EQ(l.first(&n), nullptr);
  EXPECT_EQ(n, nullptr) << "an empty list stores a null name";
  const char* names[] = {"one", "two", "three", "four", "five"};
  for (int k = 0; k < 5; ++k) l.add(&k, names[k]);

  int k = 0;
  for (void* o = l.first(&n); o != nullptr; o = l.next(&n), ++k) {
    EXPECT_EQ(value(o), k);
    EXPECT_STREQ(n, names[k]);
    EXPECT_EQ(l.name(o), n);
  }
  EXPECT_EQ(k, 5);
  EXPECT_EQ(n, nullptr);
  EXPECT_EQ(l.next(&n), nullptr);
  EXPECT_EQ(l.first(nullptr), l.obj(0)) << "a null out-parameter is skipped";

  l.start(0);
  EXPECT_EQ(l.next(), l.obj(0));
  EXPECT_EQ(l.next(), l[1]);
  EXPECT_EQ(value(l.first()), 0);
}

TEST(Namedobjlist, NameOfEveryHandedOutAddressIsTheElementsName) {
  namedobjlist l(sizeof(double), 2, 12);
  double d = 1.5;
  l.add(&d, "first");
  void* added = l.add(&d, "second");
  void* last = l.obj(l.count() - 1);
  EXPECT_EQ(last, added);
  for (void* o : {added, l[1], l.find("second")}) EXPECT_STREQ(l.name(o), "second");
  l.first();
  EXPECT_STREQ(l.name(l.next()), "second");
  EXPECT_STREQ(l.name(l.first()), "first");
  EXPECT_EQ(l.name(nullptr), nullptr);
  EXPECT_EQ(l.obj(2), nullptr);
  EXPECT_EQ(l.obj(-1), nullptr);
  EXPECT_EQ(l[INT_MAX], nullptr);
}

TEST(Namedobjlist, NamesAreComparedByteForByte) {
  namedobjlist l(sizeof(int), 4, 16);
  int v = 0;
  void* utf8 = l.add(&v, "gr\xc3\xbc\xc3\x9f");
  void* high = l.add(&v, "\xff\xfe");
  EXPECT_EQ(l.find("gr\xc3\xbc\xc3\x9f"), utf8);
  EXPECT_EQ(l.find("\xff\xfe"), high);
  EXPECT_EQ(l.find("\xff"), nullptr);
}

TEST(Namedobjlist, UnworkableSizesAndNullArgumentsStoreNothing) {
  struct row {
    int objsize, blocksize, namesize;
  } const bad[] = {
      {4, 4, 0},      {4, 4, -1},        {-5, 4, 8},  {1000, 4, 25},  // 1025 bytes
      {4, 0, 8},      {INT_MAX, 4, 8},   {8, 4, INT_MAX}, {INT_MIN, 4, 8},
      {-20, 4, 1030},  // width 1010, but a negative object
  };
  char obj[1024] = {};
  for (const row& r : bad) {
    SCOPED_TRACE(testing::Message() << r.objsize << "/" << r.blocksize << "/" << r.namesize);
    recording_allocater a;
    namedobjlist l(&a, r.objsize, r.blocksize, r.namesize);
    EXPECT_EQ(l.add(obj, "x"), nullptr);
    EXPECT_EQ(l.count(), 0);
    EXPECT_EQ(l.find("x"), nullptr);
    EXPECT_TRUE(a.requests.empty());
  }

  recording_allocater a;
  namedobjlist l(&a, 1000, 1, 24);  // exactly 1024 bytes
  EXPECT_EQ(l.add(nullptr, "x"), nullptr);
  EXPECT_EQ(l.add(obj, nullptr), nullptr);
  EXPECT_TRUE(a.requests.empty());
  obj[999] = 'z';
  auto* stored = static_cast<char*>(l.add(obj, "widest"));
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(stored[999], 'z');
  EXPECT_EQ(a.requests[0].size, 1024 + kPointerBytes);
  EXPECT_EQ(a.requests[0].tag, "objlist::block");
}

TEST(Namedobjlist, NamesWithoutObjects) {
  namedobjlist names(0, 4, 10);
  int unused = 0;
  void* a = names.add(&unused, "alpha");
  void* b = names.add(&unused, "beta");
  ASSERT_TRUE(a && b);
  EXPECT_STREQ(names.name(b), "beta");
  EXPECT_EQ(names.find("alpha"), a);
  EXPECT_EQ(names.count(), 2);
}

TEST(Namedobjlist, RefusedBlockStoresNothing) {
  recording_allocater a;
  {
    namedobjlist l(&a, sizeof(int), 1, 8);
    int v = 5;
    a.refuse = 1;
    EXPECT_EQ(l.add(&v, "five"), nullptr);
    EXPECT_EQ(l.count(), 0);
    EXPECT_EQ(l.find("five"), nullptr);
    EXPECT_NE(l.add(&v, "five"), nullptr);
    EXPECT_EQ(value(l.find("five")), 5);
  }
  EXPECT_TRUE(a.balanced());
}

TEST(Namedobjlist, MoveCarriesTheNameWidth) {
  namedobjlist from(sizeof(int), 2, 5);
  int v = 3;
  from.add(&v, "three");
  namedobjlist to(std::move(from));
  EXPECT_EQ(value(to.find("thre")), 3);
  EXPECT_EQ(from.count(), 0);
  ASSERT_NE(from.add(&v, "abcdefgh"), nullptr);
  EXPECT_STREQ(from.name(from.obj(0)), "abcd");
  namedobjlist other(sizeof(int), 2, 30);
  other = std::move(from);
  EXPECT_STREQ(other.name(other.first()), "abcd");
}

}  // namespace
}  // namespace trelm_test
