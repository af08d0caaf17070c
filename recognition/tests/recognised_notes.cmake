# Recognises an engraved page into a score file and counts its note heads
# (the note records); the count must equal the expected one.
include(${CMAKE_CURRENT_LIST_DIR}/recognised_dump.cmake)
string(REPLACE "\n" ";" lines "${dump}")
set(heads 0)
foreach(line IN LISTS lines)
  if(line MATCHES "^ +[0-9]+ not[e~] [0-9a-f]+$")
    math(EXPR heads "${heads} + 1")
  endif()
endforeach()
if(NOT heads EQUAL EXPECTED)
  message(FATAL_ERROR "note heads found: ${heads}, expected: ${EXPECTED}")
endif()
