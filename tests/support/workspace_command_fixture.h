/*
 * Builds an apply command from two manifests, then derives its changes, digests and counts from
 * the same entries so that all parts agree. validCommand() is the starting point. A test edits the
 * returned tree, then calls resealSnapshots() after touching a manifest, or recount() after
 * touching the changes, to keep the rest consistent. Leaving those calls out leaves the mismatch
 * in place for the test to use.
 */
#pragma once
// A small, valid native apply command as a JSON tree, for tests that break one rule at a time.
//
// Baseline: docs/ (dir), docs/a.txt, tool.sh (owner-executable), keep.txt.
// Staged:   docs/ (dir), docs/a.txt (new content), tool.sh, keep.txt, new/ (dir), new/c.txt.
// Changes:  docs/a.txt modified, new/c.txt added.

#include <string>
#include <string_view>

#include "base/digest.h"
#include "base/json.h"
#include "base/json_writer.h"
#include "workspace/apply_protocol.h"
#include "workspace/snapshot_digest.h"

namespace zorvat::workspace::testing_workspace {

// Hashes the content behind a "file" tag and a zero byte.
inline std::string digestOf(std::string_view content) {
  // The explicit length 5 keeps the zero byte, since a plain C string would end after "file". The
  // content "same" is therefore hashed as 9 bytes.
  std::string prefixed("file\0", 5);
  prefixed += content;
  return sha256Hex(prefixed);
}

// byte_size counts the content alone, without the tag that digestOf() adds: "old text" gives 8,
// though 13 bytes are hashed.
inline Json fileEntry(std::string_view path, std::string_view content, bool executable = false) {
  return Json{{"portable_path", path},
              {"kind", "file"},
              {"sha256", digestOf(content)},
              {"byte_size", content.size()},
              {"owner_executable", executable}};
}

// A directory has no content to hash, so its digest is null rather than the digest of empty text,
// and its size is 0.
inline Json directoryEntry(std::string_view path) {
  return Json{{"portable_path", path},
              {"kind", "directory"},
              {"sha256", nullptr},
              {"byte_size", 0},
              {"owner_executable", true}};
}

// A change that matches the given manifest sides (null where a side has no entry).
inline Json changeFor(std::string_view path, std::string_view kind, const Json& before, const Json& after) {
  // A missing side yields null for both its digest and its size, never 0 or an empty digest. For
  // the added new/c.txt the before fields are null and after_bytes is 5; for docs/a.txt the sizes
  // are 8 and 16.
  auto side = [](const Json& entry, const char* key) { return entry.is_null() ? Json(nullptr) : entry.at(key); };
  return Json{{"portable_path", path},
              {"relative_path_sha256", sha256Hex(path)},
              {"kind", kind},
              {"before_sha256", side(before, "sha256")},
              {"after_sha256", side(after, "sha256")},
              {"before_bytes", side(before, "byte_size")},
              {"after_bytes", side(after, "byte_size")}};
}

inline std::string nonceText() {
  std::string bytes;
  for (int i = 0; i < 32; ++i) {
    // The bytes run 3, 10, 17 and so on up to 220, so they fit in one byte without wrapping, none
    // repeats, and the nonce is the same in every run.
    bytes.push_back(static_cast<char>(i * 7 + 3));
  }
  return base64UrlEncode(bytes);
}

// Entries of one manifest JSON array as records, for computing its snapshot digest.
inline std::vector<DoATaskWorkspaceNativeManifestEntry> entriesOf(const Json& manifest) {
  std::vector<DoATaskWorkspaceNativeManifestEntry> entries;
  for (const Json& entry : manifest) {
    DoATaskWorkspaceNativeManifestEntry record;
    record.portable_path = entry.at("portable_path").get<std::string>();
    record.kind = entry.at("kind").get<std::string>();
    // Reading null as a string would throw, so a directory's record keeps its default sha256. The
    // other fields must be present with the right type, or the read throws.
    if (!entry.at("sha256").is_null()) {
      record.sha256 = entry.at("sha256").get<std::string>();
    }
    record.byte_size = entry.at("byte_size").get<std::int64_t>();
    record.owner_executable = entry.at("owner_executable").get<bool>();
    entries.push_back(record);
  }
  return entries;
}

// Makes both snapshot digests agree with the manifests again after a test changed them.
inline void resealSnapshots(Json& command) {
  // Only the two digests are rewritten. The changes list and the counts stay as they were, so a
  // test that alters a file's entry must also update the change describing it.
  command["source_snapshot_sha256"] =
      DoATaskWorkspaceApplyProtocol::manifestDigest(entriesOf(command["baseline_manifest"]));
  command["staged_snapshot_sha256"] =
      DoATaskWorkspaceApplyProtocol::manifestDigest(entriesOf(command["staged_manifest"]));
}

// Sets the change count in both authority and claim to the number of changes.
inline void recount(Json& command) {
  command["authority"]["change_count"] = command["changes"].size();
  command["claim"]["change_count"] = command["changes"].size();
}

inline Json validCommand() {
  const std::string attempt = "0f8fad5b-d9cb-469f-a165-70867728950e";
  const std::string staging = "7c9e6679-7425-40de-944b-e07fc1f90ae7";
  const std::string changeSet = "3b241101-e2bb-4255-8caf-4136c566a962";
  const std::string execution = "9a1f2b3c-4d5e-4f60-8a7b-8c9d0e1f2a3b";
  const std::string sourceHandle = sha256Hex("source handle");
  const std::string stagingHandle = sha256Hex("staging handle");
  const std::string approval = sha256Hex("approval");
  const std::string nonce = nonceText();

  Json baseline = Json::array({directoryEntry("docs"), fileEntry("docs/a.txt", "old text"),
                               fileEntry("tool.sh", "#!/bin/sh\n", true), fileEntry("keep.txt", "same")});
  Json staged = Json::array({directoryEntry("docs"), fileEntry("docs/a.txt", "new text, longer"),
                             fileEntry("tool.sh", "#!/bin/sh\n", true), fileEntry("keep.txt", "same"),
                             directoryEntry("new"), fileEntry("new/c.txt", "added")});
  // The indexes depend on the order of the lists above: entry 1 is docs/a.txt in both, and entry 5
  // of the staged list is new/c.txt. The new directory gets no change of its own, which is why the
  // counts below are 2.
  Json changes = Json::array({changeFor("docs/a.txt", "modified", baseline[1], staged[1]),
                              changeFor("new/c.txt", "added", nullptr, staged[5])});

  // Authority and claim take their shared ids, handles and approval from the same locals, so they
  // match until a test edits one side. The claim carries the hash of the nonce's encoded text, not
  // of its raw bytes. Its perform_by falls five seconds after claimed_at, and the authority
  // expires an hour after the claim.
  Json command{{"wire_version", "zorvat.do-a-task-workspace-native-wire/v1"},
               {"version", "zorvat.do-a-task-workspace-native-apply/v1"},
               {"platform", "macos"},
               {"authority",
                {{"version", "zorvat.do-a-task-local-workspace-staging/v1"},
                 {"apply_attempt_id", attempt},
                 {"staging_id", staging},
                 {"change_set_id", changeSet},
                 {"execution_id", execution},
                 {"source_root_handle_sha256", sourceHandle},
                 {"staging_root_handle_sha256", stagingHandle},
                 {"change_count", 2},
                 {"apply_approval_fingerprint", approval},
                 {"expires_at", "2024-05-01T11:00:00.000Z"}}},
               {"claim",
                {{"version", "zorvat.do-a-task-local-workspace-staging/v1"},
                 {"status", "claimed"},
                 {"apply_attempt_id", attempt},
                 {"staging_id", staging},
                 {"change_set_id", changeSet},
                 {"execution_id", execution},
                 {"desktop_instance_id", "6ba7b810-9dad-41d1-80b4-00c04fd430c8"},
                 {"engine_id", "codex_local"},
                 {"platform", "macos"},
                 {"source_root_handle_sha256", sourceHandle},
                 {"staging_root_handle_sha256", stagingHandle},
                 {"change_count", 2},
                 {"apply_approval_fingerprint", approval},
                 {"local_nonce_sha256", sha256Hex(nonce)},
                 {"claimed_at", "2024-05-01T10:00:00.000Z"},
                 {"perform_by", "2024-05-01T10:00:05.000Z"}}},
               {"local_nonce", nonce},
               {"source_root_path", "/Users/x/Work Space"},
               {"staging_root_path", "/Users/x/Library/Stages/do-a-task-1"},
               {"source_snapshot_sha256", ""},
               {"staged_snapshot_sha256", ""},
               {"changes", changes},
               {"baseline_manifest", baseline},
               {"staged_manifest", staged}};
  // Runs last because the digests are computed from the manifests already placed in the command.
  resealSnapshots(command);
  return command;
}

inline std::string textOf(const Json& value) { return *writeJson(value); }

}  // namespace zorvat::workspace::testing_workspace
