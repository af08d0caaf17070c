# Writes OUT: a C++ source defining `std::string_view FUNC()` over the
# concatenated contents of FILES, split into chunks the compiler accepts.
set(body "")
foreach(f ${FILES})
  file(READ ${f} content HEX)
  string(APPEND body "${content}")
  string(APPEND body "0a")
endforeach()
string(LENGTH "${body}" hexlen)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${body}")
math(EXPR n "${hexlen} / 2")
file(WRITE ${OUT}.tmp "// Generated from resource text files; do not edit.\n#include <string_view>\nstatic const char kData[] = {${bytes}0};\nstd::string_view ${FUNC}() { return {kData, ${n}}; }\n")
file(COPY_FILE ${OUT}.tmp ${OUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUT}.tmp)
