#include "workspace/v2_wire_binding.h"

#include <array>
#include <optional>

#include "base/json_writer.h"
#include "base/unicode.h"
#include "workspace/v2_field_readers.h"
#include "workspace/v2_wire.h"
#include "workspace/wire.h"

namespace zorvat::DoATaskWorkspaceNativeV2Session {

namespace {

namespace Wire = DoATaskWorkspaceNativeV2Wire;
namespace Key = DoATaskWorkspaceNativeV2Wire::Key;
constexpr auto kInvalid = DoATaskWorkspaceNativeV2SessionError::invalid;

struct Agreement {
  std::string_view kind;
  std::string_view argument;
  bool writesAllowed;
};
// Every other combination, and every other kind, is refused.
constexpr std::array<Agreement, 3> kAgreements{{
    {Wire::kindApply, Wire::argumentApply, true},
    {Wire::kindReadback, Wire::argumentRecover, false},
    {Wire::kindRecover, Wire::argumentRecover, false},
}};

bool agrees(std::string_view kind, std::string_view argument, bool writesAllowed) {
  for (const Agreement& row : kAgreements) {
    if (row.kind == kind && row.argument == argument && row.writesAllowed == writesAllowed) return true;
  }
  return false;
}

// A value read that must equal a value already held. Texts are equal when canonically equivalent,
// which for the ASCII values compared here (versions, digests, UUIDs) is plain equality, letter
// case included.
bool equalsText(const DoATaskWorkspaceNativeV2Result<std::string>& read, std::string_view expected) {
  return read && canonicallyEqual(*read, expected);
}
bool equalsCounter(const DoATaskWorkspaceNativeV2Result<std::int64_t>& read, std::int64_t expected) {
  return read && *read == expected;
}

}  // namespace

DoATaskWorkspaceNativeV2Result<void> validateWireBinding(const Json& wire, std::string_view argument,
                                                         std::string_view authorityDigest, std::string_view attemptId,
                                                         std::int64_t fence, std::int64_t controlGeneration) {
  const auto authority = object(wire, Key::authority);
  if (!authority) return Failure(kInvalid);
  const auto binding = object(wire, Key::receiptBinding);
  if (!binding) return Failure(kInvalid);
  const auto control = object(**authority, Key::control);
  if (!control) return Failure(kInvalid);
  const auto kind = string(wire, Key::kind);
  const auto writesAllowed = boolean(**control, Key::writesAllowed);
  if (!kind || !writesAllowed) return Failure(kInvalid);
  // Decided now, enforced after the other tests.
  const bool kindAgrees = agrees(*kind, argument, *writesAllowed);
  if (!equalsText(string(wire, Key::version), Wire::wireVersion)) return Failure(kInvalid);
  if (!equalsText(string(**authority, Key::platform), DoATaskWorkspaceWire::platformMacos)) return Failure(kInvalid);
  if (!equalsText(hash(**authority, Key::authorityDigest), authorityDigest)) return Failure(kInvalid);
  if (!equalsText(uuid(**authority, Key::attemptId), attemptId)) return Failure(kInvalid);
  if (!equalsCounter(counter(**binding, Key::fence), fence)) return Failure(kInvalid);
  if (!equalsCounter(counter(**control, Key::generation), controlGeneration)) return Failure(kInvalid);
  if (!kindAgrees) return Failure(kInvalid);
  return {};
}

Result<DoATaskWorkspaceNativeCommand, DoATaskWorkspaceNativeV2StepFailure> validateLaunch(
    const Json& line, const DoATaskWorkspaceNativeV2Prepare& prepare, const DoATaskWorkspaceNativeV2HeldRoot& source,
    const DoATaskWorkspaceNativeV2HeldRoot& staging) {
  const auto refused = Failure(DoATaskWorkspaceNativeV2StepFailure(kInvalid));
  if (!hasExactKeys(line, {Key::version, Key::type, Key::authorityDigestLine, Key::attemptIdLine, Key::fence,
                           Key::controlGenerationLine, Key::command})) {
    return refused;
  }
  if (!equalsText(string(line, Key::version), Wire::sessionVersion)) return refused;
  if (!equalsText(string(line, Key::type), Wire::typeLaunch)) return refused;
  if (!equalsText(hash(line, Key::authorityDigestLine), prepare.authorityDigest)) return refused;
  if (!equalsText(uuid(line, Key::attemptIdLine), prepare.attemptId)) return refused;
  if (!equalsCounter(counter(line, Key::fence), prepare.fence)) return refused;
  if (!equalsCounter(counter(line, Key::controlGenerationLine), prepare.controlGeneration)) return refused;
  const auto commandObject = object(line, Key::command);
  if (!commandObject) return refused;

  // The decoder reads text: the object is written out again canonically, and the decoder's own
  // limits apply to that text.
  const auto text = writeJson(**commandObject);
  if (!text) return refused;
  std::optional<DoATaskWorkspaceNativeCommand> command;
  try {
    command = DoATaskWorkspaceApplyProtocol::decode(*text);
  } catch (const DoATaskWorkspaceApplyProtocolError& error) {
    return Failure(DoATaskWorkspaceNativeV2StepFailure(DoATaskWorkspaceProtocolFailure{std::string(error.reason())}));
  }
  if (!validatePrivateCommand(*command, prepare.wire, source, staging)) return refused;
  return std::move(*command);
}

DoATaskWorkspaceNativeV2Result<void> validatePrivateCommand(const DoATaskWorkspaceNativeCommand& command,
                                                            const Json& wire,
                                                            const DoATaskWorkspaceNativeV2HeldRoot& source,
                                                            const DoATaskWorkspaceNativeV2HeldRoot& staging) {
  const auto authority = object(wire, Key::authority);
  if (!authority) return Failure(kInvalid);
  const auto manifest = object(**authority, Key::reviewedManifest);
  const auto roots = object(**authority, Key::roots);
  if (!manifest || !roots) return Failure(kInvalid);
  const auto sourceRoot = object(**roots, Key::source);
  const auto stagingRoot = object(**roots, Key::staging);
  if (!sourceRoot || !stagingRoot) return Failure(kInvalid);

  const auto attemptId = uuid(**authority, Key::attemptId);
  const auto executionId = uuid(**authority, Key::executionId);
  const auto stageId = uuid(**manifest, Key::stageId);
  const auto changeSetId = uuid(**manifest, Key::changeSetId);
  if (!attemptId || !executionId || !stageId || !changeSetId) return Failure(kInvalid);
  const auto sourceHandle = hash(**sourceRoot, Key::handleSha256);
  const auto stagingHandle = hash(**stagingRoot, Key::handleSha256);
  if (!sourceHandle || !stagingHandle) return Failure(kInvalid);
  const auto approval = object(**authority, Key::approval);
  if (!approval) return Failure(kInvalid);
  const auto fingerprint = hash(**approval, Key::fingerprint);
  if (!fingerprint) return Failure(kInvalid);
  const auto sourceSnapshot = hash(**manifest, Key::sourceSnapshotSha256);
  const auto stagedSnapshot = hash(**manifest, Key::stagedSnapshotSha256);
  if (!sourceSnapshot || !stagedSnapshot) return Failure(kInvalid);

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
    if (!canonicallyEqual(commandValue, expected)) return Failure(kInvalid);
  }
  return {};
}

}  // namespace zorvat::DoATaskWorkspaceNativeV2Session
