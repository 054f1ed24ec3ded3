# Writes a C++ header that holds files as data, so that a program serves them without reading
# any file at run time. Run as a script:
#   cmake -DOUTPUT=<header> -DNAMESPACE=<ns> -DASSETS=<path>|<type>|<file>,... -P EmbedAssets.cmake
# (text types get "; charset=utf-8").
string(REPLACE "," ";" entries "${ASSETS}")
set(body "")
set(table "")
set(index 0)
foreach(entry IN LISTS entries)
    string(REPLACE "|" ";" parts "${entry}")
    list(GET parts 0 path)
    list(GET parts 1 type)
    list(GET parts 2 file)
    if(type MATCHES "^text/")
        string(APPEND type "; charset=utf-8")
    endif()
    file(READ "${file}" hex HEX)
    string(LENGTH "${hex}" hexLength)
    math(EXPR size "${hexLength} / 2")
    # 32 bytes a line, each as \xNN; adjacent literals join.
    string(REPEAT "[0-9a-f]" 64 lineHex)
    string(REGEX REPLACE "(${lineHex})" "\\1\n" lines "${hex}")
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "\\\\x\\1" lines "${lines}")
    string(REGEX REPLACE "([^\n]+)\n?" "    \"\\1\"\n" lines "${lines}")
    string(APPEND body "inline constexpr char data${index}[] =\n${lines}    \"\";\n")
    string(APPEND table "    {\"${path}\", \"${type}\", std::string_view(data${index}, ${size})},\n")
    math(EXPR index "${index} + 1")
endforeach()
file(WRITE "${OUTPUT}.new" "// Made by EmbedAssets.cmake at build time; do not edit.
#pragma once

#include <string_view>

namespace ${NAMESPACE} {

struct Asset {
    std::string_view path;
    std::string_view type;
    std::string_view bytes;
};

${body}
inline constexpr Asset assets[] = {
${table}};

} // namespace ${NAMESPACE}
")
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")
