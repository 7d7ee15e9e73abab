# Writes OUT, a C++ header holding each of FILES (a ;-list) as a
# std::string_view in namespace scsserve::page_files, named after the file:
# viewer.js -> kViewerJs, favicon.svg -> kFaviconSvg. Run with cmake -P at
# build time, so that the page is built into the binary as it is on disk.
set(text "// Made by embed_files.cmake from viewer/serve/page/: do not edit.\n")
string(APPEND text "#pragma once\n\n#include <string_view>\n\nnamespace scsserve::page_files {\n")
foreach(file ${FILES})
  get_filename_component(name ${file} NAME)
  # viewer.js -> ViewerJs
  string(REGEX REPLACE "[^A-Za-z0-9]+" ";" words ${name})
  set(symbol "k")
  foreach(word ${words})
    string(SUBSTRING ${word} 0 1 first)
    string(SUBSTRING ${word} 1 -1 rest)
    string(TOUPPER ${first} first)
    string(APPEND symbol ${first}${rest})
  endforeach()
  file(READ ${file} hex HEX)
  string(LENGTH "${hex}" digits)
  math(EXPR size "${digits} / 2")
  # Every byte as \xHH, 40 a line: safe for any byte, and no escape runs
  # into the next since each ends where a backslash begins. The lines are
  # cut first, so that the pairs of digits stay aligned.
  string(REPEAT "." 80 line)
  string(REGEX REPLACE "(${line})" "\\1\"\n    \"" escaped "${hex}")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "\\\\x\\1" escaped "${escaped}")
  string(APPEND text "\ninline constexpr std::string_view ${symbol}{\n    \"${escaped}\", ${size}};\n")
endforeach()
string(APPEND text "\n}  // namespace scsserve::page_files\n")
file(WRITE ${OUT}.new "${text}")
file(COPY_FILE ${OUT}.new ${OUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUT}.new)
