/*
 * Turns the bytes of one apply command into a typed command, or throws a protocol error carrying
 * the reason of the first check that failed. Decoding goes from outer form to meaning: size, JSON,
 * key sets, member types, then validation, and later steps rely on what earlier ones established.
 * Validation ties the claim to the authority, compares the two roots, indexes both manifests by
 * path, checks their digests, and finally recomputes the difference between them, which the listed
 * changes must match exactly. The indexes and sets hold views and pointers into the command, so it
 * must not be moved or altered while validation runs.
 */
#include "workspace/apply_protocol.h"

#include <algorithm>
#include <array>
#include <deque>
#include <unordered_set>
#include <utility>

#include "base/digest.h"
#include "base/json.h"
#include "base/unicode.h"
#include "base/uuid.h"
#include "workspace/portable_path.h"
#include "workspace/snapshot_digest.h"
#include "workspace/wire.h"

namespace zorvat::workspace::DoATaskWorkspaceApplyProtocol {
namespace {

// Being noreturn, it lets the code after a failed check rely on that check, as takeInt64 does when
// it dereferences its optional.
[[noreturn]] void refuse(std::string_view reason) { throw DoATaskWorkspaceApplyProtocolError::invalid(reason); }

// ---------------------------------------------------------------------------------------------
// Key sets. Constant tables: nothing to initialise at run time, so nothing to race on.

constexpr std::array<std::string_view, 13> kTopKeys = {Wire::Key::kWireVersion,
                                                       Wire::Key::kVersion,
                                                       Wire::Key::kPlatform,
                                                       Wire::Key::kAuthority,
                                                       Wire::Key::kClaim,
                                                       Wire::Key::kLocalNonce,
                                                       Wire::Key::kSourceRootPath,
                                                       Wire::Key::kStagingRootPath,
                                                       Wire::Key::kSourceSnapshotSha256,
                                                       Wire::Key::kStagedSnapshotSha256,
                                                       Wire::Key::kChanges,
                                                       Wire::Key::kBaselineManifest,
                                                       Wire::Key::kStagedManifest};

constexpr std::array<std::string_view, 10> kAuthorityKeys = {Wire::Key::kVersion,
                                                             Wire::Key::kApplyAttemptId,
                                                             Wire::Key::kStagingId,
                                                             Wire::Key::kChangeSetId,
                                                             Wire::Key::kExecutionId,
                                                             Wire::Key::kSourceRootHandleSha256,
                                                             Wire::Key::kStagingRootHandleSha256,
                                                             Wire::Key::kChangeCount,
                                                             Wire::Key::kApplyApprovalFingerprint,
                                                             Wire::Key::kExpiresAt};

// Besides the version, eight of these members repeat the authority: validateClaim compares seven
// of them and validateBinding the change count.
constexpr std::array<std::string_view, 16> kClaimKeys = {Wire::Key::kVersion,
                                                         Wire::Key::kStatus,
                                                         Wire::Key::kApplyAttemptId,
                                                         Wire::Key::kStagingId,
                                                         Wire::Key::kChangeSetId,
                                                         Wire::Key::kExecutionId,
                                                         Wire::Key::kDesktopInstanceId,
                                                         Wire::Key::kEngineId,
                                                         Wire::Key::kPlatform,
                                                         Wire::Key::kSourceRootHandleSha256,
                                                         Wire::Key::kStagingRootHandleSha256,
                                                         Wire::Key::kChangeCount,
                                                         Wire::Key::kApplyApprovalFingerprint,
                                                         Wire::Key::kLocalNonceSha256,
                                                         Wire::Key::kClaimedAt,
                                                         Wire::Key::kPerformBy};

// Serves both manifests. The digest key must be present for a folder too, where its value is null.
constexpr std::array<std::string_view, 5> kManifestKeys = {
    Wire::Key::kPortablePath, Wire::Key::kKind, Wire::Key::kSha256, Wire::Key::kByteSize, Wire::Key::kOwnerExecutable};

// Both sides are spelled out in every change: an added file carries null for its two "before"
// members, and leaving the keys out is refused.
constexpr std::array<std::string_view, 7> kChangeKeys = {
    Wire::Key::kPortablePath, Wire::Key::kRelativePathSha256, Wire::Key::kKind,      Wire::Key::kBeforeSha256,
    Wire::Key::kAfterSha256,  Wire::Key::kBeforeBytes,        Wire::Key::kAfterBytes};

constexpr std::array<std::string_view, 2> kEngineIds = {Wire::kEngineCodexLocal, Wire::kEngineClaudeLocal};

// ---------------------------------------------------------------------------------------------
// Generic tree checks, in the order the tokens are reported.

void checkShapes(const Json& top) {
  // The results of findKey are dereferenced without a test, which holds only because decode has
  // already checked the top-level key set.
  if (!findKey(top, Wire::Key::kAuthority)->is_object() || !findKey(top, Wire::Key::kClaim)->is_object() ||
      objectArray(findKey(top, Wire::Key::kBaselineManifest)) == nullptr ||
      objectArray(findKey(top, Wire::Key::kStagedManifest)) == nullptr ||
      objectArray(findKey(top, Wire::Key::kChanges)) == nullptr) {
    refuse(ApplyProtocolReason::kShape);
  }
}

// The table's size is deduced, so one function serves the five manifest keys and the seven change
// keys. An empty array passes.
template <std::size_t N>
void checkEachKeySet(const Json& array, const std::array<std::string_view, N>& keys, std::string_view reason) {
  for (const Json& element : array) {
    if (!hasExactKeys(element, keys)) {
      refuse(reason);
    }
  }
}

// Needs checkShapes to have run, since it treats the members as objects and as arrays of objects.
// A command wrong in several places reports the first in this order: authority, claim, manifests,
// changes.
void checkNestedKeySets(const Json& top) {
  if (!hasExactKeys(*findKey(top, Wire::Key::kAuthority), kAuthorityKeys)) {
    refuse(ApplyProtocolReason::kAuthority);
  }
  if (!hasExactKeys(*findKey(top, Wire::Key::kClaim), kClaimKeys)) {
    refuse(ApplyProtocolReason::kClaim);
  }
  checkEachKeySet(*findKey(top, Wire::Key::kBaselineManifest), kManifestKeys, ApplyProtocolReason::kManifest);
  checkEachKeySet(*findKey(top, Wire::Key::kStagedManifest), kManifestKeys, ApplyProtocolReason::kManifest);
  checkEachKeySet(*findKey(top, Wire::Key::kChanges), kChangeKeys, ApplyProtocolReason::kChange);
}

// ---------------------------------------------------------------------------------------------
// Typed decoding. Key sets were checked, so every member looked up here exists; strings are moved
// out of the tree, which is discarded afterwards.

Json& memberOf(Json& object, std::string_view key) { return object.find(key).value(); }

// Moving the string out leaves the tree's value unspecified, so each key may be taken only once.
std::string takeString(Json& object, std::string_view key) {
  Json& value = memberOf(object, key);
  if (!value.is_string()) {
    refuse(ApplyProtocolReason::kDecode);
  }
  return std::move(value.get_ref<std::string&>());
}

// Null is the only way to say "no value" here. A number or any other type still refuses through
// takeString.
std::optional<std::string> takeNullableString(Json& object, std::string_view key) {
  if (memberOf(object, key).is_null()) {
    return std::nullopt;
  }
  return takeString(object, key);
}

std::int64_t takeInt64(Json& object, std::string_view key) {
  std::optional<std::int64_t> value = exactInt64(memberOf(object, key));
  if (!value) {
    refuse(ApplyProtocolReason::kDecode);
  }
  return *value;
}

// Null and zero stay apart: an added empty file has null bytes before and 0 bytes after, and
// describesSide depends on that difference.
std::optional<std::int64_t> takeNullableInt64(Json& object, std::string_view key) {
  if (memberOf(object, key).is_null()) {
    return std::nullopt;
  }
  return takeInt64(object, key);
}

// Nothing is converted: the number 1 or the string "true" refuses.
bool takeBool(Json& object, std::string_view key) {
  const Json& value = memberOf(object, key);
  if (!value.is_boolean()) {
    refuse(ApplyProtocolReason::kDecode);
  }
  return value.get<bool>();
}

// Checks only the types of the members; their contents are left to validate. Each failed take
// refuses with the same reason, so the order of the lines does not affect what is reported.
DoATaskWorkspaceNativeAuthority decodeAuthority(Json& object) {
  DoATaskWorkspaceNativeAuthority authority;
  authority.version = takeString(object, Wire::Key::kVersion);
  authority.apply_attempt_id = takeString(object, Wire::Key::kApplyAttemptId);
  authority.staging_id = takeString(object, Wire::Key::kStagingId);
  authority.change_set_id = takeString(object, Wire::Key::kChangeSetId);
  authority.execution_id = takeString(object, Wire::Key::kExecutionId);
  authority.source_root_handle_sha256 = takeString(object, Wire::Key::kSourceRootHandleSha256);
  authority.staging_root_handle_sha256 = takeString(object, Wire::Key::kStagingRootHandleSha256);
  authority.change_count = takeInt64(object, Wire::Key::kChangeCount);
  authority.apply_approval_fingerprint = takeString(object, Wire::Key::kApplyApprovalFingerprint);
  authority.expires_at = takeString(object, Wire::Key::kExpiresAt);
  return authority;
}

DoATaskWorkspaceNativeClaim decodeClaim(Json& object) {
  DoATaskWorkspaceNativeClaim claim;
  claim.version = takeString(object, Wire::Key::kVersion);
  claim.status = takeString(object, Wire::Key::kStatus);
  claim.apply_attempt_id = takeString(object, Wire::Key::kApplyAttemptId);
  claim.staging_id = takeString(object, Wire::Key::kStagingId);
  claim.change_set_id = takeString(object, Wire::Key::kChangeSetId);
  claim.execution_id = takeString(object, Wire::Key::kExecutionId);
  claim.desktop_instance_id = takeString(object, Wire::Key::kDesktopInstanceId);
  claim.engine_id = takeString(object, Wire::Key::kEngineId);
  claim.platform = takeString(object, Wire::Key::kPlatform);
  claim.source_root_handle_sha256 = takeString(object, Wire::Key::kSourceRootHandleSha256);
  claim.staging_root_handle_sha256 = takeString(object, Wire::Key::kStagingRootHandleSha256);
  claim.change_count = takeInt64(object, Wire::Key::kChangeCount);
  claim.apply_approval_fingerprint = takeString(object, Wire::Key::kApplyApprovalFingerprint);
  claim.local_nonce_sha256 = takeString(object, Wire::Key::kLocalNonceSha256);
  claim.claimed_at = takeString(object, Wire::Key::kClaimedAt);
  claim.perform_by = takeString(object, Wire::Key::kPerformBy);
  return claim;
}

// The digest may be null here for either kind; validateManifest later requires it for a file and
// forbids it for a folder.
DoATaskWorkspaceNativeManifestEntry decodeManifestEntry(Json& object) {
  DoATaskWorkspaceNativeManifestEntry entry;
  entry.portable_path = takeString(object, Wire::Key::kPortablePath);
  entry.kind = takeString(object, Wire::Key::kKind);
  entry.sha256 = takeNullableString(object, Wire::Key::kSha256);
  entry.byte_size = takeInt64(object, Wire::Key::kByteSize);
  entry.owner_executable = takeBool(object, Wire::Key::kOwnerExecutable);
  return entry;
}

// Which of the four nullable members must be present depends on the manifests, so that is settled
// in validateChanges and not here.
DoATaskWorkspaceNativeChange decodeChange(Json& object) {
  DoATaskWorkspaceNativeChange change;
  change.portable_path = takeString(object, Wire::Key::kPortablePath);
  change.relative_path_sha256 = takeString(object, Wire::Key::kRelativePathSha256);
  change.kind = takeString(object, Wire::Key::kKind);
  change.before_sha256 = takeNullableString(object, Wire::Key::kBeforeSha256);
  change.after_sha256 = takeNullableString(object, Wire::Key::kAfterSha256);
  change.before_bytes = takeNullableInt64(object, Wire::Key::kBeforeBytes);
  change.after_bytes = takeNullableInt64(object, Wire::Key::kAfterBytes);
  return change;
}

// Every object of the array, in order.
template <typename Record>
std::vector<Record> decodeEach(Json& array, Record (*decodeOne)(Json&)) {
  std::vector<Record> records;
  records.reserve(array.size());
  for (Json& object : array) records.push_back(decodeOne(object));
  return records;
}

// Strips the strings out of the tree as it goes, so the tree must not be read again afterwards.
// The arrays keep their order.
DoATaskWorkspaceNativeCommand decodeTyped(Json& top) {
  DoATaskWorkspaceNativeCommand command;
  command.wire_version = takeString(top, Wire::Key::kWireVersion);
  command.version = takeString(top, Wire::Key::kVersion);
  command.platform = takeString(top, Wire::Key::kPlatform);
  command.authority = decodeAuthority(memberOf(top, Wire::Key::kAuthority));
  command.claim = decodeClaim(memberOf(top, Wire::Key::kClaim));
  command.local_nonce = takeString(top, Wire::Key::kLocalNonce);
  command.source_root_path = takeString(top, Wire::Key::kSourceRootPath);
  command.staging_root_path = takeString(top, Wire::Key::kStagingRootPath);
  command.source_snapshot_sha256 = takeString(top, Wire::Key::kSourceSnapshotSha256);
  command.staged_snapshot_sha256 = takeString(top, Wire::Key::kStagedSnapshotSha256);
  command.changes = decodeEach(memberOf(top, Wire::Key::kChanges), decodeChange);
  command.baseline_manifest = decodeEach(memberOf(top, Wire::Key::kBaselineManifest), decodeManifestEntry);
  command.staged_manifest = decodeEach(memberOf(top, Wire::Key::kStagedManifest), decodeManifestEntry);
  return command;
}

// ---------------------------------------------------------------------------------------------
// Validation.

constexpr std::int64_t kMinChangeCount = 1;
// Also bounds the list of changes itself, because validateBinding requires its size to equal this
// count: 500 passes, 501 refuses.
constexpr std::int64_t kMaxChangeCount = 500;
// Applies to each manifest on its own and is tested before any memory is reserved for its index.
constexpr std::size_t kMaxManifestEntries = 100'000;
// 2^31 bytes for one entry. Testing each entry against it first is what keeps the running sum in
// validateManifest from overflowing.
constexpr std::int64_t kMaxEntryBytes = 2'147'483'648;
// The limit for all files of one manifest added together; the two manifests are not added to each
// other.
constexpr std::int64_t kMaxManifestFileBytes = 2'147'483'648;
// Counted in bytes, not characters, so a path with non-ASCII letters reaches it with fewer
// characters.
constexpr std::size_t kMaxRootPathBytes = 32'768;
// The claim window, held in whole milliseconds: exactly 10.001 s passes, 10.002 s does not.
constexpr std::int64_t kMaxClaimWindowMillis = 10'001;
// 32 bytes are 256 bits; at 6 bits a character that takes 43 characters without padding, with 2
// bits left over.
constexpr std::size_t kNonceCharacters = 43;
constexpr std::size_t kNonceBytes = 32;

// A UUID in lowercase text with a known version (1-8) and the RFC 4122 variant.
bool validUUID(std::string_view text) {
  // Capital hex digits are refused so that an identifier has a single spelling, since
  // validateClaim compares identifiers as plain text.
  if (!isUuidText(text) || std::any_of(text.begin(), text.end(), [](char c) { return c >= 'A' && c <= 'F'; })) {
    return false;
  }
  // In the text form 8-4-4-4-12 the third group starts at index 14 and the fourth at index 19.
  // Reading these positions is in bounds only because isUuidText has already accepted the text.
  const char versionDigit = text[14];
  const char variantDigit = text[19];
  const bool knownVersion = versionDigit >= '1' && versionDigit <= '8';
  const bool rfcVariant = variantDigit == '8' || variantDigit == '9' || variantDigit == 'a' || variantDigit == 'b';
  return knownVersion && rfcVariant;
}

bool validHash(std::string_view text) { return isLowerHexSha256(text); }

// The strict decoder refuses any character outside the URL alphabet, padding and spare bits.
bool validNonce(std::string_view text) {
  if (text.size() != kNonceCharacters) {
    return false;
  }
  const std::optional<std::string> decoded = base64UrlDecode(text);
  return decoded && decoded->size() == kNonceBytes;
}

// Checks the fixed values and the form of each identifier and digest before it compares the nonce
// and the counts. All of its failures share one reason, so a caller cannot tell from the error
// which part was wrong.
void validateBinding(const DoATaskWorkspaceNativeCommand& command) {
  const auto& authority = command.authority;
  const auto& claim = command.claim;
  bool versions = command.wire_version == Wire::kNativeWireVersion && command.version == Wire::kNativeApplyVersion &&
                  command.platform == Wire::kPlatformMacos &&
                  authority.version == Wire::kLocalWorkspaceStagingVersion &&
                  claim.version == Wire::kLocalWorkspaceStagingVersion;
  // The claim must still be in the claimed state, and both the platform and the engine must be
  // among the values this protocol knows.
  bool liveClaim = claim.status == Wire::kClaimStatusClaimed && claim.platform == Wire::kPlatformMacos &&
                   std::find(kEngineIds.begin(), kEngineIds.end(), claim.engine_id) != kEngineIds.end();
  bool identifiers = validUUID(authority.apply_attempt_id) && validUUID(authority.staging_id) &&
                     validUUID(authority.change_set_id) && validUUID(authority.execution_id) &&
                     validUUID(claim.desktop_instance_id);
  bool digests = validHash(authority.source_root_handle_sha256) && validHash(authority.staging_root_handle_sha256) &&
                 validHash(authority.apply_approval_fingerprint) && validHash(claim.local_nonce_sha256) &&
                 validHash(command.source_snapshot_sha256) && validHash(command.staged_snapshot_sha256);
  if (!versions || !liveClaim || !identifiers || !digests || !validNonce(command.local_nonce)) {
    refuse(ApplyProtocolReason::kBinding);
  }
  // The nonce's text, not its decoded bytes, is what the claim's digest binds.
  bool counts = sha256(command.local_nonce) == claim.local_nonce_sha256 && authority.change_count >= kMinChangeCount &&
                authority.change_count <= kMaxChangeCount && claim.change_count == authority.change_count &&
                command.changes.size() == static_cast<std::size_t>(authority.change_count);
  // The order inside the condition matters: the count is known to be at least 1 before it is cast
  // to an unsigned size, where a negative count would turn into a huge one.
  if (!counts) {
    refuse(ApplyProtocolReason::kBinding);
  }
}

// Runs after validateBinding, which has already proven the form of the authority's identifiers and
// digests. Equality with them is therefore enough to prove the claim's copies too.
void validateClaim(const DoATaskWorkspaceNativeCommand& command) {
  const auto& authority = command.authority;
  const auto& claim = command.claim;
  bool repeatsAuthority = claim.apply_attempt_id == authority.apply_attempt_id &&
                          claim.staging_id == authority.staging_id && claim.change_set_id == authority.change_set_id &&
                          claim.execution_id == authority.execution_id &&
                          claim.source_root_handle_sha256 == authority.source_root_handle_sha256 &&
                          claim.staging_root_handle_sha256 == authority.staging_root_handle_sha256 &&
                          claim.apply_approval_fingerprint == authority.apply_approval_fingerprint;
  if (!repeatsAuthority) {
    refuse(ApplyProtocolReason::kClaim);
  }
  // The three instants must satisfy claimed_at < perform_by <= expires_at: a deadline equal to the
  // claim time refuses, one equal to the authority's expiry passes. No clock is read here, so
  // whether the deadline has already passed is not decided by this check.
  std::optional<std::int64_t> claimedAt = parseDate(claim.claimed_at);
  std::optional<std::int64_t> performBy = parseDate(claim.perform_by);
  std::optional<std::int64_t> expiresAt = parseDate(authority.expires_at);
  if (!claimedAt || !performBy || !expiresAt) {
    refuse(ApplyProtocolReason::kClaim);
  }
  // Timestamps lie in years 0000-9999, so these differences cannot overflow.
  if (*claimedAt >= *performBy || *performBy > *expiresAt || *performBy - *claimedAt > kMaxClaimWindowMillis) {
    refuse(ApplyProtocolReason::kClaim);
  }
}

// Works on the text of the two paths alone; no folder is opened and no link is resolved.
void validateRoots(const std::string& source, const std::string& staging) {
  auto sane = [](const std::string& path) {
    // A zero byte would end the path early in system calls that take C strings. The root folder is
    // excluded because it holds every other path, so no second root could lie outside it.
    return path.size() <= kMaxRootPathBytes && path.starts_with('/') && path.find('\0') == std::string::npos &&
           path.find('\\') == std::string::npos && path != "/" && lexicalAbsolutePath(path);
  };
  if (!sane(source) || !sane(staging)) {
    refuse(ApplyProtocolReason::kRoot);
  }
  // Lexically clean absolute paths are already in their standard form, so plain text comparison
  // decides whether one root holds the other; canonically equivalent spellings are one text, so
  // the comparison is made on the NFC forms.
  auto holds = [](const std::string& outer, const std::string& inner) {
    // The slash test keeps siblings apart: "/work/app" is a text prefix of "/work/app2" but does
    // not hold it, while it does hold "/work/app/stage". The size test ensures that there is a
    // character to read at that index.
    return inner.size() > outer.size() && inner.starts_with(outer) && inner[outer.size()] == '/';
  };
  // An accented letter may be written as one code point or as a base letter with a combining mark;
  // without this step two spellings of one path would count as two roots.
  const std::string sourceText = nfc(source);
  const std::string stagingText = nfc(staging);
  if (sourceText == stagingText || holds(sourceText, stagingText) || holds(stagingText, sourceText)) {
    refuse(ApplyProtocolReason::kRoot);
  }
}

using ManifestIndex = std::unordered_map<std::string_view, const DoATaskWorkspaceNativeManifestEntry*>;

// Null stands for "no such entry", and the callers use that to tell added and deleted files from
// modified ones.
const DoATaskWorkspaceNativeManifestEntry* lookup(const ManifestIndex& index, std::string_view path) {
  auto found = index.find(path);
  return found == index.end() ? nullptr : found->second;
}

// validateManifest refuses every other kind, so the later steps may treat an entry that is not a
// folder as a file.
bool isDirectory(const DoATaskWorkspaceNativeManifestEntry& entry) { return entry.kind == Wire::kEntryKindDirectory; }
bool isFile(const DoATaskWorkspaceNativeManifestEntry& entry) { return entry.kind == Wire::kEntryKindFile; }

// The manifest keyed by path. The index points into `manifest`, which must outlive it.
ManifestIndex validateManifest(const std::vector<DoATaskWorkspaceNativeManifestEntry>& manifest) {
  if (manifest.size() > kMaxManifestEntries) {
    refuse(ApplyProtocolReason::kManifest);
  }
  ManifestIndex index;
  index.reserve(manifest.size());
  // Most paths are already their own case key; only keys that differ are stored separately, in a
  // deque so that the views into them stay valid.
  std::unordered_set<std::string_view> caseKeys;
  caseKeys.reserve(manifest.size());
  std::deque<std::string> ownedCaseKeys;
  std::int64_t fileBytes = 0;
  for (const DoATaskWorkspaceNativeManifestEntry& entry : manifest) {
    const std::string& path = entry.portable_path;
    validatePortablePath(path);
    // The key is a view of the entry's own path, so a failed insertion means that the same path
    // occurred earlier in this manifest.
    if (!index.emplace(path, &entry).second) {
      refuse(ApplyProtocolReason::kManifest);
    }
    std::string caseKey = caseCollisionKey(path);
    std::string_view caseKeyView = path;
    if (caseKey != path) {
      // The local key ends with this pass of the loop, so it is moved into the deque before a view
      // of it is kept.
      caseKeyView = ownedCaseKeys.emplace_back(std::move(caseKey));
    }
    // The set compares text wherever it is stored, so a path whose key equals an earlier path's
    // key is refused even though the two paths differ. On a file system that ignores case both
    // would name one file.
    if (!caseKeys.insert(caseKeyView).second) {
      refuse(ApplyProtocolReason::kManifest);
    }
    // Holds for folders as well as files and comes before the sum below, which relies on it.
    if (entry.byte_size < 0 || entry.byte_size > kMaxEntryBytes) {
      refuse(ApplyProtocolReason::kManifest);
    }
    if (isDirectory(entry)) {
      // Leaves exactly one valid form for a folder: no digest, size 0, executable. Two folder
      // entries with the same path therefore never differ, and reviewedDifference need not compare
      // them.
      if (entry.sha256 || entry.byte_size != 0 || !entry.owner_executable) {
        refuse(ApplyProtocolReason::kManifest);
      }
    } else if (isFile(entry)) {
      fileBytes += entry.byte_size;  // at most 100,000 times 2^31: no overflow
      // The sum is tested after each file: two files of 1.5 GiB each pass the entry limit, but the
      // second brings the sum to 3 GiB and refuses. A sum of exactly 2^31 passes.
      if (!entry.sha256 || !validHash(*entry.sha256) || fileBytes > kMaxManifestFileBytes) {
        refuse(ApplyProtocolReason::kManifest);
      }
    } else {
      refuse(ApplyProtocolReason::kManifest);
    }
  }
  // The stored case keys are freed on return; the index is unaffected because its keys view the
  // manifest and not the deque.
  return index;
}

// Views into the manifests of the command. Files are kept in a set because each change is looked
// up in it; folders only need to be walked once.
struct ReviewedDifference {
  std::unordered_set<std::string_view> changedFiles;
  std::vector<std::string_view> directoryChanges;
};

// Paths are unique within each manifest, so walking the lists visits every path of the union once
// (in list order, which is kinder to the cache than walking the maps).
ReviewedDifference reviewedDifference(const std::vector<DoATaskWorkspaceNativeManifestEntry>& baselineManifest,
                                      const ManifestIndex& baseline,
                                      const std::vector<DoATaskWorkspaceNativeManifestEntry>& stagedManifest,
                                      const ManifestIndex& staged) {
  ReviewedDifference difference;
  // At least one of the two entries must be given: the test for an added folder below dereferences
  // "after" once "before" is null.
  auto classify = [&](std::string_view path, const DoATaskWorkspaceNativeManifestEntry* before,
                      const DoATaskWorkspaceNativeManifestEntry* after) {
    // A file that became a folder, or the reverse, cannot be described by one change, so the whole
    // command is refused.
    if (before != nullptr && after != nullptr && before->kind != after->kind) {
      refuse(ApplyProtocolReason::kChange);
    }
    // The kinds are equal by now, so a folder present on both sides is unchanged and one without
    // an "after" was removed.
    if (before != nullptr && isDirectory(*before)) {
      if (after == nullptr) {
        difference.directoryChanges.push_back(path);
      }
      return;
    }
    if (before == nullptr && isDirectory(*after)) {
      difference.directoryChanges.push_back(path);
      return;
    }
    if (before != nullptr && after != nullptr) {
      // A change may alter content, never the owner's execute permission.
      if (before->owner_executable != after->owner_executable) {
        // This comes before the contents are compared, so a flipped permission refuses even when
        // the bytes are the same.
        refuse(ApplyProtocolReason::kChange);
      }
      // An unchanged file stays out of the set, so a change that names it is refused later in
      // validateChanges.
      if (before->sha256 == after->sha256 && before->byte_size == after->byte_size) {
        return;
      }
    }
    // Reached by files that were added, deleted, or altered in digest or size.
    difference.changedFiles.insert(path);
  };
  // This pass covers every baseline path, whether or not it is still staged; the next adds those
  // that are only staged. With a and b in the baseline and b and c staged, a and b are classified
  // here and c below.
  for (const DoATaskWorkspaceNativeManifestEntry& before : baselineManifest) {
    classify(before.portable_path, &before, lookup(staged, before.portable_path));
  }
  for (const DoATaskWorkspaceNativeManifestEntry& after : stagedManifest) {
    if (!baseline.contains(after.portable_path)) {
      classify(after.portable_path, nullptr, &after);
    }
  }
  return difference;
}

// Expects at least one entry. validateChanges ensures that by first finding the path among the
// changed files, which come from the manifests.
std::string_view expectedChangeKind(const DoATaskWorkspaceNativeManifestEntry* before,
                                    const DoATaskWorkspaceNativeManifestEntry* after) {
  if (before == nullptr) {
    return Wire::kChangeKindAdded;
  }
  return after == nullptr ? Wire::kChangeKindDeleted : Wire::kChangeKindModified;
}

// A change describes its side exactly as the manifest does, or says nothing where there is no entry.
bool describesSide(const DoATaskWorkspaceNativeManifestEntry* entry, const std::optional<std::string>& digest,
                   const std::optional<std::int64_t>& bytes) {
  if (entry == nullptr) {
    return !digest && !bytes;
  }
  // A validated file entry has a digest, so a change that leaves its digest null does not match.
  // The size is tested for presence before it is read.
  return digest == entry->sha256 && bytes && *bytes == entry->byte_size;
}

void validateChanges(const DoATaskWorkspaceNativeCommand& command, const ManifestIndex& baseline,
                     const ManifestIndex& staged) {
  const std::vector<DoATaskWorkspaceNativeChange>& changes = command.changes;
  ReviewedDifference difference =
      reviewedDifference(command.baseline_manifest, baseline, command.staged_manifest, staged);
  // Equal counts, together with the tests below that each path is new and is a changed file, prove
  // that the two sets are the same. With three changed files and three distinct changes among
  // them, none can have been left out.
  if (changes.size() != difference.changedFiles.size()) {
    refuse(ApplyProtocolReason::kChange);
  }
  std::unordered_set<std::string_view> seen;
  seen.reserve(changes.size());
  for (const DoATaskWorkspaceNativeChange& change : changes) {
    validatePortablePath(change.portable_path);
    const std::string& path = change.portable_path;
    // The digest is taken over the path's text exactly as it is written in the change.
    if (!seen.insert(path).second || !difference.changedFiles.contains(path) ||
        change.relative_path_sha256 != sha256(path)) {
      refuse(ApplyProtocolReason::kChange);
    }
    const DoATaskWorkspaceNativeManifestEntry* before = lookup(baseline, path);
    const DoATaskWorkspaceNativeManifestEntry* after = lookup(staged, path);
    if (change.kind != expectedChangeKind(before, after) || (before != nullptr && isDirectory(*before)) ||
        (after != nullptr && isDirectory(*after))) {
      refuse(ApplyProtocolReason::kChange);
    }
    // For an added file both "before" members must be null and both "after" members must equal the
    // staged entry; a deleted file is the mirror case, and a modified file needs all four.
    if (!describesSide(before, change.before_sha256, change.before_bytes) ||
        !describesSide(after, change.after_sha256, change.after_bytes)) {
      refuse(ApplyProtocolReason::kChange);
    }
  }
  // An added or removed folder must hold an added or removed file. In byte order the paths below
  // "d/" follow "d/" directly, so the first changed file not before "d/" decides.
  std::vector<std::string_view> files(difference.changedFiles.begin(), difference.changedFiles.end());
  // With files "docs.txt" and "docs/a" and the folder "docs", the search for "docs/" passes
  // "docs.txt", because '.' sorts before '/', and lands on "docs/a".
  std::sort(files.begin(), files.end());
  for (std::string_view directory : difference.directoryChanges) {
    std::string prefix(directory);
    prefix += '/';
    auto first = std::lower_bound(files.begin(), files.end(), std::string_view(prefix));
    // If an added folder "empty" holds no changed file, the search lands on a later path such as
    // "src/main" or on the end, and both refuse. For nested folders "a" and "a/b", the one file
    // "a/b/c" satisfies both.
    if (first == files.end() || !first->starts_with(prefix)) {
      refuse(ApplyProtocolReason::kChange);
    }
  }
}

}  // namespace

// The first failing step decides the reason that is reported. The command must outlive the two
// indexes, and validateChanges comes last because it needs both of them as well as manifests that
// are known to be well formed.
void validate(const DoATaskWorkspaceNativeCommand& command) {
  validateBinding(command);
  validateClaim(command);
  validateRoots(command.source_root_path, command.staging_root_path);
  ManifestIndex baseline = validateManifest(command.baseline_manifest);
  ManifestIndex staged = validateManifest(command.staged_manifest);
  // Runs only after both manifests have passed their own checks, so an entry that is wrong in
  // itself is reported as a manifest error and not as a digest that does not match.
  if (manifestDigest(command.baseline_manifest) != command.source_snapshot_sha256 ||
      manifestDigest(command.staged_manifest) != command.staged_snapshot_sha256) {
    refuse(ApplyProtocolReason::kSnapshot);
  }
  validateChanges(command, baseline, staged);
}

// Returns a command only after validate has accepted it; otherwise it throws, and no partly
// decoded command reaches the caller.
DoATaskWorkspaceNativeCommand decode(std::string_view bytes) {
  // The size bounds every later step: nothing larger is parsed.
  if (bytes.empty() || bytes.size() > kMaxCommandBytes) {
    refuse(ApplyProtocolReason::kCommandSize);
  }
  JsonReadResult read = readJson(bytes);
  if (!read) {
    refuse(ApplyProtocolReason::kJson);
  }
  // Not const, because decodeTyped moves the strings out of this tree.
  Json& top = *read;
  if (!hasExactKeys(top, kTopKeys)) {
    refuse(ApplyProtocolReason::kCommand);
  }
  // The order of these three calls is required: the key set check walks the shapes proven here,
  // and the typed decoding looks up members without testing that they exist.
  checkShapes(top);
  checkNestedKeySets(top);
  DoATaskWorkspaceNativeCommand command = decodeTyped(top);
  validate(command);
  return command;
}

}  // namespace zorvat::workspace::DoATaskWorkspaceApplyProtocol
