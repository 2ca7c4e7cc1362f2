/*
 * Checks that every part of a V2 session speaks about the same attempt, and turns the launch line
 * into a native command. validateWireBinding compares the wire object with the prepare line's
 * values; validateLaunch later compares the launch line with those same values, decodes its
 * command and hands it to validatePrivateCommand, which holds it against the wire and the two
 * roots. Nothing is stored between calls, so the prepared values, wire and roots are passed in
 * each time. Checks stop at the first mismatch, and apart from a decoder refusal they all report
 * the same error.
 */
#include "workspace/v2_wire_binding.h"

#include <array>
#include <optional>

#include "base/json_writer.h"
#include "base/unicode.h"
#include "workspace/v2_field_readers.h"
#include "workspace/v2_wire.h"
#include "workspace/wire.h"

namespace zorvat::workspace::DoATaskWorkspaceNativeV2Session {

namespace {

// The one session error used here: a missing member, a wrongly typed one and a mismatch all look
// alike to the caller.
constexpr auto kInvalid = DoATaskWorkspaceNativeV2SessionError::invalid;

// One permitted combination; all three members must match within the same row.
struct Agreement {
  std::string_view kind;
  std::string_view argument;
  bool writesAllowed;
};
// Every other combination, and every other kind, is refused.
constexpr std::array<Agreement, 3> kAgreements{{
    {NativeV2Wire::kKindApply, NativeV2Wire::kArgumentApply, true},
    {NativeV2Wire::kKindReadback, NativeV2Wire::kArgumentRecover, false},
    {NativeV2Wire::kKindRecover, NativeV2Wire::kArgumentRecover, false},
}};

// Rows are matched whole, never member by member across rows. For example, "recover" with the
// recover argument but writesAllowed true meets the third row on two members and still fails, so a
// read-only kind cannot be paired with permission to write.
bool agrees(std::string_view kind, std::string_view argument, bool writesAllowed) {
  for (const Agreement& row : kAgreements) {
    if (row.kind == kind && row.argument == argument && row.writesAllowed == writesAllowed) return true;
  }
  return false;
}

// A value read that must equal a value already held. Texts are equal when canonically equivalent,
// which for the ASCII values compared here (versions, digests, UUIDs) is plain equality, letter
// case included.
bool equalsText(const NativeV2Result<std::string>& read, std::string_view expected) {
  // The read is tested before it is opened, so a missing or malformed member counts as unequal and
  // callers need no separate check for it.
  return read && canonicallyEqual(*read, expected);
}
// Equality, not order: with an expected fence of 7, both 6 and 8 are refused, so a newer counter
// is no more acceptable than a stale one.
bool equalsCounter(const NativeV2Result<std::int64_t>& read, std::int64_t expected) {
  return read && *read == expected;
}

}  // namespace

// The expected values come from the caller, so this can run before a complete NativeV2Prepare
// exists. Objects are fetched from the outside in, because each inner read needs its parent.
NativeV2Result<void> validateWireBinding(const Json& wire, std::string_view argument, std::string_view authorityDigest,
                                         std::string_view attemptId, std::int64_t fence,
                                         std::int64_t controlGeneration) {
  const auto authority = object(wire, NativeV2Wire::Key::kAuthority);
  if (!authority) return Failure(kInvalid);
  const auto binding = object(wire, NativeV2Wire::Key::kReceiptBinding);
  if (!binding) return Failure(kInvalid);
  // The first star opens the result and the second reaches the JSON object, which is why each
  // parent has to be tested before its child is read.
  const auto control = object(**authority, NativeV2Wire::Key::kControl);
  if (!control) return Failure(kInvalid);
  const auto kind = string(wire, NativeV2Wire::Key::kKind);
  const auto writesAllowed = boolean(**control, NativeV2Wire::Key::kWritesAllowed);
  // Must come before the table lookup, which opens both results.
  if (!kind || !writesAllowed) return Failure(kInvalid);
  // Decided now, enforced after the other tests.
  const bool kindAgrees = agrees(*kind, argument, *writesAllowed);
  if (!equalsText(string(wire, NativeV2Wire::Key::kVersion), NativeV2Wire::kWireVersion)) return Failure(kInvalid);
  if (!equalsText(string(**authority, NativeV2Wire::Key::kPlatform), Wire::kPlatformMacos)) return Failure(kInvalid);
  if (!equalsText(hash(**authority, NativeV2Wire::Key::kAuthorityDigest), authorityDigest)) return Failure(kInvalid);
  if (!equalsText(uuid(**authority, NativeV2Wire::Key::kAttemptId), attemptId)) return Failure(kInvalid);
  if (!equalsCounter(counter(**binding, NativeV2Wire::Key::kFence), fence)) return Failure(kInvalid);
  if (!equalsCounter(counter(**control, NativeV2Wire::Key::kGeneration), controlGeneration)) return Failure(kInvalid);
  if (!kindAgrees) return Failure(kInvalid);
  return {};
}

// The order matters: the key set and the repeated prepare values are settled before any work is
// spent on the command, and the cross-check needs the decoded form. A success therefore means that
// the line, the decoder and the comparison with the wire have all agreed.
Result<DoATaskWorkspaceNativeCommand, NativeV2StepFailure> validateLaunch(
    const Json& line, const NativeV2Prepare& prepare, const DoATaskWorkspaceNativeV2HeldRoot& source,
    const DoATaskWorkspaceNativeV2HeldRoot& staging) {
  // The session error is wrapped in the variant once, so that each plain refusal below has the
  // same type as the decoder's refusal.
  const auto refused = Failure(NativeV2StepFailure(kInvalid));
  if (!hasExactKeys(line,
                    {NativeV2Wire::Key::kVersion, NativeV2Wire::Key::kType, NativeV2Wire::Key::kAuthorityDigestLine,
                     NativeV2Wire::Key::kAttemptIdLine, NativeV2Wire::Key::kFence,
                     NativeV2Wire::Key::kControlGenerationLine, NativeV2Wire::Key::kCommand})) {
    return refused;
  }
  if (!equalsText(string(line, NativeV2Wire::Key::kVersion), NativeV2Wire::kSessionVersion)) return refused;
  if (!equalsText(string(line, NativeV2Wire::Key::kType), NativeV2Wire::kTypeLaunch)) return refused;
  if (!equalsText(hash(line, NativeV2Wire::Key::kAuthorityDigestLine), prepare.authorityDigest)) return refused;
  if (!equalsText(uuid(line, NativeV2Wire::Key::kAttemptIdLine), prepare.attemptId)) return refused;
  if (!equalsCounter(counter(line, NativeV2Wire::Key::kFence), prepare.fence)) return refused;
  if (!equalsCounter(counter(line, NativeV2Wire::Key::kControlGenerationLine), prepare.controlGeneration))
    return refused;
  const auto commandObject = object(line, NativeV2Wire::Key::kCommand);
  if (!commandObject) return refused;

  // The decoder reads text: the object is written out again canonically, and the decoder's own
  // limits apply to that text.
  const auto text = writeJson(**commandObject);
  // A failure to write the text is an ordinary invalid refusal; only the decoder supplies a reason
  // token.
  if (!text) return refused;
  // Declared outside the try block so that the command outlives it, and optional so that no empty
  // command has to be constructed first.
  std::optional<DoATaskWorkspaceNativeCommand> command;
  try {
    command = DoATaskWorkspaceApplyProtocol::decode(*text);
  } catch (const DoATaskWorkspaceApplyProtocolError& error) {
    // The reason is copied into a string of its own because the exception object ends with this
    // handler. Exceptions of other types are not caught here and pass on to the caller.
    return Failure(NativeV2StepFailure(ProtocolFailure{std::string(error.reason())}));
  }
  // The wire comes from the prepare step, since the launch line has no member for one. The command
  // is thus measured against the object the session began with.
  if (!validatePrivateCommand(*command, prepare.wire, source, staging)) return refused;
  return std::move(*command);
}

// Works in two stages: every expected value is first read and checked for form, then all are
// compared in one list. A malformed wire is refused even if the command happens to repeat the same
// malformed text.
NativeV2Result<void> validatePrivateCommand(const DoATaskWorkspaceNativeCommand& command, const Json& wire,
                                            const DoATaskWorkspaceNativeV2HeldRoot& source,
                                            const DoATaskWorkspaceNativeV2HeldRoot& staging) {
  const auto authority = object(wire, NativeV2Wire::Key::kAuthority);
  if (!authority) return Failure(kInvalid);
  const auto manifest = object(**authority, NativeV2Wire::Key::kReviewedManifest);
  const auto roots = object(**authority, NativeV2Wire::Key::kRoots);
  if (!manifest || !roots) return Failure(kInvalid);
  const auto sourceRoot = object(**roots, NativeV2Wire::Key::kSource);
  const auto stagingRoot = object(**roots, NativeV2Wire::Key::kStaging);
  if (!sourceRoot || !stagingRoot) return Failure(kInvalid);

  const auto attemptId = uuid(**authority, NativeV2Wire::Key::kAttemptId);
  const auto executionId = uuid(**authority, NativeV2Wire::Key::kExecutionId);
  const auto stageId = uuid(**manifest, NativeV2Wire::Key::kStageId);
  const auto changeSetId = uuid(**manifest, NativeV2Wire::Key::kChangeSetId);
  if (!attemptId || !executionId || !stageId || !changeSetId) return Failure(kInvalid);
  const auto sourceHandle = hash(**sourceRoot, NativeV2Wire::Key::kHandleSha256);
  const auto stagingHandle = hash(**stagingRoot, NativeV2Wire::Key::kHandleSha256);
  if (!sourceHandle || !stagingHandle) return Failure(kInvalid);
  const auto approval = object(**authority, NativeV2Wire::Key::kApproval);
  if (!approval) return Failure(kInvalid);
  const auto fingerprint = hash(**approval, NativeV2Wire::Key::kFingerprint);
  if (!fingerprint) return Failure(kInvalid);
  const auto sourceSnapshot = hash(**manifest, NativeV2Wire::Key::kSourceSnapshotSha256);
  const auto stagedSnapshot = hash(**manifest, NativeV2Wire::Key::kStagedSnapshotSha256);
  if (!sourceSnapshot || !stagedSnapshot) return Failure(kInvalid);

  // The pairs hold views, not copies. The texts read above must stay in named locals until the
  // loop ends; calling a reader directly inside this list would leave a view of a destroyed
  // temporary.
  const std::pair<std::string_view, std::string_view> pairs[] = {
      {command.source_root_path, source.locatorPath},
      {command.staging_root_path, staging.locatorPath},
      {command.authority.apply_attempt_id, *attemptId},
      {command.authority.execution_id, *executionId},
      {command.authority.staging_id, *stageId},
      {command.authority.change_set_id, *changeSetId},
      {command.authority.source_root_handle_sha256, *sourceHandle},
      {command.authority.staging_root_handle_sha256, *stagingHandle},
      {command.authority.apply_approval_fingerprint, *fingerprint},
      {command.source_snapshot_sha256, *sourceSnapshot},
      {command.staged_snapshot_sha256, *stagedSnapshot},
  };
  for (const auto& [commandValue, expected] : pairs) {
    // Paths may contain letters outside ASCII, and there canonical equivalence lets a composed é
    // match an e followed by a combining accent. The ids and hashes are ASCII, so for them this is
    // plain equality.
    if (!canonicallyEqual(commandValue, expected)) return Failure(kInvalid);
  }
  return {};
}

}  // namespace zorvat::workspace::DoATaskWorkspaceNativeV2Session
