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

// SHA-256 of bytes that arrive in pieces (a file read chunk by chunk). A copy goes on from where
// the original stands.
class Sha256Stream {
 public:
  Sha256Stream();
  ~Sha256Stream();
  Sha256Stream(const Sha256Stream& other);
  Sha256Stream& operator=(const Sha256Stream& other);
  Sha256Stream(Sha256Stream&&) noexcept;
  Sha256Stream& operator=(Sha256Stream&&) noexcept;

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

// HMAC-SHA256 (RFC 2104) of a message whose end is rewritten often: the caller keeps copies of
// the inner stream at points of the message and resumes from the last point before the bytes that
// changed, instead of hashing the whole message again. Built on SHA-256 streams because a copy of
// one costs a small fraction of a copy of the library's MAC context.
class ResumableHmacSha256 {
 public:
  explicit ResumableHmacSha256(std::string_view key);

  // The inner stream at the start of every message (the key's block taken in).
  const Sha256Stream& start() const { return inner_; }
  // The MAC of the message `inner` took in after start(); `inner` is spent.
  Sha256Digest finish(Sha256Stream& inner) const;

 private:
  Sha256Stream inner_;
  Sha256Stream outer_;
};

// Lowercase hexadecimal of arbitrary bytes.
std::string hexLower(std::string_view bytes);
std::string hexLower(const Sha256Digest& digest);
// True for exactly 64 characters of [0-9a-f].
bool isLowerHexSha256(std::string_view text);

// Compares without leaking where the texts differ (lengths are not secret).
bool constantTimeEquals(std::string_view a, std::string_view b);

std::string base64Encode(std::string_view bytes);                   // standard alphabet, with padding
std::string base64UrlEncode(std::string_view bytes);                // URL alphabet, no padding
std::optional<std::string> base64Decode(std::string_view text);     // strict, padding required
std::optional<std::string> base64UrlDecode(std::string_view text);  // strict, no padding

// Zeroes memory in a way the compiler may not remove.
void secureZero(void* data, std::size_t size);
void secureZero(std::string& secret);

}  // namespace zorvat
