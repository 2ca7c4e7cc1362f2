#pragma once
// The user's store of secrets: a generic item looked up by service and account, read without ever
// asking the user anything (no prompt, no unlocking). Production reaches the desktop's secret
// service; tests hold the items in memory.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "base/digest.h"
#include "base/result.h"

namespace zorvat {

// Secret bytes that are overwritten with zeros when they go away; never copied, only moved.
class SecretBytes {
 public:
  SecretBytes() = default;
  explicit SecretBytes(std::span<const std::uint8_t> bytes) : bytes_(bytes.begin(), bytes.end()) {}
  ~SecretBytes() { wipe(); }
  SecretBytes(SecretBytes&& other) noexcept : bytes_(std::move(other.bytes_)) { other.bytes_.clear(); }
  SecretBytes& operator=(SecretBytes&& other) noexcept {
    if (this != &other) {
      wipe();
      bytes_ = std::move(other.bytes_);
      other.bytes_.clear();
    }
    return *this;
  }
  SecretBytes(const SecretBytes&) = delete;
  SecretBytes& operator=(const SecretBytes&) = delete;

  std::span<const std::uint8_t> bytes() const { return bytes_; }
  std::string_view view() const { return {reinterpret_cast<const char*>(bytes_.data()), bytes_.size()}; }
  std::size_t size() const { return bytes_.size(); }

 private:
  void wipe() {
    if (!bytes_.empty()) secureZero(bytes_.data(), bytes_.size());
  }
  std::vector<std::uint8_t> bytes_;
};

enum class KeyStoreFailure {
  unavailable,  // no such item, a locked store or item, no store reachable, or data of another length
  invalid,      // the service or account cannot name an item (empty, or not UTF-8 text)
};

using KeyStoreResult = Result<SecretBytes, KeyStoreFailure>;

class KeyStore {
 public:
  virtual ~KeyStore() = default;
  // The data of the one item under exactly this service and account, when it holds exactly
  // `requiredLength` bytes. Data of another length is wiped inside the store and never returned.
  virtual KeyStoreResult lookup(std::string_view service, std::string_view account,
                                std::size_t requiredLength) const = 0;
};

}  // namespace zorvat
