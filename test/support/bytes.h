// SPDX-License-Identifier: MIT
// Reading what a list wrote, byte for byte: values at any address (links
// and pointer slots need not be aligned), and elements as byte strings for
// comparison. Needs nothing of the library, so that a host built from its
// own declaration of the interface can use it too.

#ifndef TRELM_TEST_SUPPORT_BYTES_H
#define TRELM_TEST_SUPPORT_BYTES_H

#include <cstddef>
#include <cstring>
#include <string>

namespace trelm_test {

constexpr int kPointerBytes = static_cast<int>(sizeof(void*));

// The T stored at byte `offset` from `at`, whatever its alignment.
template <class T>
T load(const void* at, std::size_t offset = 0) {
  T v;
  std::memcpy(&v, static_cast<const unsigned char*>(at) + offset, sizeof v);
  return v;
}

// The pointer value stored at byte `offset` from `at`: a block's link, a
// pointer list's slot, a named pointer list's object.
inline void* pointer_at(const void* at, std::size_t offset = 0) { return load<void*>(at, offset); }

// The `n` bytes at `p`, and the bytes of a pointer value, as strings.
inline std::string bytes_at(const void* p, int n) {
  return std::string(static_cast<const char*>(p), static_cast<std::size_t>(n));
}
inline std::string pointer_bytes(void* p) { return std::string(reinterpret_cast<const char*>(&p), sizeof p); }

}  // namespace trelm_test

#endif  // TRELM_TEST_SUPPORT_BYTES_H
