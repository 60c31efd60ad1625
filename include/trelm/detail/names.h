// SPDX-License-Identifier: MIT
// Names of the named lists, in one place: the rules of a name field, which
// names a typed list takes, and the comparison of a field with a key
// (equal(), and the same rule precomputed for the untyped find's scan).
// Not part of the public interface; compiled into hosts like
// trelm/detail/chain.h.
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

#if (defined(__SSE2__) || defined(_M_X64)) && (defined(__x86_64__) || defined(_M_X64))
#include <emmintrin.h>
#define TRELM_NAMES_SSE2 1
#else
#define TRELM_NAMES_SSE2 0
#endif

#include "trelm/detail/chain.h"

namespace trelm {
namespace detail {

struct names {
  // Whether a key of keylen bytes can equal a name in fields of `namesize`
  // bytes at all.
  static bool fits(std::size_t keylen, int namesize) noexcept {
    return namesize >= 1 && keylen < static_cast<std::size_t>(namesize);
  }

  // Whether a typed list takes `name` for fields of `namesize` bytes: it
  // fits (with its zero) and holds no zero byte, so that it is found again
  // by the bytes given. The empty name is a name like any other, however
  // its string_view was made.
  static bool findable(std::string_view name, int namesize) noexcept {
    return fits(name.size(), namesize) && (name.empty() || std::memchr(name.data(), '\0', name.size()) == nullptr);
  }

  // Whether `field` holds exactly the name of n bytes at `key`: the key,
  // then its zero (the field has at least n + 1 bytes). A key with a zero
  // byte is no name and is held by no field, though its bytes may match a
  // field's and the bytes behind that field's zero. Inline, sixteen bytes
  // at a time where SSE2 is (a key of 16 to 32 bytes takes two compares,
  // the last overlapping the first), a word at a time below that and
  // elsewhere (the last word overlapping the one before), the key's bytes
  // checked for a zero as they are compared.
  static bool equal(const unsigned char* field, const char* key, std::size_t n) noexcept {
    const auto* k = reinterpret_cast<const unsigned char*>(key);
    if (field[n] != 0) return false;
#if TRELM_NAMES_SSE2
    if (n >= 16) {
      for (std::size_t i = 0; i + 16 < n; i += 16) {
        if (!same16(field + i, k + i)) return false;
      }
      return same16(field + n - 16, k + n - 16);
    }
#endif
    if (n >= 8) {
      for (std::size_t i = 0; i + 8 < n; i += 8) {
        if (!same8(field + i, k + i)) return false;
      }
      return same8(field + n - 8, k + n - 8);
    }
    if (n >= 4) return same4(field, k) && same4(field + n - 4, k + n - 4);
    for (std::size_t i = 0; i < n; ++i) {
      if (field[i] != k[i] || k[i] == 0) return false;
    }
    return true;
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

  // Whether the eight (four) bytes at f are those at k, none of them zero.
  // equal() reads them only where the key has them; g++ inlines it into
  // calls with a key of known length and, at -O3, warns about the reads of
  // the branches that length rules out: the warning is turned off here,
  // for these two reads alone.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
#pragma GCC diagnostic ignored "-Wstringop-overread"
#endif
  static bool same8(const unsigned char* f, const unsigned char* k) noexcept {
    std::uint64_t a, b;
    std::memcpy(&a, f, 8);
    std::memcpy(&b, k, 8);
    return a == b && ((b - 0x0101010101010101ull) & ~b & 0x8080808080808080ull) == 0;
  }
  static bool same4(const unsigned char* f, const unsigned char* k) noexcept {
    std::uint32_t a, b;
    std::memcpy(&a, f, 4);
    std::memcpy(&b, k, 4);
    return a == b && ((b - 0x01010101u) & ~b & 0x80808080u) == 0;
  }
#if TRELM_NAMES_SSE2
  // The same for sixteen bytes: each byte equal and the key's not zero.
  static bool same16(const unsigned char* f, const unsigned char* k) noexcept {
    __m128i a, b;
    std::memcpy(&a, f, 16);  // an unaligned load, without a cast a strict host rejects
    std::memcpy(&b, k, 16);
    const __m128i same = _mm_andnot_si128(_mm_cmpeq_epi8(b, _mm_setzero_si128()), _mm_cmpeq_epi8(a, b));
    return _mm_movemask_epi8(same) == 0xffff;
  }
#endif
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

  // Writes a name field: the `len` bytes of `name`, then zeros to the end
  // of the field. `len` must be below namesize.
  static void write(unsigned char* field, const char* name, std::size_t len, int namesize) noexcept {
    if (len != 0) std::memcpy(field, name, len);
    std::memset(field + len, 0, static_cast<std::size_t>(namesize) - len);
  }

  // The matchers of the untyped find's scan: equal(), precomputed for one
  // key of keylen bytes: whether a field's first keylen + 1 bytes are the
  // key and its terminator, all inside the field (keylen < namesize). For fields of eight bytes or more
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
