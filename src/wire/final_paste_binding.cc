/*
 * Decodes the binding that ties a paste to its plan, body and destination, and writes it back as
 * JSON. decodeBinding() reads the shared fields and hands the nested object to
 * decodeDestination(). Its result is then needed by decodeAttachments(), which takes the protocol
 * version and expected count from it. Decoding is all or nothing: the first broken rule yields
 * none, never a partly filled value. The only shared data are constant tables, and the equality
 * operators compare texts through canonicallyEqual, not byte by byte.
 */
#include "wire/final_paste_binding.h"

#include <array>
#include <limits>

#include "base/digest.h"
#include "base/json_writer.h"
#include "base/timestamp.h"
#include "base/unicode.h"

namespace zorvat {
namespace {

namespace W = FinalPasteWire;

constexpr std::array<std::string_view, 10> kBindingKeysV1 = {
    W::kType,       W::kProtocolVersion, W::kRequestId,  W::kIntentId,      W::kActionPlanId,
    W::kArtifactId, W::kPlanFingerprint, W::kBodySha256, W::kBodyUtf8Bytes, W::kDestination,
};
// The ten version 1 keys plus the manifest digest and the count. kAttachments is in neither list
// although decodeAttachments() reads it, so code that compares a command's keys with these has to
// account for it separately.
constexpr std::array<std::string_view, 12> kBindingKeysV2 = {
    W::kType,
    W::kProtocolVersion,
    W::kRequestId,
    W::kIntentId,
    W::kActionPlanId,
    W::kArtifactId,
    W::kPlanFingerprint,
    W::kBodySha256,
    W::kBodyUtf8Bytes,
    W::kDestination,
    W::kAttachmentManifestSha256,
    W::kAttachmentCount,
};
constexpr std::array<std::string_view, 9> kDestinationKeys = {
    W::kPlatform,          W::kProcessId, W::kDisplayLabel, W::kRecipientLabel, W::kContextFingerprint,
    W::kUnavailableFields, W::kApp,       W::kWindow,       W::kControl,
};
constexpr std::array<std::string_view, 1> kAppKeys = {W::kBundleId};
constexpr std::array<std::string_view, 1> kWindowKeys = {W::kIdentity};
// The order matters: boundedTextObject returns its texts in this order, and decodeDestination()
// reads index 0 as the fingerprint and index 1 as the role, with the limits passed in the same
// order.
constexpr std::array<std::string_view, 2> kControlKeys = {W::kFingerprint, W::kRole};
constexpr std::array<std::string_view, 6> kAttachmentKeys = {
    W::kArtifactId, W::kFileName, W::kMimeType, W::kSha256, W::kUtf8Bytes, W::kLocalPath,
};

// The only names a destination may list as unavailable.
constexpr std::array<std::string_view, 2> kUnavailableFieldNames = {W::kRecipientLabel, W::kContextFingerprint};

struct MimeExtension {
  std::string_view mimeType;
  std::string_view extension;
};
// This is also the list of accepted types, because a type without a row here matches no file name.
constexpr std::array<MimeExtension, 4> kMimeExtensions = {{
    {W::kMimeJson, ".json"},
    {W::kMimeCsv, ".csv"},
    {W::kMimeMarkdown, ".md"},
    {W::kMimePlainText, ".txt"},
}};

// Names that Windows file systems reserve for devices, whatever the extension.
constexpr std::array<std::string_view, 22> kReservedDeviceNames = {
    "con",  "prn",  "aux",  "nul",  "com1", "com2", "com3", "com4", "com5", "com6", "com7",
    "com8", "com9", "lpt1", "lpt2", "lpt3", "lpt4", "lpt5", "lpt6", "lpt7", "lpt8", "lpt9",
};

// The length is spelled out because the set contains a NUL. Without the 11, the view would end at
// that NUL after nine characters and lose both it and 0x7f.
constexpr std::string_view kForbiddenFileNameCharacters{"<>:\"/\\|?*\0\x7f", 11};

// The limits ending in Units are compared with UTF-16 lengths, not bytes. kMaxUnavailableFields
// counts list elements.
constexpr std::size_t kMaxLabelUnits = 256;
constexpr std::size_t kMaxFingerprintUnits = 1024;
constexpr std::size_t kMaxRoleUnits = 128;
constexpr std::size_t kMaxUnavailableFields = 8;
constexpr std::size_t kMaxUnavailableFieldUnits = 64;
constexpr std::size_t kMaxFileNameUnits = 120;
constexpr std::size_t kMaxLocalPathUnits = 4096;

// Two absent texts are equal, while an absent and a present one differ whatever the present one
// holds.
bool sameOptionalText(const std::optional<std::string>& a, const std::optional<std::string>& b) {
  if (a.has_value() != b.has_value()) return false;
  return !a.has_value() || canonicallyEqual(*a, *b);
}

// Order counts: the same names in another order make the lists unequal.
bool sameTexts(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!canonicallyEqual(a[i], b[i])) return false;
  }
  return true;
}

// Both ends are inclusive. A missing value fails too, since exactInteger returns none for a null
// pointer.
std::optional<std::int64_t> integerInRange(const Json* value, std::int64_t min, std::int64_t max) {
  const auto number = FinalPasteProtocol::exactInteger(value);
  if (!number || *number < min || *number > max) return std::nullopt;
  return number;
}

template <std::size_t N>
bool contains(const std::array<std::string_view, N>& names, std::string_view name) {
  // The match is exact and case-sensitive, so a caller that wants to ignore case must lower the
  // name first, as portableFileName() does.
  for (const auto candidate : names) {
    if (candidate == name) return true;
  }
  return false;
}

// "unavailable_fields": at most eight distinct, known, non-blank names.
std::optional<std::vector<std::string>> decodeUnavailableFields(const Json* value) {
  // An empty array is valid and gives an empty list, not none. As only two names are known and
  // repeats are refused, an accepted list holds two at most; the cap of eight turns away a long
  // array before its elements are walked.
  if (value == nullptr || !value->is_array() || value->size() > kMaxUnavailableFields) {
    return std::nullopt;
  }
  std::vector<std::string> fields;
  for (const auto& element : *value) {
    auto field = FinalPasteProtocol::boundedString(&element, kMaxUnavailableFieldUnits);
    if (!field) return std::nullopt;
    for (const auto& earlier : fields) {
      if (canonicallyEqual(earlier, *field)) return std::nullopt;
    }
    if (!contains(kUnavailableFieldNames, *field)) return std::nullopt;
    fields.push_back(std::move(*field));
  }
  return fields;
}

bool lists(const std::vector<std::string>& fields, std::string_view name) {
  for (const auto& field : fields) {
    if (field == name) return true;
  }
  return false;
}

// An object holding exactly the given keys, each a bounded text; the texts in key order.
template <std::size_t N>
std::optional<std::array<std::string, N>> boundedTextObject(const Json* value,
                                                            const std::array<std::string_view, N>& keys,
                                                            const std::array<std::size_t, N>& maxUnits) {
  // The null test must come first because the key check dereferences the value. Once the key set
  // is right, a failure below means that a value breaks the text rule.
  if (value == nullptr || !hasExactKeys(*value, keys)) return std::nullopt;
  std::array<std::string, N> texts;
  for (std::size_t i = 0; i < N; ++i) {
    auto text = FinalPasteProtocol::boundedString(findKey(*value, keys[i]), maxUnits[i]);
    if (!text) return std::nullopt;
    texts[i] = std::move(*text);
  }
  return texts;
}

std::optional<FinalPasteLocalAttachment> decodeAttachment(const Json& object) {
  using namespace FinalPasteProtocol;
  if (!hasExactKeys(object, kAttachmentKeys)) return std::nullopt;
  FinalPasteLocalAttachment attachment;

  auto artifactId = boundedString(findKey(object, W::kArtifactId), kMaxIdUnits);
  if (!artifactId) return std::nullopt;
  attachment.artifactId = std::move(*artifactId);

  auto fileName = portableFileName(findKey(object, W::kFileName));
  if (!fileName) return std::nullopt;
  attachment.fileName = std::move(*fileName);

  const auto* mimeType = stringValue(findKey(object, W::kMimeType));
  // The type is checked against the decoded file name, so the name has to be stored before this
  // step.
  if (mimeType == nullptr || !attachmentFileNameMatchesMimeType(attachment.fileName, *mimeType)) {
    return std::nullopt;
  }
  attachment.mimeType = *mimeType;

  auto sha256 = hex64(findKey(object, W::kSha256));
  if (!sha256) return std::nullopt;
  attachment.sha256 = std::move(*sha256);

  // Zero is allowed, so an empty file can be attached. The size and digest are taken as stated
  // here; decoding never opens the file to compare them.
  const auto utf8Bytes = integerInRange(findKey(object, W::kUtf8Bytes), 0, kMaxAttachmentUtf8Bytes);
  if (!utf8Bytes) return std::nullopt;
  attachment.utf8Bytes = *utf8Bytes;

  // The path must be absolute, as a relative one would depend on the working directory of the
  // process.
  auto localPath = boundedString(findKey(object, W::kLocalPath), kMaxLocalPathUnits);
  // A NUL would end the path early at the file system, so the file opened would not be the one
  // named; such a path is refused.
  if (!localPath || !localPath->starts_with('/') || localPath->find('\0') != std::string::npos) {
    return std::nullopt;
  }
  attachment.localPath = std::move(*localPath);
  return attachment;
}

// Two attachments of one preview may not share an artifact id, a file name ignoring case or a
// local path.
bool collides(const FinalPasteLocalAttachment& a, const FinalPasteLocalAttachment& b) {
  // Names are lowered before comparing, so "Report.csv" and "report.CSV" collide. Ids and paths
  // keep their case: "/a/X.csv" and "/a/x.csv" do not collide as paths.
  return canonicallyEqual(a.artifactId, b.artifactId) ||
         canonicallyEqual(lowercaseFull(a.fileName), lowercaseFull(b.fileName)) ||
         canonicallyEqual(a.localPath, b.localPath);
}

}  // namespace

bool FinalPasteMacApp::operator==(const FinalPasteMacApp& other) const {
  // A hash or ordering over the raw bytes may disagree with this equality, so it should not be
  // paired with it in a container.
  return canonicallyEqual(bundleId, other.bundleId);
}

bool FinalPasteMacWindow::operator==(const FinalPasteMacWindow& other) const {
  return canonicallyEqual(identity, other.identity);
}

bool FinalPasteMacControl::operator==(const FinalPasteMacControl& other) const {
  return canonicallyEqual(fingerprint, other.fingerprint) && canonicallyEqual(role, other.role);
}

bool FinalPasteMacDestination::operator==(const FinalPasteMacDestination& other) const {
  // The unavailable fields are compared in order, so two destinations that list the same two names
  // the other way round are unequal.
  return processId == other.processId && canonicallyEqual(displayLabel, other.displayLabel) &&
         sameOptionalText(recipientLabel, other.recipientLabel) &&
         sameOptionalText(contextFingerprint, other.contextFingerprint) &&
         sameTexts(unavailableFields, other.unavailableFields) && app == other.app && window == other.window &&
         control == other.control;
}

Json FinalPasteMacDestination::toJSONObject() const {
  Json object = Json::object();
  object[W::kPlatform] = W::kPlatformMacos;
  object[W::kProcessId] = processId;
  object[W::kDisplayLabel] = displayLabel;
  // An absent label is written as null, not left out, because decodeDestination() demands all nine
  // keys and would refuse the object otherwise.
  object[W::kRecipientLabel] = recipientLabel ? Json(*recipientLabel) : Json(nullptr);
  object[W::kContextFingerprint] = contextFingerprint ? Json(*contextFingerprint) : Json(nullptr);
  // Creating the array before the loop makes an empty list come out as [] and keeps the key
  // present.
  object[W::kUnavailableFields] = Json::array();
  for (const auto& field : unavailableFields) object[W::kUnavailableFields].push_back(field);
  object[W::kApp] = Json::object({{W::kBundleId, app.bundleId}});
  object[W::kWindow] = Json::object({{W::kIdentity, window.identity}});
  object[W::kControl] = Json::object({{W::kFingerprint, control.fingerprint}, {W::kRole, control.role}});
  return object;
}

bool FinalPasteBinding::operator==(const FinalPasteBinding& other) const {
  return canonicallyEqual(protocolVersion, other.protocolVersion) && canonicallyEqual(requestId, other.requestId) &&
         canonicallyEqual(intentId, other.intentId) && canonicallyEqual(actionPlanId, other.actionPlanId) &&
         canonicallyEqual(artifactId, other.artifactId) && canonicallyEqual(planFingerprint, other.planFingerprint) &&
         canonicallyEqual(bodySha256, other.bodySha256) && bodyUtf8Bytes == other.bodyUtf8Bytes &&
         sameOptionalText(attachmentManifestSha256, other.attachmentManifestSha256) &&
         attachmentCount == other.attachmentCount && destination == other.destination;
}

bool FinalPasteLocalAttachment::operator==(const FinalPasteLocalAttachment& other) const {
  // The path takes part, so the same content stored at two places counts as two different
  // attachments.
  return canonicallyEqual(artifactId, other.artifactId) && canonicallyEqual(fileName, other.fileName) &&
         canonicallyEqual(mimeType, other.mimeType) && canonicallyEqual(sha256, other.sha256) &&
         utf8Bytes == other.utf8Bytes && canonicallyEqual(localPath, other.localPath);
}

namespace FinalPasteProtocol {

std::optional<std::string> boundedString(const Json* value, std::size_t maxUnits) {
  // A minimum of zero does not let blank text through, as the blank test runs before the length
  // test.
  return boundedString(value, 0, maxUnits);
}

std::optional<std::string> boundedString(const Json* value, std::size_t minUnits, std::size_t maxUnits) {
  const auto* text = stringValue(value);
  if (text == nullptr || isBlank(*text, BlankSet::host)) return std::nullopt;
  // A character outside the Basic Multilingual Plane counts as two units: with a maximum of 4, two
  // such emoji fit and three do not. Surrounding blanks are counted and returned, since nothing is
  // trimmed.
  const auto units = utf16Length(*text);
  if (units < minUnits || units > maxUnits) return std::nullopt;
  return *text;
}

std::optional<std::string> nonEmptyString(const Json* value) {
  return boundedString(value, std::numeric_limits<std::size_t>::max());
}

std::optional<NullableText> nullableBoundedString(const Json* value, std::size_t maxUnits) {
  // There are three outcomes: none for an invalid value, a present but empty NullableText for an
  // explicit null, and one holding the text. A missing key arrives as a null pointer and is
  // invalid, so callers must test the outer optional before looking at the inner one.
  if (value != nullptr && value->is_null()) return NullableText{};
  auto text = boundedString(value, maxUnits);
  if (!text) return std::nullopt;
  return NullableText{std::move(*text)};
}

std::optional<std::string> hex64(const Json* value) {
  const auto* text = stringValue(value);
  if (text == nullptr || !isLowerHexSha256(*text)) return std::nullopt;
  return *text;
}

std::optional<NullableText> nullableHex64(const Json* value) {
  // The same three outcomes as nullableBoundedString: an explicit null is accepted, a missing key
  // is not.
  if (value != nullptr && value->is_null()) return NullableText{};
  auto text = hex64(value);
  if (!text) return std::nullopt;
  return NullableText{std::move(*text)};
}

std::optional<std::int64_t> exactInteger(const Json* value) {
  if (value == nullptr) return std::nullopt;
  return exactInt64(*value);
}

// The zorvat:: prefix is needed here and in sha256Hex below: the unqualified name would find this
// very function and call it without end.
std::optional<std::int64_t> parseTimestamp(std::string_view text) { return zorvat::parseTimestamp(text); }

std::string sha256Hex(std::string_view bytes) { return zorvat::sha256Hex(bytes); }

std::optional<std::span<const std::string_view>> bindingKeys(const Json& command) {
  const auto* version = stringValue(findKey(command, W::kProtocolVersion));
  if (version == nullptr) return std::nullopt;
  // The span refers to a table with static storage, so it stays valid after the command is gone.
  if (*version == W::kVersion1) return std::span<const std::string_view>(kBindingKeysV1);
  if (*version == W::kVersion2) return std::span<const std::string_view>(kBindingKeysV2);
  return std::nullopt;
}

// Neither the type nor unknown keys are looked at here; bindingKeys() supplies the list for a
// check of the whole key set.
std::optional<FinalPasteBinding> decodeBinding(const Json& command) {
  FinalPasteBinding binding;

  const auto* version = stringValue(findKey(command, W::kProtocolVersion));
  if (version == nullptr || (*version != W::kVersion1 && *version != W::kVersion2)) {
    return std::nullopt;
  }
  binding.protocolVersion = *version;

  // The pointers refer to the local binding, which must stay in place until the loop has filled
  // all four fields.
  const std::array<std::pair<std::string_view, std::string*>, 4> ids = {{
      {W::kRequestId, &binding.requestId},
      {W::kIntentId, &binding.intentId},
      {W::kActionPlanId, &binding.actionPlanId},
      {W::kArtifactId, &binding.artifactId},
  }};
  for (const auto& [key, field] : ids) {
    auto id = boundedString(findKey(command, key), kMaxIdUnits);
    if (!id) return std::nullopt;
    *field = std::move(*id);
  }

  auto planFingerprint = hex64(findKey(command, W::kPlanFingerprint));
  auto bodySha256 = hex64(findKey(command, W::kBodySha256));
  if (!planFingerprint || !bodySha256) return std::nullopt;
  binding.planFingerprint = std::move(*planFingerprint);
  binding.bodySha256 = std::move(*bodySha256);

  const auto bodyUtf8Bytes = integerInRange(findKey(command, W::kBodyUtf8Bytes), 0, kMaxBodyUtf8Bytes);
  if (!bodyUtf8Bytes) return std::nullopt;
  binding.bodyUtf8Bytes = *bodyUtf8Bytes;

  const auto* manifest = findKey(command, W::kAttachmentManifestSha256);
  const auto* count = findKey(command, W::kAttachmentCount);
  if (binding.protocolVersion == W::kVersion1) {
    // Mere presence is refused, so a version 1 command fails even when one of these keys holds
    // null. Version 2 needs both, and a null manifest digest fails in hex64.
    if (manifest != nullptr || count != nullptr) return std::nullopt;
  } else {
    auto manifestSha256 = hex64(manifest);
    const auto attachmentCount = integerInRange(count, 0, kMaxAttachmentCount);
    if (!manifestSha256 || !attachmentCount) return std::nullopt;
    binding.attachmentManifestSha256 = std::move(*manifestSha256);
    binding.attachmentCount = *attachmentCount;
  }

  const auto* destination = findKey(command, W::kDestination);
  if (destination == nullptr) return std::nullopt;
  auto decoded = decodeDestination(*destination);
  if (!decoded) return std::nullopt;
  binding.destination = std::move(*decoded);
  return binding;
}

std::optional<FinalPasteMacDestination> decodeDestination(const Json& object) {
  if (!hasExactKeys(object, kDestinationKeys)) return std::nullopt;
  // The size is judged on the object as received, before any field is read, with "/" counted as
  // its two-byte escape.
  const auto size = jsonWrittenSize(object, JsonWriteOptions{.escapeSlash = true});
  // "/" counts as two bytes, so a text a/b adds four bytes to the size, not three. An object for
  // which no size can be given is refused as well.
  if (!size || *size > kMaxDestinationJsonBytes) return std::nullopt;

  const auto* platform = stringValue(findKey(object, W::kPlatform));
  if (platform == nullptr || *platform != W::kPlatformMacos) return std::nullopt;

  FinalPasteMacDestination destination;
  // The upper bound of 2147483647 is what makes the narrowing cast below lossless. Zero and
  // negative ids are refused.
  const auto processId = integerInRange(findKey(object, W::kProcessId), 1, std::numeric_limits<std::int32_t>::max());
  if (!processId) return std::nullopt;
  destination.processId = static_cast<std::int32_t>(*processId);

  auto displayLabel = boundedString(findKey(object, W::kDisplayLabel), kMaxLabelUnits);
  auto recipientLabel = nullableBoundedString(findKey(object, W::kRecipientLabel), kMaxLabelUnits);
  auto contextFingerprint = nullableHex64(findKey(object, W::kContextFingerprint));
  auto unavailableFields = decodeUnavailableFields(findKey(object, W::kUnavailableFields));
  // Only the outer optionals are tested here, so an explicit null for the recipient label or
  // context fingerprint passes on to the next check.
  if (!displayLabel || !recipientLabel || !contextFingerprint || !unavailableFields) {
    return std::nullopt;
  }
  // A field must be listed as unavailable exactly when it is null. With a null recipient label the
  // right side is true, so the name has to be in the list; with a label present it is false, and
  // listing the name gets the destination refused. This must run before the moves below.
  if (lists(*unavailableFields, W::kRecipientLabel) != !recipientLabel->has_value() ||
      lists(*unavailableFields, W::kContextFingerprint) != !contextFingerprint->has_value()) {
    return std::nullopt;
  }
  destination.displayLabel = std::move(*displayLabel);
  destination.recipientLabel = std::move(*recipientLabel);
  destination.contextFingerprint = std::move(*contextFingerprint);
  destination.unavailableFields = std::move(*unavailableFields);

  const auto app = boundedTextObject(findKey(object, W::kApp), kAppKeys, {kMaxIdUnits});
  const auto window = boundedTextObject(findKey(object, W::kWindow), kWindowKeys, {kMaxIdUnits});
  const auto control =
      boundedTextObject(findKey(object, W::kControl), kControlKeys, {kMaxFingerprintUnits, kMaxRoleUnits});
  if (!app || !window || !control) return std::nullopt;
  destination.app.bundleId = (*app)[0];
  destination.window.identity = (*window)[0];
  destination.control.fingerprint = (*control)[0];
  destination.control.role = (*control)[1];
  return destination;
}

std::optional<std::vector<FinalPasteLocalAttachment>> decodeAttachments(const Json& command,
                                                                        const FinalPasteBinding& binding) {
  // The binding must come from this same command, since its version and count decide what the list
  // may look like.
  const auto* list = findKey(command, W::kAttachments);
  if (binding.protocolVersion == W::kVersion1) {
    // Version 1 has no attachments, and even an empty list is refused.
    if (list != nullptr) return std::nullopt;
    return std::vector<FinalPasteLocalAttachment>{};
  }
  const auto* elements = objectArray(list);
  if (elements == nullptr) return std::nullopt;
  // decodeBinding() yields no negative count, but a binding built elsewhere could hold one, and
  // the cast would turn -1 into the largest size_t.
  if (binding.attachmentCount < 0 || elements->size() != static_cast<std::size_t>(binding.attachmentCount)) {
    return std::nullopt;
  }
  std::vector<FinalPasteLocalAttachment> attachments;
  for (const auto& element : *elements) {
    auto attachment = decodeAttachment(element);
    if (!attachment) return std::nullopt;
    // Each new attachment is held against all earlier ones, so every pair is compared once. The
    // work grows with the square of the count, which decodeBinding() caps at kMaxAttachmentCount.
    for (const auto& earlier : attachments) {
      if (collides(earlier, *attachment)) return std::nullopt;
    }
    attachments.push_back(std::move(*attachment));
  }
  return attachments;
}

std::optional<std::string> portableFileName(const Json* value) {
  auto name = boundedString(value, kMaxFileNameUnits);
  if (!name) return std::nullopt;
  if (*name == "." || *name == "..") return std::nullopt;
  // Windows drops trailing dots and spaces, so "a.txt." would end up as "a.txt" and could land on
  // another file.
  if (name->ends_with('.') || name->ends_with(' ')) return std::nullopt;
  // "/" would make the name a path; the other characters are refused by common file systems.
  if (name->find_first_of(kForbiddenFileNameCharacters) != std::string::npos) return std::nullopt;
  for (const char byte : *name) {
    // The cast matters where char is signed: the bytes of non-ASCII UTF-8 text would be negative
    // there, fall below 0x20 and get names such as "é.txt" refused.
    if (static_cast<unsigned char>(byte) < 0x20) return std::nullopt;
  }
  // The stem is the first run of characters other than "."; reserved device names are refused
  // whatever follows them.
  const auto stem = [&] {
    const auto start = name->find_first_not_of('.');
    if (start == std::string::npos) return std::string_view(*name);
    const auto end = name->find('.', start);
    // For ".nul.txt" the start is 1 and the end is 4, giving "nul". Without a later dot the end is
    // npos, which as a length takes the rest of the name.
    return std::string_view(*name).substr(start, end == std::string::npos ? end : end - start);
  }();
  // Lowering makes "CON.md" match "con". Only a whole stem counts, so "console.txt" and
  // "com10.txt" pass.
  if (contains(kReservedDeviceNames, lowercaseFull(stem))) return std::nullopt;
  return name;
}

bool attachmentFileNameMatchesMimeType(std::string_view fileName, std::string_view mimeType) {
  // Only the file name is lowered, so "Data.CSV" fits the CSV type, while the MIME type itself
  // must match its row exactly.
  const auto lowered = lowercaseFull(fileName);
  for (const auto& [type, extension] : kMimeExtensions) {
    if (type == mimeType) return lowered.ends_with(extension);
  }
  return false;
}

Json bindingJSONObject(const FinalPasteBinding& binding) {
  // The type key is not written, so a caller that needs it adds its own. Version 1 gives nine
  // keys, and version 2 adds the count and, when set, the manifest digest.
  Json object = Json::object();
  object[W::kProtocolVersion] = binding.protocolVersion;
  object[W::kRequestId] = binding.requestId;
  object[W::kIntentId] = binding.intentId;
  object[W::kActionPlanId] = binding.actionPlanId;
  object[W::kArtifactId] = binding.artifactId;
  object[W::kPlanFingerprint] = binding.planFingerprint;
  object[W::kBodySha256] = binding.bodySha256;
  object[W::kBodyUtf8Bytes] = binding.bodyUtf8Bytes;
  object[W::kDestination] = binding.destination.toJSONObject();
  if (binding.protocolVersion == W::kVersion2) {
    // A missing digest leaves the key out instead of writing null. Bindings from decodeBinding()
    // always have one in version 2.
    if (binding.attachmentManifestSha256) {
      object[W::kAttachmentManifestSha256] = *binding.attachmentManifestSha256;
    }
    object[W::kAttachmentCount] = binding.attachmentCount;
  }
  return object;
}

}  // namespace FinalPasteProtocol
}  // namespace zorvat
