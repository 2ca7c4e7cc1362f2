#pragma once
// The key store on the desktop's Secret Service (libsecret): items with the attributes "service"
// and "account", as a generic-password store writes them. A lookup never unlocks a collection and
// never shows a prompt: a locked item, no session bus or no service answers "unavailable".

#include "platform/key_store.h"

namespace zorvat {

class SecretServiceKeyStore final : public KeyStore {
 public:
  KeyStoreResult lookup(std::string_view service, std::string_view account,
                        std::size_t requiredLength) const override;
};

}  // namespace zorvat
