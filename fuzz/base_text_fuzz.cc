// Arbitrary bytes through the base text helpers: nothing may crash, and every value the reader
// accepts must survive a write and a second read unchanged, unless it holds a number too large
// for a double (an infinity), which the writer refuses.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/digest.h"
#include "base/json.h"
#include "base/json_writer.h"
#include "base/timestamp.h"
#include "base/unicode.h"

namespace {

// Runs each input through three groups of properties: JSON round trips, text rules, and timestamp
// and base64 encodings. A property that fails goes through check, which aborts so that the fuzzer
// records the input. The groups share no state and each gets the same raw bytes; input that a
// reader refuses is simply passed over.
void check(bool condition) {
  if (!condition) {
    std::abort();
  }
}

void jsonRoundTrip(std::string_view text) {
  const auto read = zorvat::readJson(text, {.maxDepth = 512, .allowBareScalar = true});
  if (!read) {
    return;
  }
  // Both ways of writing a slash must read back to the same value.
  for (const bool escapeSlash : {false, true}) {
    const auto written = zorvat::writeJson(*read, {.escapeSlash = escapeSlash});
    const auto size = zorvat::jsonWrittenSize(*read, {.escapeSlash = escapeSlash});
    if (!written) {
      // The size function must refuse whatever the writer refuses.
      check(written.error() == zorvat::JsonWriteError::nonFiniteNumber && !size);
      return;
    }
    check(size == written->size());
    // Uses the first read's depth limit; a lower one could refuse a deeply nested value just
    // accepted.
    const auto again = zorvat::readJson(*written, {.maxDepth = 512, .allowBareScalar = true});
    check(again && *again == *read);
  }
}

void textRules(std::string_view bytes) {
  // Repairs the bytes first, so the rules below run on valid UTF-8 whatever the input.
  const std::string text = zorvat::toValidUtf8(bytes);
  check(zorvat::isValidUtf8(text));
  const std::size_t units = zorvat::utf16Length(text);
  const std::string prefix = zorvat::utf16Prefix(text, units / 2);
  check(zorvat::utf16Length(prefix) <= units / 2);
  check(zorvat::graphemeCount(zorvat::graphemePrefix(text, 3)) <= 3);
  check(zorvat::canonicallyEqual(text, zorvat::nfc(text)));
  check(zorvat::isValidUtf8(zorvat::lowercaseFull(text)));
  check(zorvat::caseFoldEquals(text, text));
  const std::string_view trimmed = zorvat::trimBlank(text, zorvat::BlankSet::host);
  check(trimmed.size() <= text.size());
}

// Accepted text must be exactly what the encoder produces. A decoder that took "QR==" as "A" would
// fail, since "A" encodes to "QQ==".
void timestampAndEncodings(std::string_view bytes) {
  if (const auto millis = zorvat::parseTimestamp(bytes)) {
    check(zorvat::formatTimestamp(*millis) == bytes);
  }
  if (const auto decoded = zorvat::base64Decode(bytes)) {
    check(zorvat::base64Encode(*decoded) == bytes);
  }
  if (const auto decoded = zorvat::base64UrlDecode(bytes)) {
    check(zorvat::base64UrlEncode(*decoded) == bytes);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  jsonRoundTrip(bytes);
  textRules(bytes);
  timestampAndEncodings(bytes);
  return 0;
}
