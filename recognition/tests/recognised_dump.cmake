# Recognises ${PAGE} into the score file ${OUT} and sets `dump` to the
# score's records as enftool lists them; shared by the scripts that check a
# recognised page's records.
file(REMOVE ${OUT})
execute_process(COMMAND ${RECOGNISE} ${PAGE} --enf ${OUT} OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "recognise failed (${rc}): ${out}")
endif()
execute_process(COMMAND ${ENFTOOL} dump ${OUT} OUTPUT_VARIABLE dump RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the score cannot be read back")
endif()
