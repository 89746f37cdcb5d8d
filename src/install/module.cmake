# ISA-L's inflater and CRC-32 decode the client archive's entries.
pkg_check_modules(ISAL REQUIRED IMPORTED_TARGET libisal)
target_link_libraries(${target} PUBLIC PkgConfig::ISAL)
