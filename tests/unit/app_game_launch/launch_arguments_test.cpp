/*
 * Checks how a game launch names its executable for Windows and how a minted ticket becomes
 * command-line arguments. windows_path prefixes drive Z to an absolute path and turns slashes into
 * backslashes.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "app/game_launch.hpp"

namespace vornhold::app {
namespace {

TEST(WindowsPath, NamesTheFileThroughDriveZ) {
  EXPECT_EQ(windows_path("/home/ada/.local/share/Vornhold/client/bin/Game.exe"),
            "Z:\\home\\ada\\.local\\share\\Vornhold\\client\\bin\\Game.exe");
  EXPECT_EQ(windows_path("/srv/game dir/Game.exe"), "Z:\\srv\\game dir\\Game.exe");
  // Bytes that are not UTF-8 are replaced, the way every path is shown as text.
  EXPECT_EQ(windows_path("/games/\xff/Game.exe"), "Z:\\games\\\uFFFD\\Game.exe");
}

TEST(WindowsPath, ARelativePathIsTakenFromTheWorkingDirectory) {
  std::string cwd = std::filesystem::current_path().string();
  // A relative path is joined to the current directory before conversion, so the expectation is
  // built the same way at run time.
  std::string expected = "Z:" + cwd + "/data/client/Game.exe";
  std::replace(expected.begin(), expected.end(), '/', '\\');
  EXPECT_EQ(windows_path("data/client/Game.exe"), expected);
}

TEST(TicketArguments, CarryPortHostAndTicketButNotTheExpiry) {
  const mint::MintedTicket ticket{"00ff", "play.ostreval.example", 7777, "2026-12-16T12:00:00Z"};
  EXPECT_EQ(ticket_arguments(ticket),
            (std::vector<std::string>{"--realtime", "7777", "--host", "play.ostreval.example",
                                      "--ticket-hex", "00ff"}));
  // The port is written in decimal at index 1, from the smallest to the largest 16-bit value.
  EXPECT_EQ(ticket_arguments({"ab", "h", 65535, ""})[1], "65535");
  EXPECT_EQ(ticket_arguments({"ab", "h", 1, ""})[1], "1");
}

}  // namespace
}  // namespace vornhold::app
