// The release manifest as the launcher holds it in memory: plain values, copied freely.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "support/json/json.hpp"
#include "support/result.hpp"

namespace vornhold::manifest {

struct PlatformPayload {
  std::string url;
  std::string sha256;
  std::uint64_t size = 0;
  bool operator==(const PlatformPayload&) const = default;
};

struct ClientPayload {
  std::string url;
  std::string sha256;
  std::uint64_t size = 0;
  std::string executable;
  bool operator==(const ClientPayload&) const = default;
};

struct RuntimePayload {
  std::string url;
  std::string sha256;
  std::uint64_t size = 0;
  std::string install_dir;
  bool operator==(const RuntimePayload&) const = default;
};

// Platform keys compare as exact byte strings; nothing may depend on the map's order.
struct Component {
  std::string version;
  std::map<std::string, PlatformPayload> platforms;
  bool operator==(const Component&) const = default;
};

struct ClientComponent {
  std::string version;
  std::map<std::string, ClientPayload> platforms;
  bool operator==(const ClientComponent&) const = default;
};

struct RuntimeComponent {
  std::string version;
  std::map<std::string, RuntimePayload> platforms;
  bool operator==(const RuntimeComponent&) const = default;
};

struct Manifest {
  std::uint32_t schema_version = 0;
  std::string product;
  std::string generated_at;
  Component launcher;
  ClientComponent client;
  std::optional<RuntimeComponent> runtime;
  bool operator==(const Manifest&) const = default;
};

// Record declarations for the JSON reader (defined with the manifest reader).
const json::Record<PlatformPayload>& json_record(std::type_identity<PlatformPayload>);
const json::Record<ClientPayload>& json_record(std::type_identity<ClientPayload>);
const json::Record<RuntimePayload>& json_record(std::type_identity<RuntimePayload>);
const json::Record<Component>& json_record(std::type_identity<Component>);
const json::Record<ClientComponent>& json_record(std::type_identity<ClientComponent>);
const json::Record<RuntimeComponent>& json_record(std::type_identity<RuntimeComponent>);
const json::Record<Manifest>& json_record(std::type_identity<Manifest>);

// Decodes the manifest document: exactly one JSON value read as a Manifest, then only white space.
// The error is the JSON reader's message with its position.
Result<Manifest> parse_manifest(std::string_view bytes);

// A deep copy; the cache and every holder keep their own.
Manifest clone_manifest(const Manifest& manifest);

}  // namespace vornhold::manifest
