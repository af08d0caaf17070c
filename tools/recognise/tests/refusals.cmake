# What recognise and layout-dump refuse, and that they say why: an option
# recognise does not know (exit 2, the option named), and an image that
# cannot be read (exit 1, the file and the cause named).
# -DRECOGNISE=program -DDUMP=program -DPAGE=a usable page -DDIR=scratch folder
file(REMOVE_RECURSE ${DIR})
file(MAKE_DIRECTORY ${DIR})
file(WRITE ${DIR}/text.tif "plain text, not a page")

function(expect_refusal args code said)
  execute_process(COMMAND ${args} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL ${code})
    message(SEND_ERROR "${args}: exit ${rc}, expected ${code}\n${err}")
  endif()
  string(FIND "${err}" "${said}" at)
  if(at EQUAL -1)
    message(SEND_ERROR "${args}: stderr lacks \"${said}\":\n${err}")
  endif()
endfunction()

foreach(bad --bogus;--enf;--overlay;-v)
  expect_refusal("${RECOGNISE};${PAGE};--no-triplets;${bad}" 2 "recognise: ${bad}: ")
endforeach()
expect_refusal("${RECOGNISE};--bowings;${PAGE}" 2 "recognise: --bowings: ")

foreach(tool ${RECOGNISE} ${DUMP})
  expect_refusal("${tool};${DIR}/missing.tif" 1 "${DIR}/missing.tif: Cannot open \"${DIR}/missing.tif\": No such file")
  expect_refusal("${tool};${DIR}/text.tif" 1 "${DIR}/text.tif: not a TIFF or BMP image")
endforeach()
