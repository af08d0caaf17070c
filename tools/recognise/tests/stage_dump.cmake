# Runs the recogniser on a page up to one stage and compares that stage's
# dump with the expected text kept beside this script.
execute_process(COMMAND ${RECOGNISE} ${PAGE} --stop-after ${STAGE} --dump OUTPUT_VARIABLE out RESULT_VARIABLE rc
                ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "recognise failed (${rc}): ${err}")
endif()
file(READ ${EXPECTED} expected)
if(NOT out STREQUAL expected)
  file(WRITE ${ACTUAL} "${out}")
  message(FATAL_ERROR "the ${STAGE} stage dumped other text than ${EXPECTED}; got (also in ${ACTUAL}):\n${out}")
endif()
