// The root certificates the launcher trusts: a PEM bundle embedded when the launcher is built, so
// that what it trusts does not depend on the machine it runs on.
#pragma once

#include <string_view>

namespace vornhold::support::http {

std::string_view built_in_root_certificates();

}  // namespace vornhold::support::http
