# What recognise and layout-dump refuse, and that they say why: an option
# recognise does not know or a value out of its range (exit 2, the option
# named, then the usage line), an image that cannot be read or is read only
# in part (exit 1, the file and the cause named), and a page that holds no
# staves (exit 1, the page and the cause named). The options of text
# recognition run, saying that text is not read.
# -DRECOGNISE=program -DDUMP=program -DPAGE=a usable page -DCUT=a three-page
# file cut in its third page -DBLANK=a page with no ink -DDIR=scratch folder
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

foreach(bad --bogus;--enf;--midi;--overlay;-v;--no-pedal;--lyrics-language;--join-offset-voices;--fretboard-strings)
  expect_refusal("${RECOGNISE};${PAGE};--no-triplets;${bad}" 2 "recognise: ${bad}: ")
  expect_refusal("${RECOGNISE};${PAGE};--no-triplets;${bad}" 2 "usage: recognise PAGES.tif")
endforeach()
expect_refusal("${RECOGNISE};--bowings;${PAGE}" 2 "recognise: --bowings: ")
foreach(bad "--join-offset-voices;5" "--part-linking;-1" "--lyrics-language;2x" "--fretboard-strings;256"
        "--dpi;abc" "--dpi;0" "--dpi;-300" "--dpi;300x" "--dpi;3000000000")
  list(GET bad 0 flag)
  expect_refusal("${RECOGNISE};${PAGE};${bad}" 2 "recognise: ${flag}: takes ")
endforeach()

expect_refusal("${RECOGNISE};${BLANK}" 1 "recognise: page 1: [WARNING] Recognition failed for this page\n  [WARNING] No staves were found on this page.\nrecognise: ${BLANK}: no page recognised")
expect_refusal("${RECOGNISE};${PAGE};--text" 0 "recognise: --text: text is not recognised")
foreach(flag "--lyrics-under-last" "--lyrics-language;2")
  list(GET flag 0 name)
  expect_refusal("${RECOGNISE};${PAGE};${flag}" 0 "recognise: ${name}: text is not recognised, so lyrics are not read")
endforeach()

foreach(tool ${RECOGNISE} ${DUMP})
  # A multi-page file cut in its third page: the two whole pages are read,
  # and the loss is said.
  expect_refusal("${tool};${CUT}" 1 "2 whole page(s) read, but the file is truncated or damaged: page 3")
  expect_refusal("${tool};${DIR}/missing.tif" 1 "${DIR}/missing.tif: No such file or directory")
  expect_refusal("${tool};${DIR}/text.tif" 1 "${DIR}/text.tif: not a TIFF or BMP image")
endforeach()
