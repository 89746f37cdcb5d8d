// A private D-Bus session bus that a test starts and stops, with or without a real gnome-keyring
// Secret Service on it (unlocked with a known password, its files in a temporary home). While it
// lives, DBUS_SESSION_BUS_ADDRESS names that bus, so the developer's own session is never reached.
#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "support/temp_dir.hpp"

typedef struct _GDBusConnection GDBusConnection;

namespace vornhold::testing {

// One entry as the store itself holds it.
struct StoredSecret {
  std::string label;
  std::map<std::string, std::string> attributes;
  std::string secret;
  std::string collection;  // the object path of its collection
};

class PrivateSecretService {
 public:
  enum class Keyring { unlocked, absent };

  explicit PrivateSecretService(Keyring keyring = Keyring::unlocked);
  ~PrivateSecretService();
  PrivateSecretService(const PrivateSecretService&) = delete;
  PrivateSecretService& operator=(const PrivateSecretService&) = delete;

  // Empty once the bus (and the keyring) answer; otherwise what went wrong, with their output.
  const std::string& start_error() const { return error_; }

  // Every entry of the schema, straight from the store; `error` says why none could be read.
  std::vector<StoredSecret> entries(std::string_view schema, std::string* error = nullptr) const;
  // The object path behind the store's "default" alias.
  std::string default_collection() const;
  // Locks the default collection. No unlock prompt can appear on this bus, so it stays locked.
  bool lock_default_collection() const;
  // Ends the keyring while the bus stays: a store that has gone away.
  void stop_keyring();
  // Stops the keyring process and lets it go on again: in between, every store call waits, as
  // with a store that is slow to answer.
  void pause_keyring() const;
  void resume_keyring() const;

 private:
  bool start_bus();
  bool start_keyring();
  bool wait_for_keyring();
  void stop(pid_t& pid);

  TempDir dir_;
  std::string address_;
  std::string error_;
  std::string saved_address_;
  bool had_address_ = false;
  pid_t bus_pid_ = -1;
  pid_t keyring_pid_ = -1;
  GDBusConnection* session_ = nullptr;  // the process's own session connection, kept from exiting
};

}  // namespace vornhold::testing
