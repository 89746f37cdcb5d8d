// The built-in application configuration. Its single source is launcher.conf.json at the root of
// the repository; the build turns it into constant data, so nothing of it is read at run time.
#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace vornhold::shell {

struct ProductConfig {
  std::string_view name;
  std::string_view version;
  std::string_view identifier;
  std::string_view package_name;
  std::string_view description;
};

struct PageConfig {
  std::string_view source_dir;
  std::string_view dev_server;  // development builds only; the shipped launcher serves its files
  std::optional<std::string_view> content_security_policy;
  bool script_interface;
};

struct WindowConfig {
  std::string_view label;
  std::string_view title;
  std::string_view page;
  int width;
  int height;
  int min_width;
  int min_height;
  std::optional<int> max_width;
  std::optional<int> max_height;
  bool centered;
  bool resizable;
  bool decorations;
};

// The permission sets granted to one window, for one kind of content ("local": the carried page
// files only).
struct PermissionGrant {
  std::string_view window;
  std::string_view content;
  std::span<const std::string_view> sets;
};

// A named set that stands for the union of its member sets.
struct PermissionSet {
  std::string_view name;
  std::span<const std::string_view> members;
};

struct AppConfig {
  ProductConfig product;
  PageConfig page;
  std::span<const WindowConfig> windows;
  std::span<const std::string_view> package_icons;
  std::span<const PermissionGrant> grants;
  std::span<const PermissionSet> sets;
};

const AppConfig& app_config();

// The window with this label; the configuration always declares "main".
const WindowConfig* find_window(const AppConfig& config, std::string_view label);

}  // namespace vornhold::shell
