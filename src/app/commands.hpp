// The launcher's whole command surface: the seven commands the page may call.
#pragma once

#include <span>

#include "lib/dispatcher.hpp"

namespace vornhold::app {

// A static table; it lives as long as the process.
std::span<const lib::Command> command_table();

}  // namespace vornhold::app
