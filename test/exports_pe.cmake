# The Windows counterpart of exports.cmake. Fails unless the DLL's export
# table names nothing outside namespace trelm, and unless the program EXE
# imports from the DLL, by name, only members of namespace trelm.
# Run as: cmake -DOBJDUMP=... -DCXXFILT=... -DDLL=... -DEXE=... -P exports_pe.cmake

# The names in the lines of the block that follows the line holding `start`,
# up to the first blank line, demangled; `first` is the number (from 0) of
# the field that holds the name, brackets removed.
function(pe_names file start first out)
  execute_process(COMMAND ${OBJDUMP} -p ${file} OUTPUT_VARIABLE dump RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${OBJDUMP} -p failed on ${file}")
  endif()
  string(FIND "${dump}" "${start}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "no \"${start}\" in the headers of ${file}")
  endif()
  string(SUBSTRING "${dump}" ${at} -1 dump)
  # Up to the first blank line; brackets out, as they would group list items.
  string(FIND "${dump}" "\n\n" end)
  string(SUBSTRING "${dump}" 0 ${end} dump)
  string(REPLACE "[" "" dump "${dump}")
  string(REPLACE "]" "" dump "${dump}")
  string(REPLACE "\n" ";" lines "${dump}")
  list(POP_FRONT lines)
  set(mangled "")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^[ \t]+" "" line "${line}")
    string(REGEX REPLACE "[ \t]+" ";" fields "${line}")
    list(LENGTH fields n)
    if(n GREATER first)
      list(GET fields ${first} name)
      string(APPEND mangled "${name}\n")
    endif()
  endforeach()
  set(list_file ${CMAKE_CURRENT_BINARY_DIR}/pe-names.txt)
  file(WRITE ${list_file} "${mangled}")
  execute_process(COMMAND ${CXXFILT} INPUT_FILE ${list_file} OUTPUT_VARIABLE names RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${CXXFILT} failed")
  endif()
  string(STRIP "${names}" names)
  string(REPLACE "\n" ";" names "${names}")
  set(${out} "${names}" PARENT_SCOPE)
endfunction()

function(only_trelm what names)
  list(LENGTH names count)
  if(count EQUAL 0)
    message(FATAL_ERROR "${what}: no names")
  endif()
  foreach(name IN LISTS names)
    if(NOT name MATCHES "^((typeinfo|typeinfo name|vtable) for )?trelm::")
      message(FATAL_ERROR "${what}: outside namespace trelm: ${name}")
    endif()
  endforeach()
  message(STATUS "${what}: ${count} names, all in namespace trelm")
endfunction()

# "[   0] name" under the export table's name pointers.
pe_names(${DLL} "[Ordinal/Name Pointer] Table" 1 exported)
only_trelm("exported by ${DLL}" "${exported}")

# "vma  hint  name" under the import directory entry of the DLL.
get_filename_component(dll_name ${DLL} NAME)
pe_names(${EXE} "DLL Name: ${dll_name}" 2 imported)
list(POP_FRONT imported)  # the column headings
only_trelm("imported by ${EXE} from ${dll_name}" "${imported}")
