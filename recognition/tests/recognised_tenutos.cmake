# Recognises an engraved page into a score file and lists its stems in page
# order: "t" a stem carrying a tenuto, "-" one without; the list must equal
# the expected one.
include(${CMAKE_CURRENT_LIST_DIR}/recognised_dump.cmake)
string(REPLACE "\n" ";" lines "${dump}")
set(found "")
foreach(line IN LISTS lines)
  if(NOT line MATCHES "^ +[0-9]+ stem ([0-9a-f]+)$")
    continue()
  endif()
  # The articulations: body byte 17 (record byte 21), 0x20 a tenuto.
  string(SUBSTRING "${CMAKE_MATCH_1}" 34 2 marks)
  math(EXPR tenuto "0x${marks} & 32")
  if(tenuto)
    string(APPEND found "t")
  else()
    string(APPEND found "-")
  endif()
endforeach()
if(NOT "${found}" STREQUAL "${EXPECTED}")
  message(FATAL_ERROR "stems found:    ${found}\nstems expected: ${EXPECTED}")
endif()
