# One command from a page to its performance: the MIDI file recognise
# writes is the one enf2mid makes of the score recognise saves.
# -DRECOGNISE=program -DENF2MID=program -DPAGE=page -DOUT=scratch prefix
file(REMOVE ${OUT}.enf ${OUT}.mid ${OUT}-enf2mid.mid)
execute_process(COMMAND ${RECOGNISE} ${PAGE} --enf ${OUT}.enf --midi ${OUT}.mid RESULT_VARIABLE rc OUTPUT_VARIABLE out
                ERROR_VARIABLE err)
if(NOT rc EQUAL 0 OR NOT EXISTS ${OUT}.mid)
  message(FATAL_ERROR "recognise --midi failed (${rc}): ${out}${err}")
endif()
if(NOT out MATCHES "${OUT}.mid: [1-9][0-9]* notes in [1-9][0-9]* measures")
  message(FATAL_ERROR "no notes played: ${out}")
endif()
execute_process(COMMAND ${ENF2MID} ${OUT}.enf ${OUT}-enf2mid.mid RESULT_VARIABLE rc)
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${OUT}.mid ${OUT}-enf2mid.mid RESULT_VARIABLE differ)
if(NOT rc EQUAL 0 OR NOT differ EQUAL 0)
  message(FATAL_ERROR "the performance differs from what enf2mid writes of the saved score")
endif()
# A file that cannot be written ends with a message and exit 1.
execute_process(COMMAND ${RECOGNISE} ${PAGE} --midi ${OUT}-missing/x.mid RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 1 OR NOT err MATCHES "recognise: ")
  message(FATAL_ERROR "an unwritable MIDI file was not reported (${rc}): ${err}")
endif()
