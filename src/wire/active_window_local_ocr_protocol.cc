/*
 * Turns the host's JSON request into a typed command, or into nothing at the first broken rule,
 * without saying which one. parseCommand works in a fixed order because later steps lean on
 * earlier ones: the request id is matched by the observation, the observation's id, fingerprint
 * and scope are matched by the grant, and the times come last since they are spread over both
 * objects. The parsed structs hold only what later steps or the command need. The observation also
 * travels on whole, as the base for the observation built after recognition.
 */
#include "wire/active_window_local_ocr_protocol.h"

#include <array>
#include <cmath>
#include <limits>
#include <span>

#include "base/digest.h"
#include "base/timestamp.h"
#include "base/unicode.h"

namespace zorvat {
namespace {

namespace W = ActiveWindowLocalOcrWire;
using Keys = std::span<const std::string_view>;

// These lists name the fields an object must have, so a new wire field has to be entered here as
// well as read below.
constexpr std::array<std::string_view, 4> kCommandKeys = {W::kType, W::kRequestId, W::kSourceObservation,
                                                          W::kVisualGrant};
constexpr std::array<std::string_view, 13> kObservationKeys = {
    W::kVersion,
    W::kObservationId,
    W::kTriggerId,
    W::kCapturedAt,
    W::kExecutionOs,
    W::kScope,
    W::kPresentationMode,
    W::kExplicitUserInstruction,
    W::kSurfaces,
    W::kEvidence,
    W::kSecurity,
    W::kDestination,
    W::kObservationFingerprint,
};
// Several names also occur in the observation's list. The two objects are looked up separately,
// and equal names do not imply equal rules: the "version" texts differ.
constexpr std::array<std::string_view, 12> kGrantKeys = {
    W::kVersion,
    W::kGrantId,
    W::kTriggerId,
    W::kSourceObservationId,
    W::kSourceObservationFingerprint,
    W::kExecutionOs,
    W::kScope,
    W::kPurpose,
    W::kIndicatorShownAt,
    W::kGrantedAt,
    W::kExpiresAt,
    W::kRawPixelUploadAllowed,
};
// Serves the observation's scope and the grant's scope alike, so a change here affects both.
constexpr std::array<std::string_view, 3> kScopeKeys = {W::kKind, W::kAppId, W::kWindowRef};
// tabRef, displayId and origin belong here although they carry no value: they must be present and
// null.
constexpr std::array<std::string_view, 12> kSurfaceKeys = {
    W::kSurfaceId, W::kKind,      W::kBrowserContext, W::kAppId,  W::kProcessId, W::kWindowRef,
    W::kTabRef,    W::kDisplayId, W::kTitleLabel,     W::kOrigin, W::kBounds,    W::kVersion,
};
constexpr std::array<std::string_view, 5> kSecurityKeys = {
    W::kSecureFieldsRemoved, W::kRedactionsApplied, W::kPrivateModeDetected, W::kRawPixelsUploaded, W::kPolicyWarnings,
};
constexpr std::array<std::string_view, 4> kRectKeys = {W::kX, W::kY, W::kWidth, W::kHeight};

// --- value rules; a missing value (nullptr) fails every one of them ---

bool hasExactKeys(const Json* object, Keys keys) { return object != nullptr && zorvat::hasExactKeys(*object, keys); }

// A string equal to the given text.
bool isText(const Json* value, std::string_view expected) {
  // The comparison is canonicallyEqual, not ==, so do not rely on matched strings having identical
  // bytes.
  const auto* text = stringValue(value);
  return text != nullptr && canonicallyEqual(*text, expected);
}

// A missing key is not null here: the sender has to write the null out.
bool isNull(const Json* value) { return value != nullptr && value->is_null(); }
// Only a literal false passes; null, 0 and a missing key do not.
bool isFalse(const Json* value) { return value != nullptr && value->is_boolean() && !value->get<bool>(); }

// Not blank once trimmed, at most maxClusters untrimmed; the untrimmed text.
std::optional<std::string> boundedString(const Json* value, std::size_t maxClusters) {
  // The limit itself is allowed: with 512, an id of 512 clusters passes and one of 513 fails.
  // Surrounding blanks count towards it and stay in the result.
  const auto* text = stringValue(value);
  if (text == nullptr || isBlank(*text, BlankSet::host) || graphemeCount(*text) > maxClusters) {
    return std::nullopt;
  }
  return *text;
}

// Any string of at most maxClusters, empty allowed, not trimmed.
std::optional<std::string> nullableBoundedString(const Json* value, std::size_t maxClusters) {
  // Despite the name, null is not handled here: both callers test isNull first and call this only
  // for other values.
  const auto* text = stringValue(value);
  if (text == nullptr || graphemeCount(*text) > maxClusters) return std::nullopt;
  return *text;
}

// Only the form is judged here; parseGrant later requires the grant to quote the same fingerprint.
std::optional<std::string> sha256String(const Json* value) {
  const auto* text = stringValue(value);
  if (text == nullptr || !isLowerHexSha256(*text)) return std::nullopt;
  return *text;
}

// Both whole-number rules drop a fraction toward zero and judge the integer part: 812.9 is 812,
// and -0.5 is 0.
std::optional<std::int32_t> int32(const Json* value) {
  // The range is tested in 64 bits, after the fraction is dropped and before the cast. So
  // 2147483647.5 passes as 2147483647, while 2147483648 is refused instead of wrapping.
  const auto number = value ? truncatedInt64(*value) : std::nullopt;
  if (!number || *number < std::numeric_limits<std::int32_t>::min() ||
      *number > std::numeric_limits<std::int32_t>::max()) {
    return std::nullopt;
  }
  return static_cast<std::int32_t>(*number);
}

// The sign is tested after truncation: 3.7 gives 3, and -1.2 becomes -1 and is refused.
std::optional<std::int64_t> nonnegativeInt(const Json* value) {
  const auto number = value ? truncatedInt64(*value) : std::nullopt;
  if (!number || *number < 0) return std::nullopt;
  return number;
}

std::optional<Rect> rect(const Json* value) {
  // Also covers a missing value, which makes the dereferences below valid.
  if (!hasExactKeys(value, kRectKeys)) return std::nullopt;
  const auto x = finiteNumber(findKey(*value, W::kX));
  const auto y = finiteNumber(findKey(*value, W::kY));
  const auto width = finiteNumber(findKey(*value, W::kWidth));
  const auto height = finiteNumber(findKey(*value, W::kHeight));
  if (!x || !y || !width || !height) return std::nullopt;
  // Only zero extents are refused. A width of -800 passes and is kept with its sign, so users of
  // the rectangle must standardize it before comparing edges.
  if (!(std::fabs(*width) > 0) || !(std::fabs(*height) > 0)) return std::nullopt;
  return Rect{*x, *y, *width, *height};
}

std::optional<std::int64_t> timestamp(const Json* value) {
  const auto* text = stringValue(value);
  if (text == nullptr) return std::nullopt;
  return parseTimestamp(*text);
}

// --- the objects of the command ---

struct Scope {
  // Both strings are the reference for later checks: the surface and the grant have to name the
  // same pair.
  std::string appId;
  std::string windowRef;
};

// Has no application or window of its own, because parseSurface requires them to equal the
// scope's.
struct Surface {
  std::string surfaceId;
  std::string version;
  std::int32_t processId = 0;
  Rect bounds;
  std::optional<std::string> titleLabel;
};

struct SourceObservation {
  std::string observationId;
  std::string fingerprint;
  Scope scope;
  Surface surface;
  // Any count from 0 up is accepted by the parser; it is buildObservation that refuses a count
  // other than 0.
  std::int64_t secureFieldsRemoved = 0;
};

// The id is all that is kept, since the grant's other texts are only compared with expected values
// and its times go to GrantTimes.
struct Grant {
  std::string grantId;
};

// These two become the window in which buildObservation accepts a capture time. The other two
// times serve only the order check.
struct GrantTimes {
  std::int64_t grantedAt = 0;
  std::int64_t expiresAt = 0;
};

std::optional<Scope> parseObservationScope(const Json* value) {
  if (!hasExactKeys(value, kScopeKeys)) return std::nullopt;
  if (!isText(findKey(*value, W::kKind), W::kScopeKindActiveWindow)) return std::nullopt;
  // Each id has its own limit of 512 clusters; neither may be blank.
  auto appId = boundedString(findKey(*value, W::kAppId), ActiveWindowLocalOcrProtocol::kMaxIdClusters);
  auto windowRef = boundedString(findKey(*value, W::kWindowRef), ActiveWindowLocalOcrProtocol::kMaxIdClusters);
  if (!appId || !windowRef) return std::nullopt;
  return Scope{std::move(*appId), std::move(*windowRef)};
}

// The grant's scope must name the same application and window as the observation's.
bool grantScopeMatches(const Json* value, const Scope& scope) {
  // Compares instead of parsing: the scope passed in has already met the blank and length rules,
  // so they are not repeated for the grant's strings.
  return hasExactKeys(value, kScopeKeys) && isText(findKey(*value, W::kKind), W::kScopeKindActiveWindow) &&
         isText(findKey(*value, W::kAppId), scope.appId) && isText(findKey(*value, W::kWindowRef), scope.windowRef);
}

// The one window surface of the observation, in the observation's own application and window.
std::optional<Surface> parseSurface(const Json* surfaces, const Scope& scope) {
  // An empty list and a list of two are both refused, which makes front() valid and leaves no
  // choice of surface.
  if (surfaces == nullptr || !surfaces->is_array() || surfaces->size() != 1) return std::nullopt;
  const Json& object = surfaces->front();
  if (!hasExactKeys(&object, kSurfaceKeys)) return std::nullopt;
  const auto field = [&](std::string_view key) { return findKey(object, key); };

  // Repeats the scope's application and window on purpose: without these tests the surface could
  // describe another window than the one the grant is matched against.
  if (!isText(field(W::kKind), W::kSurfaceKindWindow) || !isFalse(field(W::kBrowserContext)) ||
      !isText(field(W::kAppId), scope.appId) || !isText(field(W::kWindowRef), scope.windowRef) ||
      !isNull(field(W::kTabRef)) || !isNull(field(W::kDisplayId)) || !isNull(field(W::kOrigin))) {
    return std::nullopt;
  }
  Surface surface;
  const auto processId = int32(field(W::kProcessId));
  // The fraction is gone by now, so 0.9 counts as 0 and is refused.
  if (!processId || *processId < 1) return std::nullopt;
  surface.processId = *processId;
  auto surfaceId = boundedString(field(W::kSurfaceId), ActiveWindowLocalOcrProtocol::kMaxIdClusters);
  auto version = boundedString(field(W::kVersion), ActiveWindowLocalOcrProtocol::kMaxIdClusters);
  const auto bounds = rect(field(W::kBounds));
  if (!surfaceId || !version || !bounds) return std::nullopt;
  surface.surfaceId = std::move(*surfaceId);
  surface.version = std::move(*version);
  surface.bounds = *bounds;

  // Null and empty differ: null leaves titleLabel without a value, while "" sets it to an empty
  // string.
  const auto* title = field(W::kTitleLabel);
  if (!isNull(title)) {
    auto text = nullableBoundedString(title, ActiveWindowLocalOcrProtocol::kMaxTitleClusters);
    if (!text) return std::nullopt;
    surface.titleLabel = std::move(*text);
  }
  return surface;
}

// Raw pixels never leave the machine; a private-mode flag of either value is carried on in the
// observation for the capture to judge.
std::optional<std::int64_t> parseSecurity(const Json* value) {
  // Has to come before the private-mode test below, which dereferences its field without checking
  // that it was found.
  if (!hasExactKeys(value, kSecurityKeys)) return std::nullopt;
  const auto field = [&](std::string_view key) { return findKey(*value, key); };
  if (!isFalse(field(W::kRawPixelsUploaded))) return std::nullopt;
  const auto secureFieldsRemoved = nonnegativeInt(field(W::kSecureFieldsRemoved));
  if (!secureFieldsRemoved) return std::nullopt;
  const auto* privateMode = field(W::kPrivateModeDetected);
  // Three states pass: null, true and false. The value is not returned; it stays in the source
  // object.
  if (!isNull(privateMode) && !privateMode->is_boolean()) return std::nullopt;
  // Only the shape is checked. An empty list passes, and the entries are read later from the
  // source object, where buildObservation extends the redactions.
  if (stringArray(field(W::kRedactionsApplied)) == nullptr || stringArray(field(W::kPolicyWarnings)) == nullptr) {
    return std::nullopt;
  }
  return secureFieldsRemoved;
}

std::optional<SourceObservation> parseSourceObservation(const Json& object, const std::string& requestId,
                                                        const std::string& expectedOs) {
  const auto field = [&](std::string_view key) { return findKey(object, key); };
  // The trigger id must equal the request id, which ties the observation to this request; an
  // observation made for another one fails here.
  if (!isText(field(W::kVersion), W::kObservationVersion) || !isText(field(W::kExecutionOs), expectedOs) ||
      !isText(field(W::kPresentationMode), W::kPresentationModeScreen) || !isText(field(W::kTriggerId), requestId)) {
    return std::nullopt;
  }
  const auto* instruction = field(W::kExplicitUserInstruction);
  // The instruction is checked but not stored; it reaches the command only inside the copied
  // source object. Null and an empty string both pass.
  if (!isNull(instruction) &&
      !nullableBoundedString(instruction, ActiveWindowLocalOcrProtocol::kMaxInstructionClusters)) {
    return std::nullopt;
  }
  if (!isNull(field(W::kDestination))) return std::nullopt;

  SourceObservation observation;
  auto observationId = boundedString(field(W::kObservationId), ActiveWindowLocalOcrProtocol::kMaxIdClusters);
  auto fingerprint = sha256String(field(W::kObservationFingerprint));
  // Parsed before the surface, because parseSurface compares the surface's application and window
  // with it.
  auto scope = parseObservationScope(field(W::kScope));
  if (!observationId || !fingerprint || !scope) return std::nullopt;
  observation.observationId = std::move(*observationId);
  observation.fingerprint = std::move(*fingerprint);
  observation.scope = std::move(*scope);

  auto surface = parseSurface(field(W::kSurfaces), observation.scope);
  const auto secureFieldsRemoved = parseSecurity(field(W::kSecurity));
  if (!surface || !secureFieldsRemoved) return std::nullopt;
  observation.surface = std::move(*surface);
  observation.secureFieldsRemoved = *secureFieldsRemoved;

  // The evidence objects themselves are the observation builder's business.
  if (objectArray(field(W::kEvidence)) == nullptr) return std::nullopt;
  return observation;
}

// The grant must be for this request, this observation and this window, for local OCR only.
std::optional<Grant> parseGrant(const Json& object, const std::string& requestId, const SourceObservation& observation,
                                const std::string& expectedOs) {
  const auto field = [&](std::string_view key) { return findKey(object, key); };
  // The grant must quote the observation's id and its fingerprint. The id alone would not tell
  // apart two observations with the same id but different fingerprints.
  if (!isText(field(W::kVersion), W::kGrantVersion) || !isText(field(W::kExecutionOs), expectedOs) ||
      !isText(field(W::kTriggerId), requestId) || !isText(field(W::kSourceObservationId), observation.observationId) ||
      !isText(field(W::kSourceObservationFingerprint), observation.fingerprint) ||
      !isText(field(W::kPurpose), W::kGrantPurpose) || !isFalse(field(W::kRawPixelUploadAllowed))) {
    return std::nullopt;
  }
  auto grantId = boundedString(field(W::kGrantId), ActiveWindowLocalOcrProtocol::kMaxIdClusters);
  // The scope check takes the observation's scope, so that must still be intact: parseCommand
  // moves its strings out only after this call.
  if (!grantId || !grantScopeMatches(field(W::kScope), observation.scope)) return std::nullopt;
  return Grant{std::move(*grantId)};
}

// The indicator was shown, the window captured, the grant given and its expiry set in that order,
// each step within 30 seconds of the one before (exactly 30.000 seconds passes); the grant must
// not expire the moment it is given.
std::optional<GrantTimes> checkTimes(const Json& observation, const Json& grant) {
  // Reads the raw objects because the capture time sits in the observation and the other three in
  // the grant. One unreadable time refuses the command.
  const auto capturedAt = timestamp(findKey(observation, W::kCapturedAt));
  const auto indicatorShownAt = timestamp(findKey(grant, W::kIndicatorShownAt));
  const auto grantedAt = timestamp(findKey(grant, W::kGrantedAt));
  const auto expiresAt = timestamp(findKey(grant, W::kExpiresAt));
  if (!capturedAt || !indicatorShownAt || !grantedAt || !expiresAt) return std::nullopt;

  constexpr auto kMaxStep = ActiveWindowLocalOcrProtocol::kMaxStepMillis;
  // Each step has its own limit, so the whole span may reach 90 seconds: indicator at 0, capture
  // at 30, grant at 60 and expiry at 90 passes. A grant at 60.001 fails. The first two steps may
  // be 0 long, the last may not.
  const bool ordered = *indicatorShownAt <= *capturedAt && *capturedAt <= *grantedAt &&
                       *capturedAt - *indicatorShownAt <= kMaxStep && *grantedAt - *capturedAt <= kMaxStep &&
                       *expiresAt > *grantedAt && *expiresAt - *grantedAt <= kMaxStep;
  if (!ordered) return std::nullopt;
  return GrantTimes{*grantedAt, *expiresAt};
}

}  // namespace

namespace ActiveWindowLocalOcrProtocol {

std::optional<ActiveWindowLocalOcrCommand> parseCommand(const Json& object, const std::string& expectedOs) {
  if (!hasExactKeys(&object, kCommandKeys)) return std::nullopt;
  if (!isText(findKey(object, W::kType), W::kCommandType)) return std::nullopt;
  auto requestId = boundedString(findKey(object, W::kRequestId), kMaxIdClusters);
  if (!requestId) return std::nullopt;

  const auto* observationObject = findKey(object, W::kSourceObservation);
  const auto* grantObject = findKey(object, W::kVisualGrant);
  // Rules out missing objects too, so both pointers can be dereferenced from here on.
  if (!hasExactKeys(observationObject, kObservationKeys) || !hasExactKeys(grantObject, kGrantKeys)) {
    return std::nullopt;
  }

  // Must precede the grant, which is checked against the id, fingerprint and scope found here.
  auto observation = parseSourceObservation(*observationObject, *requestId, expectedOs);
  if (!observation) return std::nullopt;
  auto grant = parseGrant(*grantObject, *requestId, *observation, expectedOs);
  if (!grant) return std::nullopt;
  const auto times = checkTimes(*observationObject, *grantObject);
  if (!times) return std::nullopt;

  // The strings are moved, so observation and grant must not be read after this. The source object
  // is copied instead, and the command stays valid when the caller's JSON is gone.
  return ActiveWindowLocalOcrCommand{
      .requestId = std::move(*requestId),
      .grantId = std::move(grant->grantId),
      .appId = std::move(observation->scope.appId),
      .processId = observation->surface.processId,
      .windowRef = std::move(observation->scope.windowRef),
      .surfaceId = std::move(observation->surface.surfaceId),
      .surfaceVersion = std::move(observation->surface.version),
      .surfaceBounds = observation->surface.bounds,
      .titleLabel = std::move(observation->surface.titleLabel),
      .sourceObservationFingerprint = std::move(observation->fingerprint),
      .sourceSecureFieldsRemoved = observation->secureFieldsRemoved,
      .grantedAt = times->grantedAt,
      .expiresAt = times->expiresAt,
      .sourceObservation = *observationObject,
  };
}

}  // namespace ActiveWindowLocalOcrProtocol
}  // namespace zorvat
