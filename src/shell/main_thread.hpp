// The one way work reaches the GTK main thread.
#pragma once

#include <functional>

namespace vornhold::shell {

// Runs `task` on the thread that runs the default main context, always later, never inline. Safe
// to call from any thread. A task still queued when the loop stops for good is never run.
void post_to_main(std::function<void()> task);

}  // namespace vornhold::shell
