# layout-dump --overlay never damages the file it replaces: a write that
# fails part way (the file size limit stands in for a full disk), a
# read-only file and a path below a regular file all leave what was there.
# -DDUMP=program -DPAGE=page image -DDIR=scratch folder

file(REMOVE_RECURSE ${DIR})
file(MAKE_DIRECTORY ${DIR})
set(old "the previous overlay")

function(run_dump out expect_rc)
  # SIGXFSZ ignored: a write past the limit fails with EFBIG, as on a full disk.
  execute_process(COMMAND sh -c "trap '' XFSZ; ulimit -f ${ARGN}; exec \"$0\" \"$1\" --overlay \"$2\""
                          ${DUMP} ${PAGE} ${out}
                  RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE err)
  if(NOT rc EQUAL expect_rc)
    message(FATAL_ERROR "layout-dump --overlay ${out}: exit ${rc}, expected ${expect_rc}\n${err}")
  endif()
  set(err "${err}" PARENT_SCOPE)
endfunction()

function(expect_kept path)
  file(READ ${path} now)
  if(NOT now STREQUAL "${old}")
    message(FATAL_ERROR "${path} was changed by a failed save")
  endif()
endfunction()

# Writing stops after 4 blocks.
file(WRITE ${DIR}/full.png "${old}")
run_dump(${DIR}/full.png 1 4)
expect_kept(${DIR}/full.png)
string(FIND "${err}" "File too large" at)
if(at EQUAL -1)
  message(FATAL_ERROR "no cause given for the failed write:\n${err}")
endif()

file(WRITE ${DIR}/kept.png "${old}")
file(CHMOD ${DIR}/kept.png PERMISSIONS OWNER_READ GROUP_READ WORLD_READ)
run_dump(${DIR}/kept.png 1 unlimited)
expect_kept(${DIR}/kept.png)
string(FIND "${err}" "is read-only" at)
if(at EQUAL -1)
  message(FATAL_ERROR "read-only file not named as such:\n${err}")
endif()

run_dump(${DIR}/kept.png/x.png 1 unlimited)

# Nothing but the two files is left behind.
file(GLOB left ${DIR}/*)
list(LENGTH left count)
if(NOT count EQUAL 2)
  message(FATAL_ERROR "files left behind: ${left}")
endif()

# And a save that can succeed does.
run_dump(${DIR}/good.png 0 unlimited)
file(READ ${DIR}/good.png head LIMIT 4 HEX)
if(NOT head STREQUAL "89504e47")
  message(FATAL_ERROR "good.png is not a PNG: ${head}")
endif()
