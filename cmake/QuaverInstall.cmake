# What `cmake --install` and the Debian package put on a machine.
#
# The program, its command-line tools and the libraries they load by name
# share one private folder, as they share build/bin: the loader looks for
# those libraries and the fonts folder beside the running program (through
# /proc/self/exe, so links to it work). The commands on PATH are links into
# that folder; the tools get a "quavertone-" prefix, as their own names are
# too plain for /usr/bin.

include(GNUInstallDirs)

set(QV_INSTALL_PRIVATE_DIR ${CMAKE_INSTALL_LIBDIR}/quavertone-studio)
set(QV_INSTALL_DATA_DIR ${CMAKE_INSTALL_DATADIR}/quavertone-studio)
set(QV_INSTALL_TOOL_PREFIX quavertone-)
# Debian names the documentation folder after the package.
set(QV_INSTALL_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/quavertone-studio)

set(QV_INSTALL_PROGRAM QuavertoneStudio)
set(QV_INSTALL_TOOLS
    enf2mid enftool imgtool layout-dump m2w mididump midiplay recognise score-edit score-render)
# The libraries the program and its tools open by name.
set(QV_INSTALL_LOADED Pulsar3 CursorPack cdwriter midi2wave capturedmo QuaverSane)

# Installed binaries are stripped, as distributions ship them: the build's
# line tables triple their size. QV_INSTALL_KEEP_SYMBOLS=1 in the
# environment of `cmake --install` keeps them for debugging.
install(CODE "
  if(NOT DEFINED CMAKE_INSTALL_DO_STRIP AND NOT \"\$ENV{QV_INSTALL_KEEP_SYMBOLS}\")
    set(CMAKE_INSTALL_DO_STRIP 1)
  endif()")
install(TARGETS ${QV_INSTALL_PROGRAM} ${QV_INSTALL_TOOLS} RUNTIME DESTINATION ${QV_INSTALL_PRIVATE_DIR})
install(TARGETS ${QV_INSTALL_LOADED} LIBRARY DESTINATION ${QV_INSTALL_PRIVATE_DIR} NAMELINK_SKIP)

install(FILES ${CMAKE_SOURCE_DIR}/resources/font/Glyphon05.ttf DESTINATION ${QV_INSTALL_DATA_DIR}/fonts)
install(FILES ${CMAKE_SOURCE_DIR}/resources/font/OFL.txt DESTINATION ${QV_INSTALL_DOC_DIR} RENAME OFL-Glyphon05.txt)
install(FILES ${CMAKE_SOURCE_DIR}/resources/package/copyright DESTINATION ${QV_INSTALL_DOC_DIR})
install(FILES ${CMAKE_SOURCE_DIR}/resources/desktop/quavertone-enf.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages)
install(FILES ${CMAKE_SOURCE_DIR}/resources/desktop/quavertone-studio.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

# What an install needs built, without the tests and benchmarks:
# `cmake --build build --target studio`.
add_custom_target(studio DEPENDS ${QV_INSTALL_PROGRAM} ${QV_INSTALL_TOOLS} ${QV_INSTALL_LOADED})

# The links and the desktop entry name the prefix given at install time
# (`cmake --install --prefix DIR`), not the one of the configure step.
set(tool_links "")
foreach(tool ${QV_INSTALL_TOOLS})
  list(APPEND tool_links "${QV_INSTALL_TOOL_PREFIX}${tool}=${tool}")
endforeach()
install(CODE "
  set(QV_BINDIR \"${CMAKE_INSTALL_BINDIR}\")
  set(QV_DATADIR \"${CMAKE_INSTALL_DATADIR}\")
  set(QV_PRIVATE_DIR \"${QV_INSTALL_PRIVATE_DIR}\")
  set(QV_DATA_DIR \"${QV_INSTALL_DATA_DIR}\")
  set(QV_PROGRAM \"${QV_INSTALL_PROGRAM}\")
  set(QV_TOOL_LINKS \"${tool_links}\")
  set(QV_DESKTOP_IN \"${CMAKE_SOURCE_DIR}/resources/desktop/quavertone-studio.desktop.in\")")
install(SCRIPT ${CMAKE_CURRENT_LIST_DIR}/QuaverInstallLinks.cmake)

# The Debian package. Its dependencies are the packages holding the shared
# libraries the installed binaries link (`ldd` and `dpkg -S`), plus what the
# program opens at run time: the GM SoundFont and the font for texts. SANE is
# needed by the scanner module alone; without it scanning is greyed.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quavertone-studio)
set(CPACK_PACKAGE_VENDOR "Quavertone")
set(CPACK_PACKAGE_CONTACT "Quavertone Studio developers <dev@quavertone.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Music notation: write, scan, play and print scores")
set(CPACK_PACKAGE_DESCRIPTION
    "Quavertone Studio writes and edits scores, recognises scanned pages of music, plays scores and MIDI files through a software synthesizer, edits MIDI songs in a piano roll and event list, and writes audio CDs.")
set(CPACK_PACKAGE_INSTALL_DIRECTORY quavertone-studio)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# Install with the package's prefix into a staging root, so that the paths
# written into the links and the desktop entry are the ones on the machine.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://quavertone.invalid/")
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "libc6 (>= 2.36), libstdc++6 (>= 12), libgcc-s1"
    "libqt6core6 (>= 6.4), libqt6gui6 (>= 6.4), libqt6widgets6 (>= 6.4), libqt6printsupport6 (>= 6.4), libqt6network6 (>= 6.4)"
    "libfluidsynth3, timgm6mb-soundfont | fluid-soundfont-gm"
    "libasound2, libtiff6, libburn4"
    "fonts-liberation2")
string(REPLACE ";" ", " CPACK_DEBIAN_PACKAGE_DEPENDS "${CPACK_DEBIAN_PACKAGE_DEPENDS}")
# Their triggers register the file type and the desktop entry; libsane1 is
# what the scanner module needs.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "shared-mime-info, desktop-file-utils, libsane1")
include(CPack)

# The installed tree, checked in a scratch prefix.
set(loaded_files "")
foreach(library ${QV_INSTALL_LOADED})
  list(APPEND loaded_files "$<TARGET_FILE_NAME:${library}>")
endforeach()
string(REPLACE ";" "," loaded_files "${loaded_files}")
list(TRANSFORM QV_INSTALL_TOOLS PREPEND ${QV_INSTALL_TOOL_PREFIX} OUTPUT_VARIABLE command_links)
string(REPLACE ";" "," command_links "${command_links}")
add_test(NAME install_tree
  COMMAND ${CMAKE_COMMAND} -DBUILD=${CMAKE_BINARY_DIR} -DWORK=${CMAKE_BINARY_DIR}/install-tree
          -DPROGRAM=${QV_INSTALL_PROGRAM} -DTOOL_LINKS=${command_links} -DLOADED=${loaded_files}
          -DBINDIR=${CMAKE_INSTALL_BINDIR} -DDATADIR=${CMAKE_INSTALL_DATADIR}
          -DPRIVATE_DIR=${QV_INSTALL_PRIVATE_DIR}
          -P ${CMAKE_CURRENT_LIST_DIR}/InstallTreeTest.cmake)
set_tests_properties(install_tree PROPERTIES LABELS tools)

# The shipped binaries, one "target<TAB>file" a line, for scripts/unreached.sh.
set(shipped "")
foreach(target ${QV_INSTALL_PROGRAM} ${QV_INSTALL_TOOLS} ${QV_INSTALL_LOADED})
  string(APPEND shipped "${target}\t$<TARGET_FILE:${target}>\n")
endforeach()
file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/quaver-shipped.tsv CONTENT "${shipped}")
