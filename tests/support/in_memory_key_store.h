#pragma once
// A key store held in memory: items put by the test, every lookup counted, and the whole store
// made unreachable on demand (a locked or absent secret service).

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/unicode.h"
#include "platform/key_store.h"

namespace zorvat::testsupport {

class InMemoryKeyStore final : public KeyStore {
 public:
  void put(const std::string& service, const std::string& account, std::vector<std::uint8_t> data) {
    items_[{service, account}] = std::move(data);
  }
  void remove(const std::string& service, const std::string& account) { items_.erase({service, account}); }
  void setReachable(bool reachable) { reachable_ = reachable; }
  int lookups() const { return lookups_; }

  KeyStoreResult lookup(std::string_view service, std::string_view account, std::size_t requiredLength) const override {
    ++lookups_;
    if (service.empty() || account.empty() || !isValidUtf8(service) || !isValidUtf8(account)) {
      return Failure(KeyStoreFailure::invalid);
    }
    if (!reachable_) return Failure(KeyStoreFailure::unavailable);
    const auto found = items_.find({std::string(service), std::string(account)});
    if (found == items_.end() || found->second.size() != requiredLength) {
      return Failure(KeyStoreFailure::unavailable);
    }
    return SecretBytes(found->second);
  }

 private:
  std::map<std::pair<std::string, std::string>, std::vector<std::uint8_t>> items_;
  bool reachable_ = true;
  mutable int lookups_ = 0;
};

}  // namespace zorvat::testsupport
