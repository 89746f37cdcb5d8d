# cmake -DINPUT_DIR=/usr/share/ca-certificates/mozilla [-DEXTRA_FILE=more.pem] -DOUTPUT=root_certificates.cpp
#       -P embed_roots.cmake
# Writes every certificate file of the directory (*.crt, in name order) into a C++ source as one raw
# string literal. Only that directory is read: certificates an administrator added elsewhere on the
# build machine are trusted by that machine, not by every launcher built on it.
file(GLOB files LIST_DIRECTORIES false ${INPUT_DIR}/*.crt)
list(SORT files)
if(NOT files)
  message(FATAL_ERROR "${INPUT_DIR} holds no certificate files")
endif()
if(EXTRA_FILE)
  list(APPEND files ${EXTRA_FILE})
endif()
set(pem "")
foreach(file IN LISTS files)
  file(READ ${file} one)
  if(NOT one MATCHES "^-----BEGIN CERTIFICATE-----")
    message(FATAL_ERROR "${file} is not a PEM certificate")
  endif()
  if(NOT one MATCHES "\n$")
    string(APPEND one "\n")
  endif()
  string(APPEND pem "${one}")
endforeach()
string(FIND "${pem}" ")vornhold_roots\"" clash)
if(NOT clash EQUAL -1)
  message(FATAL_ERROR "${INPUT_DIR} contains the literal's closing delimiter")
endif()
file(WRITE ${OUTPUT}.tmp
  "// Generated from ${INPUT_DIR} when the launcher is built.\n"
  "#include \"support/http/root_certificates.hpp\"\n\n"
  "namespace vornhold::support::http {\n\n"
  "std::string_view built_in_root_certificates() {\n"
  "  static constexpr char pem[] = R\"vornhold_roots(${pem})vornhold_roots\";\n"
  "  return {pem, sizeof pem - 1};\n"
  "}\n\n"
  "}  // namespace vornhold::support::http\n")
file(RENAME ${OUTPUT}.tmp ${OUTPUT})
