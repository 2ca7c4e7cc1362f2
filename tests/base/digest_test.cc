/*
 * Pins the hashing, HMAC, hex, Base64, comparison and wiping helpers to fixed answers and to the
 * edges of what they accept. The one-shot functions are checked against known digests first, and
 * the streaming forms are then held to the same digests or to the one-shot result. A resumable
 * HMAC runs in a fixed order: the key object starts a stream, the message goes into the stream in
 * pieces, and the key object finishes it. The decoders are tested from both sides, since a text
 * they refuse must give no value at all. The tests share no state and can run in any order.
 */
#include "base/digest.h"

#include <gtest/gtest.h>

#include <string>

namespace zorvat {
namespace {

TEST(Digest, Sha256KnownVectors) {
  struct Case {
    std::string input;
    const char* hex;
  };
  // The lengths reach different padding paths. SHA-256 works in 64-byte blocks and appends one
  // marker byte and an 8-byte length: after 56 bytes that makes 65, so the padding spills into a
  // second block. A million bytes is exactly 15625 blocks, so there the padding fills a block of
  // its own.
  const Case cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1'000'000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sha256Hex(c.input), c.hex);
    // Goes through the raw digest, so the two ways to the hex text cannot drift apart.
    EXPECT_EQ(hexLower(sha256(c.input)), c.hex);
  }
}

TEST(Digest, HmacSha256Rfc4231Vectors) {
  // Longer than the 64-byte block of SHA-256, so HMAC has to hash the key down to 32 bytes before
  // it uses it. The shorter keys in the table are padded instead.
  const std::string keyOf131(131, '\xaa');
  struct Case {
    std::string key;
    std::string message;
    const char* hex;
  };
  const Case cases[] = {
      {std::string(20, '\x0b'), "Hi There", "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
      {"Jefe", "what do ya want for nothing?", "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
      {std::string(20, '\xaa'), std::string(50, '\xdd'),
       "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe"},
      {"\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f\x10\x11\x12\x13\x14\x15\x16"
       "\x17\x18\x19",
       std::string(50, '\xcd'), "82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b"},
      {keyOf131, "Test Using Larger Than Block-Size Key - Hash Key First",
       "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
      {keyOf131,
       "This is a test using a larger than block-size key and a larger than block-size data. The "
       "key needs to be hashed before being used by the HMAC algorithm.",
       "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(hexLower(hmacSha256(c.key, c.message)), c.hex) << c.message;
    // The resumable form, taking the message in two pieces.
    const ResumableHmacSha256 resumable(c.key);
    Sha256Stream inner = resumable.start();
    inner.update(std::string_view(c.message).substr(0, 7));
    // A message here needs at least 7 bytes, because substr throws when it starts past the end.
    // The shortest, "Hi There", has 8 and leaves a second piece of one byte.
    inner.update(std::string_view(c.message).substr(7));
    // The outer hash of HMAC depends on the key as well, so the stream has to be finished by an
    // object made from the same key that started it.
    EXPECT_EQ(hexLower(resumable.finish(inner)), c.hex) << c.message;
  }
  // An empty key is a valid HMAC key.
  EXPECT_EQ(hexLower(hmacSha256("", "")), "b613679a0814d9ec772f95d778c35fc5ff1697c493715653c6c712144292c5ad");
  const ResumableHmacSha256 emptyKey("");
  // Finished without a single update: an empty message still has a MAC.
  Sha256Stream nothing = emptyKey.start();
  EXPECT_EQ(hexLower(emptyKey.finish(nothing)), "b613679a0814d9ec772f95d778c35fc5ff1697c493715653c6c712144292c5ad");
}

// A copy kept at a point of the message resumes there: the end rewritten, the MAC is that of the
// new message, and the stream the copy came from is untouched.
TEST(Digest, ResumableHmacSha256ResumesFromACopy) {
  const std::string key = "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8";
  const std::string prefix(1000, 'p');
  const ResumableHmacSha256 mac(key);
  Sha256Stream atPrefix = mac.start();
  atPrefix.update(prefix);
  // The prefix ends inside a block (1000 = 15 * 64 + 40), so the copy must carry the 40 pending
  // bytes as well as the hash state.
  Sha256Stream kept = atPrefix;
  for (const std::string& end : {std::string(), std::string("one ending"), std::string(300, 'e')}) {
    // A fresh copy for each ending. Updating `kept` itself would leave one ending in front of the
    // next.
    Sha256Stream resumed = kept;
    resumed.update(end);
    EXPECT_EQ(mac.finish(resumed), hmacSha256(key, prefix + end)) << end.size();
  }
  // Assignment over an existing stream is a separate operation from the copy construction above,
  // and must carry the same state.
  Sha256Stream assigned;
  assigned = kept;
  assigned.update("x");
  EXPECT_EQ(mac.finish(assigned), hmacSha256(key, prefix + "x"));
  // Finished last on purpose: if a copy shared state with its source, the endings fed to the
  // copies would show up in this MAC.
  EXPECT_EQ(mac.finish(atPrefix), hmacSha256(key, prefix));
}

TEST(Digest, HexHelpers) {
  // The explicit length is needed because the bytes begin with a NUL, which would otherwise end
  // the literal at once. 0x00 and 0x0f check that a leading zero digit is kept.
  EXPECT_EQ(hexLower(std::string("\x00\x0f\xa0\xff", 4)), "000fa0ff");
  EXPECT_EQ(hexLower(""), "");
  const std::string digest = sha256Hex("x");
  EXPECT_TRUE(isLowerHexSha256(digest));
  std::string upper = digest;
  // Keeps the length and stays a hex digit, so only the letter case can cause the refusal.
  upper[0] = 'A';
  // One fault at a time: no text, 63 characters, 65 characters, an upper case digit, then 64
  // characters ending in 'g', the first letter after the hex digits, or in a space.
  const std::string wrong[] = {"",    digest.substr(1),           digest + "0",
                               upper, std::string(63, '0') + "g", std::string(63, '0') + " "};
  for (const std::string& text : wrong) EXPECT_FALSE(isLowerHexSha256(text)) << text;
  // Only the form counts; the text need not be the digest of anything known.
  EXPECT_TRUE(isLowerHexSha256(std::string(64, 'f')));
}

TEST(Digest, ConstantTimeEquals) {
  EXPECT_TRUE(constantTimeEquals("", ""));
  EXPECT_TRUE(constantTimeEquals("secret", "secret"));
  EXPECT_FALSE(constantTimeEquals("secret", "secreT"));
  EXPECT_FALSE(constantTimeEquals("secret", "secret "));
  EXPECT_FALSE(constantTimeEquals("", "x"));
  EXPECT_TRUE(constantTimeEquals(std::string("a\0b", 3), std::string("a\0b", 3)));
  // The difference lies behind the NUL, so a comparison that stopped there as C strings do would
  // wrongly find these equal.
  EXPECT_FALSE(constantTimeEquals(std::string("a\0b", 3), std::string("a\0c", 3)));
}

TEST(Base64, Rfc4648Vectors) {
  struct Case {
    std::string bytes;
    const char* standard;
    const char* url;
  };
  // Lengths that leave 1, 2 or 0 bytes over after groups of three give two, one or no padding
  // characters. The bytes fb ff split into the six-bit values 62, 63 and 60, which covers both
  // characters that differ between the alphabets.
  const Case cases[] = {
      {"", "", ""},
      {"f", "Zg==", "Zg"},
      {"fo", "Zm8=", "Zm8"},
      {"foo", "Zm9v", "Zm9v"},
      {"foob", "Zm9vYg==", "Zm9vYg"},
      {"fooba", "Zm9vYmE=", "Zm9vYmE"},
      {"foobar", "Zm9vYmFy", "Zm9vYmFy"},
      {"\xfb\xff", "+/8=", "-_8"},
      {std::string("\x00\x00\x00", 3), "AAAA", "AAAA"},
      {"\xff\xff\xff\xfe", "/////g==", "_____g"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(base64Encode(c.bytes), c.standard);
    EXPECT_EQ(base64UrlEncode(c.bytes), c.url);
    EXPECT_EQ(base64Decode(c.standard), c.bytes) << c.standard;
    EXPECT_EQ(base64UrlDecode(c.url), c.bytes) << c.url;
  }
}

TEST(Base64, StrictDecodersRefuseEveryOtherText) {
  // Each byte string has exactly one accepted text. "Zh==" shows why leftover bits matter: 'h' is
  // 100001 where 'g' is 100000, and a decoder that dropped the last four bits would read both
  // "Zg==" and "Zh==" as "f".
  const char* standard[] = {
      "Zg",        // padding required
      "Zg=",       // incomplete padding
      "Zg===",     // too much padding
      "Z===",      // a single character cannot end a group
      "====",      // nothing but padding
      "=Zg=",      // padding first
      "Zg=a",      // data after padding
      "Zm8=Zm8=",  // padding inside
      "Zh==",      // non-zero bits after the last byte
      "Zm9=",      // non-zero bits after the last byte
      "Zg==\n",    // white space
      "Zm9v YmFy", "Zm9v\nYmFy",
      "-_8=",  // URL alphabet
      "Zm9v*mFy",
  };
  // Compared with nullopt and not with an empty string, because empty text is valid and decodes to
  // no bytes.
  for (const char* text : standard) {
    EXPECT_EQ(base64Decode(text), std::nullopt) << text;
  }
  const char* url[] = {
      "Zg==",  // no padding in the URL form
      "Zm8=",
      "Z",  // a single character cannot end a group
      "Zm9vY",
      "+/8",  // standard alphabet
      "Zh",   // non-zero bits after the last byte
      "Zm9",   "Zm9v YmFy",
  };
  for (const char* text : url) {
    EXPECT_EQ(base64UrlDecode(text), std::nullopt) << text;
  }
}

TEST(Base64, RoundTripsEveryByte) {
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes.push_back(static_cast<char>(i));
  // A step of 7 moves the remainder by 3 on by one each time (0, 7 and 14 leave 0, 1 and 2), so
  // all three padding forms come up repeatedly.
  for (std::size_t length = 0; length <= bytes.size(); length += 7) {
    const std::string slice = bytes.substr(0, length);
    EXPECT_EQ(base64Decode(base64Encode(slice)), slice);
    EXPECT_EQ(base64UrlDecode(base64UrlEncode(slice)), slice);
  }
}

TEST(SecureZero, WipesBuffersAndStrings) {
  unsigned char buffer[16];
  // Filled with a non-zero value first, so the zeros found afterwards can only come from the wipe.
  for (unsigned char& byte : buffer) byte = 0xAB;
  secureZero(buffer, sizeof buffer);
  for (unsigned char byte : buffer) EXPECT_EQ(byte, 0);
  // A null pointer with length zero is a permitted call and must do nothing.
  secureZero(nullptr, 0);

  std::string secret(100, 'k');
  // Shrinking keeps the buffer, so most of the old 'k' bytes remain behind the new end. The wipe
  // has to cover those too, not just the 10 bytes still in use.
  secret.resize(10);
  const char* storage = secret.data();
  secureZero(secret);
  EXPECT_TRUE(secret.empty());
  // The same buffer, past the old size too, holds only zeros.
  ASSERT_EQ(secret.data(), storage);
  for (std::size_t i = 0; i < 100; ++i) EXPECT_EQ(storage[i], '\0') << i;
}

}  // namespace
}  // namespace zorvat

namespace zorvat {
namespace {

TEST(Sha256StreamTest, PiecesGiveTheDigestOfTheWhole) {
  const std::string text = "The quick brown fox jumps over the lazy dog";
  // Cuts at 0 and at the full length make one of the two pieces empty, which must not change the
  // digest.
  for (std::size_t cut : {std::size_t{0}, std::size_t{1}, std::size_t{20}, text.size()}) {
    Sha256Stream stream;
    stream.update(std::string_view(text).substr(0, cut));
    stream.update(std::string_view(text).substr(cut));
    EXPECT_EQ(hexLower(stream.finish()), "d7a8fbb307d7809469ca9abcb0082e4f8d5651e46d3cdb762d02d0bf37c9e592") << cut;
  }
  Sha256Stream empty;
  EXPECT_EQ(hexLower(empty.finish()), sha256Hex(""));
}

}  // namespace
}  // namespace zorvat
