# Turns launcher.conf.json into constant C++ data (app_config_data.cpp) at configure time, so that
# the JSON stays the one source of the built-in configuration and nothing is read at run time.
# Sets VORNHOLD_PAGE_KEYS to the configured page file keys ("/index.html", ...) and
# VORNHOLD_WINDOW_ICON to the raw pixels of the window icon.

set(conf_file ${CMAKE_SOURCE_DIR}/launcher.conf.json)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${conf_file})
file(READ ${conf_file} conf)

# A C++ string literal of the text; raw, so that the JSON text needs no escaping.
function(vh_literal out text)
  if(text MATCHES "\\)vh\"")
    message(FATAL_ERROR "launcher.conf.json: value cannot be carried: ${text}")
  endif()
  set(${out} "R\"vh(${text})vh\"" PARENT_SCOPE)
endfunction()

function(vh_get_text out)
  string(JSON value ERROR_VARIABLE err GET "${conf}" ${ARGN})
  string(JSON kind ERROR_VARIABLE err2 TYPE "${conf}" ${ARGN})
  if(err OR NOT kind STREQUAL "STRING")
    message(FATAL_ERROR "launcher.conf.json: ${ARGN} must be a string")
  endif()
  vh_literal(lit "${value}")
  set(${out} "${lit}" PARENT_SCOPE)
endfunction()

function(vh_get_int out)
  string(JSON kind ERROR_VARIABLE err TYPE "${conf}" ${ARGN})
  string(JSON value ERROR_VARIABLE err GET "${conf}" ${ARGN})
  if(err OR NOT kind STREQUAL "NUMBER" OR NOT value MATCHES "^[0-9]+$")
    message(FATAL_ERROR "launcher.conf.json: ${ARGN} must be a whole number")
  endif()
  set(${out} "${value}" PARENT_SCOPE)
endfunction()

# A whole number, or std::nullopt for null.
function(vh_get_optional_int out)
  string(JSON kind ERROR_VARIABLE err TYPE "${conf}" ${ARGN})
  if(kind STREQUAL "NULL")
    set(${out} "std::nullopt" PARENT_SCOPE)
  else()
    vh_get_int(value ${ARGN})
    set(${out} "${value}" PARENT_SCOPE)
  endif()
endfunction()

function(vh_get_bool out)
  string(JSON kind ERROR_VARIABLE err TYPE "${conf}" ${ARGN})
  string(JSON value ERROR_VARIABLE err GET "${conf}" ${ARGN})
  if(err OR NOT kind STREQUAL "BOOLEAN")
    message(FATAL_ERROR "launcher.conf.json: ${ARGN} must be true or false")
  endif()
  if(value)
    set(${out} "true" PARENT_SCOPE)
  else()
    set(${out} "false" PARENT_SCOPE)
  endif()
endfunction()

# An array of texts as a C++ array named NAME, appended to the declarations in DECLS_VAR (or an
# empty span when there are none); OUT gets the expression that names it.
function(vh_text_array out decls_var name)
  string(JSON count ERROR_VARIABLE err LENGTH "${conf}" ${ARGN})
  if(err)
    message(FATAL_ERROR "launcher.conf.json: ${ARGN} must be an array")
  endif()
  if(count EQUAL 0)
    set(${out} "std::span<const std::string_view>{}" PARENT_SCOPE)
    return()
  endif()
  set(items "")
  math(EXPR last "${count} - 1")
  foreach(i RANGE ${last})
    vh_get_text(item ${ARGN} ${i})
    string(APPEND items "${item}, ")
  endforeach()
  set(${decls_var} "${${decls_var}}constexpr std::string_view ${name}[] = {${items}};\n" PARENT_SCOPE)
  set(${out} "${name}" PARENT_SCOPE)
endfunction()

set(decls "")

vh_get_text(product_name product name)
vh_get_text(product_version product version)
vh_get_text(product_identifier product identifier)
vh_get_text(product_package product package_name)
vh_get_text(product_description product description)
string(JSON version_text GET "${conf}" product version)
if(NOT version_text STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "launcher.conf.json: version ${version_text} differs from the project's ${PROJECT_VERSION}")
endif()

vh_get_text(page_source page source_dir)
vh_get_text(page_dev page dev_server)
vh_get_bool(page_script page script_interface)
string(JSON csp_kind TYPE "${conf}" page content_security_policy)
if(csp_kind STREQUAL "NULL")
  set(page_csp "std::nullopt")
else()
  vh_get_text(page_csp page content_security_policy)
endif()

string(JSON page_count LENGTH "${conf}" page files)
set(VORNHOLD_PAGE_KEYS "")
math(EXPR last "${page_count} - 1")
foreach(i RANGE ${last})
  string(JSON key GET "${conf}" page files ${i})
  if(NOT key MATCHES "^/[A-Za-z0-9_./-]+$" OR key MATCHES "\\.\\.")
    message(FATAL_ERROR "launcher.conf.json: page file key ${key} must be a plain absolute path")
  endif()
  list(APPEND VORNHOLD_PAGE_KEYS ${key})
endforeach()

string(JSON window_count LENGTH "${conf}" windows)
set(window_rows "")
math(EXPR last "${window_count} - 1")
foreach(i RANGE ${last})
  vh_get_text(label windows ${i} label)
  vh_get_text(title windows ${i} title)
  vh_get_text(start windows ${i} page)
  vh_get_int(width windows ${i} width)
  vh_get_int(height windows ${i} height)
  vh_get_int(min_width windows ${i} min_width)
  vh_get_int(min_height windows ${i} min_height)
  vh_get_optional_int(max_width windows ${i} max_width)
  vh_get_optional_int(max_height windows ${i} max_height)
  vh_get_bool(centered windows ${i} centered)
  vh_get_bool(resizable windows ${i} resizable)
  vh_get_bool(decorations windows ${i} decorations)
  string(APPEND window_rows "    WindowConfig{${label}, ${title}, ${start}, ${width}, ${height}, "
         "${min_width}, ${min_height}, ${max_width}, ${max_height}, ${centered}, ${resizable}, "
         "${decorations}},\n")
endforeach()

vh_text_array(package_icons decls package_icons icons package)
string(JSON window_icon GET "${conf}" icons window)
set(VORNHOLD_WINDOW_ICON ${CMAKE_SOURCE_DIR}/${window_icon})

string(JSON grant_count LENGTH "${conf}" permissions grants)
set(grant_rows "")
math(EXPR last "${grant_count} - 1")
foreach(i RANGE ${last})
  vh_get_text(window permissions grants ${i} window)
  vh_get_text(content permissions grants ${i} content)
  vh_text_array(sets decls grant_${i}_sets permissions grants ${i} sets)
  string(APPEND grant_rows "    PermissionGrant{${window}, ${content}, ${sets}},\n")
endforeach()

string(JSON set_count LENGTH "${conf}" permissions sets)
set(set_rows "")
if(set_count GREATER 0)
  math(EXPR last "${set_count} - 1")
  foreach(i RANGE ${last})
    string(JSON set_name MEMBER "${conf}" permissions sets ${i})
    vh_literal(set_literal "${set_name}")
    vh_text_array(members decls set_${i}_members permissions sets ${set_name})
    string(APPEND set_rows "    PermissionSet{${set_literal}, ${members}},\n")
  endforeach()
  set(sets_expr "sets")
  string(APPEND decls "constexpr PermissionSet sets[] = {\n${set_rows}};\n")
else()
  set(sets_expr "std::span<const PermissionSet>{}")
endif()

set(VORNHOLD_APP_CONFIG_SOURCE ${CMAKE_CURRENT_BINARY_DIR}/generated/app_config_data.cpp)
file(WRITE ${VORNHOLD_APP_CONFIG_SOURCE}.tmp
"// Generated at configure time from launcher.conf.json; edit that file, not this one.
#include \"shell/app_config.hpp\"

namespace vornhold::shell {
namespace {

${decls}constexpr WindowConfig windows[] = {
${window_rows}};
constexpr PermissionGrant grants[] = {
${grant_rows}};

constexpr AppConfig config{
    ProductConfig{${product_name}, ${product_version}, ${product_identifier}, ${product_package},
                  ${product_description}},
    PageConfig{${page_source}, ${page_dev}, ${page_csp}, ${page_script}},
    windows,
    ${package_icons},
    grants,
    ${sets_expr},
};

}  // namespace

const AppConfig& app_config() { return config; }

}  // namespace vornhold::shell
")
# Rewritten only when it changed, so that configuring again rebuilds nothing.
file(COPY_FILE ${VORNHOLD_APP_CONFIG_SOURCE}.tmp ${VORNHOLD_APP_CONFIG_SOURCE} ONLY_IF_DIFFERENT)
file(REMOVE ${VORNHOLD_APP_CONFIG_SOURCE}.tmp)
