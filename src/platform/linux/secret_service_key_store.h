#pragma once
// The key store on the desktop's Secret Service (libsecret): items with the attributes "service"
// and "account", as a generic-password store writes them. A lookup never unlocks a collection and
// never shows a prompt: a locked item, no service or a service that does not answer in time
// answers "unavailable". Without DBUS_SESSION_BUS_ADDRESS no bus is looked for (none is ever
// started), and the answer is "unavailable" at once.

#include <chrono>

#include "platform/key_store.h"

namespace zorvat {

class SecretServiceKeyStore final : public KeyStore {
 public:
  // The whole lookup (connecting, opening a session, the search) within this time; a store whose
  // daemon has stopped answering is given up on then. The service answers in milliseconds; the
  // bound leaves room for a daemon that its bus starts on demand.
  static constexpr std::chrono::milliseconds kDefaultBound{5'000};

  explicit SecretServiceKeyStore(std::chrono::milliseconds bound = kDefaultBound) : bound_(bound) {}

  KeyStoreResult lookup(std::string_view service, std::string_view account, std::size_t requiredLength) const override;

 private:
  std::chrono::milliseconds bound_;
};

}  // namespace zorvat
