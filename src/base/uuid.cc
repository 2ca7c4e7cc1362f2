#include "base/uuid.h"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstdlib>

namespace zorvat {
namespace {

constexpr std::size_t kUuidTextLength = 36;

bool isDashPosition(std::size_t i) { return i == 8 || i == 13 || i == 18 || i == 23; }

bool isHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

std::string uuidV4(const char (&digits)[17]) {
  std::array<std::uint8_t, 16> bytes{};
  randomBytes(bytes);
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);  // variant 10xx
  std::string text;
  text.reserve(kUuidTextLength);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) {
      text.push_back('-');
    }
    text.push_back(digits[bytes[i] >> 4]);
    text.push_back(digits[bytes[i] & 0x0F]);
  }
  return text;
}

}  // namespace

void randomBytes(std::span<std::uint8_t> out) {
  std::size_t filled = 0;
  while (filled < out.size()) {
    const ssize_t got = getrandom(out.data() + filled, out.size() - filled, 0);
    if (got < 0) {
      if (errno == EINTR) {
        continue;
      }
      // No usable random source: carrying on would hand out predictable nonces and identifiers.
      std::abort();
    }
    filled += static_cast<std::size_t>(got);
  }
}

std::string uuidV4Upper() { return uuidV4("0123456789ABCDEF"); }

std::string uuidV4Lower() { return uuidV4("0123456789abcdef"); }

bool isUuidText(std::string_view text) {
  if (text.size() != kUuidTextLength) {
    return false;
  }
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (isDashPosition(i) ? text[i] != '-' : !isHexDigit(text[i])) {
      return false;
    }
  }
  return true;
}

}  // namespace zorvat
