// The launcher executable: the GTK shell, handed to the backend's start-up.
#include "app/startup.hpp"
#include "shell/gtk_shell_builder.hpp"

int main() {
  vornhold::shell::GtkShellBuilder shell;
  vornhold::app::run(shell);
}
