# cmake -DINPUT=bundle.pem -DOUTPUT=root_certificates.cpp -P embed_roots.cmake
# Writes the PEM bundle into a C++ source as one raw string literal.
file(READ ${INPUT} pem)
if(NOT pem MATCHES "-----BEGIN CERTIFICATE-----")
  message(FATAL_ERROR "${INPUT} holds no certificate")
endif()
string(FIND "${pem}" ")vornhold_roots\"" clash)
if(NOT clash EQUAL -1)
  message(FATAL_ERROR "${INPUT} contains the literal's closing delimiter")
endif()
file(WRITE ${OUTPUT}.tmp
  "// Generated from ${INPUT} when the launcher is built.\n"
  "#include \"support/http/root_certificates.hpp\"\n\n"
  "namespace vornhold::support::http {\n\n"
  "std::string_view built_in_root_certificates() {\n"
  "  static constexpr char pem[] = R\"vornhold_roots(${pem})vornhold_roots\";\n"
  "  return {pem, sizeof pem - 1};\n"
  "}\n\n"
  "}  // namespace vornhold::support::http\n")
file(RENAME ${OUTPUT}.tmp ${OUTPUT})
