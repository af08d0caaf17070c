# Run by `cmake --install` after the files are copied (see QuaverInstall.cmake):
# the commands on PATH as relative links into the private folder, the fonts
# folder beside the program, and the desktop entry naming the installed
# program. Relative links keep the tree movable and right inside DESTDIR.

function(qv_full_dir out dir)
  if(IS_ABSOLUTE "${dir}")
    set(${out} "${dir}" PARENT_SCOPE)
  else()
    set(${out} "${CMAKE_INSTALL_PREFIX}/${dir}" PARENT_SCOPE)
  endif()
endfunction()

# A link at DIR/NAME to TARGET (both full paths on the target machine).
function(qv_link dir name target)
  file(RELATIVE_PATH relative "${dir}" "${target}")
  set(at "$ENV{DESTDIR}${dir}/${name}")
  file(MAKE_DIRECTORY "$ENV{DESTDIR}${dir}")
  file(REMOVE "${at}")
  message(STATUS "Installing: ${at} -> ${relative}")
  file(CREATE_LINK "${relative}" "${at}" SYMBOLIC)
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${at}")
  set(CMAKE_INSTALL_MANIFEST_FILES "${CMAKE_INSTALL_MANIFEST_FILES}" PARENT_SCOPE)
endfunction()

qv_full_dir(bindir "${QV_BINDIR}")
qv_full_dir(datadir "${QV_DATADIR}")
qv_full_dir(private "${QV_PRIVATE_DIR}")
qv_full_dir(data "${QV_DATA_DIR}")

qv_link("${bindir}" "${QV_PROGRAM}" "${private}/${QV_PROGRAM}")
foreach(pair ${QV_TOOL_LINKS})
  string(REPLACE "=" ";" pair "${pair}")
  list(GET pair 0 name)
  list(GET pair 1 tool)
  qv_link("${bindir}" "${name}" "${private}/${tool}")
endforeach()
qv_link("${private}" fonts "${data}/fonts")

# The path is quoted as the desktop entry format asks.
file(READ "${QV_DESKTOP_IN}" entry)
string(REGEX REPLACE "([\\\\\"`$])" "\\\\\\\\\\1" program "${bindir}/${QV_PROGRAM}")
string(REPLACE "@PROGRAM@" "\"${program}\"" entry "${entry}")
set(desktop "$ENV{DESTDIR}${datadir}/applications/quavertone-studio.desktop")
message(STATUS "Installing: ${desktop}")
file(WRITE "${desktop}" "${entry}")
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${desktop}")
