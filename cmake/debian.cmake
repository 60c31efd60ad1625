# SPDX-License-Identifier: MIT
# Debian packages made by CPack from the install components:
#   libtrelmdll<major>  (runtime)      the versioned library and its soname link
#   libtrelmdll-dev     (development)  headers, the .so link, the CMake package,
#                                      the .pc file, the gdb printers and the
#                                      lldb formatters
# each with its copyright file and gzipped changelog, as Debian policy asks.
# `cpack -G DEB` in the build folder writes both.

set(TRELM_DEB_MAINTAINER "trelm developers <trelm-devel@trelm.invalid>" CACHE STRING
  "Maintainer field of the Debian packages: whoever builds and ships them")

set(trelm_runtime_pkg libtrelmdll${PROJECT_VERSION_MAJOR})
set(trelm_dev_pkg libtrelmdll-dev)

# The changelog's date comes from SOURCE_DATE_EPOCH when set (reproducible
# builds), else from the configure time.
string(TIMESTAMP trelm_deb_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
configure_file(cmake/debian/changelog.in ${CMAKE_CURRENT_BINARY_DIR}/debian/changelog @ONLY)
find_program(TRELM_GZIP gzip)
if(TRELM_GZIP)
  # -n: no name or time stamp in the header, so the file is reproducible.
  execute_process(COMMAND ${TRELM_GZIP} -9 -n -f -k ${CMAKE_CURRENT_BINARY_DIR}/debian/changelog
    RESULT_VARIABLE trelm_gzip_rc)
  if(trelm_gzip_rc EQUAL 0)
    foreach(comp_pkg IN ITEMS runtime:${trelm_runtime_pkg} development:${trelm_dev_pkg})
      string(REPLACE ":" ";" comp_pkg "${comp_pkg}")
      list(GET comp_pkg 0 comp)
      list(GET comp_pkg 1 pkg)
      # In the packages only: a plain `cmake --install` leaves them out.
      install(FILES cmake/debian/copyright ${CMAKE_CURRENT_BINARY_DIR}/debian/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${pkg} COMPONENT ${comp} EXCLUDE_FROM_ALL)
    endforeach()
  endif()
endif()

set(CPACK_PACKAGE_NAME trelm)
set(CPACK_PACKAGE_VENDOR "trelm developers")
# Each package's summary is the first line of its own description.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "")
set(CPACK_PACKAGE_CONTACT "${TRELM_DEB_MAINTAINER}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
# Install with DESTDIR, so that the install rules see the packages' prefix
# (the gdb printers' folder repeats the library's absolute folder).
set(CPACK_SET_DESTDIR ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL runtime development)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${TRELM_DEB_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
# Debug information belongs in a -dbgsym package, not in the library.
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)

set(trelm_deb_about "trelm keeps fixed-size elements in chains of fixed-capacity blocks, so
that a stored element keeps its address until the list is reset or
destroyed. Four lists: copies of objects, pointer values, and both under
fixed-width names with lookup by name. Blocks come from malloc or from an
allocation interface that the host implements.")

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME ${trelm_runtime_pkg})
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION "C++ library of append-only lists whose elements never move
${trelm_deb_about}

This package holds the shared library.")
# The library's folder is one of ldconfig's: a trigger updates its cache.
# CPack would otherwise write postinst and postrm scripts that call ldconfig
# themselves; these do nothing.
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA
  ${CMAKE_CURRENT_SOURCE_DIR}/cmake/debian/triggers
  ${CMAKE_CURRENT_SOURCE_DIR}/cmake/debian/postinst
  ${CMAKE_CURRENT_SOURCE_DIR}/cmake/debian/postrm)

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME ${trelm_dev_pkg})
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_COMPONENT_DEVELOPMENT_DEPENDS runtime)
set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION "C++ library of append-only lists whose elements never move (development)
${trelm_deb_about}

This package holds what a host builds against: the headers, the
libtrelmdll.so link, the CMake package (find_package(trelm)), the
pkg-config file (trelm.pc), the gdb pretty-printers and the lldb data
formatters.")

include(${CMAKE_CURRENT_LIST_DIR}/package_target.cmake)  # cross builds: a ZIP or a .tar.gz
include(CPack)
