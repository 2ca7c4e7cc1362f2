#include "platform/linux/secret_service_key_store.h"

#include <string>

#include "base/unicode.h"

#include <libsecret/secret.h>

namespace zorvat {

namespace {

constexpr char kServiceAttribute[] = "service";
constexpr char kAccountAttribute[] = "account";

bool namesAnItem(std::string_view text) { return !text.empty() && isValidUtf8(text) && text.find('\0') == text.npos; }

}  // namespace


namespace {

// Owners of the GLib objects one lookup holds, released on every way out.
struct ErrorOwner {
  GError* error = nullptr;
  ~ErrorOwner() {
    if (error != nullptr) g_error_free(error);
  }
};
struct ServiceOwner {
  SecretService* service = nullptr;
  ~ServiceOwner() {
    if (service != nullptr) g_object_unref(service);
  }
};
struct ItemsOwner {
  GList* items = nullptr;
  ~ItemsOwner() { g_list_free_full(items, g_object_unref); }
};
struct AttributesOwner {
  GHashTable* table = g_hash_table_new(g_str_hash, g_str_equal);
  ~AttributesOwner() { g_hash_table_unref(table); }
};
struct ValueOwner {
  SecretValue* value = nullptr;
  ~ValueOwner() {
    if (value != nullptr) secret_value_unref(value);
  }
};

}  // namespace

KeyStoreResult SecretServiceKeyStore::lookup(std::string_view service, std::string_view account,
                                             std::size_t requiredLength) const {
  if (!namesAnItem(service) || !namesAnItem(account)) return Failure(KeyStoreFailure::invalid);
  const std::string serviceText(service);
  const std::string accountText(account);

  // A session is needed to receive secrets; no flag here loads collections or unlocks anything.
  ErrorOwner connectError;
  ServiceOwner connection{secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &connectError.error)};
  if (connection.service == nullptr) return Failure(KeyStoreFailure::unavailable);

  AttributesOwner attributes;
  g_hash_table_insert(attributes.table, const_cast<char*>(kServiceAttribute), const_cast<char*>(serviceText.c_str()));
  g_hash_table_insert(attributes.table, const_cast<char*>(kAccountAttribute), const_cast<char*>(accountText.c_str()));

  // Without SECRET_SEARCH_UNLOCK a locked item comes back locked and without its secret; without
  // SECRET_SEARCH_ALL at most one item comes back.
  ErrorOwner searchError;
  ItemsOwner found{secret_service_search_sync(connection.service, nullptr, attributes.table,
                                              SECRET_SEARCH_LOAD_SECRETS, nullptr, &searchError.error)};
  if (searchError.error != nullptr || found.items == nullptr) return Failure(KeyStoreFailure::unavailable);

  auto* item = static_cast<SecretItem*>(found.items->data);
  if (secret_item_get_locked(item)) return Failure(KeyStoreFailure::unavailable);
  ValueOwner secret{secret_item_get_secret(item)};
  if (secret.value == nullptr) return Failure(KeyStoreFailure::unavailable);
  gsize length = 0;
  const gchar* data = secret_value_get(secret.value, &length);
  if (data == nullptr || length != requiredLength) return Failure(KeyStoreFailure::unavailable);
  return SecretBytes(std::span(reinterpret_cast<const std::uint8_t*>(data), length));
}


}  // namespace zorvat
