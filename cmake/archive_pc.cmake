# SPDX-License-Identifier: MIT
# Run by CPack (CPACK_PRE_BUILD_SCRIPTS) once it has staged a package's
# files, before it packs them. An archive is unpacked wherever its user
# likes, so the trelm.pc it holds is the relocatable form, whatever the
# install wrote (install.cmake says which form goes where). The Debian
# packages keep the plain form, with the paths under /usr.
if(CPACK_GENERATOR MATCHES "^(ZIP|7Z|TGZ|TBZ2|TXZ|TZ|TZST|STGZ)$")
  file(GLOB_RECURSE trelm_pcs "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/trelm.pc")
  if(NOT trelm_pcs)
    message(FATAL_ERROR "no trelm.pc among the files staged in ${CPACK_TEMPORARY_INSTALL_DIRECTORY}")
  endif()
  foreach(pc IN LISTS trelm_pcs)
    file(COPY_FILE "${CPACK_TRELM_RELOCATABLE_PC}" "${pc}")
  endforeach()
endif()
