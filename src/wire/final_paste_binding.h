#pragma once
// The records every final-paste message carries — the binding, its destination and the local
// attachments of a version 2 preview — with their strict readers and writers, and the small value
// readers the command readers share. Everything here is pure: no state, no logs, any thread.
//
// Text lengths on this wire are UTF-16 code units of the text as received; "blank" is the host
// blank set; texts compare under canonical equivalence.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "wire/final_paste_wire.h"

namespace zorvat {

struct FinalPasteMacApp {
  std::string bundleId;
  bool operator==(const FinalPasteMacApp& other) const;
};

struct FinalPasteMacWindow {
  std::string identity;
  bool operator==(const FinalPasteMacWindow& other) const;
};

struct FinalPasteMacControl {
  std::string fingerprint;
  std::string role;
  bool operator==(const FinalPasteMacControl& other) const;
};

// An approved paste destination: a process, one of its windows and a text control in it.
// "recipient_label" is listed in unavailableFields exactly when recipientLabel is none, and
// "context_fingerprint" exactly when contextFingerprint is none.
struct FinalPasteMacDestination {
  std::int32_t processId = 0;
  std::string displayLabel;
  std::optional<std::string> recipientLabel;
  std::optional<std::string> contextFingerprint;
  std::vector<std::string> unavailableFields;  // in the order received
  FinalPasteMacApp app;
  FinalPasteMacWindow window;
  FinalPasteMacControl control;

  // The wire object, "platform" included; absent optionals are written as null.
  Json toJSONObject() const;
  // Field by field, lists in order, texts under canonical equivalence.
  bool operator==(const FinalPasteMacDestination& other) const;
};

// What every final-paste message names: the request, the approved artifact, the body's digest and
// size, the attachment manifest and the destination.
struct FinalPasteBinding {
  std::string protocolVersion;
  std::string requestId;
  std::string intentId;
  std::string actionPlanId;
  std::string artifactId;
  std::string planFingerprint;
  std::string bodySha256;
  std::int64_t bodyUtf8Bytes = 0;
  std::optional<std::string> attachmentManifestSha256;  // version 2 only
  std::int64_t attachmentCount = 0;                     // 0 in version 1
  FinalPasteMacDestination destination;

  // Every field equal, the destination included; texts under canonical equivalence.
  bool operator==(const FinalPasteBinding& other) const;
};

// One local text file of a version 2 preview.
struct FinalPasteLocalAttachment {
  std::string artifactId;
  std::string fileName;
  std::string mimeType;
  std::string sha256;  // plain SHA-256 of the file's bytes
  std::int64_t utf8Bytes = 0;
  std::string localPath;

  bool operator==(const FinalPasteLocalAttachment& other) const;
};

namespace FinalPasteProtocol {

inline constexpr std::size_t kMaxIdUnits = 512;
inline constexpr std::int64_t kMaxBodyUtf8Bytes = 2'147'483'647;
inline constexpr std::int64_t kMaxAttachmentCount = 5;
inline constexpr std::int64_t kMaxAttachmentUtf8Bytes = 80'000;
inline constexpr std::size_t kMaxDestinationJsonBytes = 8192;

// A nullable value that was read: none when the wire held null.
using NullableText = std::optional<std::string>;

// --- value readers; each takes a value that may be missing (nullptr) ---

// A string that is not blank and at most maxUnits (and at least minUnits) UTF-16 units long,
// returned as received.
std::optional<std::string> boundedString(const Json* value, std::size_t maxUnits);
std::optional<std::string> boundedString(const Json* value, std::size_t minUnits, std::size_t maxUnits);
// A string that is not blank, of any length.
std::optional<std::string> nonEmptyString(const Json* value);
// Null (an engaged result holding none) or what boundedString accepts.
std::optional<NullableText> nullableBoundedString(const Json* value, std::size_t maxUnits);
// Exactly 64 characters of [0-9a-f].
std::optional<std::string> hex64(const Json* value);
// Null (an engaged result holding none) or what hex64 accepts.
std::optional<NullableText> nullableHex64(const Json* value);
// A JSON number (never a boolean) that is exactly a signed 64-bit integer; 12.0 reads as 12.
std::optional<std::int64_t> exactInteger(const Json* value);

// The canonical wire timestamp, as milliseconds since the Unix epoch.
std::optional<std::int64_t> parseTimestamp(std::string_view text);
// SHA-256 as 64 lowercase hexadecimal digits; a text is hashed as its UTF-8 bytes.
std::string sha256Hex(std::string_view bytes);

// --- the record readers the command readers are built from ---

// The exact binding key set ("type" included) for the command's "protocol_version", or none for a
// missing, non-text or unknown version.
std::optional<std::span<const std::string_view>> bindingKeys(const Json& command);
// Reads the binding fields of a whole command object; the caller checks the key set first.
std::optional<FinalPasteBinding> decodeBinding(const Json& command);
std::optional<FinalPasteMacDestination> decodeDestination(const Json& object);
// The "attachments" of a preview: none allowed in version 1; in version 2 exactly
// binding.attachmentCount distinct entries.
std::optional<std::vector<FinalPasteLocalAttachment>> decodeAttachments(const Json& command,
                                                                        const FinalPasteBinding& binding);
// A file name that is safe on every common file system, returned as received.
std::optional<std::string> portableFileName(const Json* value);
bool attachmentFileNameMatchesMimeType(std::string_view fileName, std::string_view mimeType);

// The binding's keys without "type"; the version 2 keys only for version 2.
Json bindingJSONObject(const FinalPasteBinding& binding);

}  // namespace FinalPasteProtocol
}  // namespace zorvat
