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
  if (!hasExactKeys(line, {Key::version, Key::type, Key::argument, Key::authorityDigestLine, Key::attemptIdLine,
                           Key::fence, Key::controlGenerationLine, Key::wire, Key::roots})) {
    return Failure(kInvalid);
  }
  if (!expectText(line, Key::version, Wire::sessionVersion) || !expectText(line, Key::type, Wire::typePrepare)) {
    return Failure(kInvalid);
  }
  DoATaskWorkspaceNativeV2Prepare prepare;
  auto argument = string(line, Key::argument);
  if (!argument || (*argument != Wire::argumentApply && *argument != Wire::argumentRecover)) {
    return Failure(kInvalid);
  }
  prepare.argument = std::move(*argument);
  auto authorityDigest = hash(line, Key::authorityDigestLine);
  if (!authorityDigest) return Failure(kInvalid);
  prepare.authorityDigest = std::move(*authorityDigest);
  auto attemptId = uuid(line, Key::attemptIdLine);
  if (!attemptId) return Failure(kInvalid);
  prepare.attemptId = std::move(*attemptId);
  const auto fence = counter(line, Key::fence);
  if (!fence) return Failure(kInvalid);
  prepare.fence = *fence;
  const auto controlGeneration = counter(line, Key::controlGenerationLine);
  if (!controlGeneration) return Failure(kInvalid);
  prepare.controlGeneration = *controlGeneration;
  const auto wire = object(line, Key::wire);
  if (!wire) return Failure(kInvalid);
  prepare.wire = **wire;
  const auto roots = object(line, Key::roots);
  if (!roots || !hasExactKeys(**roots, {Key::source, Key::staging, Key::stagingParent})) return Failure(kInvalid);
  prepare.sourceRoot = (**roots).at(Key::source);
  prepare.stagingRoot = (**roots).at(Key::staging);
  prepare.stagingParentRoot = (**roots).at(Key::stagingParent);
  return prepare;
}

Json preparedLine(const DoATaskWorkspaceNativeV2Prepare& prepare, const DoATaskWorkspaceNativeV2HeldRoot& source,
                  const DoATaskWorkspaceNativeV2HeldRoot& staging, const DoATaskWorkspaceNativeV2HeldRoot& parent) {
  Json line = Json::object();
  line[Key::version] = Wire::sessionVersion;
  line[Key::type] = Wire::typePrepared;
  line[Key::authorityDigestLine] = prepare.authorityDigest;
  line[Key::sourceIdentitySha256] = identityHash(source.identity);
  line[Key::stagingIdentitySha256] = identityHash(staging.identity);
  line[Key::parentIdentitySha256] = identityHash(parent.identity);
  return line;
}

}  // namespace zorvat::DoATaskWorkspaceNativeV2Session
