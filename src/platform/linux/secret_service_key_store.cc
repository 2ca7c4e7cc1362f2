#include "platform/linux/secret_service_key_store.h"

#include <dlfcn.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "base/unicode.h"

// Types and constants only: the library itself is loaded on the first lookup, so the helper's
// start never pays for libsecret, GIO and GLib.
#include <libsecret/secret.h>

namespace zorvat {

namespace {

constexpr std::string_view kServiceAttribute = "service";
constexpr std::string_view kAccountAttribute = "account";
constexpr std::string_view kLibrary = "libsecret-1.so.0";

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
  decltype(&::g_cancellable_cancel) g_cancellable_cancel = nullptr;
  decltype(&::g_cancellable_new) g_cancellable_new = nullptr;
  decltype(&::g_main_context_iteration) g_main_context_iteration = nullptr;
  decltype(&::g_main_context_new) g_main_context_new = nullptr;
  decltype(&::g_main_context_pop_thread_default) g_main_context_pop_thread_default = nullptr;
  decltype(&::g_main_context_push_thread_default) g_main_context_push_thread_default = nullptr;
  decltype(&::g_main_context_unref) g_main_context_unref = nullptr;
  decltype(&::g_source_attach) g_source_attach = nullptr;
  decltype(&::g_source_destroy) g_source_destroy = nullptr;
  decltype(&::g_source_set_callback) g_source_set_callback = nullptr;
  decltype(&::g_source_unref) g_source_unref = nullptr;
  decltype(&::g_timeout_source_new) g_timeout_source_new = nullptr;
  decltype(&::secret_item_get_locked) secret_item_get_locked = nullptr;
  decltype(&::secret_item_get_secret) secret_item_get_secret = nullptr;
  decltype(&::secret_service_get) secret_service_get = nullptr;
  decltype(&::secret_service_get_finish) secret_service_get_finish = nullptr;
  decltype(&::secret_service_search) secret_service_search = nullptr;
  decltype(&::secret_service_search_finish) secret_service_search_finish = nullptr;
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
      void* library = dlopen(kLibrary.data(), RTLD_NOW | RTLD_LOCAL);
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
          resolve(library, "g_cancellable_cancel", calls.g_cancellable_cancel) &&
          resolve(library, "g_cancellable_new", calls.g_cancellable_new) &&
          resolve(library, "g_main_context_iteration", calls.g_main_context_iteration) &&
          resolve(library, "g_main_context_new", calls.g_main_context_new) &&
          resolve(library, "g_main_context_pop_thread_default", calls.g_main_context_pop_thread_default) &&
          resolve(library, "g_main_context_push_thread_default", calls.g_main_context_push_thread_default) &&
          resolve(library, "g_main_context_unref", calls.g_main_context_unref) &&
          resolve(library, "g_source_attach", calls.g_source_attach) &&
          resolve(library, "g_source_destroy", calls.g_source_destroy) &&
          resolve(library, "g_source_set_callback", calls.g_source_set_callback) &&
          resolve(library, "g_source_unref", calls.g_source_unref) &&
          resolve(library, "g_timeout_source_new", calls.g_timeout_source_new) &&
          resolve(library, "secret_item_get_locked", calls.secret_item_get_locked) &&
          resolve(library, "secret_item_get_secret", calls.secret_item_get_secret) &&
          resolve(library, "secret_service_get", calls.secret_service_get) &&
          resolve(library, "secret_service_get_finish", calls.secret_service_get_finish) &&
          resolve(library, "secret_service_search", calls.secret_service_search) &&
          resolve(library, "secret_service_search_finish", calls.secret_service_search_finish) &&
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

// One call to the service in flight. It lives on the heap: a call still unanswered when the
// lookup gives up is left behind with its state (the private context it would answer on is never
// run again), instead of answering into a frame that is gone.
struct PendingCall {
  const LibSecret* lib = nullptr;
  bool answered = false;
  SecretService* service = nullptr;
  GList* items = nullptr;
};

void serviceAnswered(GObject*, GAsyncResult* result, gpointer data) {
  auto* call = static_cast<PendingCall*>(data);
  GError* error = nullptr;
  call->service = call->lib->secret_service_get_finish(result, &error);
  if (error != nullptr) call->lib->g_error_free(error);
  call->answered = true;
}

void searchAnswered(GObject* source, GAsyncResult* result, gpointer data) {
  auto* call = static_cast<PendingCall*>(data);
  GError* error = nullptr;
  call->items = call->lib->secret_service_search_finish(reinterpret_cast<SecretService*>(source), result, &error);
  if (error != nullptr) {
    call->lib->g_error_free(error);
    call->lib->g_list_free_full(call->items, call->lib->g_object_unref);
    call->items = nullptr;
  }
  call->answered = true;
}

// The lookup's own main context, pushed for this thread so that libsecret answers on it, and the
// deadline of the whole lookup: when it passes, the calls in flight are cancelled and no longer
// waited for.
class BoundedCalls {
 public:
  BoundedCalls(const LibSecret& lib, std::chrono::milliseconds bound)
      : lib_(lib), context_(lib.g_main_context_new()), cancellable_(lib.g_cancellable_new()) {
    lib_.g_main_context_push_thread_default(context_);
    deadline_ = lib_.g_timeout_source_new(static_cast<guint>(bound.count()));
    lib_.g_source_set_callback(deadline_, &BoundedCalls::expire, this, nullptr);
    lib_.g_source_attach(deadline_, context_);
  }
  ~BoundedCalls() {
    lib_.g_source_destroy(deadline_);
    lib_.g_source_unref(deadline_);
    lib_.g_main_context_pop_thread_default(context_);
    lib_.g_main_context_unref(context_);
    lib_.g_object_unref(cancellable_);
  }
  BoundedCalls(const BoundedCalls&) = delete;
  BoundedCalls& operator=(const BoundedCalls&) = delete;

  GCancellable* cancellable() const { return cancellable_; }

  // Runs the context until the call answers or the deadline passes; true when it answered.
  bool await(const PendingCall& call) {
    while (!call.answered && !expired_) lib_.g_main_context_iteration(context_, TRUE);
    return call.answered;
  }

 private:
  static gboolean expire(gpointer data) {
    auto* calls = static_cast<BoundedCalls*>(data);
    calls->expired_ = true;
    calls->lib_.g_cancellable_cancel(calls->cancellable_);
    return G_SOURCE_REMOVE;
  }

  const LibSecret& lib_;
  GMainContext* context_;
  GCancellable* cancellable_;
  GSource* deadline_ = nullptr;
  bool expired_ = false;
};

// Without an address GLib would look for a bus of its own and, finding none, start a bus daemon
// that outlives the helper; a key lookup never starts a process.
bool sessionBusGiven() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  return address != nullptr && *address != '\0';
}

}  // namespace

KeyStoreResult SecretServiceKeyStore::lookup(std::string_view service, std::string_view account,
                                             std::size_t requiredLength) const {
  if (!namesAnItem(service) || !namesAnItem(account)) return Failure(KeyStoreFailure::invalid);
  if (!sessionBusGiven()) return Failure(KeyStoreFailure::unavailable);
  const std::string serviceText(service);
  const std::string accountText(account);
  const LibSecret* loaded = LibSecret::load();
  if (loaded == nullptr) return Failure(KeyStoreFailure::unavailable);
  const LibSecret& lib = *loaded;
  BoundedCalls calls(lib, bound_);

  // A session is needed to receive secrets; no flag here loads collections or unlocks anything.
  auto* connecting = new PendingCall{&lib};
  lib.secret_service_get(SECRET_SERVICE_OPEN_SESSION, calls.cancellable(), &serviceAnswered, connecting);
  if (!calls.await(*connecting)) return Failure(KeyStoreFailure::unavailable);  // left in flight
  ServiceOwner connection{lib, connecting->service};
  delete connecting;
  if (connection.service == nullptr) return Failure(KeyStoreFailure::unavailable);

  AttributesOwner attributes{lib};
  lib.g_hash_table_insert(attributes.table, const_cast<char*>(kServiceAttribute.data()),
                          const_cast<char*>(serviceText.c_str()));
  lib.g_hash_table_insert(attributes.table, const_cast<char*>(kAccountAttribute.data()),
                          const_cast<char*>(accountText.c_str()));

  // Without SECRET_SEARCH_UNLOCK a locked item comes back locked and without its secret; without
  // SECRET_SEARCH_ALL at most one item comes back.
  auto* searching = new PendingCall{&lib};
  lib.secret_service_search(connection.service, nullptr, attributes.table, SECRET_SEARCH_LOAD_SECRETS,
                            calls.cancellable(), &searchAnswered, searching);
  if (!calls.await(*searching)) return Failure(KeyStoreFailure::unavailable);  // left in flight
  ItemsOwner found{lib, searching->items};
  delete searching;
  if (found.items == nullptr) return Failure(KeyStoreFailure::unavailable);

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
