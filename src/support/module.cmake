# Build additions of the support module (included with `target` set to vh_support).

# The built-in root certificates: the Mozilla roots that Debian's ca-certificates package ships,
# turned into a source file when the launcher is built, so that the running launcher never reads a
# certificate store of the machine. The machine's own bundle is not used: it also holds whatever an
# administrator added locally.
set(vornhold_ca_dir /usr/share/ca-certificates/mozilla)
file(GLOB vornhold_ca_files CONFIGURE_DEPENDS ${vornhold_ca_dir}/*.crt)
if(NOT vornhold_ca_files)
  message(FATAL_ERROR "${vornhold_ca_dir} holds no certificates: install the ca-certificates package")
endif()
set(vornhold_roots_source ${CMAKE_BINARY_DIR}/generated/support/http/root_certificates.cpp)
# A build of its own (the local demo release) may trust one more authority, named at configure time.
set(vornhold_extra_roots "")
if(VORNHOLD_EXTRA_ROOT_CERTIFICATES)
  if(NOT EXISTS ${VORNHOLD_EXTRA_ROOT_CERTIFICATES})
    message(FATAL_ERROR "VORNHOLD_EXTRA_ROOT_CERTIFICATES: ${VORNHOLD_EXTRA_ROOT_CERTIFICATES} does not exist")
  endif()
  set(vornhold_extra_roots ${VORNHOLD_EXTRA_ROOT_CERTIFICATES})
endif()
add_custom_command(
  OUTPUT ${vornhold_roots_source}
  COMMAND ${CMAKE_COMMAND} -DINPUT_DIR=${vornhold_ca_dir} -DEXTRA_FILE=${vornhold_extra_roots}
          -DOUTPUT=${vornhold_roots_source} -P ${CMAKE_CURRENT_LIST_DIR}/http/embed_roots.cmake
  DEPENDS ${vornhold_ca_files} ${vornhold_extra_roots} ${CMAKE_CURRENT_LIST_DIR}/http/embed_roots.cmake
  COMMENT "Embedding the built-in root certificates"
  VERBATIM)
target_sources(${target} PRIVATE ${vornhold_roots_source})

# Each TLS context gets the shared root store through libssl itself.
pkg_check_modules(SSL REQUIRED IMPORTED_TARGET GLOBAL libssl)
target_link_libraries(${target} PUBLIC PkgConfig::SSL)
