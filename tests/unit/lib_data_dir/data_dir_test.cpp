/*
 * Tests how app_data_dir picks and creates the launcher's data directory. A trimmed UTF-8
 * VORNHOLD_DATA_DIR wins first. Next comes an absolute XDG_DATA_HOME plus "Vornhold", then HOME,
 * or the account database's home when HOME is empty, plus ".local/share/Vornhold". Each case sets
 * the three variables through EnvVar inside a fresh temporary working directory, so relative
 * results land there, and checks both the returned path and that the directory exists. Other tests
 * cover the error when no home resolves, an override that cannot be created and does not fall
 * back, and the client and runtime subdirectories.
 */
#include "lib/data_dir.hpp"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "lib/version_file.hpp"
#include "support/temp_dir.hpp"

namespace vornhold::lib {
namespace {

using testing::EnvVar;
using testing::TempDir;
using testing::write_file;
namespace stdfs = std::filesystem;

// "{tmp}" in a case stands for the test's temporary directory.
std::string expand(std::string text, const stdfs::path& tmp) {
  // Replaces every "{tmp}", searching again from the start each time. For example, "{tmp}/own"
  // with tmp "/t" becomes "/t/own".
  for (std::size_t at; (at = text.find("{tmp}")) != std::string::npos;)
    text.replace(at, 5, tmp.string());
  return text;
}

// A null pointer maps to nullopt, which the cases use for an unset variable, as distinct from ""
// for a variable set but empty.
std::optional<std::string> expand(const char* text, const stdfs::path& tmp) {
  if (text == nullptr) return std::nullopt;
  return expand(std::string(text), tmp);
}

// Relative data directories resolve against the working directory, so the test moves into its own.
class WorkingDir {
 public:
  // saved_ is taken before the move and restored by the destructor. In the loop cwd is declared
  // after tmp, so it is destroyed first and the old directory is back before the temporary one is
  // removed.
  explicit WorkingDir(const stdfs::path& dir) : saved_(stdfs::current_path()) {
    stdfs::current_path(dir);
  }
  ~WorkingDir() { stdfs::current_path(saved_); }

 private:
  stdfs::path saved_;
};

struct Env {
  const char* data_dir;
  const char* xdg_data_home;
  const char* home;
};

struct ScopedEnv {
  ScopedEnv(const Env& env, const stdfs::path& tmp)
      : data_dir("VORNHOLD_DATA_DIR", expand(env.data_dir, tmp)),
        xdg("XDG_DATA_HOME", expand(env.xdg_data_home, tmp)),
        home("HOME", expand(env.home, tmp)) {}
  EnvVar data_dir, xdg, home;
};

TEST(AppDataDir, ChoosesByTheFirstRuleThatApplies) {
  struct Case {
    const char* name;
    Env env;
    // Blank or empty overrides, overrides that are not UTF-8, and relative or empty XDG_DATA_HOME
    // values are all ignored in favour of the next rule. Non-ASCII blank characters are trimmed
    // like ASCII ones.
    const char* expected;  // as returned; a relative one lies below the working directory
  } cases[] = {
      {"override with blanks around it",
       {" \t{tmp}/own \n", "{tmp}/xdg", "{tmp}/home"},
       "{tmp}/own"},
      {"override with Unicode blanks",
       {"\xe3\x80\x80{tmp}/own\xc2\xa0", nullptr, nullptr},
       "{tmp}/own"},
      {"relative override", {"rel/own", "{tmp}/xdg", "{tmp}/home"}, "rel/own"},
      {"blank override", {" \t ", "{tmp}/xdg", "{tmp}/home"}, "{tmp}/xdg/Vornhold"},
      {"empty override", {"", "{tmp}/xdg", "{tmp}/home"}, "{tmp}/xdg/Vornhold"},
      {"override not UTF-8", {"{tmp}/own\xff", "{tmp}/xdg", "{tmp}/home"}, "{tmp}/xdg/Vornhold"},
      {"relative XDG_DATA_HOME",
       {nullptr, "xdg", "{tmp}/home"},
       "{tmp}/home/.local/share/Vornhold"},
      {"empty XDG_DATA_HOME", {nullptr, "", "{tmp}/home"}, "{tmp}/home/.local/share/Vornhold"},
      {"no XDG_DATA_HOME", {nullptr, nullptr, "{tmp}/home"}, "{tmp}/home/.local/share/Vornhold"},
  };
  for (const auto& c : cases) {
    TempDir tmp;
    WorkingDir cwd(tmp.path());
    ScopedEnv env(c.env, tmp.path());
    // Only the expected text is expanded here. The actual path comes from the environment that
    // ScopedEnv has just set.
    stdfs::path expected = expand(std::string(c.expected), tmp.path());
    auto dir = app_data_dir();
    ASSERT_TRUE(dir) << c.name << ": " << dir.error();
    EXPECT_EQ(*dir, expected) << c.name;
    // Joining with an absolute expected path yields that path unchanged. A relative one, such as
    // "rel/own", is looked up below tmp, which is the working directory.
    EXPECT_TRUE(stdfs::is_directory(tmp.path() / expected)) << c.name;
  }
}

TEST(AppDataDir, EmptyHomeFallsBackToTheAccountDatabase) {
  // getpwuid may return null. Without a home in the database there is no fallback to check, so the
  // test skips.
  struct passwd* account = getpwuid(getuid());
  if (account == nullptr || account->pw_dir[0] == '\0')
    GTEST_SKIP() << "this user has no home directory in the user database";
  EnvVar data_dir("VORNHOLD_DATA_DIR", std::nullopt);
  EnvVar xdg("XDG_DATA_HOME", std::nullopt);
  EnvVar home("HOME", "");
  // Only the location: creating it would write into the real account's home.
  EXPECT_EQ(data_dir_location(), stdfs::path(account->pw_dir) / ".local/share/Vornhold");
}

// A user id without an account entry, and whether this process may take it on.
std::optional<uid_t> uid_without_account() {
  // If the current user already lacks an entry, it is used without switching. Otherwise only root
  // can switch, and it takes the first uid from 61000 to 61999 that has no entry.
  if (getpwuid(getuid()) == nullptr) return getuid();
  if (getuid() != 0) return std::nullopt;
  for (uid_t uid = 61000; uid < 62000; ++uid)
    if (getpwuid(uid) == nullptr) return uid;
  return std::nullopt;
}

TEST(AppDataDir, UnresolvableWithoutAnyHome) {
  auto uid = uid_without_account();
  if (!uid) GTEST_SKIP() << "cannot run as a user without an account entry";
  // The user id change must not outlive the check, so it happens in a child process.
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    unsetenv("VORNHOLD_DATA_DIR");
    unsetenv("XDG_DATA_HOME");
    setenv("HOME", "", 1);
    // setuid is attempted only when the uid differs. Each failure point exits with its own status,
    // which the parent's message maps back to a cause.
    if (*uid != getuid() && setuid(*uid) != 0) _exit(2);
    auto dir = app_data_dir();
    // The error text must match exactly, and read_installed_version must also find nothing when
    // the data directory cannot be resolved.
    if (dir || dir.error() != "could not resolve local data directory") _exit(3);
    if (read_installed_version()) _exit(4);
    // _exit leaves the child without running exit handlers or gtest's teardown, so only the parent
    // reports results.
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  // Guards against reading a crash or a signal as an exit code.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "2: setuid failed, 3: wrong result, 4: found a version";
}

TEST(AppDataDir, UncreatableOverrideFailsWithoutFallingBack) {
  TempDir tmp;
  // A regular file stands where a directory is needed, so creating tmp/file/data fails with
  // ENOTDIR. client_dir and runtime_base_dir pass that same error on, and the absent xdg directory
  // shows that no fallback was tried.
  write_file(tmp / "file", "x");
  EnvVar data_dir("VORNHOLD_DATA_DIR", (tmp / "file/data").string());
  EnvVar xdg("XDG_DATA_HOME", (tmp / "xdg").string());
  const std::string expected = "create app data dir: Not a directory (os error 20)";
  EXPECT_EQ(app_data_dir(), fail(expected));
  EXPECT_EQ(client_dir(), fail(expected));
  EXPECT_EQ(runtime_base_dir(), fail(expected));
  EXPECT_FALSE(stdfs::exists(tmp / "xdg"));
}

TEST(SubDirs, AreCreatedBelowTheDataDirectory) {
  TempDir tmp;
  EnvVar data_dir("VORNHOLD_DATA_DIR", (tmp / "data").string());
  EXPECT_EQ(client_dir(), tmp / "data/client");
  EXPECT_EQ(runtime_base_dir(), tmp / "data/runtime");
  EXPECT_TRUE(stdfs::is_directory(tmp / "data/client"));
  EXPECT_TRUE(stdfs::is_directory(tmp / "data/runtime"));
}

TEST(SubDirs, ReportTheirOwnCreationFailure) {
  TempDir tmp;
  EnvVar data_dir("VORNHOLD_DATA_DIR", (tmp / "data").string());
  // The data directory itself can be created, but files occupy both subdirectory names. Each
  // function then reports EEXIST with its own prefix.
  write_file(tmp / "data/client", "not a directory");
  write_file(tmp / "data/runtime", "not a directory");
  EXPECT_EQ(client_dir(), fail("create client dir: File exists (os error 17)"));
  EXPECT_EQ(runtime_base_dir(), fail("create runtime dir: File exists (os error 17)"));
}

}  // namespace
}  // namespace vornhold::lib
