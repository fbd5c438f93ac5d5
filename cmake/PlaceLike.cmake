# Writes the linker script that places a library's ordered code (the
# section list in RULES) at the same place within 64 KB as LIKE's, an
# already linked library of the same objects and list: the ordered code
# starts at the first address from there on that is as far into its 64 KB
# as LIKE's ordered code is into its own, and all that follows keeps step.
# The gap opens the ordered section, so that it takes room in the file as in
# memory: the page cache holds a file in folios aligned in the file, which
# the kernel maps whole when they line up with the addresses.
#
#   cmake -DREADELF=<readelf> -DLIKE=<library> -DRULES=<file> -DOUTPUT=<script> -P PlaceLike.cmake
execute_process(COMMAND ${READELF} --section-headers --wide ${LIKE} OUTPUT_VARIABLE table RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "${READELF} could not read ${LIKE}")
endif()
file(READ ${RULES} rules)
string(STRIP "${rules}" rules)
# A build that does not order its code (Debug) links neither with a script.
set(gap "")
if(table MATCHES "\\] +\\.text\\.start +PROGBITS +([0-9a-f]+) ")
  math(EXPR within "0x${CMAKE_MATCH_1} % 65536" OUTPUT_FORMAT HEXADECIMAL)
  set(gap "    . = ALIGN(ABSOLUTE(.) - ${within}, 0x10000) + ${within} - ABSOLUTE(.);\n")
endif()
# Rewritten only when changed, so that an unchanged placement relinks nothing.
file(CONFIGURE OUTPUT ${OUTPUT}
     CONTENT "SECTIONS\n{\n  .text.start :\n  {\n${gap}${rules}\n  }\n}\nINSERT BEFORE .text;\n"
     @ONLY)
