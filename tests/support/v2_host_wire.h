#pragma once
// What the host writes to a V2 apply session, built with nlohmann from a native command and never
// with the code under test: the wire object, the prepare line with the three roots and their
// identities from lstat, and the launch line carrying the command. The in-process fixture and the
// session through the executable both write it from here; they differ only in the signer and the
// few fields of `V2WireChoices`.

#include <sys/stat.h>

#include <cstdint>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

namespace zorvat::testsupport {

inline constexpr char kAuthorityDigest[] = "d1d2d3d4d5d6d7d8d9d0d1d2d3d4d5d6d7d8d9d0d1d2d3d4d5d6d7d8d9d0abcd";
inline constexpr char kSessionVersion[] = "zorvat.do-a-task-workspace-native-v2-mac-session/v1";

// The fields of the wire object a session's test chooses; the rest follow the command.
struct V2WireChoices {
  std::string contentSha256;
  std::string credentialId;
  int keyRevision = 1;
  nlohmann::json helper = nlohmann::json::object();
  nlohmann::json verifier = nlohmann::json::object();
};

inline nlohmann::json identityOf(const std::string& path) {
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0) throw std::runtime_error("lstat " + path);
  return {{"device", static_cast<std::uint64_t>(status.st_dev)},
          {"inode", static_cast<std::uint64_t>(status.st_ino)},
          {"ownerUid", status.st_uid},
          {"ownerGid", status.st_gid},
          {"mode", status.st_mode & 07777}};
}

// A root as the prepare line names it: its path and its identity now.
inline nlohmann::json hostRoot(const std::string& path) {
  return {{"locator_path", path}, {"identity", identityOf(path)}};
}

inline nlohmann::json v2Wire(const nlohmann::json& command, const V2WireChoices& choices) {
  const nlohmann::json& authority = command["authority"];
  return {{"version", "zorvat.do-a-task-workspace-native-wire/v2"},
          {"kind", "apply"},
          {"contentSha256", choices.contentSha256},
          {"authority",
           {{"platform", "macos"},
            {"authorityDigest", kAuthorityDigest},
            {"attemptId", authority["apply_attempt_id"]},
            {"executionId", authority["execution_id"]},
            {"control", {{"writesAllowed", true}, {"generation", 4}}},
            {"approval", {{"fingerprint", authority["apply_approval_fingerprint"]}}},
            {"roots",
             {{"source", {{"handleSha256", authority["source_root_handle_sha256"]}}},
              {"staging", {{"handleSha256", authority["staging_root_handle_sha256"]}}}}},
            {"reviewedManifest",
             {{"stageId", authority["staging_id"]},
              {"changeSetId", authority["change_set_id"]},
              {"sourceSnapshotSha256", command["source_snapshot_sha256"]},
              {"stagedSnapshotSha256", command["staged_snapshot_sha256"]}}},
            {"grantRevision", 1},
            {"claim", {{"claimId", "6ba7b810-9dad-41d1-80b4-00c04fd430c8"}}},
            {"receipt",
             {{"signer",
               {{"algorithm", "hmac-sha256"},
                {"credentialType", "key"},
                {"credentialId", choices.credentialId},
                {"keyRevision", choices.keyRevision},
                {"revocationGeneration", 0}}}}},
            {"tenantId", "tenant"},
            {"userId", "user"},
            {"accountId", "account"},
            {"deviceId", "device"},
            {"installationId", "3b241101-e2bb-4255-8caf-4136c566a962"},
            {"helper", choices.helper},
            {"reviewedManifestSha256", std::string(64, '7')},
            {"idempotencyKeySha256", std::string(64, '8')},
            {"verifier", choices.verifier},
            {"settlement", nlohmann::json::object()}}},
          {"receiptBinding", {{"fence", 2}, {"receiptKey", "key-1"}, {"sequence", 1}}}};
}

inline nlohmann::json v2PrepareLine(const nlohmann::json& command, const nlohmann::json& wire,
                                    const std::string& source, const std::string& staging, const std::string& parent) {
  return {
      {"version", kSessionVersion},
      {"type", "prepare"},
      {"argument", "--do-a-task-workspace-apply-v2"},
      {"authority_digest", kAuthorityDigest},
      {"attempt_id", command["authority"]["apply_attempt_id"]},
      {"fence", 2},
      {"control_generation", 4},
      {"wire", wire},
      {"roots", {{"source", hostRoot(source)}, {"staging", hostRoot(staging)}, {"staging_parent", hostRoot(parent)}}}};
}

inline nlohmann::json v2LaunchLine(const nlohmann::json& command) {
  return {{"version", kSessionVersion},
          {"type", "launch"},
          {"authority_digest", kAuthorityDigest},
          {"attempt_id", command["authority"]["apply_attempt_id"]},
          {"fence", 2},
          {"control_generation", 4},
          {"command", command}};
}

}  // namespace zorvat::testsupport
