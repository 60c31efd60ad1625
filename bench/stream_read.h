// Limits the lists are measured against, compiled for this very machine
// (-O3 -march=native where the compiler has it): the best it can do.

#ifndef TRELM_BENCH_STREAM_READ_H
#define TRELM_BENCH_STREAM_READ_H

#include <cstddef>
#include <cstdint>

// Reads every word of `words` once; returns their sum.
std::uint64_t stream_read(const std::uint64_t* words, std::size_t count);

#endif  // TRELM_BENCH_STREAM_READ_H
