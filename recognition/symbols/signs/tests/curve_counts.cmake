# Recognises ${PAGE} and checks how many slurs and ties its score holds:
# ${SLURS} and ${TIES}.
include(${CMAKE_CURRENT_LIST_DIR}/../../../tests/recognised_dump.cmake)
string(REGEX MATCHALL " slur [0-9a-f]+" slurs "${dump}")
string(REGEX MATCHALL " tieb [0-9a-f]+" ties "${dump}")
list(LENGTH slurs slurCount)
list(LENGTH ties tieCount)
if(NOT slurCount EQUAL SLURS OR NOT tieCount EQUAL TIES)
  message(FATAL_ERROR "expected ${SLURS} slurs and ${TIES} ties, read ${slurCount} slurs and ${tieCount} ties")
endif()
