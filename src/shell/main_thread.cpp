#include "shell/main_thread.hpp"

#include <glib.h>

namespace vornhold::shell {

namespace {

gboolean run_task(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  return G_SOURCE_REMOVE;
}

void delete_task(gpointer data) { delete static_cast<std::function<void()>*>(data); }

}  // namespace

// An idle source rather than g_main_context_invoke: invoke runs the function at once on a worker
// thread that manages to acquire the default context (for example before the loop runs), and GTK
// and WebKit must only ever be touched from the main thread.
void post_to_main(std::function<void()> task) {
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(source, run_task, new std::function<void()>(std::move(task)), delete_task);
  g_source_attach(source, nullptr);
  g_source_unref(source);
}

}  // namespace vornhold::shell
