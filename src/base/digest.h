#pragma once
// Digests, MACs and encodings on OpenSSL.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace zorvat {

using Sha256Digest = std::array<std::uint8_t, 32>;

Sha256Digest sha256(std::string_view bytes);

// SHA-256 of bytes that arrive in pieces (a file read chunk by chunk).
class Sha256Stream {
 public:
  Sha256Stream();
  ~Sha256Stream();
  Sha256Stream(const Sha256Stream&) = delete;
  Sha256Stream& operator=(const Sha256Stream&) = delete;

  void update(std::string_view bytes);
  // The digest of everything given; the stream is spent afterwards.
  Sha256Digest finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};
// SHA-256 as 64 lowercase hexadecimal digits.
std::string sha256Hex(std::string_view bytes);
Sha256Digest hmacSha256(std::string_view key, std::string_view message);

// Lowercase hexadecimal of arbitrary bytes.
std::string hexLower(std::string_view bytes);
std::string hexLower(const Sha256Digest& digest);
// True for exactly 64 characters of [0-9a-f].
bool isLowerHexSha256(std::string_view text);

// Compares without leaking where the texts differ (lengths are not secret).
bool constantTimeEquals(std::string_view a, std::string_view b);

std::string base64Encode(std::string_view bytes);     // standard alphabet, with padding
std::string base64UrlEncode(std::string_view bytes);  // URL alphabet, no padding
std::optional<std::string> base64Decode(std::string_view text);     // strict, padding required
std::optional<std::string> base64UrlDecode(std::string_view text);  // strict, no padding

// Zeroes memory in a way the compiler may not remove.
void secureZero(void* data, std::size_t size);
void secureZero(std::string& secret);

}  // namespace zorvat
