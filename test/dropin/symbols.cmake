# SPDX-License-Identifier: MIT
# Compares the shared library's dynamic symbol table with the hand-written
# list in symbols.txt, both ways, versions included. Run as
#   cmake -DNM=... -DLIB=... -DLIST=symbols.txt -P symbols.cmake
execute_process(COMMAND ${NM} -D --defined-only ${LIB}
  OUTPUT_VARIABLE table RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${NM} failed on ${LIB}")
endif()

# What the library exports: "symbol version" for each definition, and the
# version nodes it defines.
set(exported "")
set(nodes "")
string(REPLACE "\n" ";" lines "${table}")
foreach(line IN LISTS lines)
  if(line MATCHES "^[0-9a-fA-F]* *A ([A-Za-z0-9_.]+)(@@?[A-Za-z0-9_.]+)?$")  # llvm-nm adds @@node
    list(APPEND nodes ${CMAKE_MATCH_1})
  elseif(line MATCHES "^[0-9a-fA-F]* *[A-Za-z] ([^@ ]+)@@?([A-Za-z0-9_.]+)$")
    list(APPEND exported "${CMAKE_MATCH_1} ${CMAKE_MATCH_2}")
  elseif(line MATCHES "^[0-9a-fA-F]* *[A-Za-z] ([^@ ]+)$")
    list(APPEND exported "${CMAKE_MATCH_1} (no version)")
  endif()
endforeach()

# What the list promises.
set(promised "")
set(versions "")
file(STRINGS ${LIST} entries)
foreach(entry IN LISTS entries)
  if(entry MATCHES "^([^# ]+) +([A-Za-z0-9_.]+)")
    list(APPEND promised "${CMAKE_MATCH_1} ${CMAKE_MATCH_2}")
    list(APPEND versions ${CMAKE_MATCH_2})
  endif()
endforeach()
list(REMOVE_DUPLICATES versions)

set(missing ${promised})
list(REMOVE_ITEM missing ${exported})
set(unlisted ${exported})
list(REMOVE_ITEM unlisted ${promised})
set(stray_nodes ${nodes})
list(REMOVE_ITEM stray_nodes ${versions})

set(report "")
foreach(s IN LISTS missing)
  string(APPEND report "  listed but not exported: ${s}\n")
endforeach()
foreach(s IN LISTS unlisted)
  string(APPEND report "  exported but not listed: ${s}\n")
endforeach()
foreach(s IN LISTS stray_nodes)
  string(APPEND report "  version node not in the list: ${s}\n")
endforeach()
if(NOT report STREQUAL "")
  message(FATAL_ERROR "${LIB} does not export exactly the symbols of ${LIST}:\n${report}")
endif()
list(LENGTH promised n)
message(STATUS "${LIB}: exactly the ${n} listed symbols, versions as listed")
