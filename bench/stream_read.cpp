// SPDX-License-Identifier: MIT
#include "stream_read.h"

std::uint64_t read_lines(const std::uint64_t* words, std::size_t count) {
  constexpr std::size_t kLine = 8;  // words per 64-byte line
  std::uint64_t a = 0, b = 0, c = 0, d = 0;
  std::size_t i = 0;
  // Four separate accumulators keep four line loads independent of one another; the second loop
  // takes any leftover lines one at a time.
  for (; i + 4 * kLine <= count; i += 4 * kLine) {
    a |= words[i];
    b |= words[i + kLine];
    c |= words[i + 2 * kLine];
    d |= words[i + 3 * kLine];
  }
  for (; i < count; i += kLine) a |= words[i];
  return a | b | c | d;
}
