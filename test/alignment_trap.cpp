// SPDX-License-Identifier: MIT
// Passes only if a misaligned 4-byte and 8-byte load each raise SIGBUS.
// Built for targets that trap on them, it shows that the suite's run there
// would catch a link pointer read in place rather than copied byte by byte.
// Built without sanitizers: their alignment check would trap first.

#include <csetjmp>
#include <csignal>
#include <cstdint>
#include <cstdio>

namespace {

sigjmp_buf resume;

void on_sigbus(int) { siglongjmp(resume, 1); }

alignas(16) unsigned char bytes[32];

// True if reading a T one byte past an aligned address raised SIGBUS.
template <class T>
bool load_traps() {
  volatile std::uintptr_t at = reinterpret_cast<std::uintptr_t>(bytes) + 1;
  if (sigsetjmp(resume, 1) != 0) return true;
  T value = *reinterpret_cast<const volatile T*>(at);
  std::printf("read %llu\n", static_cast<unsigned long long>(value));
  return false;
}

}  // namespace

int main() {
  struct sigaction action = {};
  action.sa_handler = on_sigbus;
  sigemptyset(&action.sa_mask);
  if (sigaction(SIGBUS, &action, nullptr) != 0) return 2;
  int failures = 0;
  if (!load_traps<std::uint32_t>()) {
    std::puts("a misaligned 4-byte load did not raise SIGBUS");
    ++failures;
  }
  if (!load_traps<std::uint64_t>()) {
    std::puts("a misaligned 8-byte load did not raise SIGBUS");
    ++failures;
  }
  if (failures == 0) std::puts("misaligned 4- and 8-byte loads raise SIGBUS");
  return failures == 0 ? 0 : 1;
}
