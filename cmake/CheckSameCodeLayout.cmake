# Fails when a library built as a twin of another (TWIN, the benchmarks'
# nolu_program_bench, of LIBRARY, the program's nolu_program) lays out its
# ordered code and what follows it otherwise: the same sections of the same
# sizes, in the same order, each at the same place within its 64 KB. The
# kernel maps code and read-only data in aligned 64 KB windows around each
# touched page, so only then does what a benchmark measures of the twin's
# resident code hold for the program. What comes before the ordered code
# differs (the twin exports more), and so may the writable data. Libraries
# without ordered code (Debug builds, or the order switched off) have no
# layout to keep: nothing is checked.
#
#   cmake -DREADELF=<readelf> -DLIBRARY=<file> -DTWIN=<file> -P CheckSameCodeLayout.cmake

# "name size place-within-64-KB" of each read-only section from the ordered
# code (.text.start) on, in address order; for the ordered code its end,
# since a twin's opens with the gap that places it (cmake/PlaceLike.cmake).
function(placed_sections file out)
  execute_process(COMMAND ${READELF} --section-headers --wide ${file} OUTPUT_VARIABLE table RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "${READELF} could not read ${file}")
  endif()
  string(REPLACE "\n" ";" lines "${table}")
  set(sections)
  set(started FALSE)
  foreach(line IN LISTS lines)
    # [Nr] Name Type Address Off Size ES Flg ...
    if(NOT line MATCHES "^ *\\[ *[0-9]+\\] +([^ ]+) +PROGBITS +([0-9a-f]+) +[0-9a-f]+ +([0-9a-f]+) +[0-9a-f]+ +([A-Z]+)")
      continue()
    endif()
    set(name ${CMAKE_MATCH_1})
    set(size ${CMAKE_MATCH_3})
    set(flags ${CMAKE_MATCH_4})
    math(EXPR start "0x${CMAKE_MATCH_2} % 65536" OUTPUT_FORMAT HEXADECIMAL)
    math(EXPR end "(0x${CMAKE_MATCH_2} + 0x${size}) % 65536" OUTPUT_FORMAT HEXADECIMAL)
    if(name STREQUAL ".text.start")
      set(started TRUE)
      list(APPEND sections "${name} ends at ${end}")
    elseif(started AND flags MATCHES "A" AND NOT flags MATCHES "W")
      list(APPEND sections "${name} 0x${size} at ${start}")
    endif()
  endforeach()
  set(${out} "${sections}" PARENT_SCOPE)
endfunction()

placed_sections(${LIBRARY} library)
if(NOT library)
  return()
endif()
placed_sections(${TWIN} twin)
if(NOT library STREQUAL twin)
  string(REPLACE ";" "\n  " library_text "${library}")
  string(REPLACE ";" "\n  " twin_text "${twin}")
  message(FATAL_ERROR "${TWIN} places its code otherwise than ${LIBRARY} (within 64 KB):\n"
                      "  ${twin_text}\nagainst\n  ${library_text}")
endif()
