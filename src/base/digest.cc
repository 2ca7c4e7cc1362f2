/*
 * Computes SHA-256 digests and HMACs through OpenSSL, converts bytes to and from hex and Base64,
 * compares secrets and wipes memory. Malformed text comes back from the decoders as an empty
 * optional, while a failing OpenSSL digest or MAC call ends the process, so callers never see a
 * partial digest. One-shot and streamed hashing give the same result for the same bytes. The
 * resumable HMAC is built from two such streams: both take in the key once, then copies of them
 * carry each message, and a stream that has been finished must not be fed again.
 */
#include "base/digest.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <cstdlib>

namespace zorvat {
namespace {

constexpr std::string_view kLowerHexDigits = "0123456789abcdef";
// The MAC call takes these two names as C strings through data(), which works because each view
// covers a whole literal with its terminating NUL.
constexpr std::string_view kHmacName = "HMAC";
constexpr std::string_view kSha256Name = "SHA256";
constexpr char kPadding = '=';

constexpr std::string_view kStandardAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view kUrlAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// Cannot collide with a decoded value, since those stop at 63.
constexpr std::uint8_t kNotInAlphabet = 0xFF;

// Inverts a 64-character alphabet at compile time. With an entry for each possible byte, the
// decoder can look up arbitrary input without a bounds check.
constexpr std::array<std::uint8_t, 256> makeDecodeTable(std::string_view alphabet) {
  std::array<std::uint8_t, 256> table{};
  table.fill(kNotInAlphabet);
  for (std::uint8_t i = 0; i < 64; ++i) {
    table[static_cast<unsigned char>(alphabet[i])] = i;
  }
  return table;
}
constexpr std::array<std::uint8_t, 256> kStandardDecode = makeDecodeTable(kStandardAlphabet);
constexpr std::array<std::uint8_t, 256> kUrlDecode = makeDecodeTable(kUrlAlphabet);

std::string encodeBase64(std::string_view bytes, std::string_view alphabet, bool pad) {
  std::string out;
  // Rounds up to whole groups of four: 4 bytes give (4 + 2) / 3 * 4 = 8 characters. Unpadded
  // output may end up to two short of this.
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  // Going through unsigned char keeps bytes of 0x80 and above from sign-extending into the
  // neighbouring bits of the group.
  auto byteAt = [&bytes](std::size_t k) { return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[k])); };
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t group = (byteAt(i) << 16) | (byteAt(i + 1) << 8) | byteAt(i + 2);
    out.push_back(alphabet[(group >> 18) & 0x3F]);
    out.push_back(alphabet[(group >> 12) & 0x3F]);
    out.push_back(alphabet[(group >> 6) & 0x3F]);
    out.push_back(alphabet[group & 0x3F]);
  }
  const std::size_t rest = bytes.size() - i;
  // One byte fills two characters, the second with four zero bits at its end: "M" (0x4D) splits
  // into 19 and 16, giving "TQ", or "TQ==" with padding.
  if (rest == 1) {
    const std::uint32_t group = byteAt(i) << 16;
    out.push_back(alphabet[(group >> 18) & 0x3F]);
    out.push_back(alphabet[(group >> 12) & 0x3F]);
    if (pad) {
      out.append(2, kPadding);
    }
  } else if (rest == 2) {
    const std::uint32_t group = (byteAt(i) << 16) | (byteAt(i + 1) << 8);
    out.push_back(alphabet[(group >> 18) & 0x3F]);
    out.push_back(alphabet[(group >> 12) & 0x3F]);
    out.push_back(alphabet[(group >> 6) & 0x3F]);
    if (pad) {
      out.push_back(kPadding);
    }
  }
  return out;
}

// Accepts exactly the texts the encoder produces: only alphabet characters, padding only where
// the encoder puts it (and only when padded), and zero bits below the last encoded byte, so
// every byte string has one text.
std::optional<std::string> decodeBase64(std::string_view text, const std::array<std::uint8_t, 256>& table,
                                        bool padded) {
  std::size_t dataLength = text.size();
  if (padded) {
    if (text.size() % 4 != 0) {
      return std::nullopt;
    }
    // At most two padding characters are stripped. In "A===" the one that remains is counted as
    // data and refused by the table lookup. The length is a non-zero multiple of 4 here, so
    // looking one character further back stays in range.
    if (dataLength > 0 && text[dataLength - 1] == kPadding) {
      --dataLength;
      if (text[dataLength - 1] == kPadding) {
        --dataLength;
      }
    }
  }
  // A lone character after the full groups carries only 6 bits, too few for a byte.
  if (dataLength % 4 == 1) {
    return std::nullopt;
  }
  std::string out;
  out.reserve(dataLength / 4 * 3 + 2);
  std::uint32_t group = 0;
  int bits = 0;
  for (std::size_t i = 0; i < dataLength; ++i) {
    const std::uint8_t sextet = table[static_cast<unsigned char>(text[i])];
    if (sextet == kNotInAlphabet) {
      return std::nullopt;
    }
    group = (group << 6) | sextet;
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((group >> bits) & 0xFF));
      // Drops the bits already written out, leaving at most four. This keeps the group from
      // overflowing on long input and leaves just the unused bits for the check after the loop.
      group &= (1u << bits) - 1;
    }
  }
  // "TQ==" leaves 0000 and decodes to "M"; "TR==" would give the same byte but leaves 0001, so it
  // is refused.
  if (group != 0) {
    return std::nullopt;  // non-zero bits after the last byte
  }
  return out;
}

}  // namespace

Sha256Digest sha256(std::string_view bytes) {
  Sha256Digest digest{};
  unsigned int length = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1 ||
      length != digest.size()) {
    // A digest that silently came out wrong would be worse than stopping.
    std::abort();
  }
  return digest;
}

std::string sha256Hex(std::string_view bytes) { return hexLower(sha256(bytes)); }

// Owns the OpenSSL context. Copying is deleted because two owners would free the same context.
struct Sha256Stream::State {
  State() = default;
  State(const State&) = delete;
  State& operator=(const State&) = delete;
  ~State() { EVP_MD_CTX_free(context); }
  EVP_MD_CTX* context = nullptr;
};

Sha256Stream::Sha256Stream() : state_(std::make_unique<State>()) {
  state_->context = EVP_MD_CTX_new();
  // Only memory can make these fail; a digest that silently came out wrong would be worse.
  if (state_->context == nullptr || EVP_DigestInit_ex(state_->context, EVP_sha256(), nullptr) != 1) std::abort();
}

// Defaulted here rather than in the header because destroying the state needs its complete type.
Sha256Stream::~Sha256Stream() = default;

// A moved-from stream holds no state: it may be destroyed or assigned to, but not updated,
// finished or copied from.
Sha256Stream::Sha256Stream(Sha256Stream&&) noexcept = default;
Sha256Stream& Sha256Stream::operator=(Sha256Stream&&) noexcept = default;

Sha256Stream::Sha256Stream(const Sha256Stream& other) : state_(std::make_unique<State>()) {
  state_->context = EVP_MD_CTX_new();
  if (state_->context == nullptr || EVP_MD_CTX_copy_ex(state_->context, other.state_->context) != 1) std::abort();
}

Sha256Stream& Sha256Stream::operator=(const Sha256Stream& other) {
  if (this != &other) {
    // No state means this stream was moved from. The temporary selects the move assignment, so
    // this does not recurse; otherwise the existing context is reused without a new allocation.
    if (state_ == nullptr) {
      *this = Sha256Stream(other);
    } else if (EVP_MD_CTX_copy_ex(state_->context, other.state_->context) != 1) {
      std::abort();
    }
  }
  return *this;
}

void Sha256Stream::update(std::string_view bytes) {
  if (EVP_DigestUpdate(state_->context, bytes.data(), bytes.size()) != 1) std::abort();
}

Sha256Digest Sha256Stream::finish() {
  Sha256Digest digest{};
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(state_->context, digest.data(), &length) != 1 || length != digest.size()) std::abort();
  return digest;
}

Sha256Digest hmacSha256(std::string_view key, std::string_view message) {
  Sha256Digest mac{};
  std::size_t length = 0;
  const unsigned char* produced = EVP_Q_mac(nullptr, kHmacName.data(), nullptr, kSha256Name.data(), nullptr, key.data(),
                                            key.size(), reinterpret_cast<const unsigned char*>(message.data()),
                                            message.size(), mac.data(), mac.size(), &length);
  if (produced == nullptr || length != mac.size()) {
    std::abort();
  }
  return mac;
}

// Feeds one key block, XORed with a different pad, to each stream. Later messages start from
// copies of these states and never need the key again.
ResumableHmacSha256::ResumableHmacSha256(std::string_view key) {
  constexpr std::size_t kBlockBytes = 64;
  constexpr unsigned char kInnerPad = 0x36;
  constexpr unsigned char kOuterPad = 0x5c;
  // A key longer than a block is hashed first; a shorter one is padded with zeros.
  std::array<unsigned char, kBlockBytes> block{};
  if (key.size() > kBlockBytes) {
    Sha256Digest digest = sha256(key);
    std::copy(digest.begin(), digest.end(), block.begin());
    secureZero(digest.data(), digest.size());
  } else {
    std::copy(key.begin(), key.end(), block.begin());
  }
  std::array<char, kBlockBytes> padded{};
  const auto take = [&](Sha256Stream& stream, unsigned char pad) {
    for (std::size_t i = 0; i < kBlockBytes; ++i) padded[i] = static_cast<char>(block[i] ^ pad);
    stream.update(std::string_view(padded.data(), padded.size()));
  };
  take(inner_, kInnerPad);
  take(outer_, kOuterPad);
  // The padded block is wiped too, since XOR with the constant pad would give the key back.
  secureZero(padded.data(), padded.size());
  secureZero(block.data(), block.size());
}

// Hashes the outer key block followed by the inner digest. Working on a copy of the outer stream
// leaves this object ready for further messages; `inner` must have begun as a copy of start().
Sha256Digest ResumableHmacSha256::finish(Sha256Stream& inner) const {
  const Sha256Digest innerDigest = inner.finish();
  Sha256Stream outer = outer_;
  outer.update(std::string_view(reinterpret_cast<const char*>(innerDigest.data()), innerDigest.size()));
  return outer.finish();
}

std::string hexLower(std::string_view bytes) {
  std::string out;
  out.resize(bytes.size() * 2);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Without the unsigned cast, a byte such as 0xAF could be negative and index outside the
    // digits; here it yields "af".
    const auto byte = static_cast<unsigned char>(bytes[i]);
    out[2 * i] = kLowerHexDigits[byte >> 4];
    out[2 * i + 1] = kLowerHexDigits[byte & 0x0F];
  }
  return out;
}

std::string hexLower(const Sha256Digest& digest) {
  return hexLower(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
}

// Uppercase digits are refused, so each digest has a single accepted spelling and texts can be
// compared directly.
bool isLowerHexSha256(std::string_view text) {
  if (text.size() != 64) {
    return false;
  }
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
      return false;
    }
  }
  return true;
}

bool constantTimeEquals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) {
    return false;
  }
  // Two empty views match without their data pointers, which may be null, reaching the library.
  return a.empty() || CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string base64Encode(std::string_view bytes) { return encodeBase64(bytes, kStandardAlphabet, /*pad=*/true); }

std::string base64UrlEncode(std::string_view bytes) { return encodeBase64(bytes, kUrlAlphabet, /*pad=*/false); }

std::optional<std::string> base64Decode(std::string_view text) {
  return decodeBase64(text, kStandardDecode, /*padded=*/true);
}

std::optional<std::string> base64UrlDecode(std::string_view text) {
  return decodeBase64(text, kUrlDecode, /*padded=*/false);
}

void secureZero(void* data, std::size_t size) {
  if (data != nullptr && size > 0) {
    OPENSSL_cleanse(data, size);
  }
}

// Growing only to the present capacity does not reallocate, so the old buffer is not released
// before it is wiped.
void secureZero(std::string& secret) {
  // Earlier contents may linger past size() in the same buffer, so the whole capacity is wiped.
  secret.resize(secret.capacity());
  secureZero(secret.data(), secret.size());
  secret.clear();
}

}  // namespace zorvat
