// The launcher's start-up: state, command handler, built-in context, window, event loop.
#pragma once

#include "lib/shell.hpp"

namespace vornhold::app {

// Runs start-up and the event loop on this thread; the process exit status: 0 after the window
// closed, 101 when the built-in context or the window could not be made.
int startup(lib::ShellBuilder& shell);

// Ends the process with startup's status. Command tasks may still be running, so no static
// destructor may run under them.
[[noreturn]] void run(lib::ShellBuilder& shell);

}  // namespace vornhold::app
