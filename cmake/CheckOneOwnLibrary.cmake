# Fails when a program that loads a library made of our subsystems' objects
# (OWN, such as libnolu_program_bench.so) also needs one of the subsystems'
# own libraries: their static initialisers and QML type registrations would
# run twice in one process.
#
#   cmake -DREADELF=<readelf> -DPROGRAM=<file> -DOWN=<library file name> -P CheckOneOwnLibrary.cmake
execute_process(COMMAND ${READELF} --dynamic ${PROGRAM} OUTPUT_VARIABLE dynamic RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "${READELF} could not read ${PROGRAM}")
endif()
string(REGEX MATCHALL "Shared library: \\[libnolu_[^]]*\\]" needed "${dynamic}")
set(found FALSE)
foreach(entry IN LISTS needed)
  string(REGEX REPLACE "^Shared library: \\[(.*)\\]$" "\\1" name "${entry}")
  if(name STREQUAL OWN)
    set(found TRUE)
  else()
    message(FATAL_ERROR "${PROGRAM} needs ${name} beside ${OWN}")
  endif()
endforeach()
if(NOT found)
  message(FATAL_ERROR "${PROGRAM} does not load ${OWN}")
endif()
