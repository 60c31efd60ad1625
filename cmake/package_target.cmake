# SPDX-License-Identifier: MIT
# The package's format follows the target; debian.cmake includes this just
# before CPack.
#   native Linux     the Debian packages set up in debian.cmake, from a build
#                    configured for the prefix /usr (the package preset); a
#                    build for another prefix refuses a .deb and says why
#   Windows          a ZIP of the installed tree: headers, DLL, import library,
#                    CMake package and .pc (trelm-<version>-win64.zip)
#   other Linux      a .tar.gz of the installed tree for that processor; a
#                    .deb is refused, since dpkg-shlibdeps here knows only the
#                    build machine's own packages
# Every archive holds the relocatable trelm.pc (archive_pc.cmake).
if(CMAKE_CROSSCOMPILING OR NOT CMAKE_SYSTEM_NAME STREQUAL "Linux")
  if(CMAKE_SYSTEM_NAME STREQUAL "Windows")
    set(CPACK_GENERATOR ZIP)
    set(trelm_no_deb_reason "no .deb for a Windows build: its package is the ZIP (cpack -G ZIP)")
  else()
    set(CPACK_GENERATOR TGZ)
    set(CPACK_SYSTEM_NAME ${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR})
    set(trelm_no_deb_reason "no .deb for a cross build to ${CMAKE_SYSTEM_PROCESSOR}: dpkg-shlibdeps here knows only this machine's packages. Build the .deb natively on a Debian system of that architecture, or take the .tar.gz (cpack -G TGZ)")
  endif()
  # The archive holds the tree as `cmake --install --prefix` lays it out,
  # as one archive (not one per component, not under the build's prefix).
  set(CPACK_PACKAGING_INSTALL_PREFIX "/")
  set(CPACK_SET_DESTDIR OFF)
  set(CPACK_ARCHIVE_COMPONENT_INSTALL OFF)
elseif(NOT CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  # The library's folder (lib/<multiarch> under /usr, lib elsewhere) and the
  # paths in the installed files follow the prefix the build was configured
  # for: packages made from it would put files under that prefix, which is
  # no place for a Debian package.
  set(trelm_no_deb_reason "no .deb from a build configured for the prefix ${CMAKE_INSTALL_PREFIX}: Debian packages install under /usr. Run `cmake --workflow --preset package`, whose build is configured for /usr, or configure with -DCMAKE_INSTALL_PREFIX=/usr")
endif()
if(DEFINED trelm_no_deb_reason)
  set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_BINARY_DIR}/trelm-cpack-target.cmake)
  file(CONFIGURE OUTPUT ${CPACK_PROJECT_CONFIG_FILE} CONTENT [[
if(CPACK_GENERATOR STREQUAL "DEB")
  message(FATAL_ERROR "@trelm_no_deb_reason@")
endif()
]] @ONLY)
endif()
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/archive_pc.cmake)
set(CPACK_TRELM_RELOCATABLE_PC ${trelm_pc_build}/relocatable/trelm.pc)
