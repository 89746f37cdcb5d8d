/*
 * Builds the JSON records that tie each manifest struct's fields to their JSON member names, and
 * uses them to decode and copy whole manifests. Each json_record overload returns a function-local
 * static built on its first call, so one record per type serves every parse. parse_manifest hands
 * the bytes to the JSON reader for a Manifest, and clone_manifest copies a decoded one.
 */
#include "manifest/manifest.hpp"

namespace vornhold::manifest {

using json::member;

const json::Record<PlatformPayload>& json_record(std::type_identity<PlatformPayload>) {
  // A function-local static is initialized once, thread-safely, on the first call; the returned
  // reference stays valid for the rest of the program.
  static const json::Record<PlatformPayload> record{
      "PlatformPayload",
      {member("url", &PlatformPayload::url), member("sha256", &PlatformPayload::sha256),
       member("size", &PlatformPayload::size)}};
  return record;
}

const json::Record<ClientPayload>& json_record(std::type_identity<ClientPayload>) {
  static const json::Record<ClientPayload> record{
      "ClientPayload",
      {member("url", &ClientPayload::url), member("sha256", &ClientPayload::sha256),
       member("size", &ClientPayload::size), member("executable", &ClientPayload::executable)}};
  return record;
}

const json::Record<RuntimePayload>& json_record(std::type_identity<RuntimePayload>) {
  static const json::Record<RuntimePayload> record{
      "RuntimePayload",
      {member("url", &RuntimePayload::url), member("sha256", &RuntimePayload::sha256),
       member("size", &RuntimePayload::size), member("install_dir", &RuntimePayload::install_dir)}};
  return record;
}

// The three component records share the same two JSON members, "version" and "platforms"; only the
// payload type held in the platforms map differs.
const json::Record<Component>& json_record(std::type_identity<Component>) {
  static const json::Record<Component> record{
      "Component",
      {member("version", &Component::version), member("platforms", &Component::platforms)}};
  return record;
}

const json::Record<ClientComponent>& json_record(std::type_identity<ClientComponent>) {
  static const json::Record<ClientComponent> record{
      "ClientComponent",
      {member("version", &ClientComponent::version),
       member("platforms", &ClientComponent::platforms)}};
  return record;
}

const json::Record<RuntimeComponent>& json_record(std::type_identity<RuntimeComponent>) {
  static const json::Record<RuntimeComponent> record{
      "RuntimeComponent",
      {member("version", &RuntimeComponent::version),
       member("platforms", &RuntimeComponent::platforms)}};
  return record;
}

// `runtime` is optional: missing, null, or left out of the array form all mean no runtime section.
const json::Record<Manifest>& json_record(std::type_identity<Manifest>) {
  static const json::Record<Manifest> record{
      "Manifest",
      {member("schema_version", &Manifest::schema_version), member("product", &Manifest::product),
       member("generated_at", &Manifest::generated_at), member("launcher", &Manifest::launcher),
       member("client", &Manifest::client), member("runtime", &Manifest::runtime)}};
  return record;
}

// This only decodes: value rules such as the schema version, digests and sizes are left to
// validate_manifest.
Result<Manifest> parse_manifest(std::string_view bytes) { return json::parse<Manifest>(bytes); }

// Every member is a value type, so a plain copy shares no storage with its source.
Manifest clone_manifest(const Manifest& manifest) { return manifest; }

}  // namespace vornhold::manifest
