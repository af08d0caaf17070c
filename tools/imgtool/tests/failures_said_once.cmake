# imgtool on files it cannot read or write: exit 1, and one line on stderr
# that names the file and says why.
# -DIMGTOOL=program -DDIR=scratch folder -DCORPUS=folder of damaged TIFF files

file(REMOVE_RECURSE ${DIR})
file(MAKE_DIRECTORY ${DIR})
file(WRITE ${DIR}/text.tif "plain text, not a page")
file(WRITE ${DIR}/file "a regular file")

function(expect_one_line args cause)
  execute_process(COMMAND ${IMGTOOL} ${args} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(out "${out}" PARENT_SCOPE)
  if(NOT rc EQUAL 1)
    message(FATAL_ERROR "imgtool ${args}: exit ${rc}, expected 1")
  endif()
  string(REGEX MATCHALL "\n" lines "${err}")
  list(LENGTH lines count)
  if(NOT count EQUAL 1)
    message(FATAL_ERROR "imgtool ${args}: expected one line on stderr, got:\n${err}")
  endif()
  string(FIND "${err}" "${cause}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "imgtool ${args}: stderr lacks \"${cause}\":\n${err}")
  endif()
endfunction()

expect_one_line("info;${DIR}/missing.tif" "cannot read ${DIR}/missing.tif: No such file or directory")
expect_one_line("info;${DIR}" "cannot read ${DIR}: Is a directory")
expect_one_line("info;${DIR}/text.tif" "cannot read ${DIR}/text.tif: not a TIFF or BMP image")
expect_one_line("info;${CORPUS}/strip_cut_short.tif" "cannot read ${CORPUS}/strip_cut_short.tif: ")
expect_one_line("info;${CORPUS}/four_bits.tif" "cannot read ${CORPUS}/four_bits.tif: page 1 cannot be read: it has 4-bit samples, 1 per pixel; only bi-level and 256-grey")
expect_one_line("convert;${CORPUS}/g4_page.tif;${DIR}/file/out.tif" "cannot write ${DIR}/file/out.tif: ")
expect_one_line("convert;${CORPUS}/g4_page.tif;${DIR}/file/out.tif" "Not a directory")

# A multi-page file cut inside page 3: the whole pages are listed (and
# converted), and the loss is said with exit 1.
set(cut ${CORPUS}/three_pages_cut.tif)
expect_one_line("info;${cut}" "${cut}: 2 whole page(s) read, but the file is truncated or damaged: page 3")
if(NOT out MATCHES "2 page\\(s\\)")
  message(FATAL_ERROR "imgtool info ${cut}: the whole pages are not listed:\n${out}")
endif()
expect_one_line("convert;${cut};${DIR}/salvaged.tif" "page 3 runs past its end")
execute_process(COMMAND ${IMGTOOL} info ${DIR}/salvaged.tif RESULT_VARIABLE rc OUTPUT_VARIABLE out)
if(NOT rc EQUAL 0 OR NOT out MATCHES "2 page\\(s\\)")
  message(FATAL_ERROR "the whole pages of ${cut} were not converted (exit ${rc}):\n${out}")
endif()
