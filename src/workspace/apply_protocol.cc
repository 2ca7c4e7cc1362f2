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

namespace zorvat::DoATaskWorkspaceApplyProtocol {
namespace {

namespace Key = DoATaskWorkspaceWire::Key;
namespace Reason = DoATaskWorkspaceApplyProtocolReason;
using Entry = DoATaskWorkspaceNativeManifestEntry;

[[noreturn]] void refuse(std::string_view reason) { throw DoATaskWorkspaceApplyProtocolError::invalid(reason); }

// ---------------------------------------------------------------------------------------------
// Key sets. Constant tables: nothing to initialise at run time, so nothing to race on.

constexpr std::array<std::string_view, 13> kTopKeys = {Key::kWireVersion,
                                                       Key::kVersion,
                                                       Key::kPlatform,
                                                       Key::kAuthority,
                                                       Key::kClaim,
                                                       Key::kLocalNonce,
                                                       Key::kSourceRootPath,
                                                       Key::kStagingRootPath,
                                                       Key::kSourceSnapshotSha256,
                                                       Key::kStagedSnapshotSha256,
                                                       Key::kChanges,
                                                       Key::kBaselineManifest,
                                                       Key::kStagedManifest};

constexpr std::array<std::string_view, 10> kAuthorityKeys = {Key::kVersion,
                                                             Key::kApplyAttemptId,
                                                             Key::kStagingId,
                                                             Key::kChangeSetId,
                                                             Key::kExecutionId,
                                                             Key::kSourceRootHandleSha256,
                                                             Key::kStagingRootHandleSha256,
                                                             Key::kChangeCount,
                                                             Key::kApplyApprovalFingerprint,
                                                             Key::kExpiresAt};

constexpr std::array<std::string_view, 16> kClaimKeys = {Key::kVersion,
                                                         Key::kStatus,
                                                         Key::kApplyAttemptId,
                                                         Key::kStagingId,
                                                         Key::kChangeSetId,
                                                         Key::kExecutionId,
                                                         Key::kDesktopInstanceId,
                                                         Key::kEngineId,
                                                         Key::kPlatform,
                                                         Key::kSourceRootHandleSha256,
                                                         Key::kStagingRootHandleSha256,
                                                         Key::kChangeCount,
                                                         Key::kApplyApprovalFingerprint,
                                                         Key::kLocalNonceSha256,
                                                         Key::kClaimedAt,
                                                         Key::kPerformBy};

constexpr std::array<std::string_view, 5> kManifestKeys = {Key::kPortablePath, Key::kind, Key::kSha256, Key::kByteSize,
                                                           Key::kOwnerExecutable};

constexpr std::array<std::string_view, 7> kChangeKeys = {Key::kPortablePath, Key::kRelativePathSha256, Key::kind,
                                                         Key::kBeforeSha256, Key::kAfterSha256,        Key::kBeforeBytes,
                                                         Key::kAfterBytes};

constexpr std::array<std::string_view, 2> kEngineIds = {DoATaskWorkspaceWire::kEngineCodexLocal,
                                                        DoATaskWorkspaceWire::kEngineClaudeLocal};

// ---------------------------------------------------------------------------------------------
// Generic tree checks, in the order the tokens are reported.

void checkShapes(const Json& top) {
  if (!findKey(top, Key::kAuthority)->is_object() || !findKey(top, Key::kClaim)->is_object() ||
      objectArray(findKey(top, Key::kBaselineManifest)) == nullptr ||
      objectArray(findKey(top, Key::kStagedManifest)) == nullptr ||
      objectArray(findKey(top, Key::kChanges)) == nullptr) {
    refuse(Reason::kShape);
  }
}

template <std::size_t N>
void checkEachKeySet(const Json& array, const std::array<std::string_view, N>& keys, std::string_view reason) {
  for (const Json& element : array) {
    if (!hasExactKeys(element, keys)) {
      refuse(reason);
    }
  }
}

void checkNestedKeySets(const Json& top) {
  if (!hasExactKeys(*findKey(top, Key::kAuthority), kAuthorityKeys)) {
    refuse(Reason::kAuthority);
  }
  if (!hasExactKeys(*findKey(top, Key::kClaim), kClaimKeys)) {
    refuse(Reason::kClaim);
  }
  checkEachKeySet(*findKey(top, Key::kBaselineManifest), kManifestKeys, Reason::kManifest);
  checkEachKeySet(*findKey(top, Key::kStagedManifest), kManifestKeys, Reason::kManifest);
  checkEachKeySet(*findKey(top, Key::kChanges), kChangeKeys, Reason::kChange);
}

// ---------------------------------------------------------------------------------------------
// Typed decoding. Key sets were checked, so every member looked up here exists; strings are moved
// out of the tree, which is discarded afterwards.

Json& memberOf(Json& object, std::string_view key) { return object.find(key).value(); }

std::string takeString(Json& object, std::string_view key) {
  Json& value = memberOf(object, key);
  if (!value.is_string()) {
    refuse(Reason::kDecode);
  }
  return std::move(value.get_ref<std::string&>());
}

std::optional<std::string> takeNullableString(Json& object, std::string_view key) {
  if (memberOf(object, key).is_null()) {
    return std::nullopt;
  }
  return takeString(object, key);
}

std::int64_t takeInt64(Json& object, std::string_view key) {
  std::optional<std::int64_t> value = exactInt64(memberOf(object, key));
  if (!value) {
    refuse(Reason::kDecode);
  }
  return *value;
}

std::optional<std::int64_t> takeNullableInt64(Json& object, std::string_view key) {
  if (memberOf(object, key).is_null()) {
    return std::nullopt;
  }
  return takeInt64(object, key);
}

bool takeBool(Json& object, std::string_view key) {
  const Json& value = memberOf(object, key);
  if (!value.is_boolean()) {
    refuse(Reason::kDecode);
  }
  return value.get<bool>();
}

DoATaskWorkspaceNativeAuthority decodeAuthority(Json& object) {
  DoATaskWorkspaceNativeAuthority authority;
  authority.version = takeString(object, Key::kVersion);
  authority.apply_attempt_id = takeString(object, Key::kApplyAttemptId);
  authority.staging_id = takeString(object, Key::kStagingId);
  authority.change_set_id = takeString(object, Key::kChangeSetId);
  authority.execution_id = takeString(object, Key::kExecutionId);
  authority.source_root_handle_sha256 = takeString(object, Key::kSourceRootHandleSha256);
  authority.staging_root_handle_sha256 = takeString(object, Key::kStagingRootHandleSha256);
  authority.change_count = takeInt64(object, Key::kChangeCount);
  authority.apply_approval_fingerprint = takeString(object, Key::kApplyApprovalFingerprint);
  authority.expires_at = takeString(object, Key::kExpiresAt);
  return authority;
}

DoATaskWorkspaceNativeClaim decodeClaim(Json& object) {
  DoATaskWorkspaceNativeClaim claim;
  claim.version = takeString(object, Key::kVersion);
  claim.status = takeString(object, Key::kStatus);
  claim.apply_attempt_id = takeString(object, Key::kApplyAttemptId);
  claim.staging_id = takeString(object, Key::kStagingId);
  claim.change_set_id = takeString(object, Key::kChangeSetId);
  claim.execution_id = takeString(object, Key::kExecutionId);
  claim.desktop_instance_id = takeString(object, Key::kDesktopInstanceId);
  claim.engine_id = takeString(object, Key::kEngineId);
  claim.platform = takeString(object, Key::kPlatform);
  claim.source_root_handle_sha256 = takeString(object, Key::kSourceRootHandleSha256);
  claim.staging_root_handle_sha256 = takeString(object, Key::kStagingRootHandleSha256);
  claim.change_count = takeInt64(object, Key::kChangeCount);
  claim.apply_approval_fingerprint = takeString(object, Key::kApplyApprovalFingerprint);
  claim.local_nonce_sha256 = takeString(object, Key::kLocalNonceSha256);
  claim.claimed_at = takeString(object, Key::kClaimedAt);
  claim.perform_by = takeString(object, Key::kPerformBy);
  return claim;
}

std::vector<Entry> decodeManifest(Json& array) {
  std::vector<Entry> entries;
  entries.reserve(array.size());
  for (Json& object : array) {
    Entry entry;
    entry.portable_path = takeString(object, Key::kPortablePath);
    entry.kind = takeString(object, Key::kind);
    entry.sha256 = takeNullableString(object, Key::kSha256);
    entry.byte_size = takeInt64(object, Key::kByteSize);
    entry.owner_executable = takeBool(object, Key::kOwnerExecutable);
    entries.push_back(std::move(entry));
  }
  return entries;
}

std::vector<DoATaskWorkspaceNativeChange> decodeChanges(Json& array) {
  std::vector<DoATaskWorkspaceNativeChange> changes;
  changes.reserve(array.size());
  for (Json& object : array) {
    DoATaskWorkspaceNativeChange change;
    change.portable_path = takeString(object, Key::kPortablePath);
    change.relative_path_sha256 = takeString(object, Key::kRelativePathSha256);
    change.kind = takeString(object, Key::kind);
    change.before_sha256 = takeNullableString(object, Key::kBeforeSha256);
    change.after_sha256 = takeNullableString(object, Key::kAfterSha256);
    change.before_bytes = takeNullableInt64(object, Key::kBeforeBytes);
    change.after_bytes = takeNullableInt64(object, Key::kAfterBytes);
    changes.push_back(std::move(change));
  }
  return changes;
}

DoATaskWorkspaceNativeCommand decodeTyped(Json& top) {
  DoATaskWorkspaceNativeCommand command;
  command.wire_version = takeString(top, Key::kWireVersion);
  command.version = takeString(top, Key::kVersion);
  command.platform = takeString(top, Key::kPlatform);
  command.authority = decodeAuthority(memberOf(top, Key::kAuthority));
  command.claim = decodeClaim(memberOf(top, Key::kClaim));
  command.local_nonce = takeString(top, Key::kLocalNonce);
  command.source_root_path = takeString(top, Key::kSourceRootPath);
  command.staging_root_path = takeString(top, Key::kStagingRootPath);
  command.source_snapshot_sha256 = takeString(top, Key::kSourceSnapshotSha256);
  command.staged_snapshot_sha256 = takeString(top, Key::kStagedSnapshotSha256);
  command.changes = decodeChanges(memberOf(top, Key::kChanges));
  command.baseline_manifest = decodeManifest(memberOf(top, Key::kBaselineManifest));
  command.staged_manifest = decodeManifest(memberOf(top, Key::kStagedManifest));
  return command;
}

// ---------------------------------------------------------------------------------------------
// Validation.

constexpr std::int64_t kMinChangeCount = 1;
constexpr std::int64_t kMaxChangeCount = 500;
constexpr std::size_t kMaxManifestEntries = 100'000;
constexpr std::int64_t kMaxEntryBytes = 2'147'483'648;
constexpr std::int64_t kMaxManifestFileBytes = 2'147'483'648;
constexpr std::size_t kMaxRootPathBytes = 32'768;
// The claim window, held in whole milliseconds: exactly 10.001 s passes, 10.002 s does not.
constexpr std::int64_t kMaxClaimWindowMillis = 10'001;
constexpr std::size_t kNonceCharacters = 43;
constexpr std::size_t kNonceBytes = 32;

// A UUID in lowercase text with a known version (1-8) and the RFC 4122 variant.
bool validUUID(std::string_view text) {
  if (!isUuidText(text) || std::any_of(text.begin(), text.end(), [](char c) { return c >= 'A' && c <= 'F'; })) {
    return false;
  }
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

void validateBinding(const DoATaskWorkspaceNativeCommand& command) {
  const auto& authority = command.authority;
  const auto& claim = command.claim;
  bool versions = command.wire_version == DoATaskWorkspaceWire::kNativeWireVersion &&
                  command.version == DoATaskWorkspaceWire::kNativeApplyVersion &&
                  command.platform == DoATaskWorkspaceWire::kPlatformMacos &&
                  authority.version == DoATaskWorkspaceWire::kLocalWorkspaceStagingVersion &&
                  claim.version == DoATaskWorkspaceWire::kLocalWorkspaceStagingVersion;
  bool liveClaim = claim.status == DoATaskWorkspaceWire::kClaimStatusClaimed &&
                   claim.platform == DoATaskWorkspaceWire::kPlatformMacos &&
                   std::find(kEngineIds.begin(), kEngineIds.end(), claim.engine_id) != kEngineIds.end();
  bool identifiers = validUUID(authority.apply_attempt_id) && validUUID(authority.staging_id) &&
                     validUUID(authority.change_set_id) && validUUID(authority.execution_id) &&
                     validUUID(claim.desktop_instance_id);
  bool digests = validHash(authority.source_root_handle_sha256) && validHash(authority.staging_root_handle_sha256) &&
                 validHash(authority.apply_approval_fingerprint) && validHash(claim.local_nonce_sha256) &&
                 validHash(command.source_snapshot_sha256) && validHash(command.staged_snapshot_sha256);
  if (!versions || !liveClaim || !identifiers || !digests || !validNonce(command.local_nonce)) {
    refuse(Reason::kBinding);
  }
  // The nonce's text, not its decoded bytes, is what the claim's digest binds.
  bool counts = sha256(command.local_nonce) == claim.local_nonce_sha256 && authority.change_count >= kMinChangeCount &&
                authority.change_count <= kMaxChangeCount && claim.change_count == authority.change_count &&
                command.changes.size() == static_cast<std::size_t>(authority.change_count);
  if (!counts) {
    refuse(Reason::kBinding);
  }
}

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
    refuse(Reason::kClaim);
  }
  std::optional<std::int64_t> claimedAt = parseDate(claim.claimed_at);
  std::optional<std::int64_t> performBy = parseDate(claim.perform_by);
  std::optional<std::int64_t> expiresAt = parseDate(authority.expires_at);
  if (!claimedAt || !performBy || !expiresAt) {
    refuse(Reason::kClaim);
  }
  // Timestamps lie in years 0000-9999, so these differences cannot overflow.
  if (*claimedAt >= *performBy || *performBy > *expiresAt || *performBy - *claimedAt > kMaxClaimWindowMillis) {
    refuse(Reason::kClaim);
  }
}

void validateRoots(const std::string& source, const std::string& staging) {
  auto sane = [](const std::string& path) {
    return path.size() <= kMaxRootPathBytes && path.starts_with('/') && path.find('\0') == std::string::npos &&
           path.find('\\') == std::string::npos && path != "/" && lexicalAbsolutePath(path);
  };
  if (!sane(source) || !sane(staging)) {
    refuse(Reason::kRoot);
  }
  // Lexically clean absolute paths are already in their standard form, so plain text comparison
  // decides whether one root holds the other; canonically equivalent spellings are one text, so
  // the comparison is made on the NFC forms.
  auto holds = [](const std::string& outer, const std::string& inner) {
    return inner.size() > outer.size() && inner.starts_with(outer) && inner[outer.size()] == '/';
  };
  const std::string sourceText = nfc(source);
  const std::string stagingText = nfc(staging);
  if (sourceText == stagingText || holds(sourceText, stagingText) || holds(stagingText, sourceText)) {
    refuse(Reason::kRoot);
  }
}

using ManifestIndex = std::unordered_map<std::string_view, const Entry*>;

const Entry* lookup(const ManifestIndex& index, std::string_view path) {
  auto found = index.find(path);
  return found == index.end() ? nullptr : found->second;
}

bool isDirectory(const Entry& entry) { return entry.kind == DoATaskWorkspaceWire::kEntryKindDirectory; }
bool isFile(const Entry& entry) { return entry.kind == DoATaskWorkspaceWire::kEntryKindFile; }

// The manifest keyed by path. The index points into `manifest`, which must outlive it.
ManifestIndex validateManifest(const std::vector<Entry>& manifest) {
  if (manifest.size() > kMaxManifestEntries) {
    refuse(Reason::kManifest);
  }
  ManifestIndex index;
  index.reserve(manifest.size());
  // Most paths are already their own case key; only keys that differ are stored separately, in a
  // deque so that the views into them stay valid.
  std::unordered_set<std::string_view> caseKeys;
  caseKeys.reserve(manifest.size());
  std::deque<std::string> ownedCaseKeys;
  std::int64_t fileBytes = 0;
  for (const Entry& entry : manifest) {
    const std::string& path = entry.portable_path;
    validatePortablePath(path);
    if (!index.emplace(path, &entry).second) {
      refuse(Reason::kManifest);
    }
    std::string caseKey = caseCollisionKey(path);
    std::string_view caseKeyView = path;
    if (caseKey != path) {
      caseKeyView = ownedCaseKeys.emplace_back(std::move(caseKey));
    }
    if (!caseKeys.insert(caseKeyView).second) {
      refuse(Reason::kManifest);
    }
    if (entry.byte_size < 0 || entry.byte_size > kMaxEntryBytes) {
      refuse(Reason::kManifest);
    }
    if (isDirectory(entry)) {
      if (entry.sha256 || entry.byte_size != 0 || !entry.owner_executable) {
        refuse(Reason::kManifest);
      }
    } else if (isFile(entry)) {
      fileBytes += entry.byte_size;  // at most 100,000 times 2^31: no overflow
      if (!entry.sha256 || !validHash(*entry.sha256) || fileBytes > kMaxManifestFileBytes) {
        refuse(Reason::kManifest);
      }
    } else {
      refuse(Reason::kManifest);
    }
  }
  return index;
}

struct ReviewedDifference {
  std::unordered_set<std::string_view> changedFiles;
  std::vector<std::string_view> directoryChanges;
};

// Paths are unique within each manifest, so walking the lists visits every path of the union once
// (in list order, which is kinder to the cache than walking the maps).
ReviewedDifference reviewedDifference(const std::vector<Entry>& baselineManifest, const ManifestIndex& baseline,
                                      const std::vector<Entry>& stagedManifest, const ManifestIndex& staged) {
  ReviewedDifference difference;
  auto classify = [&](std::string_view path, const Entry* before, const Entry* after) {
    if (before != nullptr && after != nullptr && before->kind != after->kind) {
      refuse(Reason::kChange);
    }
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
        refuse(Reason::kChange);
      }
      if (before->sha256 == after->sha256 && before->byte_size == after->byte_size) {
        return;
      }
    }
    difference.changedFiles.insert(path);
  };
  for (const Entry& before : baselineManifest) {
    classify(before.portable_path, &before, lookup(staged, before.portable_path));
  }
  for (const Entry& after : stagedManifest) {
    if (!baseline.contains(after.portable_path)) {
      classify(after.portable_path, nullptr, &after);
    }
  }
  return difference;
}

std::string_view expectedChangeKind(const Entry* before, const Entry* after) {
  if (before == nullptr) {
    return DoATaskWorkspaceWire::kChangeKindAdded;
  }
  return after == nullptr ? DoATaskWorkspaceWire::kChangeKindDeleted : DoATaskWorkspaceWire::kChangeKindModified;
}

// A change describes its side exactly as the manifest does, or says nothing where there is no entry.
bool describesSide(const Entry* entry, const std::optional<std::string>& digest,
                   const std::optional<std::int64_t>& bytes) {
  if (entry == nullptr) {
    return !digest && !bytes;
  }
  return digest == entry->sha256 && bytes && *bytes == entry->byte_size;
}

void validateChanges(const DoATaskWorkspaceNativeCommand& command, const ManifestIndex& baseline,
                     const ManifestIndex& staged) {
  const std::vector<DoATaskWorkspaceNativeChange>& changes = command.changes;
  ReviewedDifference difference =
      reviewedDifference(command.baseline_manifest, baseline, command.staged_manifest, staged);
  if (changes.size() != difference.changedFiles.size()) {
    refuse(Reason::kChange);
  }
  std::unordered_set<std::string_view> seen;
  seen.reserve(changes.size());
  for (const DoATaskWorkspaceNativeChange& change : changes) {
    validatePortablePath(change.portable_path);
    const std::string& path = change.portable_path;
    if (!seen.insert(path).second || !difference.changedFiles.contains(path) ||
        change.relative_path_sha256 != sha256(path)) {
      refuse(Reason::kChange);
    }
    const Entry* before = lookup(baseline, path);
    const Entry* after = lookup(staged, path);
    if (change.kind != expectedChangeKind(before, after) || (before != nullptr && isDirectory(*before)) ||
        (after != nullptr && isDirectory(*after))) {
      refuse(Reason::kChange);
    }
    if (!describesSide(before, change.before_sha256, change.before_bytes) ||
        !describesSide(after, change.after_sha256, change.after_bytes)) {
      refuse(Reason::kChange);
    }
  }
  // An added or removed folder must hold an added or removed file. In byte order the paths below
  // "d/" follow "d/" directly, so the first changed file not before "d/" decides.
  std::vector<std::string_view> files(difference.changedFiles.begin(), difference.changedFiles.end());
  std::sort(files.begin(), files.end());
  for (std::string_view directory : difference.directoryChanges) {
    std::string prefix(directory);
    prefix += '/';
    auto first = std::lower_bound(files.begin(), files.end(), std::string_view(prefix));
    if (first == files.end() || !first->starts_with(prefix)) {
      refuse(Reason::kChange);
    }
  }
}

}  // namespace

void validate(const DoATaskWorkspaceNativeCommand& command) {
  validateBinding(command);
  validateClaim(command);
  validateRoots(command.source_root_path, command.staging_root_path);
  ManifestIndex baseline = validateManifest(command.baseline_manifest);
  ManifestIndex staged = validateManifest(command.staged_manifest);
  if (manifestDigest(command.baseline_manifest) != command.source_snapshot_sha256 ||
      manifestDigest(command.staged_manifest) != command.staged_snapshot_sha256) {
    refuse(Reason::kSnapshot);
  }
  validateChanges(command, baseline, staged);
}

DoATaskWorkspaceNativeCommand decode(std::string_view bytes) {
  // The size bounds every later step: nothing larger is parsed.
  if (bytes.empty() || bytes.size() > maxCommandBytes) {
    refuse(Reason::kCommandSize);
  }
  JsonReadResult read = readJson(bytes);
  if (!read) {
    refuse(Reason::kJson);
  }
  Json& top = *read;
  if (!hasExactKeys(top, kTopKeys)) {
    refuse(Reason::kCommand);
  }
  checkShapes(top);
  checkNestedKeySets(top);
  DoATaskWorkspaceNativeCommand command = decodeTyped(top);
  validate(command);
  return command;
}

}  // namespace zorvat::DoATaskWorkspaceApplyProtocol
