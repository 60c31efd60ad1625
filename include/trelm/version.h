// SPDX-License-Identifier: MIT
// trelm/version.h: the version of the headers a host compiles against.
//
// The one place the version is written: the build reads the three numbers
// below (the project's version, the shared library's version and soname,
// the CMake package, trelm.pc and the packages all come from them), so a
// release changes this file and nothing else.
//
// trelm::version(), declared in trelm/trelm.h, returns TRELM_VERSION as it
// was when the loaded library was built, so that a host can compare the two:
// the same major version is binary compatible (the soname carries it), and a
// library at least as new as the headers has every member they declare.

#ifndef TRELM_VERSION_H
#define TRELM_VERSION_H

#define TRELM_VERSION_MAJOR 2
#define TRELM_VERSION_MINOR 1
#define TRELM_VERSION_PATCH 0

// major * 10000 + minor * 100 + patch: 1.2.3 is 10203.
#define TRELM_VERSION \
  (TRELM_VERSION_MAJOR * 10000 + TRELM_VERSION_MINOR * 100 + TRELM_VERSION_PATCH)

#endif  // TRELM_VERSION_H
