/*
 * Turns two manifests into one self-consistent command. Fixed identifiers and hashes go into the
 * authority first and are copied from there into the claim, so the two halves agree. The manifests
 * are then indexed by path and compared to produce the change list, whose length goes into both
 * halves. Last, the manifests move into the command and are digested there. Apart from the clock
 * readings, the same arguments give the same command.
 */
#pragma once
// The native apply command a host sends for a workspace and its stage, built from their two
// manifests: every path whose entry differs is a change, in path order. Identifiers and the nonce
// are fixed; perform_by lies an hour ahead, since the benchmarks measure cost and report the share
// of the real 10-second window themselves.

#include <map>
#include <set>
#include <string>
#include <vector>

#include "base/timestamp.h"
#include "platform/linux/real_clock.h"
#include "workspace/apply_protocol.h"
#include "workspace/snapshot_digest.h"
#include "workspace/wire.h"

namespace zorvat::benchsupport {

inline workspace::DoATaskWorkspaceNativeCommand applyCommand(
    const std::string& sourcePath, const std::string& stagePath,
    std::vector<workspace::DoATaskWorkspaceNativeManifestEntry> baseline,
    std::vector<workspace::DoATaskWorkspaceNativeManifestEntry> staged) {
  using namespace workspace;
  DoATaskWorkspaceNativeCommand c;
  c.wire_version = Wire::kNativeWireVersion;
  c.version = Wire::kNativeApplyVersion;
  c.platform = Wire::kPlatformMacos;
  auto& a = c.authority;
  a.version = Wire::kLocalWorkspaceStagingVersion;
  a.apply_attempt_id = "0f8fad5b-d9cb-469f-a165-70867728950e";
  a.staging_id = "7c9e6679-7425-40de-944b-e07fc1f90ae7";
  a.change_set_id = "3b241101-e2bb-4255-8caf-4136c566a962";
  a.execution_id = "9a1f2b3c-4d5e-4f60-8a7b-8c9d0e1f2a3b";
  a.source_root_handle_sha256 = DoATaskWorkspaceApplyProtocol::sha256("source handle");
  a.staging_root_handle_sha256 = DoATaskWorkspaceApplyProtocol::sha256("staging handle");
  a.apply_approval_fingerprint = DoATaskWorkspaceApplyProtocol::sha256("approval");
  // The command carries the nonce itself, while the claim gets only its SHA-256 below, so a
  // changed nonce changes both.
  c.local_nonce = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQ";
  auto& claim = c.claim;
  claim.version = a.version;
  claim.status = Wire::kClaimStatusClaimed;
  claim.apply_attempt_id = a.apply_attempt_id;
  claim.staging_id = a.staging_id;
  claim.change_set_id = a.change_set_id;
  claim.execution_id = a.execution_id;
  claim.desktop_instance_id = "6ba7b810-9dad-41d1-80b4-00c04fd430c8";
  claim.engine_id = Wire::kEngineCodexLocal;
  claim.platform = Wire::kPlatformMacos;
  claim.source_root_handle_sha256 = a.source_root_handle_sha256;
  claim.staging_root_handle_sha256 = a.staging_root_handle_sha256;
  claim.apply_approval_fingerprint = a.apply_approval_fingerprint;
  claim.local_nonce_sha256 = DoATaskWorkspaceApplyProtocol::sha256(c.local_nonce);
  // One clock reading serves both times, so perform_by is exactly 3,600,000 ms after claimed_at,
  // and the authority expires at that same text.
  const std::int64_t now = RealClock().wallMillis();
  claim.claimed_at = formatTimestamp(now);
  claim.perform_by = formatTimestamp(now + 3'600'000);
  a.expires_at = claim.perform_by;
  c.source_root_path = sourcePath;
  c.staging_root_path = stagePath;

  // Both maps hold copies, so moving the manifests away later leaves them intact. If a path occurs
  // twice in a manifest, its last entry wins here.
  std::map<std::string, DoATaskWorkspaceNativeManifestEntry> before, after;
  for (const auto& entry : baseline) before[entry.portable_path] = entry;
  for (const auto& entry : staged) after[entry.portable_path] = entry;
  // The union visits a path found in both manifests once, and the set's sorting gives the changes
  // their order.
  std::set<std::string> paths;
  for (const auto& [path, entry] : before) paths.insert(path);
  for (const auto& [path, entry] : after) paths.insert(path);
  for (const auto& path : paths) {
    const auto was = before.find(path);
    const auto is = after.find(path);
    if (was != before.end() && is != after.end() && was->second == is->second) continue;
    // When both sides have the path, the baseline entry decides the kind.
    const bool file = (was != before.end() ? was->second : is->second).kind == "file";
    if (!file) continue;  // folders follow from the files
    DoATaskWorkspaceNativeChange change;
    change.portable_path = path;
    change.relative_path_sha256 = DoATaskWorkspaceApplyProtocol::sha256(path);
    // A path only in the staged manifest is "added" and gets just the after fields; one only in
    // the baseline is "deleted" and gets just the before fields.
    change.kind = was == before.end() ? "added" : is == after.end() ? "deleted" : "modified";
    if (was != before.end()) {
      change.before_sha256 = was->second.sha256;
      change.before_bytes = was->second.byte_size;
    }
    if (is != after.end()) {
      change.after_sha256 = is->second.sha256;
      change.after_bytes = is->second.byte_size;
    }
    c.changes.push_back(change);
  }
  // Counted after the loop, since unchanged paths and folders add nothing: three paths with one
  // unchanged give 2.
  a.change_count = static_cast<std::int64_t>(c.changes.size());
  claim.change_count = a.change_count;
  c.baseline_manifest = std::move(baseline);
  c.staged_manifest = std::move(staged);
  // Digests read the command's own manifests because the parameters have been moved from by now.
  c.source_snapshot_sha256 = DoATaskWorkspaceApplyProtocol::manifestDigest(c.baseline_manifest);
  c.staged_snapshot_sha256 = DoATaskWorkspaceApplyProtocol::manifestDigest(c.staged_manifest);
  return c;
}

}  // namespace zorvat::benchsupport
