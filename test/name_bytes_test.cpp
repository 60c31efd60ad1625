// SPDX-License-Identifier: MIT
// Lookup by name, byte by byte: names of every length from 0 to 70 and, for
// each, names that differ from it in exactly one byte (at every position,
// so across every 16-byte step and every overlapping last word), found in
// blocks of 1, 2, 3 and 64 by the typed lists, their views (on this thread
// and on a reader's thread beside the appender) and the untyped lists.
// Keys are held in heap buffers of exactly their length, with no zero
// behind them, and names sit in the last element before slots no element
// holds, so that a comparison that reads a byte past the key or past the
// name field is reported under AddressSanitizer (and gives a wrong answer
// elsewhere only if the bytes it reads happen to decide).

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include <gtest/gtest.h>

#include "support/recording_allocater.h"
#include "trelm/trelm.h"
#include "trelm/typed.h"

namespace trelm_test {
namespace {

constexpr int kLongest = 70;       // the longest name stored
constexpr int kField = kLongest + 1;  // a field that holds it and its zero

// The name of `len` bytes every other name is a variant of: bytes from
// 'A' to 'r', a pattern that shifts with the length so that names of
// different lengths share no prefix beyond a few bytes.
std::string base_name(int len) {
  std::string s(static_cast<std::size_t>(len), 'A');
  for (int i = 0; i < len; ++i) s[static_cast<std::size_t>(i)] = static_cast<char>('A' + (i * 7 + len * 3) % 50);
  return s;
}

// base_name(len) with byte `at` replaced by `c` (a byte no base name holds).
std::string changed_at(int len, int at, char c) {
  std::string s = base_name(len);
  s[static_cast<std::size_t>(at)] = c;
  return s;
}

// Every base name, then every base name changed in one byte to '\xc3':
// 71 + 70 * 71 / 2 names, all different.
std::vector<std::string> stored_names() {
  std::vector<std::string> names;
  for (int len = 0; len <= kLongest; ++len) names.push_back(base_name(len));
  for (int len = 1; len <= kLongest; ++len) {
    for (int at = 0; at < len; ++at) names.push_back(changed_at(len, at, '\xc3'));
  }
  return names;
}

// The keys tried against them: every stored name, and every base name
// changed in one byte to a byte no stored name holds there ('\x7f', '\x80'
// and a zero), cut by its last byte, and lengthened by one byte; and keys
// of the field's width and longer.
std::vector<std::string> keys_for(const std::vector<std::string>& names) {
  std::vector<std::string> keys = names;
  for (int len = 0; len <= kLongest; ++len) {
    const std::string b = base_name(len);
    for (int at = 0; at < len; ++at) {
      for (char c : {'\x7f', '\x80', '\0'}) keys.push_back(changed_at(len, at, c));
    }
    if (len > 0) keys.push_back(b.substr(0, b.size() - 1) + "\x01");
    keys.push_back(b + "A");
    keys.push_back(b + '\0');
  }
  for (int len = kField; len <= kField + 17; ++len) keys.push_back(std::string(static_cast<std::size_t>(len), 'Q'));
  keys.push_back(base_name(kLongest) + "A");  // the longest name and one more byte: the field's width
  return keys;
}

// A key in a heap buffer of exactly its length, nothing behind it.
class exact_key {
 public:
  explicit exact_key(const std::string& s) : bytes_(new char[s.size() == 0 ? 1 : s.size()]), size_(s.size()) {
    if (size_ > 0) std::memcpy(bytes_.get(), s.data(), size_);
  }
  std::string_view view() const { return std::string_view(bytes_.get(), size_); }

 private:
  std::unique_ptr<char[]> bytes_;
  std::size_t size_;
};

struct alignas(16) aligned16 {
  int v;
};

// The index of the first of `names` equal to `key`, or -1.
std::unordered_map<std::string, int> first_of(const std::vector<std::string>& names) {
  std::unordered_map<std::string, int> at;
  for (std::size_t i = 0; i < names.size(); ++i) at.emplace(names[i], static_cast<int>(i));
  return at;
}

int expected(const std::unordered_map<std::string, int>& at, const std::string& key) {
  const auto it = at.find(key);
  return it == at.end() ? -1 : it->second;
}

TEST(NameBytes, EveryLengthAndEveryDifferingByteInTypedListsAndViews) {
  const std::vector<std::string> names = stored_names();
  const std::vector<std::string> keys = keys_for(names);
  const auto at = first_of(names);
  static int slots[4000];
  ASSERT_LE(names.size(), sizeof slots / sizeof slots[0]);
  for (int bs : {1, 2, 3, 64}) {
    SCOPED_TRACE(testing::Message() << "blocks of " << bs);
    trelm::named<char> n(trelm::block_size(bs), kField);
    trelm::directory<int> d(trelm::block_size(bs), kField);
    trelm::named<aligned16> w(trelm::block_size(bs), kField);  // a field widened to 80 bytes
    ASSERT_EQ(n.name_capacity(), static_cast<std::size_t>(kLongest));
    ASSERT_EQ(w.name_capacity(), 79u);
    for (std::size_t i = 0; i < names.size(); ++i) {
      ASSERT_NE(n.add(static_cast<char>(i % 100), names[i]), nullptr) << i;
      ASSERT_TRUE(d.add(&slots[i], names[i])) << i;
      ASSERT_NE(w.add(aligned16{static_cast<int>(i)}, names[i]), nullptr) << i;
    }
    const auto nv = n.snapshot();
    const auto dv = d.snapshot();
    const auto wv = w.snapshot();
    for (const std::string& k : keys) {
      const exact_key key(k);
      const int want = expected(at, k);
      SCOPED_TRACE(testing::Message() << "key of " << k.size() << " bytes, expected element " << want);
      const void* got = n.find(key.view());
      ASSERT_EQ(got, want < 0 ? nullptr : static_cast<const void*>(n.get(static_cast<std::size_t>(want))));
      ASSERT_EQ(static_cast<const void*>(nv.find(key.view())), got);
      const int* dgot = d.find(key.view());
      ASSERT_EQ(dgot, want < 0 ? nullptr : &slots[want]);
      ASSERT_EQ(dv.find(key.view()), dgot);
      const aligned16* wgot = w.find(key.view());
      ASSERT_EQ(wgot, want < 0 ? nullptr : w.get(static_cast<std::size_t>(want)));
      ASSERT_EQ(wv.find(key.view()), wgot);
      if (wgot != nullptr) {
        ASSERT_EQ(wgot->v, want);
      }
      if (k.find('\0') == std::string::npos) {
        ASSERT_EQ(static_cast<const void*>(n.find(k.c_str())), got);
        ASSERT_EQ(d.find(k.c_str()), dgot);
      }
    }
  }
}

// The untyped lists scan their names: the base names alone, and the keys
// that differ from them in one byte, the same answers.
TEST(NameBytes, EveryLengthAndEveryDifferingByteInUntypedLists) {
  std::vector<std::string> names;
  for (int len = 0; len <= kLongest; ++len) names.push_back(base_name(len));
  const auto at = first_of(names);
  std::vector<std::string> keys = names;
  for (int len = 1; len <= kLongest; ++len) {
    for (int at_byte = 0; at_byte < len; ++at_byte) keys.push_back(changed_at(len, at_byte, '\xc3'));
    keys.push_back(base_name(len) + "A");
  }
  for (int len = kField; len <= kField + 17; ++len) keys.push_back(std::string(static_cast<std::size_t>(len), 'Q'));
  static int slots[kField];
  for (int bs : {1, 2, 3, 64}) {
    SCOPED_TRACE(testing::Message() << "blocks of " << bs);
    trelm::namedobjlist o(1, bs, kField);
    trelm::namedreflist r(bs, kField);
    for (std::size_t i = 0; i < names.size(); ++i) {
      char c = static_cast<char>(i);
      ASSERT_NE(o.add(&c, names[i].c_str()), nullptr);
      ASSERT_TRUE(r.add(&slots[i], names[i].c_str()));
    }
    for (const std::string& k : keys) {
      const int want = expected(at, k);
      SCOPED_TRACE(testing::Message() << "key of " << k.size() << " bytes, expected element " << want);
      ASSERT_EQ(o.find(k.c_str()), want < 0 ? nullptr : o.obj(want));
      ASSERT_EQ(r.find(k.c_str()), want < 0 ? nullptr : static_cast<void*>(&slots[want]));
    }
  }
}

// Each width of name field from 1 to 40, holding one element in a block
// of four (the slots after it hold none), named with each name that fits:
// every key of every length up to two bytes past the field finds it
// exactly when it is its name. A comparison that reads the field a word
// or sixteen bytes at a time must stop at the field's end, and at the
// key's.
TEST(NameBytes, OneNamedElementBeforeEmptySlotsAgainstKeysOfEveryLength) {
  for (int field = 1; field <= 40; ++field) {
    for (int len = 0; len < field; ++len) {
      SCOPED_TRACE(testing::Message() << "field of " << field << " bytes, name of " << len);
      const std::string name = base_name(len);
      trelm::named<char> n(trelm::block_size(4), field);
      trelm::directory<char> d(trelm::block_size(4), field);
      ASSERT_EQ(n.name_capacity(), static_cast<std::size_t>(field - 1));
      const void* stored = n.add('x', name);
      ASSERT_NE(stored, nullptr);
      char c = 'y';
      ASSERT_TRUE(d.add(&c, name));
      const auto nv = n.snapshot();
      EXPECT_TRUE(n.fits(name));
      EXPECT_FALSE(n.fits(name + std::string(static_cast<std::size_t>(field - len), 'z'))) << "one byte too long";
      if (len > 0) {
        EXPECT_FALSE(n.fits(name.substr(0, static_cast<std::size_t>(len - 1)) + '\0'));
      }
      for (int klen = 0; klen <= field + 2; ++klen) {
        // The name's own bytes as far as they go, then bytes of 'z'.
        const std::string k = klen <= len ? name.substr(0, static_cast<std::size_t>(klen))
                                          : name + std::string(static_cast<std::size_t>(klen - len), 'z');
        const bool hit = k == name;
        const exact_key key(k);
        ASSERT_EQ(static_cast<const void*>(n.find(key.view())), hit ? stored : nullptr) << "key of " << klen;
        ASSERT_EQ(static_cast<const void*>(nv.find(key.view())), hit ? stored : nullptr) << "a view, key of " << klen;
        ASSERT_EQ(static_cast<const void*>(d.find(key.view())), hit ? static_cast<const void*>(&c) : nullptr)
            << "directory, key of " << klen;
      }
      ASSERT_EQ(static_cast<const void*>(n.find(std::string_view())), len == 0 ? stored : nullptr)
          << "an empty key with no bytes at all";
    }
  }
}

// A reader on another thread takes views while the appender files the
// names, and finds each name its view shows at the element that holds it,
// with its bytes read from a buffer of exactly its length; names not yet
// in its view are not found through it.
TEST(NameBytes, ViewsOnAnotherThreadFindEveryNameTheyShow) {
  const std::vector<std::string> names = stored_names();
  std::vector<std::unique_ptr<exact_key>> keys;
  for (const std::string& s : names) keys.push_back(std::make_unique<exact_key>(s));
  recording_allocater slow;  // now and then slow to hand out a block, so that the reader runs meanwhile
  slow.slow_every = 16;
  slow.pause = std::chrono::microseconds(200);
  trelm::named<int> n(&slow, trelm::block_size(3), kField);
  std::atomic<bool> done{false};
  std::atomic<int> wrong{0};
  std::atomic<int> views{0};
  std::thread reader([&] {
    std::size_t turn = 0;
    while (true) {
      const bool last = done.load(std::memory_order_acquire);
      const trelm::named_view<int> v = n.snapshot();
      const std::size_t shown = v.size();
      views.fetch_add(1, std::memory_order_relaxed);
      // The names near the end of the view, a stride of the others, and
      // the first name the view does not show.
      for (std::size_t i = 0; i < shown; ++i) {
        if (i + 24 < shown && i % 29 != turn % 29) continue;
        const int* got = v.find(keys[i]->view());
        if (got != v.get(i) || got == nullptr || *got != static_cast<int>(i)) wrong.fetch_add(1);
      }
      if (shown < names.size() && v.find(keys[shown]->view()) != nullptr) wrong.fetch_add(1);
      ++turn;
      if (last) break;
    }
  });
  std::size_t filed = 0;
  while (filed < names.size() && n.add(static_cast<int>(filed), names[filed]) != nullptr) ++filed;
  done.store(true, std::memory_order_release);
  reader.join();
  EXPECT_EQ(filed, names.size());
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_GT(views.load(), 0);
}

}  // namespace
}  // namespace trelm_test
