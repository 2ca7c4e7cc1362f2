#include "platform/linux/secret_service_key_store.h"

#include <dlfcn.h>

#include <string>

#include "base/unicode.h"

// Types and constants only: the library itself is loaded on the first lookup, so the helper's
// start never pays for libsecret, GIO and GLib.
#include <libsecret/secret.h>

namespace zorvat {

namespace {

constexpr char kServiceAttribute[] = "service";
constexpr char kAccountAttribute[] = "account";
constexpr char kLibrary[] = "libsecret-1.so.0";

bool namesAnItem(std::string_view text) { return !text.empty() && isValidUtf8(text) && text.find('\0') == text.npos; }

// The calls a lookup makes, resolved from libsecret and the GLib it loads.
struct LibSecret {
  decltype(&::g_error_free) g_error_free = nullptr;
  decltype(&::g_hash_table_insert) g_hash_table_insert = nullptr;
  decltype(&::g_hash_table_new) g_hash_table_new = nullptr;
  decltype(&::g_hash_table_unref) g_hash_table_unref = nullptr;
  decltype(&::g_list_free_full) g_list_free_full = nullptr;
  decltype(&::g_object_unref) g_object_unref = nullptr;
  decltype(&::g_str_equal) g_str_equal = nullptr;
  decltype(&::g_str_hash) g_str_hash = nullptr;
  decltype(&::secret_item_get_locked) secret_item_get_locked = nullptr;
  decltype(&::secret_item_get_secret) secret_item_get_secret = nullptr;
  decltype(&::secret_service_get_sync) secret_service_get_sync = nullptr;
  decltype(&::secret_service_search_sync) secret_service_search_sync = nullptr;
  decltype(&::secret_value_get) secret_value_get = nullptr;
  decltype(&::secret_value_unref) secret_value_unref = nullptr;

  template <class F>
  static bool resolve(void* library, const char* name, F& slot) {
    slot = reinterpret_cast<F>(dlsym(library, name));
    return slot != nullptr;
  }

  // None when the library or one of its calls is missing: no Secret Service can be reached.
  static const LibSecret* load() {
    static const LibSecret* const loaded = []() -> const LibSecret* {
      void* library = dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
      if (library == nullptr) return nullptr;
      static LibSecret calls;
      const bool complete =
          resolve(library, "g_error_free", calls.g_error_free) &&
          resolve(library, "g_hash_table_insert", calls.g_hash_table_insert) &&
          resolve(library, "g_hash_table_new", calls.g_hash_table_new) &&
          resolve(library, "g_hash_table_unref", calls.g_hash_table_unref) &&
          resolve(library, "g_list_free_full", calls.g_list_free_full) &&
          resolve(library, "g_object_unref", calls.g_object_unref) &&
          resolve(library, "g_str_equal", calls.g_str_equal) && resolve(library, "g_str_hash", calls.g_str_hash) &&
          resolve(library, "secret_item_get_locked", calls.secret_item_get_locked) &&
          resolve(library, "secret_item_get_secret", calls.secret_item_get_secret) &&
          resolve(library, "secret_service_get_sync", calls.secret_service_get_sync) &&
          resolve(library, "secret_service_search_sync", calls.secret_service_search_sync) &&
          resolve(library, "secret_value_get", calls.secret_value_get) &&
          resolve(library, "secret_value_unref", calls.secret_value_unref);
      return complete ? &calls : nullptr;
    }();
    return loaded;
  }
};

}  // namespace

namespace {

// Owners of the GLib objects one lookup holds, released on every way out.
struct ErrorOwner {
  const LibSecret& lib;
  GError* error = nullptr;
  ~ErrorOwner() {
    if (error != nullptr) lib.g_error_free(error);
  }
};
struct ServiceOwner {
  const LibSecret& lib;
  SecretService* service = nullptr;
  ~ServiceOwner() {
    if (service != nullptr) lib.g_object_unref(service);
  }
};
struct ItemsOwner {
  const LibSecret& lib;
  GList* items = nullptr;
  ~ItemsOwner() { lib.g_list_free_full(items, lib.g_object_unref); }
};
struct AttributesOwner {
  const LibSecret& lib;
  GHashTable* table = lib.g_hash_table_new(lib.g_str_hash, lib.g_str_equal);
  ~AttributesOwner() { lib.g_hash_table_unref(table); }
};
struct ValueOwner {
  const LibSecret& lib;
  SecretValue* value = nullptr;
  ~ValueOwner() {
    if (value != nullptr) lib.secret_value_unref(value);
  }
};

}  // namespace

KeyStoreResult SecretServiceKeyStore::lookup(std::string_view service, std::string_view account,
                                             std::size_t requiredLength) const {
  if (!namesAnItem(service) || !namesAnItem(account)) return Failure(KeyStoreFailure::invalid);
  const std::string serviceText(service);
  const std::string accountText(account);
  const LibSecret* loaded = LibSecret::load();
  if (loaded == nullptr) return Failure(KeyStoreFailure::unavailable);
  const LibSecret& lib = *loaded;

  // A session is needed to receive secrets; no flag here loads collections or unlocks anything.
  ErrorOwner connectError{lib};
  ServiceOwner connection{lib, lib.secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &connectError.error)};
  if (connection.service == nullptr) return Failure(KeyStoreFailure::unavailable);

  AttributesOwner attributes{lib};
  lib.g_hash_table_insert(attributes.table, const_cast<char*>(kServiceAttribute),
                          const_cast<char*>(serviceText.c_str()));
  lib.g_hash_table_insert(attributes.table, const_cast<char*>(kAccountAttribute),
                          const_cast<char*>(accountText.c_str()));

  // Without SECRET_SEARCH_UNLOCK a locked item comes back locked and without its secret; without
  // SECRET_SEARCH_ALL at most one item comes back.
  ErrorOwner searchError{lib};
  ItemsOwner found{lib, lib.secret_service_search_sync(connection.service, nullptr, attributes.table,
                                                       SECRET_SEARCH_LOAD_SECRETS, nullptr, &searchError.error)};
  if (searchError.error != nullptr || found.items == nullptr) return Failure(KeyStoreFailure::unavailable);

  auto* item = static_cast<SecretItem*>(found.items->data);
  if (lib.secret_item_get_locked(item)) return Failure(KeyStoreFailure::unavailable);
  ValueOwner secret{lib, lib.secret_item_get_secret(item)};
  if (secret.value == nullptr) return Failure(KeyStoreFailure::unavailable);
  gsize length = 0;
  const gchar* data = lib.secret_value_get(secret.value, &length);
  if (data == nullptr || length != requiredLength) return Failure(KeyStoreFailure::unavailable);
  return SecretBytes(std::span(reinterpret_cast<const std::uint8_t*>(data), length));
}


}  // namespace zorvat
