# Runs the include check on the fixture project: configured clean it must
# pass; with REACH_UP it must fail and name the file that reaches up.
# cmake -DPYTHON=... -DCHECKER=... -DFIXTURE=... -DWORK=... -DGENERATOR=... -P CheckIncludesTest.cmake
foreach(mode clean reach_up)
  set(build ${WORK}/${mode})
  set(reach OFF)
  if(mode STREQUAL "reach_up")
    set(reach ON)
  endif()
  file(REMOVE_RECURSE ${build})
  execute_process(
    COMMAND ${CMAKE_COMMAND} -S ${FIXTURE} -B ${build} -G ${GENERATOR} -DREACH_UP=${reach}
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "configuring the fixture (${mode}) failed:\n${out}")
  endif()
  execute_process(
    COMMAND ${PYTHON} ${CHECKER} ${FIXTURE} ${build}/quaver-layering.tsv
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  message(STATUS "${mode}: exit ${rc}\n${out}")
  if(mode STREQUAL "clean" AND NOT rc EQUAL 0)
    message(FATAL_ERROR "the clean fixture should pass")
  endif()
  if(mode STREQUAL "reach_up")
    if(NOT rc EQUAL 1)
      message(FATAL_ERROR "the fixture reaching up should fail with exit 1")
    endif()
    if(NOT out MATCHES "low/reach_up.cpp:1: includes high/high.h of high, not linked by low")
      message(FATAL_ERROR "the fault should name the file, the header and both targets")
    endif()
  endif()
endforeach()
