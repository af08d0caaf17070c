# Draws every file of a folder with score-render, one after the other.
# A file that cannot be read is refused (exit 1); a crash, a sanitizer
# report or any other exit fails the test. Files of STRICT_DIR must draw.
#   cmake -DRENDER=... -DFILES_DIR=... [-DSTRICT_DIR=...] -DOUT=... -P render_files.cmake
file(GLOB files ${FILES_DIR}/*)
set(strict)
if(STRICT_DIR)
  file(GLOB strict ${STRICT_DIR}/*.enf)
endif()
set(failed 0)
foreach(f IN LISTS files strict)
  execute_process(COMMAND ${RENDER} ${f} --dpi 75 ${OUT}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  list(FIND strict ${f} must)
  if(NOT rc STREQUAL "0" AND (NOT rc STREQUAL "1" OR must GREATER -1))
    message(SEND_ERROR "${f}: exit ${rc}\n${err}")
    math(EXPR failed "${failed} + 1")
  elseif(err MATCHES "runtime error|AddressSanitizer|LeakSanitizer")
    message(SEND_ERROR "${f}: sanitizer report\n${err}")
    math(EXPR failed "${failed} + 1")
  endif()
endforeach()
list(LENGTH files n)
list(LENGTH strict m)
message(STATUS "drew ${n} corpus files and ${m} sample scores, ${failed} failed")
