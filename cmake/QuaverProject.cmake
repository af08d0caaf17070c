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
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# Warnings as errors for our own code only.
function(quaver_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror -Wno-missing-field-initializers)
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

# quaver_add_test(name SOURCES ... LIBS ... [GUI] [SERIAL])
# One GoogleTest executable per target; GUI tests get a QApplication.
# SERIAL tests run alone: they play on the wall clock.
function(quaver_add_test name)
  cmake_parse_arguments(A "GUI;SERIAL" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  if(A_GUI)
    target_link_libraries(${name} PRIVATE qv_test_main_gui)
  else()
    target_link_libraries(${name} PRIVATE qv_test_main)
  endif()
  target_link_libraries(${name} PRIVATE ${A_LIBS} GTest::gtest GTest::gmock)
  target_compile_definitions(${name} PRIVATE QV_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/data")
  quaver_warnings(${name})
  set(serial FALSE)
  if(A_SERIAL)
    set(serial TRUE)
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen;SANE_CONFIG_DIR=${CMAKE_SOURCE_DIR}/tests/sane"
               LABELS ${name}
               RUN_SERIAL ${serial})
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
# program <name> is built as well.
function(quaver_add_fuzz name)
  cmake_parse_arguments(A "" "CORPUS" "SOURCES;LIBS" ${ARGN})
  add_executable(${name}_replay ${A_SOURCES} ${CMAKE_SOURCE_DIR}/tests/support/fuzz_replay_main.cpp)
  target_link_libraries(${name}_replay PRIVATE ${A_LIBS})
  quaver_warnings(${name}_replay)
  add_test(NAME fuzz_replay.${name} COMMAND ${name}_replay ${A_CORPUS})
  set_tests_properties(fuzz_replay.${name} PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" LABELS fuzz)
  if(QV_FUZZ)
    add_executable(${name} ${A_SOURCES})
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
    target_link_libraries(${name} PRIVATE ${A_LIBS})
  endif()
endfunction()

