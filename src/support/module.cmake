# Build additions of the support module (included with `target` set to vh_support).

# The built-in root certificates: Debian's CA bundle, turned into a source file when the launcher is
# built, so that the running launcher never reads a certificate store of the machine.
set(vornhold_ca_bundle /etc/ssl/certs/ca-certificates.crt)
if(NOT EXISTS ${vornhold_ca_bundle})
  message(FATAL_ERROR "${vornhold_ca_bundle} is missing: install the ca-certificates package")
endif()
set(vornhold_roots_source ${CMAKE_BINARY_DIR}/generated/support/http/root_certificates.cpp)
add_custom_command(
  OUTPUT ${vornhold_roots_source}
  COMMAND ${CMAKE_COMMAND} -DINPUT=${vornhold_ca_bundle} -DOUTPUT=${vornhold_roots_source}
          -P ${CMAKE_CURRENT_LIST_DIR}/http/embed_roots.cmake
  DEPENDS ${vornhold_ca_bundle} ${CMAKE_CURRENT_LIST_DIR}/http/embed_roots.cmake
  COMMENT "Embedding the built-in root certificates"
  VERBATIM)
target_sources(${target} PRIVATE ${vornhold_roots_source})
