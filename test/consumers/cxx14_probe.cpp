// SPDX-License-Identifier: MIT
// Built in the CMake host projects against trelm::trelm alone, at the
// projects' standard: it must stay below C++17 (trelm::trelm asks its hosts
// for C++11 only), or the typed host beside it, raised to C++17 by
// trelm::typed, would prove nothing.

#include <trelm/trelm.h>

static_assert(__cplusplus < 201703L, "the project's standard is meant to be below C++17");

int trelm_cxx14_probe() { return trelm::version(); }
