// SPDX-License-Identifier: MIT
// Names of the named lists, in one place: the rules of a name field and the
// exact comparison with a key, which a search of the chain (chain::search)
// applies slot by slot. The library's find() and the typed layer's find()
// both use them, so that a name means the same thing to every list. Not part of the public
// interface; compiled into hosts like trelm/detail/chain.h.
//
// A name field is `namesize` bytes: the name, then zeros to the end of the
// field, whose last byte is always zero. A stored name is the field's bytes
// up to its first zero: bytes a host left after that zero (after shortening
// a name in place) are not part of it. A key of namesize bytes or more can
// equal no stored name.

#ifndef TRELM_DETAIL_NAMES_H
#define TRELM_DETAIL_NAMES_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "trelm/detail/chain.h"

namespace trelm {
namespace detail {

struct names {
  // The widest element of a named list, name field and object together:
  // the library's add() assembles an element in a scratch area this wide.
  static constexpr int kElementMax = 1024;

  // Whether a key of keylen bytes can equal a name in fields of `namesize`
  // bytes at all.
  static bool fits(std::size_t keylen, int namesize) noexcept {
    return namesize >= 1 && keylen < static_cast<std::size_t>(namesize);
  }

  // The number of bytes before the first zero among the n at p (n when
  // there is none): eight bytes a step.
  static std::size_t length(const void* p, std::size_t n) noexcept {
    const auto* b = static_cast<const unsigned char*>(p);
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
      std::uint64_t w;
      std::memcpy(&w, b + i, 8);
      if (((w - 0x0101010101010101ull) & ~w & 0x8080808080808080ull) != 0) break;
    }
    while (i < n && b[i] != 0) ++i;
    return i;
  }

  // Copies `name` and a terminating zero into `out` (kElementMax bytes).
  // False when the name could not be found again by the bytes given: too
  // long for fields of `namesize` bytes, or holding a zero byte.
  static bool terminated(std::string_view name, int namesize, char* out) noexcept {
    if (!fits(name.size(), namesize) || name.size() >= static_cast<std::size_t>(kElementMax)) return false;
    if (name.empty()) {
      out[0] = '\0';
      return true;
    }
    if (std::memchr(name.data(), '\0', name.size()) != nullptr) return false;
    std::memcpy(out, name.data(), name.size());
    out[name.size()] = '\0';
    return true;
  }

  // Writes a name field: the `len` bytes of `name`, then zeros to the end
  // of the field. `len` must be below namesize.
  static void write(unsigned char* field, const char* name, std::size_t len, int namesize) noexcept {
    std::memcpy(field, name, len);
    std::memset(field + len, 0, static_cast<std::size_t>(namesize) - len);
  }

  // The matchers: whether a field equals a key of keylen bytes, that is,
  // whether its first keylen + 1 bytes are the key and its terminator, all
  // inside the field (keylen < namesize). For fields of eight bytes or more
  // one word rejects almost every element.
  struct long_key {  // keylen >= 7: the first word is all key
    std::uint64_t head;
    const char* key;
    std::size_t restlen;
    bool operator()(const unsigned char* field) const noexcept {
      std::uint64_t word;
      std::memcpy(&word, field, sizeof word);
      return word == head && (restlen == 0 || std::memcmp(field + 8, key + 8, restlen) == 0);
    }
  };
  struct short_key {  // keylen < 7 in a field of eight bytes or more
    std::uint64_t head;
    std::uint64_t mask;
    bool operator()(const unsigned char* field) const noexcept {
      std::uint64_t word;
      std::memcpy(&word, field, sizeof word);
      return (word & mask) == head;
    }
  };
  struct narrow_field {  // fields narrower than a word
    const char* key;
    std::size_t span;
    bool operator()(const unsigned char* field) const noexcept { return std::memcmp(field, key, span) == 0; }
  };

  // Calls f with the matcher for `key` in fields of `namesize` bytes and
  // returns its result. `key` is keylen bytes long followed by its zero,
  // keylen < namesize (see fits()).
  template <class F>
  static auto match(const char* key, std::size_t keylen, int namesize, F f) noexcept
      -> decltype(f(narrow_field{key, 0})) {
    const std::size_t span = keylen + 1;
    if (namesize < 8) return f(narrow_field{key, span});
    std::uint64_t head = 0;
    std::memcpy(&head, key, span < 8 ? span : 8);
    if (span >= 8) return f(long_key{head, key, span - 8});
    std::uint64_t mask = 0;
    std::memset(&mask, 0xFF, span);
    return f(short_key{head, mask});
  }
};

}  // namespace detail
}  // namespace trelm

#endif  // TRELM_DETAIL_NAMES_H
