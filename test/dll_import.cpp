// SPDX-License-Identifier: MIT
// Windows: a host compiled with TRELM_API in its dllimport state reaches the
// library's members in the DLL itself, through the import table, rather than
// through stubs linked into the host; and calls through them work.

#include <windows.h>

#include <cstdio>
#include <cstring>

#include "trelm/trelm.h"

namespace {

// A pointer to a non-virtual member function starts with the function's
// address (Itanium C++ ABI, which MinGW-w64 follows).
template <class Member>
const void* code_of(Member member) {
  const void* at;
  std::memcpy(&at, &member, sizeof at);
  return at;
}

HMODULE module_of(const void* at) {
  HMODULE module = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     static_cast<LPCWSTR>(at), &module);
  return module;
}

}  // namespace

int main() {
  const HMODULE dll = GetModuleHandleA(TRELM_DLL_NAME);
  if (dll == nullptr || dll == GetModuleHandleW(nullptr)) {
    std::printf("%s is not loaded as a DLL of its own\n", TRELM_DLL_NAME);
    return 1;
  }
  struct member {
    const char* name;
    const void* at;
  };
  const member members[] = {
      {"objlist::add", code_of(&trelm::objlist::add)},
      {"objlist::count", code_of(&trelm::objlist::count)},
      {"reflist::add", code_of(&trelm::reflist::add)},
      {"namedreflist::find", code_of(&trelm::namedreflist::find)},
  };
  int failures = 0;
  for (const member& m : members) {
    if (module_of(m.at) != dll) {
      std::printf("trelm::%s at %p is not in %s\n", m.name, m.at, TRELM_DLL_NAME);
      ++failures;
    }
  }
  trelm::objlist list(static_cast<int>(sizeof(int)), 2);
  for (int i = 0; i < 5; ++i) {
    if (list.add(&i) == nullptr) ++failures;
  }
  const int* third = static_cast<const int*>(list.obj(2));
  if (list.count() != 5 || third == nullptr || *third != 2) {
    std::puts("calls into the DLL gave wrong results");
    ++failures;
  }
  if (failures == 0) std::printf("%zu members reached in %s\n", sizeof members / sizeof *members, TRELM_DLL_NAME);
  return failures == 0 ? 0 : 1;
}
