// The built-in context that start-up produces before the shell is built: the configuration and the
// carried page files.
#pragma once

#include "lib/shell.hpp"
#include "shell/app_config.hpp"
#include "shell/page_files.hpp"

namespace vornhold::shell {

class BuiltinContext : public lib::Context {
 public:
  BuiltinContext() : config_(app_config()), pages_(embedded::page_files()) {}
  const AppConfig& config() const { return config_; }
  const PageFiles& pages() const { return pages_; }

 private:
  const AppConfig& config_;
  PageFiles pages_;
};

}  // namespace vornhold::shell
