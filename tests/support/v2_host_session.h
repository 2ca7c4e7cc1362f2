#pragma once
// The host's side of one V2 apply session over an ApplyFixture's folders: the wire object, the
// prepare line with the three roots and their identities from lstat, and the launch line carrying
// the native command, each written with nlohmann, never with the code under test.
//
//   const HostSession host{scene, scene.command(wallClockMillis())};
//   child.writeLine(host.prepareLine());  ...  child.writeLine(host.launchLine());

#include <sys/stat.h>

#include <cstdint>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "support/apply_command_builder.h"

namespace zorvat::testsupport {

inline constexpr char kAuthorityDigest[] = "d1d2d3d4d5d6d7d8d9d0d1d2d3d4d5d6d7d8d9d0d1d2d3d4d5d6d7d8d9d0abcd";
inline constexpr char kSessionVersion[] = "zorvat.do-a-task-workspace-native-v2-mac-session/v1";

inline std::string hexOf(const std::string& bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  for (const unsigned char byte : bytes) {
    hex.push_back(kHex[byte >> 4]);
    hex.push_back(kHex[byte & 15]);
  }
  return hex;
}

inline nlohmann::json identityOf(const std::string& path) {
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0) throw std::runtime_error("lstat " + path);
  return {{"device", static_cast<std::uint64_t>(status.st_dev)},
          {"inode", static_cast<std::uint64_t>(status.st_ino)},
          {"ownerUid", status.st_uid},
          {"ownerGid", status.st_gid},
          {"mode", status.st_mode & 07777}};
}

// The host's side of one apply session over an ApplyFixture's folders.
struct HostSession {
  const ApplyFixture& scene;
  nlohmann::json command;
  static constexpr const char* kDefaultCredential = "cred-e2e";
  std::string credentialId = kDefaultCredential;

  nlohmann::json wire() const {
    const nlohmann::json& authority = command["authority"];
    return {{"version", "zorvat.do-a-task-workspace-native-wire/v2"},
            {"kind", "apply"},
            {"contentSha256", hexOf(std::string(32, '\x11'))},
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
                  {"credentialId", credentialId},
                  {"keyRevision", 1},
                  {"revocationGeneration", 0}}}}},
              {"tenantId", "tenant"},
              {"userId", "user"},
              {"accountId", "account"},
              {"deviceId", "device"},
              {"installationId", "3b241101-e2bb-4255-8caf-4136c566a962"},
              {"helper", {{"build", "e2e"}, {"ratio", 0.5}}},
              {"reviewedManifestSha256", std::string(64, '7')},
              {"idempotencyKeySha256", std::string(64, '8')},
              {"verifier", {{"url", "https://example.invalid/v"}}},
              {"settlement", nlohmann::json::object()}}},
            {"receiptBinding", {{"fence", 2}, {"receiptKey", "key-1"}, {"sequence", 1}}}};
  }

  static nlohmann::json root(const std::string& path) { return {{"locator_path", path}, {"identity", identityOf(path)}}; }

  std::string prepareLine() const {
    return nlohmann::json{{"version", kSessionVersion},
                {"type", "prepare"},
                {"argument", "--do-a-task-workspace-apply-v2"},
                {"authority_digest", kAuthorityDigest},
                {"attempt_id", command["authority"]["apply_attempt_id"]},
                {"fence", 2},
                {"control_generation", 4},
                {"wire", wire()},
                {"roots",
                 {{"source", root(scene.workspace())},
                  {"staging", root(scene.stage())},
                  {"staging_parent", root(scene.parent())}}}}
        .dump();
  }

  std::string launchLine() const {
    return nlohmann::json{{"version", kSessionVersion},
                {"type", "launch"},
                {"authority_digest", kAuthorityDigest},
                {"attempt_id", command["authority"]["apply_attempt_id"]},
                {"fence", 2},
                {"control_generation", 4},
                {"command", command}}
        .dump();
  }
};

}  // namespace zorvat::testsupport
