# Build conventions shared by every target of the project.

find_program(QV_CCACHE ccache)
if(QV_CCACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
  set(CMAKE_C_COMPILER_LAUNCHER ${QV_CCACHE})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${QV_CCACHE})
endif()

if(QV_FUZZ)
  # Instrument every library so the fuzzers see coverage inside the readers.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

if(QV_SANITIZE)
  # Light optimisation and line tables only: the instrumented build is the
  # slow half of CI, and its stack traces need no more than lines.
  set(CMAKE_C_FLAGS_RELWITHDEBINFO "-O1 -g1 -DNDEBUG")
  set(CMAKE_CXX_FLAGS_RELWITHDEBINFO "-O1 -g1 -DNDEBUG")
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# Every target's rank (platform ... application) is in one table, read when
# the target lists are written; a fixture project names its own.
if(NOT DEFINED QV_RANK_TABLE)
  set(QV_RANK_TABLE ${CMAKE_CURRENT_LIST_DIR}/ranks.txt)
endif()

# GCC 12 at -O3 (the Release build) warns inside libstdc++ of copies that
# cannot happen: overlapping ones in its string code (GCC bug 105329) and
# ones past a zero-sized region in vector<unsigned char>'s copy. Those two
# warnings are off there and only there.
set(QV_GCC12_O3 "$<AND:$<CXX_COMPILER_ID:GNU>,$<VERSION_GREATER_EQUAL:$<CXX_COMPILER_VERSION>,12>,\
$<VERSION_LESS:$<CXX_COMPILER_VERSION>,13>,$<CONFIG:Release>>")

# Warnings as errors for our own code only.
function(quaver_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wshadow -Wnon-virtual-dtor -Werror -Wno-missing-field-initializers
                                           $<${QV_GCC12_O3}:-Wno-restrict> $<${QV_GCC12_O3}:-Wno-stringop-overflow>)
endfunction()

# quaver_add_library(name [STATIC|SHARED|MODULE] SOURCES ... [LIBS ...])
# Public headers sit at the folder root; the folder's parent dirs are the include roots.
function(quaver_add_library name)
  cmake_parse_arguments(A "STATIC;SHARED;MODULE" "" "SOURCES;LIBS;PRIVATE_LIBS" ${ARGN})
  set(kind STATIC)
  if(A_SHARED)
    set(kind SHARED)
  elseif(A_MODULE)
    set(kind MODULE)
  endif()
  add_library(${name} ${kind} ${A_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${A_LIBS} PRIVATE ${A_PRIVATE_LIBS})
  quaver_warnings(${name})
endfunction()

# quaver_add_interface(name HEADERS ... [LIBS ...])
# A header-only target. Its headers are named, so they belong to it rather
# than to the other targets of their folder.
function(quaver_add_interface name)
  cmake_parse_arguments(A "" "" "HEADERS;LIBS" ${ARGN})
  add_library(${name} INTERFACE ${A_HEADERS})
  target_include_directories(${name} INTERFACE ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} INTERFACE ${A_LIBS})
endfunction()

# quaver_add_tool(name SOURCES ... [LIBS ...] [DEFINES ...] [EXPORTS])
# A program built with the project; the shipped ones are named in
# QuaverInstall.cmake, the rest stay in the build tree. EXPORTS:
# libraries it loads find its symbols (the message poster) by name.
function(quaver_add_tool name)
  cmake_parse_arguments(A "EXPORTS" "" "SOURCES;LIBS;DEFINES" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${A_LIBS})
  target_compile_definitions(${name} PRIVATE ${A_DEFINES})
  set_property(TARGET ${name} PROPERTY QV_RANK tools)
  if(A_EXPORTS)
    set_target_properties(${name} PROPERTIES ENABLE_EXPORTS ON)
  endif()
  quaver_warnings(${name})
endfunction()

# quaver_add_bench(name SOURCES ... [LIBS ...] [DEFINES ...])
# A Google Benchmark program bench_<name>.
function(quaver_add_bench name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS;DEFINES" ${ARGN})
  find_package(benchmark REQUIRED)
  set(target bench_${name})
  add_executable(${target} ${A_SOURCES})
  target_link_libraries(${target} PRIVATE ${A_LIBS} benchmark::benchmark)
  target_compile_definitions(${target} PRIVATE ${A_DEFINES})
  set_property(TARGET ${target} PROPERTY QV_RANK bench)
  quaver_warnings(${target})
endfunction()

# quaver_add_test(name SOURCES ... LIBS ... [GUI] [SERIAL] [SHARDS n] [ROUNDS n])
# One GoogleTest executable per target; GUI tests get a QApplication.
# SERIAL tests run alone: they play on the wall clock.
# ROUNDS: how many shuffled rounds test.sh --sanitize runs the program whole
# (2 by default, so a case leaning on running once per process shows up).
# The program runs whole as one CTest test, a big one as a few shards of its
# cases (SHARDS, by default one per QV_TEST_SOURCES_PER_SHARD sources): a
# process per case spent most of the suite's time starting up. GoogleTest's
# summary at the end of the output names every failed case.
set(QV_TEST_SOURCES_PER_SHARD 16)
function(quaver_add_test name)
  cmake_parse_arguments(A "GUI;SERIAL" "SHARDS;ROUNDS" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  # Test code is checked, not timed: unoptimised it compiles in about two
  # thirds of the time, and the libraries it calls keep the build's flags.
  target_compile_options(${name} PRIVATE -O0)
  if(A_GUI)
    target_link_libraries(${name} PRIVATE qv_test_main_gui)
  else()
    target_link_libraries(${name} PRIVATE qv_test_main)
  endif()
  target_link_libraries(${name} PRIVATE ${A_LIBS} GTest::gtest GTest::gmock)
  target_compile_definitions(${name} PRIVATE QV_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/data")
  set_property(TARGET ${name} PROPERTY QV_RANK tests)
  # A deferred call's arguments are read when it runs: pass the name now.
  cmake_language(EVAL CODE "cmake_language(DEFER CALL _quaver_relative_test_paths [[${name}]])")
  quaver_warnings(${name})
  set(serial FALSE)
  if(A_SERIAL)
    set(serial TRUE)
  endif()
  set(rounds 2)
  if(A_ROUNDS)
    set(rounds ${A_ROUNDS})
  endif()
  # Listed for the whole-program runs of test.sh --sanitize.
  set_property(GLOBAL APPEND PROPERTY QV_TEST_PROGRAMS
    "${name}\t${serial}\t${rounds}\t${CMAKE_CURRENT_BINARY_DIR}\t$<TARGET_FILE:${name}>")
  set(shards ${A_SHARDS})
  if(NOT shards)
    list(FILTER A_SOURCES INCLUDE REGEX "\\.cpp$")
    list(LENGTH A_SOURCES count)
    math(EXPR shards "(${count} + ${QV_TEST_SOURCES_PER_SHARD} - 1) / ${QV_TEST_SOURCES_PER_SHARD}")
  endif()
  # Only failures and the summary are printed: a passing program stays quiet.
  set(env "QT_QPA_PLATFORM=offscreen;GTEST_BRIEF=1")
  if(shards LESS_EQUAL 1)
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${env}" LABELS "unit;${name}" RUN_SERIAL ${serial})
    return()
  endif()
  math(EXPR last "${shards} - 1")
  foreach(i RANGE ${last})
    add_test(NAME ${name}.${i} COMMAND ${name})
    set_tests_properties(${name}.${i} PROPERTIES
      ENVIRONMENT "${env};GTEST_TOTAL_SHARDS=${shards};GTEST_SHARD_INDEX=${i}"
      LABELS "unit;${name}" RUN_SERIAL ${serial})
  endforeach()
endfunction()

# Tests that recognise committed pages and hold what is read to figures
# are labelled "pages": the figures are the same in every build, so the
# sanitizer build leaves them out and recognises each page they name once
# (scripts/recognise-named-pages.py). Tests of this folder matching
# INCLUDE and not EXCLUDE, a regular expression each.
function(quaver_label_page_tests include)
  get_property(tests DIRECTORY PROPERTY TESTS)
  list(FILTER tests INCLUDE REGEX "${include}")
  if(ARGC GREATER 1)
    list(FILTER tests EXCLUDE REGEX "${ARGV1}")
  endif()
  if(tests)
    set_property(TEST ${tests} APPEND PROPERTY LABELS pages)
  endif()
endfunction()

# Paths a test program is compiled with are made relative to the source
# root, where the test mains run (tests/support/test_env.cpp): absolute
# paths of one clone on every compile line made the compiler cache miss on
# all test sources in any other clone. Deferred to the end of the folder so
# that the definitions its CMakeLists adds after quaver_add_test are seen.
function(_quaver_relative_test_paths name)
  get_target_property(defs ${name} COMPILE_DEFINITIONS)
  file(RELATIVE_PATH bin_dir ${CMAKE_SOURCE_DIR} ${CMAKE_RUNTIME_OUTPUT_DIRECTORY})
  file(RELATIVE_PATH build_dir ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR})
  # The build folder first: it may lie inside the source folder.
  string(REPLACE "\"${CMAKE_BINARY_DIR}/" "\"${build_dir}/" defs "${defs}")
  string(REPLACE "\"${CMAKE_SOURCE_DIR}/" "\"" defs "${defs}")
  string(REGEX REPLACE "\\$<TARGET_FILE:([^>]+)>" "${bin_dir}/$<TARGET_FILE_NAME:\\1>" defs "${defs}")
  set_property(TARGET ${name} PROPERTY COMPILE_DEFINITIONS "${defs}")
endfunction()

# quaver_embed_text(target FUNCTION name FILES ...)
# Compiles text files into one function `std::string_view name()` in the target.
function(quaver_embed_text target)
  cmake_parse_arguments(A "" "FUNCTION" "FILES" ${ARGN})
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${A_FUNCTION}.cpp)
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DOUT=${out} -DFUNC=${A_FUNCTION} "-DFILES=${A_FILES}"
            -P ${CMAKE_SOURCE_DIR}/cmake/EmbedText.cmake
    DEPENDS ${A_FILES} ${CMAKE_SOURCE_DIR}/cmake/EmbedText.cmake
    COMMENT "Embedding ${A_FUNCTION}"
    VERBATIM)
  target_sources(${target} PRIVATE ${out})
endfunction()

# quaver_add_fuzz(name SOURCES ... LIBS ... CORPUS dir)
# The sources define LLVMFuzzerTestOneInput. A replay program runs every file
# of the corpus folder once as a CTest test; with QV_FUZZ (clang) a libFuzzer
# program <name> is built as well (target quaver_fuzzers builds them all),
# and a CTest test (label fuzz_run) fuzzes it for QV_FUZZ_SECONDS from the
# corpus, keeping what it finds and any crash in the build folder.
if(QV_FUZZ)
  set(QV_FUZZ_SECONDS 3 CACHE STRING "Seconds each fuzz_run test fuzzes")
  add_custom_target(quaver_fuzzers)
endif()
function(quaver_add_fuzz name)
  cmake_parse_arguments(A "" "CORPUS" "SOURCES;LIBS" ${ARGN})
  add_executable(${name}_replay ${A_SOURCES} ${CMAKE_SOURCE_DIR}/tests/support/fuzz_replay_main.cpp)
  target_link_libraries(${name}_replay PRIVATE ${A_LIBS})
  set_property(TARGET ${name}_replay PROPERTY QV_RANK fuzz)
  quaver_warnings(${name}_replay)
  add_test(NAME fuzz_replay.${name} COMMAND ${name}_replay ${A_CORPUS})
  set_tests_properties(fuzz_replay.${name} PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" LABELS fuzz)
  if(QV_FUZZ)
    add_executable(${name} ${A_SOURCES})
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
    target_link_libraries(${name} PRIVATE ${A_LIBS})
    set_property(TARGET ${name} PROPERTY QV_RANK fuzz)
    add_dependencies(quaver_fuzzers ${name})
    # New inputs go to the first folder, so the committed corpus stays as is.
    set(found ${CMAKE_CURRENT_BINARY_DIR}/${name}-found)
    file(MAKE_DIRECTORY ${found})
    add_test(NAME fuzz_run.${name}
             COMMAND ${name} -max_total_time=${QV_FUZZ_SECONDS} -artifact_prefix=${found}/ ${found} ${A_CORPUS})
    set_tests_properties(fuzz_run.${name} PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" LABELS fuzz_run)
  endif()
endfunction()

# Every target's folder, rank, sources and links, written to the build folder once
# the whole project is read, for scripts/check-includes.py: each library
# exports the whole source root, so only this check keeps includes inside
# what a target links.
function(quaver_collect_targets dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub ${subdirs})
    quaver_collect_targets(${sub} more)
    list(APPEND targets ${more})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

function(quaver_write_target_lists)
  quaver_collect_targets(${CMAKE_SOURCE_DIR} targets)
  set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${QV_RANK_TABLE})
  file(STRINGS ${QV_RANK_TABLE} rows REGEX "^[^# \t]+[ \t]+[^ \t]+[ \t]*$")
  foreach(row ${rows})
    string(REGEX MATCH "^([^ \t]+)[ \t]+([^ \t]+)" matched "${row}")
    set(rank_of_${CMAKE_MATCH_1} ${CMAKE_MATCH_2})
  endforeach()
  set(text "")
  foreach(t ${targets})
    get_target_property(type ${t} TYPE)
    if(type STREQUAL "UTILITY")
      continue()
    endif()
    get_target_property(dir ${t} SOURCE_DIR)
    string(APPEND text "target\t${t}\t${type}\t${dir}\n")
    # The table's word wins over the rank the making function gave.
    get_target_property(rank ${t} QV_RANK)
    if(DEFINED rank_of_${t})
      set(rank ${rank_of_${t}})
    endif()
    if(rank)
      string(APPEND text "rank\t${t}\t${rank}\n")
    endif()
    # One row per value: "<kind>\t<target>\t<value>".
    foreach(kind_property source:SOURCES link:LINK_LIBRARIES interface:INTERFACE_LINK_LIBRARIES)
      string(REPLACE ":" ";" pair ${kind_property})
      list(GET pair 0 kind)
      list(GET pair 1 property)
      get_target_property(values ${t} ${property})
      if(values)
        foreach(value ${values})
          string(APPEND text "${kind}\t${t}\t${value}\n")
        endforeach()
      endif()
    endforeach()
  endforeach()
  file(WRITE ${CMAKE_BINARY_DIR}/quaver-layering.tsv "${text}")
  # Name, serial flag, working folder and file of every test program.
  get_property(programs GLOBAL PROPERTY QV_TEST_PROGRAMS)
  list(JOIN programs "\n" programs)
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/quaver-test-programs.tsv CONTENT "${programs}\n")
endfunction()

# Runs once the top folder (and so every folder) has been read.
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} ID quaver_target_lists CALL quaver_write_target_lists)
