# SPDX-License-Identifier: MIT
# The Windows counterpart of dropin/symbols.cmake. Fails unless the DLL's
# export table holds exactly the symbols of the hand-written list (versions
# aside: a DLL has none), plus the vtables and type information of the
# exported classes, which a class-wide dllexport exports as well; and unless
# the program EXE imports from the DLL only such symbols. Run as
#   cmake -DOBJDUMP=... -DDLL=... -DEXE=... -DLIST=symbols.txt -P exports_pe.cmake

cmake_minimum_required(VERSION 3.21)  # IN_LIST, list(POP_FRONT)

# The names in the block of `objdump -p` output that follows the line
# holding `start`, up to the first blank line: field `field` (from 0) of each
# line, brackets removed.
function(pe_names file start field out)
  execute_process(COMMAND ${OBJDUMP} -p ${file} OUTPUT_VARIABLE dump RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${OBJDUMP} -p failed on ${file}")
  endif()
  string(FIND "${dump}" "${start}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "no \"${start}\" in the headers of ${file}")
  endif()
  string(SUBSTRING "${dump}" ${at} -1 dump)
  string(FIND "${dump}" "\n\n" end)
  string(SUBSTRING "${dump}" 0 ${end} dump)
  # Brackets out: they would group items of a CMake list.
  string(REPLACE "[" "" dump "${dump}")
  string(REPLACE "]" "" dump "${dump}")
  string(REPLACE "\n" ";" lines "${dump}")
  list(POP_FRONT lines)
  set(names "")
  foreach(line IN LISTS lines)
    string(STRIP "${line}" line)
    string(REGEX REPLACE "[ \t]+" ";" fields "${line}")
    list(LENGTH fields n)
    if(n GREATER field)
      list(GET fields ${field} name)
      list(APPEND names ${name})
    endif()
  endforeach()
  set(${out} "${names}" PARENT_SCOPE)
endfunction()

# What the list promises, and what the DLL may add to it.
set(promised "")
file(STRINGS ${LIST} entries)
foreach(entry IN LISTS entries)
  if(entry MATCHES "^([^# ]+) +[A-Za-z0-9_.]+")
    list(APPEND promised ${CMAKE_MATCH_1})
  endif()
endforeach()
set(class_data "^_ZT[VIS]N5trelm[0-9]+[a-z]+E$")  # vtable, typeinfo (name) for trelm::<class>

set(report "")

# "[   0] name" under the export table's name pointers.
pe_names(${DLL} "[Ordinal/Name Pointer] Table" 1 exported)
set(missing ${promised})
list(REMOVE_ITEM missing ${exported})
foreach(s IN LISTS missing)
  string(APPEND report "  listed but not exported: ${s}\n")
endforeach()
set(extra 0)
foreach(s IN LISTS exported)
  if(s MATCHES "${class_data}")
    math(EXPR extra "${extra} + 1")
  elseif(NOT s IN_LIST promised)
    string(APPEND report "  exported but not listed: ${s}\n")
  endif()
endforeach()

# "vma  hint  name" under the import directory entry of the DLL.
get_filename_component(dll_name ${DLL} NAME)
pe_names(${EXE} "DLL Name: ${dll_name}" 2 imported)
list(POP_FRONT imported)  # the column headings
if(NOT imported)
  string(APPEND report "  ${EXE} imports nothing from ${dll_name}\n")
endif()
foreach(s IN LISTS imported)
  if(NOT s IN_LIST promised AND NOT s MATCHES "${class_data}")
    string(APPEND report "  imported from ${dll_name} but not listed: ${s}\n")
  endif()
endforeach()

if(NOT report STREQUAL "")
  message(FATAL_ERROR "${DLL} does not export exactly the symbols of ${LIST}:\n${report}")
endif()
list(LENGTH promised n)
list(LENGTH imported i)
message(STATUS "${DLL}: exactly the ${n} listed symbols, and ${extra} vtables and type information of its classes; ${EXE} imports ${i} of them")
