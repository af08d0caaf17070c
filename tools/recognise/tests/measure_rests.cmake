# The church rests of the page are read as rests of several measures, in
# order two, four and two measures, and the barlines after them number the
# measures they stand for.
include(${CMAKE_CURRENT_LIST_DIR}/../../../recognition/tests/recognised_dump.cmake)
set(hex "[0-9a-f]")
string(REGEX MATCHALL "stem 24080000${hex}${hex}${hex}${hex}${hex}${hex}${hex}${hex}${hex}${hex}${hex}${hex}${hex}${hex}${hex}${hex}8${hex}"
       rests "${dump}")
string(REGEX REPLACE "stem 24080000${hex}+(8${hex})" "\\1" counts "${rests}")
if(NOT counts STREQUAL "82;84;82")
  message(FATAL_ERROR "expected rests of 2, 4 and 2 measures (82;84;82), read: ${counts}")
endif()
