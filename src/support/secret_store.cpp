#include "support/secret_store.hpp"

#include <libsecret/secret.h>
#include <string.h>

#include <memory>

namespace vornhold::support {

namespace {

struct SchemaUnref {
  void operator()(SecretSchema* schema) const { secret_schema_unref(schema); }
};
struct TableUnref {
  void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
struct ErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};
struct PasswordFree {
  // Wipes the secret's bytes before they go back to the allocator.
  void operator()(gchar* password) const { secret_password_free(password); }
};

using Schema = std::unique_ptr<SecretSchema, SchemaUnref>;
using Attributes = std::unique_ptr<GHashTable, TableUnref>;

// A schema of one text attribute. The store matches entries by it, so two programs (or two
// schemas of this one) that chose the same attribute name never see each other's entries.
Schema make_schema(const SecretEntry& entry) {
  std::string name(entry.schema);
  std::string attribute(entry.attribute);
  return Schema(secret_schema_new(name.c_str(), SECRET_SCHEMA_NONE, attribute.c_str(),
                                  SECRET_SCHEMA_ATTRIBUTE_STRING, nullptr));
}

// Keys and values are copied into the table, which owns them.
Attributes make_attributes(const SecretEntry& entry) {
  Attributes table(g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free));
  g_hash_table_insert(table.get(), g_strndup(entry.attribute.data(), entry.attribute.size()),
                      g_strndup(entry.value.data(), entry.value.size()));
  return table;
}

std::string error_text(GError* raw) {
  std::unique_ptr<GError, ErrorFree> error(raw);
  if (!error || error->message == nullptr || error->message[0] == '\0') {
    return "the secret store refused without a reason";
  }
  return error->message;
}

}  // namespace

Result<void> store_secret(const SecretEntry& entry, const std::string& label,
                          std::string_view secret) {
  Schema schema = make_schema(entry);
  Attributes attributes = make_attributes(entry);
  std::string password(secret);
  GError* error = nullptr;
  gboolean stored =
      secret_password_storev_sync(schema.get(), attributes.get(), SECRET_COLLECTION_DEFAULT,
                                  label.c_str(), password.c_str(), nullptr, &error);
  // The copy held the secret too: clear it before its memory is released.
  explicit_bzero(password.data(), password.size());
  if (!stored) return fail(error_text(error));
  if (error != nullptr) g_error_free(error);
  return {};
}

Result<std::optional<std::string>> lookup_secret(const SecretEntry& entry) {
  Schema schema = make_schema(entry);
  Attributes attributes = make_attributes(entry);
  GError* error = nullptr;
  std::unique_ptr<gchar, PasswordFree> password(
      secret_password_lookupv_sync(schema.get(), attributes.get(), nullptr, &error));
  if (error != nullptr) return fail(error_text(error));
  if (!password) return std::optional<std::string>();
  return std::optional<std::string>(std::string(password.get()));
}

}  // namespace vornhold::support
