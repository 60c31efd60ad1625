// SPDX-License-Identifier: MIT
// A plain model of a list, written from the rules the lists document with no
// blocks at all: elements as byte strings, the cursor as a position plus the
// index of the block it captured (-1 for none). The lists are driven against
// it through the adapters of subjects.h.

#ifndef TRELM_TEST_MODEL_H
#define TRELM_TEST_MODEL_H

#include <climits>
#include <cstring>
#include <string>
#include <vector>

namespace trelm_test {

struct model {
  int blocksize = 1;
  std::vector<std::string> elems;
  int pos = 0;
  int block = -1;

  int count() const { return static_cast<int>(elems.size()); }
  int blocks() const { return count() == 0 ? 0 : (count() - 1) / blocksize + 1; }
  void rewind() {
    pos = 0;
    block = count() == 0 ? -1 : 0;
  }
  // The index of the element a step returns, or -1 for none.
  int step() {
    if (pos >= count()) return -1;
    const int slot = pos % blocksize;
    ++pos;
    if (block < 0) return -1;
    const int index = block * blocksize + slot;
    if (slot >= blocksize - 1) block = block + 1 < blocks() ? block + 1 : -1;
    return index;
  }
  void start(int n) {
    if (n <= 0) rewind();
  }
  // Index of the first element whose name equals `key`, cursor as the
  // lists leave it; -1 on a miss. Names are `namesize`-byte fields at the
  // front of the elements.
  int find(const char* key, int namesize) {
    rewind();
    for (int i = step(); i >= 0; i = step()) {
      if (names_equal(elems[i], key, namesize)) return i;
    }
    return -1;
  }
  // The same index without touching the cursor.
  int lookup(const char* key, int namesize) const {
    for (int i = 0; i < count(); ++i) {
      if (names_equal(elems[i], key, namesize)) return i;
    }
    return -1;
  }
  // Whether the name in the field at the front of `element` is `key`: the
  // field's bytes up to its first zero, which must lie inside the field;
  // what follows the zero is not part of the name.
  static bool names_equal(const std::string& element, const char* key, int namesize) {
    const std::size_t n = std::strlen(key) + 1;  // with the terminator
    return namesize > 0 && n <= static_cast<std::size_t>(namesize) && element.size() >= n &&
           std::memcmp(element.data(), key, n) == 0;
  }
  void reset() {
    elems.clear();
    block = -1;
  }
};

// The element a named add stores: the name cut to namesize - 1 bytes and
// zero-filled to namesize, then the object's bytes.
inline std::string named_element(const char* name, const std::string& obj, int namesize) {
  std::string field(static_cast<std::size_t>(namesize), '\0');
  for (int i = 0; i < namesize - 1 && name[i] != '\0'; ++i) field[i] = name[i];
  return field + obj;
}

// Whether a list of these sizes can store anything at all.
inline bool workable(long long width, long long blocksize) {
  return width >= 1 && blocksize >= 1 &&
         width * blocksize + static_cast<long long>(sizeof(void*)) <= INT_MAX;
}

}  // namespace trelm_test

#endif  // TRELM_TEST_MODEL_H
