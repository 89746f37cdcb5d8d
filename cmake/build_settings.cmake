# Settings of the build. They are compiled into the launcher through one generated header,
# build_settings.hpp; nothing of them is read at run time.
set(VORNHOLD_MANIFEST_URL "https://updates.vornhold.example/manifest/manifest.json"
    CACHE STRING "Built-in release manifest URL (HTTPS, path /manifest/manifest.json)")
set(VORNHOLD_MINT_ORIGIN "https://mint.vornhold.example"
    CACHE STRING "Origin of the ticket service (scheme and host, no trailing slash)")
set(VORNHOLD_MINISIGN_PUBLIC_KEY "RWQ4QNGjpKxnaRhxr/wtcjKws6WlDhPPVghCzh5L+U2C57fiAJNgu4XY"
    CACHE STRING "Minisign public key that release manifests must be signed with")
set(VORNHOLD_GAME_KEY_PREFIX "vh_live_"
    CACHE STRING "Prefix that every issued game key begins with")
set(VORNHOLD_EXTRA_ROOT_CERTIFICATES ""
    CACHE FILEPATH "PEM file of further root certificates to embed beside the built-in roots (empty: none)")

if(NOT VORNHOLD_MANIFEST_URL MATCHES "^https://[^/]+/manifest/manifest\\.json$")
  message(FATAL_ERROR "VORNHOLD_MANIFEST_URL must be an https URL whose path is /manifest/manifest.json")
endif()

configure_file(${CMAKE_SOURCE_DIR}/cmake/build_settings.hpp.in
               ${CMAKE_BINARY_DIR}/generated/build_settings.hpp @ONLY)
