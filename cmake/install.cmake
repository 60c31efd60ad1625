# SPDX-License-Identifier: MIT
# Install: the headers, the library with its version and soname links, a
# CMake package (find_package(trelm) gives trelm::trelm, and trelm::typed for
# typed hosts: the same library with C++17), a pkg-config file,
# the gdb printers, the lldb formatters and the licence, in the standard
# places.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

target_include_directories(trelm PUBLIC $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)

install(TARGETS trelm trelm_typed EXPORT trelmTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT development
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime)
install(DIRECTORY include/trelm DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT development)

set(trelm_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/trelm)
install(EXPORT trelmTargets NAMESPACE trelm:: DESTINATION ${trelm_cmake_dir} COMPONENT development)
configure_package_config_file(cmake/trelmConfig.cmake.in ${CMAKE_CURRENT_BINARY_DIR}/trelmConfig.cmake
  INSTALL_DESTINATION ${trelm_cmake_dir})
# A host asking for 2.x gets any 2.y: the soname changes with the major version.
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/trelmConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/trelmConfig.cmake ${CMAKE_CURRENT_BINARY_DIR}/trelmConfigVersion.cmake
  DESTINATION ${trelm_cmake_dir} COMPONENT development)

# pkg-config, in one of two forms. A host of the static library compiles
# with TRELM_STATIC, as trelm::trelm says.
#   plain        prefix=<the prefix installed to>: the Debian packages (/usr)
#                and installs that stay where they are. A host gets
#                -I/usr/include, which pkg-config leaves out as the
#                compiler's own, and an rpath with no "..".
#   relocatable  prefix=${pcfiledir}/../..: found from where the file lies,
#                for trees that are moved after installing: the ZIP and the
#                .tar.gz archives (archive_pc.cmake puts it there, whatever
#                the build), and installs from a build configured with
#                TRELM_RELOCATABLE_PC=ON.
# The plain form's prefix is known at install time only (`cmake --install
# --prefix`; CPack makes the .deb with DESTDIR, so sees /usr), hence the
# code. The CMake package finds its prefix from where it lies in every case,
# and its paths have no "..": moving the tree needs nothing for it.
option(TRELM_RELOCATABLE_PC
  "Install a trelm.pc that finds its prefix from its own folder, for an installed tree that will be moved" OFF)
if(TRELM_SHARED)
  set(trelm_pc_cflags "")
else()
  set(trelm_pc_cflags " -DTRELM_STATIC")
endif()
set(trelm_pc_dir ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
set(trelm_pc_build ${CMAKE_CURRENT_BINARY_DIR}/pkgconfig)
file(RELATIVE_PATH trelm_pc_to_prefix /prefix/${trelm_pc_dir} /prefix)
string(REGEX REPLACE "/$" "" trelm_pc_to_prefix "${trelm_pc_to_prefix}")
set(trelm_pc_prefix "\${pcfiledir}/${trelm_pc_to_prefix}")
configure_file(cmake/trelm.pc.in ${trelm_pc_build}/relocatable/trelm.pc @ONLY)
set(trelm_pc_prefix "@trelm_pc_prefix@")  # filled in at install time
configure_file(cmake/trelm.pc.in ${trelm_pc_build}/trelm.pc.in @ONLY)
if(TRELM_RELOCATABLE_PC)
  install(FILES ${trelm_pc_build}/relocatable/trelm.pc DESTINATION ${trelm_pc_dir} COMPONENT development)
else()
  # Made in a folder of each destination's own, so that installs from one
  # build tree into several prefixes at once never write the same file.
  install(CODE "
    string(REGEX REPLACE \"/+$\" \"\" trelm_pc_prefix \"\${CMAKE_INSTALL_PREFIX}\")
    string(MD5 trelm_pc_key \"\$ENV{DESTDIR}|\${CMAKE_INSTALL_PREFIX}\")
    configure_file(\"${trelm_pc_build}/trelm.pc.in\" \"${trelm_pc_build}/plain/\${trelm_pc_key}/trelm.pc\" @ONLY)
    file(INSTALL \"${trelm_pc_build}/plain/\${trelm_pc_key}/trelm.pc\" DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${trelm_pc_dir}\")"
    COMPONENT development)
endif()

# gdb loads the printers by itself when it loads the library: the script is
# named after the library's real file, in gdb's auto-load folder under the
# library's absolute folder. That folder is known at install time only
# (`cmake --install --prefix`), hence the code; CPack installs with DESTDIR
# (CPACK_SET_DESTDIR), so the prefix seen here is the packages' own.
if(TRELM_SHARED)
  install(CODE "
    set(trelm_libdir \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}\")
    if(IS_ABSOLUTE \"${CMAKE_INSTALL_LIBDIR}\")
      set(trelm_libdir \"${CMAKE_INSTALL_LIBDIR}\")
    endif()
    file(INSTALL \"${CMAKE_CURRENT_SOURCE_DIR}/gdb/trelm.py\"
      DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/gdb/auto-load\${trelm_libdir}\"
      RENAME \"$<TARGET_FILE_NAME:trelm>-gdb.py\")" COMPONENT development)
endif()
# The same printers at a short path, for `source` at any time (auto-loading
# happens only as gdb loads the library) and for the static library.
install(FILES gdb/trelm.py DESTINATION ${CMAKE_INSTALL_DATADIR}/trelm/gdb COMPONENT development)
# lldb loads nothing by itself: a user imports the formatters, once per
# session or from ~/.lldbinit (command script import <this file>).
install(FILES lldb/trelm.py DESTINATION ${CMAKE_INSTALL_DATADIR}/trelm/lldb COMPONENT development)

# The licence, beside the library in every installed tree and archive (the
# ZIP, the .tar.gz). Its own component: the Debian packages carry it in
# their copyright file instead (cmake/debian/copyright), as Debian asks.
install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT licence)

include(${CMAKE_CURRENT_SOURCE_DIR}/cmake/debian.cmake)
