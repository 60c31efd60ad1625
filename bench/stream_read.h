// SPDX-License-Identifier: MIT
// The limit a name scan is measured against, compiled for this very machine
// (-O3 -march=native where the compiler has it): the best it can do.

#ifndef TRELM_BENCH_STREAM_READ_H
#define TRELM_BENCH_STREAM_READ_H

#include <cstddef>
#include <cstdint>

// Reads one word of every 64-byte cache line of `words` (`count` words, a
// multiple of 8 from a 64-byte boundary), four lines in flight per step,
// and returns their bitwise or. A scan that looks at every element of 56
// bytes or less has to bring in every one of those lines, so no scan of
// the same bytes is faster: reading all of each line's bytes is not
// needed, and would measure the adds rather than the memory.
std::uint64_t read_lines(const std::uint64_t* words, std::size_t count);

#endif  // TRELM_BENCH_STREAM_READ_H
