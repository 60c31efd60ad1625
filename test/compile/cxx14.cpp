// SPDX-License-Identifier: MIT
// typed.h in a host older than C++17: one error that says so.
#include "trelm/typed.h"

int cxx14_host() { return 0; }
