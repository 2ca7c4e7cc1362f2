#include "platform/random_source.h"

#include <openssl/rand.h>

#include <climits>

namespace zorvat {

bool SystemRandomBytes::fill(std::span<std::uint8_t> out) {
  // RAND_bytes takes an int length: larger requests go in pieces.
  std::span<std::uint8_t> rest = out;
  while (!rest.empty()) {
    const std::size_t piece = rest.size() < static_cast<std::size_t>(INT_MAX) ? rest.size() : INT_MAX;
    if (RAND_bytes(rest.data(), static_cast<int>(piece)) != 1) return false;
    rest = rest.subspan(piece);
  }
  return true;
}

}  // namespace zorvat
