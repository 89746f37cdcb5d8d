/*
 * Stands up a private Secret Service for one test: a dbus-daemon session bus in a temporary
 * directory and, when asked, an unlocked gnome-keyring-daemon on it. The constructor runs
 * start_bus, switches DBUS_SESSION_BUS_ADDRESS, opens GLib's session connection, then runs
 * start_keyring and wait_for_keyring, stopping at the first failure with its reason and daemon log
 * in error_. The query methods open libsecret's service afresh on each call. The destructor
 * disconnects it, stops both daemons and restores the earlier address.
 */
#include "support/secret_service.hpp"

#include <fcntl.h>
#include <libsecret/secret.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

extern char** environ;

namespace vornhold::testing {

namespace {

using Clock = std::chrono::steady_clock;

// A slow, busy machine may need many seconds to bring a daemon up; a healthy one needs a fraction.
constexpr auto kStartLimit = std::chrono::seconds(60);
// This is the pause between readiness checks, and between checks that a stopped daemon has exited.
constexpr auto kPoll = std::chrono::milliseconds(50);
constexpr std::string_view kPassword = "vornhold-test-keyring";
constexpr const char* kSecretsName = "org.freedesktop.secrets";

// A session bus that knows no service files: nothing on it is started on demand, so a bus
// without our keyring has no Secret Service at all, and no prompter can ever appear.
std::string bus_config(const std::filesystem::path& socket_dir) {
  // The listen address names only a directory, so the daemon picks the socket name itself, and the
  // real address is learnt from what it prints.
  return "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
         " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
         "<busconfig>\n"
         "  <type>session</type>\n"
         "  <listen>unix:dir=" +
         socket_dir.string() +
         "</listen>\n"
         "  <auth>EXTERNAL</auth>\n"
         "  <policy context=\"default\">\n"
         "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
         "    <allow eavesdrop=\"true\"/>\n"
         "    <allow own=\"*\"/>\n"
         "  </policy>\n"
         "</busconfig>\n";
}

struct Spawned {
  pid_t pid = -1;
  std::string error;
};

// Starts `argv` with `env`, standard input from `in_fd`, output to `out_fd` and errors to `log`.
Spawned spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, int in_fd,
              int out_fd, const std::filesystem::path& log) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<char*> envp;
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (in_fd >= 0) posix_spawn_file_actions_adddup2(&actions, in_fd, 0);
  if (out_fd >= 0) posix_spawn_file_actions_adddup2(&actions, out_fd, 1);
  // The log is opened as standard error in append mode. With no out_fd, standard output is then
  // duplicated from it, which only works because the open comes first.
  posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  if (out_fd < 0) posix_spawn_file_actions_adddup2(&actions, 2, 1);
  Spawned out;
  int rc = posix_spawnp(&out.pid, args[0], &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    out.pid = -1;
    out.error = "cannot start " + argv[0] + ": " + std::strerror(rc);
  }
  return out;
}

// One line from `fd`, waiting at most until `deadline`.
std::string read_line(int fd, Clock::time_point deadline) {
  std::string line;
  // Reads one byte at a time so nothing after the newline is taken from the pipe. End of file, a
  // read error or the deadline returns what was gathered so far, so an empty result means no line
  // came.
  while (Clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    int left = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
    if (::poll(&p, 1, left > 0 ? left : 0) <= 0) continue;
    char c;
    ssize_t n = ::read(fd, &c, 1);
    if (n <= 0) break;
    if (c == '\n') return line;
    line += c;
  }
  return line;
}

std::string file_text(const std::filesystem::path& path) {
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) return "";
  return read_file(path);
}

bool exited(pid_t pid) {
  int status = 0;
  // With WNOHANG, waitpid returns the pid only once the child has ended, and that also reaps it,
  // so the caller must not wait for it again.
  return ::waitpid(pid, &status, WNOHANG) == pid;
}

SecretService* service() {
  return secret_service_get_sync(SECRET_SERVICE_LOAD_COLLECTIONS, nullptr, nullptr);
}

// Frees the error, which must not be used afterwards, and gives a fixed text when there was none.
std::string take_message(GError* error) {
  std::string text = error ? error->message : "no reason given";
  if (error) g_error_free(error);
  return text;
}

}  // namespace

PrivateSecretService::PrivateSecretService(Keyring keyring) {
  // GLib keeps the process's session connection for good once libsecret has used it (references
  // to it stay behind in private main contexts), so a second bus in the same process would never
  // be reached. ctest runs every test in a process of its own.
  static int sessions_in_process = 0;
  // The count never goes down, so a second fixture in the same process fails here even after the
  // first one is destroyed.
  if (++sessions_in_process > 1) {
    error_ = "one private session bus per test process: run one test at a time (as ctest does)";
    return;
  }
  // Kept so the destructor can put back the caller's bus address, or remove the variable if there
  // was none.
  if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS")) {
    had_address_ = true;
    saved_address_ = address;
  }
  if (!start_bus()) return;
  ::setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
  // The process's session connection would end the process when its bus goes away at the end
  // of the test; keep it, and say it must not.
  GError* error = nullptr;
  // The variable was changed just before this, so GLib's session connection is made to the private
  // bus.
  session_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!session_) {
    error_ = "session bus: " + take_message(error);
    return;
  }
  g_dbus_connection_set_exit_on_close(session_, FALSE);
  // For any other Keyring value no keyring daemon runs, so the bus has no Secret Service at all.
  if (keyring == Keyring::unlocked && start_keyring()) wait_for_keyring();
}

PrivateSecretService::~PrivateSecretService() {
  // libsecret keeps one service object per process; drop it so a later fixture starts afresh.
  secret_service_disconnect();
  if (session_) {
    g_dbus_connection_close_sync(session_, nullptr, nullptr);
    g_object_unref(session_);
  }
  // The keyring is stopped before the bus it is connected to.
  stop(keyring_pid_);
  stop(bus_pid_);
  if (had_address_) {
    ::setenv("DBUS_SESSION_BUS_ADDRESS", saved_address_.c_str(), 1);
  } else {
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  }
}

bool PrivateSecretService::start_bus() {
  write_file(dir_ / "bus.conf", bus_config(dir_.path()));
  int out[2];
  // Close-on-exec keeps the parent's pipe ends out of the daemon, while the end duplicated onto
  // standard output stays open in it. Closing the write end afterwards lets read_line see end of
  // file if the daemon dies before printing.
  if (::pipe2(out, O_CLOEXEC) != 0) {
    error_ = "pipe failed";
    return false;
  }
  // --print-address=1 makes the daemon write its address as one line to standard output, which is
  // the pipe.
  auto bus = spawn({"dbus-daemon", "--config-file=" + (dir_ / "bus.conf").string(), "--nofork",
                    "--print-address=1"},
                   {"PATH=/usr/bin:/bin"}, -1, out[1], dir_ / "bus.log");
  ::close(out[1]);
  bus_pid_ = bus.pid;
  if (bus_pid_ < 0) {
    ::close(out[0]);
    error_ = bus.error;
    return false;
  }
  address_ = read_line(out[0], Clock::now() + kStartLimit);
  ::close(out[0]);
  if (address_.empty()) error_ = "dbus-daemon printed no address: " + file_text(dir_ / "bus.log");
  return !address_.empty();
}

bool PrivateSecretService::start_keyring() {
  const std::filesystem::path home = dir_ / "home";
  const std::filesystem::path run = dir_ / "run";
  std::filesystem::create_directories(home);
  std::filesystem::create_directories(run);
  ::chmod(run.c_str(), 0700);
  int in[2];
  // Close-on-exec matters here: if the daemon inherited the write end, its standard input would
  // never reach end of file.
  if (::pipe2(in, O_CLOEXEC) != 0) {
    error_ = "pipe failed";
    return false;
  }
  // The daemon gets a home and XDG directories of its own inside dir_, so it never touches the
  // user's keyrings, and it is told the private bus's address.
  auto keyring = spawn({"gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"},
                       {"PATH=/usr/bin:/bin", "HOME=" + home.string(),
                        "XDG_DATA_HOME=" + (home / ".local/share").string(),
                        "XDG_CONFIG_HOME=" + (home / ".config").string(),
                        "XDG_CACHE_HOME=" + (home / ".cache").string(),
                        "XDG_RUNTIME_DIR=" + run.string(), "DBUS_SESSION_BUS_ADDRESS=" + address_},
                       in[0], -1, dir_ / "keyring.log");
  ::close(in[0]);
  keyring_pid_ = keyring.pid;
  // The password that creates and unlocks the login keyring, then end of input.
  if (keyring_pid_ >= 0) (void)!::write(in[1], kPassword.data(), kPassword.size());
  ::close(in[1]);
  if (keyring_pid_ < 0) error_ = keyring.error;
  return keyring_pid_ >= 0;
}

// Ready means: the service's name is owned on the bus and its default alias names a collection.
bool PrivateSecretService::wait_for_keyring() {
  const auto deadline = Clock::now() + kStartLimit;
  std::string last = "no answer";
  while (Clock::now() < deadline) {
    // This is checked first on each round, so a daemon that died ends the wait at once with its
    // log, rather than after the full limit.
    if (exited(keyring_pid_)) {
      keyring_pid_ = -1;
      error_ = "gnome-keyring-daemon ended: " + file_text(dir_ / "keyring.log");
      return false;
    }
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(
        session_, kSecretsName, "/org/freedesktop/secrets", "org.freedesktop.Secret.Service",
        "ReadAlias", g_variant_new("(s)", "default"), G_VARIANT_TYPE("(o)"),
        G_DBUS_CALL_FLAGS_NO_AUTO_START, 5000, nullptr, &error);
    if (reply) {
      const char* path = nullptr;
      g_variant_get(reply, "(&o)", &path);
      // ReadAlias answers "/" while no collection has the alias, meaning the daemon is up but not
      // yet ready.
      bool ready = std::string_view(path) != "/";
      g_variant_unref(reply);
      if (ready) return true;
      last = "no default collection yet";
    } else {
      last = take_message(error);
    }
    std::this_thread::sleep_for(kPoll);
  }
  error_ = "keyring not ready (" + last + "): " + file_text(dir_ / "keyring.log");
  return false;
}

void PrivateSecretService::pause_keyring() const {
  if (keyring_pid_ >= 0) ::kill(keyring_pid_, SIGSTOP);
}

void PrivateSecretService::resume_keyring() const {
  if (keyring_pid_ >= 0) ::kill(keyring_pid_, SIGCONT);
}

// Asks the process to end, then polls every kPoll for up to 20 seconds before killing it and
// waiting. pid is set to -1 afterwards, so a second call for the same process does nothing.
void PrivateSecretService::stop(pid_t& pid) {
  if (pid < 0) return;
  ::kill(pid, SIGTERM);
  int status = 0;
  const auto deadline = Clock::now() + std::chrono::seconds(20);
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (Clock::now() >= deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(kPoll);
  }
  pid = -1;
}

void PrivateSecretService::stop_keyring() {
  stop(keyring_pid_);
  // The cached service object still speaks to the keyring that is gone; forget it.
  secret_service_disconnect();
}

std::vector<StoredSecret> PrivateSecretService::entries(std::string_view schema,
                                                        std::string* error_out) const {
  std::vector<StoredSecret> found;
  SecretService* store = service();
  if (!store) {
    if (error_out) *error_out = "no secret service";
    return found;
  }
  // The table owns neither keys nor values, so schema_name must outlive it, which it does until
  // the unref below.
  GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
  std::string schema_name(schema);
  g_hash_table_insert(attributes, const_cast<char*>("xdg:schema"), schema_name.data());
  GError* error = nullptr;
  // SECRET_SEARCH_ALL returns every match rather than only the first, and
  // SECRET_SEARCH_LOAD_SECRETS fetches the values along with the items.
  GList* items = secret_service_search_sync(
      store, nullptr, attributes,
      static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_LOAD_SECRETS), nullptr,
      &error);
  g_hash_table_unref(attributes);
  // An error is reported, yet whatever items came back are still listed.
  if (error && error_out) *error_out = take_message(error);
  for (GList* l = items; l != nullptr; l = l->next) {
    auto* item = static_cast<SecretItem*>(l->data);
    StoredSecret entry;
    gchar* label = secret_item_get_label(item);
    entry.label = label ? label : "";
    g_free(label);
    GHashTable* attrs = secret_item_get_attributes(item);
    GHashTableIter it;
    gpointer key, value;
    g_hash_table_iter_init(&it, attrs);
    while (g_hash_table_iter_next(&it, &key, &value)) {
      entry.attributes[static_cast<const char*>(key)] = static_cast<const char*>(value);
    }
    g_hash_table_unref(attrs);
    if (SecretValue* secret = secret_item_get_secret(item)) {
      gsize length = 0;
      const gchar* bytes = secret_value_get(secret, &length);
      entry.secret.assign(bytes, length);
      secret_value_unref(secret);
    }
    std::string path = g_dbus_proxy_get_object_path(G_DBUS_PROXY(item));
    // The collection is the item's object path without its last part:
    // "/org/freedesktop/secrets/collection/login/1" gives
    // "/org/freedesktop/secrets/collection/login".
    entry.collection = path.substr(0, path.rfind('/'));
    found.push_back(std::move(entry));
  }
  g_list_free_full(items, g_object_unref);
  g_object_unref(store);
  return found;
}

std::string PrivateSecretService::default_collection() const {
  SecretService* store = service();
  // An empty path means there is no service or no collection under the default alias.
  if (!store) return "";
  std::string path;
  if (SecretCollection* collection = secret_collection_for_alias_sync(
          store, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, nullptr)) {
    path = g_dbus_proxy_get_object_path(G_DBUS_PROXY(collection));
    g_object_unref(collection);
  }
  g_object_unref(store);
  return path;
}

bool PrivateSecretService::lock_default_collection() const {
  SecretService* store = service();
  if (!store) return false;
  bool locked = false;
  if (SecretCollection* collection = secret_collection_for_alias_sync(
          store, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, nullptr)) {
    GList objects{collection, nullptr, nullptr};
    // The call returns how many objects were locked, so true means the default collection was.
    locked = secret_service_lock_sync(store, &objects, nullptr, nullptr, nullptr) > 0;
    g_object_unref(collection);
  }
  g_object_unref(store);
  return locked;
}

}  // namespace vornhold::testing
