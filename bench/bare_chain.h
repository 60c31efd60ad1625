// SPDX-License-Identifier: MIT
// The bare chain, the yardstick for append: the least an out-of-line call
// can do to copy a record of run-time size into a chain of blocks. Built as
// its own shared library, so that it is called the same way as libtrelmdll.

#ifndef TRELM_BENCH_BARE_CHAIN_H
#define TRELM_BENCH_BARE_CHAIN_H

struct bare_chain {
  unsigned char* slot;  // next free slot
  unsigned char* end;   // end of the current block's slots
  void* head;
  unsigned char* tail;
  int size;
  int perblock;
};

#if defined(__GNUC__)
#define BARE_CHAIN_API __attribute__((visibility("default")))
#else
#define BARE_CHAIN_API
#endif

BARE_CHAIN_API void bare_chain_init(bare_chain* s, int size, int perblock);
BARE_CHAIN_API void* bare_chain_add(bare_chain* s, const void* record);
BARE_CHAIN_API void bare_chain_free(bare_chain* s);

#endif  // TRELM_BENCH_BARE_CHAIN_H
