// The desktop's colour-scheme preference, read from a portal on a private session bus.
#include "shell/theme.hpp"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <optional>

#include "support/temp_dir.hpp"

namespace vornhold::testing {
namespace {

// A session bus of its own (GIO's test bus, which sets DBUS_SESSION_BUS_ADDRESS), optionally with
// a settings portal on it that answers Read with `value`, or with an error when it has none.
// The portal runs on a thread and main context of its own, as a separate process would.
class FakePortal {
 public:
  // g_test_dbus_up starts a private bus daemon and points DBUS_SESSION_BUS_ADDRESS at it, so
  // read_color_scheme finds this bus rather than the desktop's.
  FakePortal() : bus_(g_test_dbus_new(G_TEST_DBUS_NONE)) { g_test_dbus_up(bus_); }
  // The portal thread is stopped and joined before the bus goes down, so its connection closes
  // against a live daemon. thread_ is set only by serve(), so a bus without a portal skips the
  // join.
  ~FakePortal() {
    if (thread_) {
      g_main_loop_quit(loop_);
      g_thread_join(thread_);
    }
    g_test_dbus_down(bus_);
    g_object_unref(bus_);
    if (value_) g_variant_unref(value_);
  }

  void serve(GVariant* value) {
    // ref_sink takes ownership of the floating variants made in the test cases; the destructor
    // drops it. A null value makes Read answer NotFound.
    value_ = value ? g_variant_ref_sink(value) : nullptr;
    thread_ = g_thread_new("portal", run, this);
    // Blocks until acquired() reports that the well-known name is owned, so a read right after
    // serve() cannot miss the portal.
    g_mutex_lock(&mutex_);
    while (!ready_) g_cond_wait(&cond_, &mutex_);
    g_mutex_unlock(&mutex_);
  }

 private:
  static gpointer run(gpointer data) {
    auto* self = static_cast<FakePortal*>(data);
    GMainContext* context = g_main_context_new();
    // With this context as the thread default, the connection's, object's and name's callbacks are
    // dispatched on this thread's loop, not the test thread's.
    g_main_context_push_thread_default(context);
    self->loop_ = g_main_loop_new(context, FALSE);
    // The message-bus flag registers the connection with the bus, which owning a name requires.
    GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
        g_test_dbus_get_bus_address(self->bus_),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(
        "<node><interface name='org.freedesktop.portal.Settings'>"
        "<method name='Read'><arg type='s' direction='in'/><arg type='s' direction='in'/>"
        "<arg type='v' direction='out'/></method></interface></node>",
        nullptr);
    // Only method calls are handled; the interface has no properties to get or set.
    static const GDBusInterfaceVTable vtable = {answer, nullptr, nullptr, {}};
    guint object =
        g_dbus_connection_register_object(connection, "/org/freedesktop/portal/desktop",
                                          info->interfaces[0], &vtable, self, nullptr, nullptr);
    // Registration keeps its own reference to the interface info, so the node info can be released
    // here.
    g_dbus_node_info_unref(info);
    guint name =
        g_bus_own_name_on_connection(connection, "org.freedesktop.portal.Desktop",
                                     G_BUS_NAME_OWNER_FLAGS_NONE, acquired, nullptr, self, nullptr);
    // Runs until the destructor quits the loop; teardown then releases the name, the object and
    // the connection in the reverse order of setup.
    g_main_loop_run(self->loop_);
    g_bus_unown_name(name);
    g_dbus_connection_unregister_object(connection, object);
    g_dbus_connection_close_sync(connection, nullptr, nullptr);
    g_object_unref(connection);
    g_main_loop_unref(self->loop_);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
    return nullptr;
  }

  static void acquired(GDBusConnection*, const char*, gpointer data) {
    auto* self = static_cast<FakePortal*>(data);
    g_mutex_lock(&self->mutex_);
    self->ready_ = true;
    g_cond_signal(&self->cond_);
    g_mutex_unlock(&self->mutex_);
  }

  // Answers with the stored value only for the appearance namespace's color-scheme key, and only
  // when a value was served. Any other request gets the NotFound error a portal gives for an
  // unknown setting.
  static void answer(GDBusConnection*, const char*, const char*, const char*, const char*,
                     GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<FakePortal*>(data);
    const char *space = nullptr, *key = nullptr;
    // The &s format borrows the strings from parameters instead of copying them.
    g_variant_get(parameters, "(&s&s)", &space, &key);
    if (self->value_ && g_str_equal(space, "org.freedesktop.appearance") &&
        g_str_equal(key, "color-scheme"))
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", self->value_));
    else
      g_dbus_method_invocation_return_dbus_error(
          invocation, "org.freedesktop.portal.Error.NotFound", "Requested setting not found");
  }

  GTestDBus* bus_;
  GVariant* value_ = nullptr;
  GThread* thread_ = nullptr;
  GMainLoop* loop_ = nullptr;
  GMutex mutex_{};
  GCond cond_{};
  bool ready_ = false;
};

TEST(DesktopTheme, FollowsThePortalsColourScheme) {
  const struct {
    const char* label;
    GVariant* value;  // null: the portal knows no such setting
    std::optional<bool> dark;
  } cases[] = {
      {"prefer dark", g_variant_new_uint32(1), true},
      {"prefer light", g_variant_new_uint32(2), false},
      {"no preference", g_variant_new_uint32(0), std::nullopt},
      {"wrapped twice, as older portals send it", g_variant_new_variant(g_variant_new_uint32(1)),
       true},
      {"not a number", g_variant_new_string("dark"), std::nullopt},
      {"no such setting", nullptr, std::nullopt},
  };
  // Each case gets a fresh bus and portal, so no served value carries over from one case to the
  // next.
  for (const auto& c : cases) {
    FakePortal portal;
    portal.serve(c.value);
    // In these cases 1 reads as dark and 2 as light, while 0, a string or a missing setting give
    // no preference.
    EXPECT_EQ(shell::prefers_dark(shell::read_color_scheme(2000)), c.dark) << c.label;
  }
}

TEST(DesktopTheme, WithoutAPortalOrABusThereIsNoPreference) {
  {
    // serve() is never called, so the bus is up but nothing owns the portal name.
    FakePortal bus_without_portal;
    EXPECT_EQ(shell::read_color_scheme(2000), std::nullopt);
  }
  TempDir runtime;  // holds no bus socket
  // With the address variable unset and an empty runtime directory, there is no session bus left
  // for the lookup to find.
  EnvVar address("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
  EnvVar runtime_dir("XDG_RUNTIME_DIR", runtime.path().string());
  EXPECT_EQ(shell::read_color_scheme(2000), std::nullopt);
}

}  // namespace
}  // namespace vornhold::testing
