# Fails unless the shared library's dynamic symbol table defines nothing
# outside namespace trelm. Run as: cmake -DNM=... -DLIB=... -P exports.cmake
execute_process(COMMAND ${NM} -DC --defined-only ${LIB}
  OUTPUT_VARIABLE symbols RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${NM} failed on ${LIB}")
endif()
string(REPLACE "\n" ";" lines "${symbols}")
set(count 0)
foreach(line IN LISTS lines)
  if(line STREQUAL "")
    continue()
  endif()
  # "<address> <type> <name>": the name is what follows the type letter.
  string(REGEX REPLACE "^[0-9a-fA-F]* *[A-Za-z] " "" name "${line}")
  if(NOT name MATCHES "^((typeinfo|typeinfo name|vtable) for )?trelm::")
    message(FATAL_ERROR "exported outside namespace trelm: ${line}")
  endif()
  math(EXPR count "${count} + 1")
endforeach()
if(count EQUAL 0)
  message(FATAL_ERROR "no symbols exported from ${LIB}")
endif()
message(STATUS "${count} symbols, all in namespace trelm")
