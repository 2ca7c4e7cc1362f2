/*
 * Turns the host's first line into a typed NativeV2Prepare and builds the line that answers it.
 * The session calls readPrepare before it opens any root, and opens the root objects it returns
 * itself. It calls preparedLine only once the three roots are held, their pairing is validated and
 * the wire binding is accepted. Neither function keeps state, and readPrepare reports each refusal
 * as the same `invalid`.
 */
#include "workspace/v2_prepare.h"

#include "workspace/v2_field_readers.h"
#include "workspace/v2_wire.h"

namespace zorvat::workspace::DoATaskWorkspaceNativeV2Session {

namespace {

constexpr auto kInvalid = DoATaskWorkspaceNativeV2SessionError::invalid;

// A value that string() refuses and a text that differs end in the same error. The whole text must
// match, with no trimming or folding of case.
NativeV2Result<void> expectText(const Json& line, std::string_view key, std::string_view expected) {
  const auto text = string(line, key);
  if (!text || *text != expected) return Failure(kInvalid);
  return {};
}

}  // namespace

NativeV2Result<NativeV2Prepare> readPrepare(const Json& line) {
  if (!hasExactKeys(
          line, {NativeV2Wire::Key::kVersion, NativeV2Wire::Key::kType, NativeV2Wire::Key::kArgument,
                 NativeV2Wire::Key::kAuthorityDigestLine, NativeV2Wire::Key::kAttemptIdLine, NativeV2Wire::Key::kFence,
                 NativeV2Wire::Key::kControlGenerationLine, NativeV2Wire::Key::kWire, NativeV2Wire::Key::kRoots})) {
    return Failure(kInvalid);
  }
  if (!expectText(line, NativeV2Wire::Key::kVersion, NativeV2Wire::kSessionVersion) ||
      !expectText(line, NativeV2Wire::Key::kType, NativeV2Wire::kTypePrepare)) {
    return Failure(kInvalid);
  }
  // Filled field by field but returned only after the last check, so a caller never sees a
  // half-read line.
  NativeV2Prepare prepare;
  auto argument = string(line, NativeV2Wire::Key::kArgument);
  if (!argument || (*argument != NativeV2Wire::kArgumentApply && *argument != NativeV2Wire::kArgumentRecover)) {
    return Failure(kInvalid);
  }
  prepare.argument = std::move(*argument);
  auto authorityDigest = hash(line, NativeV2Wire::Key::kAuthorityDigestLine);
  if (!authorityDigest) return Failure(kInvalid);
  prepare.authorityDigest = std::move(*authorityDigest);
  auto attemptId = uuid(line, NativeV2Wire::Key::kAttemptIdLine);
  if (!attemptId) return Failure(kInvalid);
  prepare.attemptId = std::move(*attemptId);
  const auto fence = counter(line, NativeV2Wire::Key::kFence);
  if (!fence) return Failure(kInvalid);
  prepare.fence = *fence;
  const auto controlGeneration = counter(line, NativeV2Wire::Key::kControlGenerationLine);
  if (!controlGeneration) return Failure(kInvalid);
  prepare.controlGeneration = *controlGeneration;
  const auto wire = object(line, NativeV2Wire::Key::kWire);
  if (!wire) return Failure(kInvalid);
  // Copies the tree, so the result does not depend on `line` afterwards. The wire's contents are
  // not checked here; the session hands them to validateWireBinding next.
  prepare.wire = **wire;
  const auto roots = object(line, NativeV2Wire::Key::kRoots);
  if (!roots || !hasExactKeys(**roots, {NativeV2Wire::Key::kSource, NativeV2Wire::Key::kStaging,
                                        NativeV2Wire::Key::kStagingParent}))
    return Failure(kInvalid);
  // The exact-key check above guarantees that at() finds each key. The values may still be of
  // another type: HeldRoots::open refuses one that is not an object.
  prepare.sourceRoot = (**roots).at(NativeV2Wire::Key::kSource);
  prepare.stagingRoot = (**roots).at(NativeV2Wire::Key::kStaging);
  prepare.stagingParentRoot = (**roots).at(NativeV2Wire::Key::kStagingParent);
  return prepare;
}

Json preparedLine(const NativeV2Prepare& prepare, const DoATaskWorkspaceNativeV2HeldRoot& source,
                  const DoATaskWorkspaceNativeV2HeldRoot& staging, const DoATaskWorkspaceNativeV2HeldRoot& parent) {
  Json line = Json::object();
  line[NativeV2Wire::Key::kVersion] = NativeV2Wire::kSessionVersion;
  line[NativeV2Wire::Key::kType] = NativeV2Wire::kTypePrepared;
  line[NativeV2Wire::Key::kAuthorityDigestLine] = prepare.authorityDigest;
  // Hashes the identity stored with the held root, not the JSON of the prepare line.
  line[NativeV2Wire::Key::kSourceIdentitySha256] = identityHash(source.identity);
  line[NativeV2Wire::Key::kStagingIdentitySha256] = identityHash(staging.identity);
  line[NativeV2Wire::Key::kParentIdentitySha256] = identityHash(parent.identity);
  return line;
}

}  // namespace zorvat::workspace::DoATaskWorkspaceNativeV2Session
