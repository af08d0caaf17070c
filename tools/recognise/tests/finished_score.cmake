# The saved score has been through the program's clean-up: the page's two
# measures without a note hold a whole rest each (a stem record with no
# notes and a whole's value).
include(${CMAKE_CURRENT_LIST_DIR}/../../../recognition/tests/recognised_dump.cmake)
string(REGEX MATCHALL "stem 2408[0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f]0200"
       rests "${dump}")
list(LENGTH rests count)
if(NOT count EQUAL 2)
  message(FATAL_ERROR "expected 2 whole rests in the empty measures, found ${count}")
endif()
# The part is named from the page file, without its folder and extension.
execute_process(COMMAND ${ENFTOOL} info ${OUT} OUTPUT_VARIABLE info RESULT_VARIABLE rc)
if(NOT info MATCHES "section 0 \"gaps-300\"")
  message(FATAL_ERROR "the part is not named from the file: ${info}")
endif()
