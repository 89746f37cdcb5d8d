# Build additions of the platform module (included with `target` set to vh_platform).

# ISA-L's inflate decodes the runtime archive's gzip member (Debian libisal-dev).
pkg_check_modules(ISAL REQUIRED IMPORTED_TARGET libisal)
target_link_libraries(${target} PUBLIC PkgConfig::ISAL)
