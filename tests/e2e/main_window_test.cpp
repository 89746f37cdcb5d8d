// The real main window under Xvfb: title, size, limits, position and icon.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include "shell/app_config.hpp"
#include "shell_driver.hpp"
#include "support/temp_dir.hpp"

// Last: Xlib's macros (None, Bool, Status) would break the headers above.
#include <X11/Xutil.h>
#include <gdk/gdkx.h>

namespace vornhold::testing {
namespace {

std::pair<int, int> window_size(GtkWindow* window) {
  int width = 0, height = 0;
  gtk_window_get_size(window, &width, &height);
  return {width, height};
}

// Resizes as a player dragging the border would; the size the window has once it reached
// `expected`, or when it has not within the time limit.
std::pair<int, int> resize_to(GtkWindow* window, int width, int height,
                              std::pair<int, int> expected) {
  gtk_window_resize(window, width, height);
  spin_until([&] { return window_size(window) == expected; });
  return window_size(window);
}

TEST(MainWindow, OpensCentredAtItsSizeWithItsTitleAndLimits) {
  TestCommands commands;
  ShellUnderTest shell(commands);
  ASSERT_TRUE(shell.built);
  GtkWindow* window = shell.window();
  ASSERT_TRUE(spin_until([&] { return gtk_widget_get_mapped(GTK_WIDGET(window)); }));

  EXPECT_STREQ(gtk_window_get_title(window), "Vornhold");
  EXPECT_EQ(window_size(window), std::make_pair(920, 780));
  EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(window)));
  EXPECT_TRUE(gtk_window_get_resizable(window));
  EXPECT_TRUE(gtk_window_get_decorated(window));

  // Xvfb runs no window manager, so GTK places the window itself, centred on the 1280x1024 screen.
  int x = -1, y = -1;
  gtk_window_get_position(window, &x, &y);
  EXPECT_EQ(x, (1280 - 920) / 2);
  EXPECT_EQ(y, (1024 - 780) / 2);

  // What the desktop sees of the realised window: a minimum size and no maximum.
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window));
  XSizeHints hints{};
  long supplied = 0;
  ASSERT_TRUE(XGetWMNormalHints(GDK_WINDOW_XDISPLAY(gdk_window), GDK_WINDOW_XID(gdk_window), &hints,
                                &supplied));
  EXPECT_TRUE(hints.flags & PMinSize);
  EXPECT_EQ(hints.min_width, 720);
  EXPECT_EQ(hints.min_height, 640);
  EXPECT_FALSE(hints.flags & PMaxSize);

  EXPECT_EQ(resize_to(window, 500, 400, {720, 640}), std::make_pair(720, 640));
  EXPECT_EQ(resize_to(window, 1240, 1000, {1240, 1000}), std::make_pair(1240, 1000));
}

TEST(MainWindow, CarriesTheCommittedWindowIcon) {
  TestCommands commands;
  ShellUnderTest shell(commands);
  ASSERT_TRUE(shell.built);
  GdkPixbuf* icon = gtk_window_get_icon(shell.window());
  ASSERT_NE(icon, nullptr);
  ASSERT_EQ(gdk_pixbuf_get_width(icon), 32);
  ASSERT_EQ(gdk_pixbuf_get_height(icon), 32);
  ASSERT_EQ(gdk_pixbuf_get_n_channels(icon), 4);
  ASSERT_EQ(gdk_pixbuf_get_rowstride(icon), 128);
  std::string pixels(reinterpret_cast<const char*>(gdk_pixbuf_read_pixels(icon)), 4096);
  EXPECT_EQ(pixels, read_file(std::filesystem::path(VORNHOLD_SOURCE_DIR) / "icons/32x32.rgba"));
}

// The carried pixels and the package icons come from one source; a stale render shows here.
TEST(PackageIcons, EveryConfiguredIconIsAnImageOfTheMark) {
  std::filesystem::path root(VORNHOLD_SOURCE_DIR);
  const std::map<std::string_view, int> square_sizes = {{"icons/32x32.png", 32},
                                                        {"icons/128x128.png", 128},
                                                        {"icons/256x256.png", 256},
                                                        {"icons/512x512.png", 512},
                                                        {"icons/icon.png", 512}};
  auto icons = shell::app_config().package_icons;
  ASSERT_EQ(icons.size(), 7u);
  for (auto icon : icons) {
    GError* error = nullptr;
    GdkPixbuf* image = gdk_pixbuf_new_from_file((root / icon).c_str(), &error);
    EXPECT_NE(image, nullptr) << icon << ": " << (error ? error->message : "");
    if (error) g_error_free(error);
    if (!image) continue;
    if (auto size = square_sizes.find(icon); size != square_sizes.end()) {
      EXPECT_EQ(gdk_pixbuf_get_width(image), size->second) << icon;
      EXPECT_EQ(gdk_pixbuf_get_height(image), size->second) << icon;
    }
    g_object_unref(image);
  }

  GdkPixbuf* png = gdk_pixbuf_new_from_file((root / "icons/32x32.png").c_str(), nullptr);
  ASSERT_NE(png, nullptr);
  GdkPixbuf* rgba = gdk_pixbuf_add_alpha(png, FALSE, 0, 0, 0);
  std::string rendered;
  for (int row = 0; row < 32; ++row)
    rendered.append(reinterpret_cast<const char*>(gdk_pixbuf_read_pixels(rgba)) +
                        row * gdk_pixbuf_get_rowstride(rgba),
                    128);
  EXPECT_EQ(rendered, read_file(root / "icons/32x32.rgba"));
  g_object_unref(rgba);
  g_object_unref(png);
}

}  // namespace
}  // namespace vornhold::testing
