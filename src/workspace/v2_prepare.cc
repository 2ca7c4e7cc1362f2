#include "workspace/v2_prepare.h"

#include "workspace/v2_field_readers.h"
#include "workspace/v2_wire.h"

namespace zorvat::DoATaskWorkspaceNativeV2Session {

namespace {

namespace Wire = DoATaskWorkspaceNativeV2Wire;
namespace Key = DoATaskWorkspaceNativeV2Wire::Key;
constexpr auto kInvalid = DoATaskWorkspaceNativeV2SessionError::invalid;

DoATaskWorkspaceNativeV2Result<void> expectText(const Json& line, std::string_view key, std::string_view expected) {
  const auto text = string(line, key);
  if (!text || *text != expected) return Failure(kInvalid);
  return {};
}

}  // namespace

DoATaskWorkspaceNativeV2Result<DoATaskWorkspaceNativeV2Prepare> readPrepare(const Json& line) {
  if (!hasExactKeys(line, {Key::kVersion, Key::kType, Key::kArgument, Key::kAuthorityDigestLine, Key::kAttemptIdLine,
                           Key::kFence, Key::kControlGenerationLine, Key::kWire, Key::kRoots})) {
    return Failure(kInvalid);
  }
  if (!expectText(line, Key::kVersion, Wire::kSessionVersion) || !expectText(line, Key::kType, Wire::kTypePrepare)) {
    return Failure(kInvalid);
  }
  DoATaskWorkspaceNativeV2Prepare prepare;
  auto argument = string(line, Key::kArgument);
  if (!argument || (*argument != Wire::kArgumentApply && *argument != Wire::kArgumentRecover)) {
    return Failure(kInvalid);
  }
  prepare.argument = std::move(*argument);
  auto authorityDigest = hash(line, Key::kAuthorityDigestLine);
  if (!authorityDigest) return Failure(kInvalid);
  prepare.authorityDigest = std::move(*authorityDigest);
  auto attemptId = uuid(line, Key::kAttemptIdLine);
  if (!attemptId) return Failure(kInvalid);
  prepare.attemptId = std::move(*attemptId);
  const auto fence = counter(line, Key::kFence);
  if (!fence) return Failure(kInvalid);
  prepare.fence = *fence;
  const auto controlGeneration = counter(line, Key::kControlGenerationLine);
  if (!controlGeneration) return Failure(kInvalid);
  prepare.controlGeneration = *controlGeneration;
  const auto wire = object(line, Key::kWire);
  if (!wire) return Failure(kInvalid);
  prepare.wire = **wire;
  const auto roots = object(line, Key::kRoots);
  if (!roots || !hasExactKeys(**roots, {Key::kSource, Key::kStaging, Key::kStagingParent})) return Failure(kInvalid);
  prepare.sourceRoot = (**roots).at(Key::kSource);
  prepare.stagingRoot = (**roots).at(Key::kStaging);
  prepare.stagingParentRoot = (**roots).at(Key::kStagingParent);
  return prepare;
}

Json preparedLine(const DoATaskWorkspaceNativeV2Prepare& prepare, const DoATaskWorkspaceNativeV2HeldRoot& source,
                  const DoATaskWorkspaceNativeV2HeldRoot& staging, const DoATaskWorkspaceNativeV2HeldRoot& parent) {
  Json line = Json::object();
  line[Key::kVersion] = Wire::kSessionVersion;
  line[Key::kType] = Wire::kTypePrepared;
  line[Key::kAuthorityDigestLine] = prepare.authorityDigest;
  line[Key::kSourceIdentitySha256] = identityHash(source.identity);
  line[Key::kStagingIdentitySha256] = identityHash(staging.identity);
  line[Key::kParentIdentitySha256] = identityHash(parent.identity);
  return line;
}

}  // namespace zorvat::DoATaskWorkspaceNativeV2Session
