# Install: the headers, the library with its version and soname links, a
# CMake package (find_package(trelm) gives trelm::trelm) and a pkg-config
# file, in the standard places. Both the package and the .pc find the
# prefix from where they lie, so an installed tree can be moved.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

target_include_directories(trelm PUBLIC $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)

install(TARGETS trelm EXPORT trelmTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT development
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime)
install(DIRECTORY include/trelm DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT development)

set(trelm_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/trelm)
install(EXPORT trelmTargets NAMESPACE trelm:: DESTINATION ${trelm_cmake_dir} COMPONENT development)
configure_package_config_file(cmake/trelmConfig.cmake.in ${CMAKE_CURRENT_BINARY_DIR}/trelmConfig.cmake
  INSTALL_DESTINATION ${trelm_cmake_dir})
# A host asking for 1.x gets any 1.y: the soname changes with the major version.
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/trelmConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/trelmConfig.cmake ${CMAKE_CURRENT_BINARY_DIR}/trelmConfigVersion.cmake
  DESTINATION ${trelm_cmake_dir} COMPONENT development)

# pkg-config: the prefix relative to the .pc file's own folder.
set(trelm_pc_dir ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
file(RELATIVE_PATH trelm_pc_to_prefix /prefix/${trelm_pc_dir} /prefix)
string(REGEX REPLACE "/$" "" trelm_pc_to_prefix "${trelm_pc_to_prefix}")
configure_file(cmake/trelm.pc.in ${CMAKE_CURRENT_BINARY_DIR}/trelm.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/trelm.pc DESTINATION ${trelm_pc_dir} COMPONENT development)

# One Debian package with everything a host needs to build and run.
set(CPACK_PACKAGE_NAME trelm)
set(CPACK_PACKAGE_VENDOR "trelm developers")
set(CPACK_PACKAGE_CONTACT "trelm developers <trelm@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEB_COMPONENT_INSTALL OFF)
include(${CMAKE_CURRENT_LIST_DIR}/package_target.cmake)  # cross builds: ZIP or .tar.gz
include(CPack)
