# Runs the include check on the fixture project: configured clean it must
# pass; each other mode must fail with exit 1 and name the fault.
# cmake -DPYTHON=... -DCHECKER=... -DFIXTURE=... -DWORK=... -DGENERATOR=... -P CheckIncludesTest.cmake
set(option_reach_up REACH_UP)
set(fault_reach_up "low/reach_up.cpp:1: includes high/high.h of high, not linked by low")
set(option_link_up LINK_UP)
set(fault_link_up "low: low \\(platform\\) links high \\(models\\), a higher rank")
set(option_unranked UNRANKED)
set(fault_unranked "target stray has no rank")
foreach(mode clean reach_up link_up unranked)
  set(build ${WORK}/${mode})
  set(options)
  if(NOT mode STREQUAL "clean")
    set(options -D${option_${mode}}=ON)
  endif()
  file(REMOVE_RECURSE ${build})
  execute_process(
    COMMAND ${CMAKE_COMMAND} -S ${FIXTURE} -B ${build} -G ${GENERATOR} ${options}
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "configuring the fixture (${mode}) failed:\n${out}")
  endif()
  execute_process(
    COMMAND ${PYTHON} ${CHECKER} ${FIXTURE} ${build}/quaver-layering.tsv
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  message(STATUS "${mode}: exit ${rc}\n${out}")
  if(mode STREQUAL "clean")
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "the clean fixture should pass")
    endif()
  else()
    if(NOT rc EQUAL 1)
      message(FATAL_ERROR "the fixture with ${option_${mode}} should fail with exit 1")
    endif()
    if(NOT out MATCHES "${fault_${mode}}")
      message(FATAL_ERROR "the fault should read: ${fault_${mode}}")
    endif()
  endif()
endforeach()
