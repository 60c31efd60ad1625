// SPDX-License-Identifier: MIT
// Prints the version of the headers it was compiled against and that of the
// library it runs with, for run.sh to compare with include/trelm/version.h:
//   headers 1.1.0 10100    TRELM_VERSION_MAJOR.MINOR.PATCH and TRELM_VERSION
//   library 10100          trelm::version() of the library that was loaded
//   package 1.1.0          what the host's build system was told, when it
//                          defines TRELM_PACKAGE_VERSION (CMake package, .pc)
// Plain C++11.

#include <cstdio>

#include <trelm/trelm.h>

int main() {
  std::printf("headers %d.%d.%d %d\n", TRELM_VERSION_MAJOR, TRELM_VERSION_MINOR, TRELM_VERSION_PATCH,
              TRELM_VERSION);
  std::printf("library %d\n", trelm::version());
#ifdef TRELM_PACKAGE_VERSION
  std::printf("package %s\n", TRELM_PACKAGE_VERSION);
#endif
  return 0;
}
