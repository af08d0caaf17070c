# Draws a score page as a scanned page would look and reads it back through
# page analysis: the staves and systems found must be the score's.
execute_process(COMMAND ${RENDER} ${SCORE} ${OUT} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "score-render failed on ${SCORE}: ${rc}")
endif()
execute_process(COMMAND ${DUMP} ${OUT} RESULT_VARIABLE rc OUTPUT_VARIABLE found)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "layout-dump failed on ${OUT}: ${rc}")
endif()
# EXPECT holds the lines to find, separated by "|".
string(REPLACE "|" ";" expect_list "${EXPECT}")
foreach(expected IN LISTS expect_list)
  string(FIND "${found}" "${expected}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "page analysis of ${OUT} lacks \"${expected}\":\n${found}")
  endif()
endforeach()
