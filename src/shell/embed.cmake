# cmake -DOUTPUT=<file.cpp> -DTABLE=<function> -DENTRIES=<name=path;...> -P embed.cmake
# Writes a C++ source that carries the bytes of each file and returns them as a table of Blobs
# (see shell/embedded.hpp), in the order given. Each array gets one extra zero byte so that an empty
# file is still a valid array; the Blob's size leaves it out.
set(body "")
set(rows "")
set(index 0)
foreach(entry IN LISTS ENTRIES)
  string(FIND "${entry}" "=" eq)
  string(SUBSTRING "${entry}" 0 ${eq} name)
  math(EXPR from "${eq} + 1")
  string(SUBSTRING "${entry}" ${from} -1 path)
  file(READ "${path}" hex HEX)
  string(LENGTH "${hex}" digits)
  math(EXPR size "${digits} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REGEX REPLACE "((0x..,){24})" "\\1\n    " bytes "${bytes}")
  string(APPEND body "constexpr unsigned char blob_${index}[] = {\n    ${bytes}0x00};\n")
  string(APPEND rows "      Blob{\"${name}\", {blob_${index}, ${size}}},\n")
  math(EXPR index "${index} + 1")
endforeach()

file(WRITE "${OUTPUT}.tmp" "// Generated at build time from the files it carries; do not edit.
#include \"shell/embedded.hpp\"

namespace vornhold::shell::embedded {
namespace {
${body}}  // namespace

std::span<const Blob> ${TABLE}() {
  static constexpr Blob table[] = {
${rows}  };
  return table;
}

}  // namespace vornhold::shell::embedded
")
# Only a changed table touches the source, so an unchanged page does not rebuild the shell.
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
