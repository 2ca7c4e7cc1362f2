#pragma once
// Random bytes for secrets (nonces): the system's cryptographic generator, which can fail (no
// entropy yet, a broken generator); a caller must then do without rather than use weak bytes.

#include <cstdint>
#include <span>

namespace zorvat {

class RandomBytesSource {
 public:
  virtual ~RandomBytesSource() = default;
  // Fills `out` completely and answers true, or answers false (the contents of `out` are then
  // not to be used).
  virtual bool fill(std::span<std::uint8_t> out) = 0;
};

// OpenSSL's generator (RAND_bytes), seeded from the kernel.
class SystemRandomBytes final : public RandomBytesSource {
 public:
  bool fill(std::span<std::uint8_t> out) override;
};

}  // namespace zorvat
