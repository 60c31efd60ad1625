// The yardstick for append: the least an out-of-line call can do to copy a
// record of run-time size into a chain of blocks. Built as its own shared
// library, so that it is called the same way as libtrelmdll.

#ifndef TRELM_BENCH_STICK_H
#define TRELM_BENCH_STICK_H

struct stick {
  unsigned char* slot;  // next free slot
  unsigned char* end;   // end of the current block's slots
  void* head;
  unsigned char* tail;
  int size;
  int perblock;
};

#if defined(__GNUC__)
#define STICK_API __attribute__((visibility("default")))
#else
#define STICK_API
#endif

STICK_API void stick_init(stick* s, int size, int perblock);
STICK_API void* stick_add(stick* s, const void* record);
STICK_API void stick_free(stick* s);

#endif  // TRELM_BENCH_STICK_H
