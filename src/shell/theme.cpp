/*
 * Reads the desktop portal's colour-scheme setting over the session bus and turns it into GTK's
 * dark-theme preference. follow_desktop_theme chains the steps: read_color_scheme asks the portal
 * with a short time-out, prefers_dark maps the number to a choice, and only a definite choice is
 * written to the default GtkSettings. No bus, no reply or no preference leaves GTK as it was.
 */
#include "shell/theme.hpp"

#include <gio/gio.h>

#include <string_view>

namespace vornhold::shell {

namespace {

// Half a second at most, so a slow or absent portal delays the theme choice by no more than this.
constexpr int portal_timeout_ms = 500;

// Without a session bus GIO would launch one; a missing bus only means there is no preference.
GDBusConnection* session_bus() {
  char* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  bool usable = address != nullptr && !std::string_view(address).starts_with("autolaunch:");
  g_free(address);
  return usable ? g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr) : nullptr;
}

}  // namespace

std::optional<std::uint32_t> read_color_scheme(int timeout_ms) {
  GDBusConnection* bus = session_bus();
  if (bus == nullptr) return std::nullopt;
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
      "org.freedesktop.portal.Settings", "Read",
      g_variant_new("(ss)", "org.freedesktop.appearance", "color-scheme"), G_VARIANT_TYPE("(v)"),
      G_DBUS_CALL_FLAGS_NONE, timeout_ms, nullptr, nullptr);
  g_object_unref(bus);
  if (reply == nullptr) return std::nullopt;
  GVariant* value = nullptr;
  g_variant_get(reply, "(v)", &value);
  g_variant_unref(reply);
  // Older portals wrap the value in one more variant.
  while (g_variant_is_of_type(value, G_VARIANT_TYPE_VARIANT)) {
    GVariant* inner = g_variant_get_variant(value);
    g_variant_unref(value);
    value = inner;
  }
  std::optional<std::uint32_t> scheme;
  // A value of any other type yields no scheme rather than a failure.
  if (g_variant_is_of_type(value, G_VARIANT_TYPE_UINT32)) scheme = g_variant_get_uint32(value);
  g_variant_unref(value);
  return scheme;
}

std::optional<bool> prefers_dark(std::optional<std::uint32_t> color_scheme) {
  // Comparing an empty optional with a number is false, so both none and 0 fall through to no
  // preference.
  if (color_scheme == 1u) return true;
  if (color_scheme == 2u) return false;
  return std::nullopt;
}

void follow_desktop_theme() {
  auto dark = prefers_dark(read_color_scheme(portal_timeout_ms));
  GtkSettings* settings = gtk_settings_get_default();
  if (dark && settings != nullptr)
    g_object_set(settings, "gtk-application-prefer-dark-theme", *dark ? TRUE : FALSE, nullptr);
}

}  // namespace vornhold::shell
