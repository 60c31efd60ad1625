// SPDX-License-Identifier: MIT
// What the timing and the memory benchmarks store: records of a given size,
// and names as hosts file them, made the same way in both executables.

#ifndef TRELM_BENCH_FIXTURES_H
#define TRELM_BENCH_FIXTURES_H

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

template <int Size>
struct record {
  std::uint64_t key;
  unsigned char rest[Size - sizeof(std::uint64_t)];
};

// Blocks of about 4 KiB for every record size: the largest power of two of
// records that fits, as the untyped rows use.
constexpr int perblock(int size) {
  int n = 1;
  while (n * 2 * size <= 4096) n *= 2;
  return n;
}

template <int Size>
record<Size> make_record(std::uint64_t k) {
  record<Size> r;
  r.key = k;
  std::memset(r.rest, static_cast<int>(k), sizeof r.rest);
  return r;
}

constexpr int kNameBytes = 48;  // the name field: names of up to 47 bytes
constexpr int kKeys = 256;      // keys of each kind (hits, misses) per warm row
constexpr int kElementBytes = kNameBytes + static_cast<int>(sizeof(void*));

// What the names are filed under: an 8-byte object, so that every trelm
// list of names has elements of kElementBytes.
struct symbol {
  std::uint64_t id;
};

struct names {
  std::vector<std::string> stored;
  std::vector<symbol> objects;      // one per stored name
  std::vector<std::string> hits;    // kKeys stored names at random positions
  std::vector<int> hit_at;          // their positions
  std::vector<std::string> misses;  // kKeys names made the same way, not stored
};

// n distinct names, deterministic for n, made once per process: package
// names ("libkastolyar-perl", "python3-zenferinpi-8.13-dev", "fonts-faka")
// and qualified symbols ("lukaxi::vi_grajo::ar::pamo_kaum"), many sharing
// a prefix, as real ones do.
const names& names_for(int n);

// Every stored name once, in a random order; and as many names made the
// same way that are not stored. Made on first use.
const std::vector<std::string>& all_hits_shuffled(int n);
const std::vector<std::string>& as_many_misses(int n);

#endif  // TRELM_BENCH_FIXTURES_H
