/*
 * Turns two in-memory file maps, a baseline and a staged one, into folders on disk and into the
 * JSON command that describes them. ApplyFixture writes both trees in its constructor and removes
 * them in its destructor, while command() derives manifests, digests and changes from the maps and
 * never reads the disk back. A test can therefore alter the folders after construction and still
 * send the command for the original scene. Results are checked through TreeView: readView takes it
 * from the disk, viewOf from a map, and both must follow the same conventions for the comparison
 * to hold.
 */
#pragma once
// An apply scene built from outside the engine: a workspace and a private stage (inside a private
// parent) on real folders under $TMPDIR or /tmp, and the native apply command a host would send
// for them. Manifests, content digests, snapshot digests, the nonce and the timestamps are
// computed here with OpenSSL and nlohmann directly, never through the code under test, so a test
// that passes proves the engine agrees with an independent host.
//
// Also the views a test checks a tree with: names, types, bytes and owner-executable bits, and
// the engine's names left anywhere.
//
//   ApplyFixture scene({{"a.txt", {"old"}}}, {{"a.txt", {"new"}}, {"d/b.sh", {"#!", true}}});
//   std::string line = scene.commandLine(nowMillis);     // with its final "\n"
//   ... run the mode with scene.workspace(), scene.stage(), scene.parent() on 3, 4, 5 ...
//   EXPECT_EQ(scene.workspaceView(), scene.stagedView());

#include <dirent.h>
#include <fcntl.h>
#include <openssl/sha.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/workspace_mode_harness.h"

namespace zorvat::testsupport {

// Equality covers the bytes and the executable bit, so changeList reports a file whose bit alone
// differs as modified.
struct FixtureFile {
  std::string content;
  bool executable = false;
  bool operator==(const FixtureFile&) const = default;
};

using FixtureFiles = std::map<std::string, FixtureFile>;

// What a tree is, for the comparisons that matter: path -> 'd' or 'f', bytes, owner-executable.
struct ViewNode {
  char type = '?';
  // Stays empty for folders in both readView and viewOf; otherwise equal trees would compare as
  // different.
  std::string content;
  bool executable = false;
  bool operator==(const ViewNode&) const = default;
};
using TreeView = std::map<std::string, ViewNode>;

inline constexpr const char* kEngineNamePrefix = ".zorvat-do-a-task-";

// Writes the 32 digest bytes as 64 lower-case digits, high half first: the byte 0x0f becomes "0f".
inline std::string hexSha256(const std::string& bytes) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char byte : digest) {
    hex.push_back(kHex[byte >> 4]);
    hex.push_back(kHex[byte & 15]);
  }
  return hex;
}

// The explicit length 5 keeps the zero byte after "file"; built from the literal alone, the string
// would end at four characters. Because of this prefix a file's digest differs from the plain
// SHA-256 of its content.
inline std::string fileDigest(const std::string& content) { return hexSha256(std::string("file\0", 5) + content); }

// Unpadded base64url.
inline std::string base64Url(const std::string& bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  // Bits collect at the low end of the buffer and leave six at a time from the top of the unread
  // ones. Older bits shifted out of the 32 are already written, so losing them does no harm.
  std::uint32_t buffer = 0;
  int bits = 0;
  for (unsigned char byte : bytes) {
    buffer = (buffer << 8) | byte;
    bits += 8;
    while (bits >= 6) {
      bits -= 6;
      out.push_back(kAlphabet[(buffer >> bits) & 63]);
    }
  }
  // Fills the last group with zero bits on the right. For the single byte 0xff the loop writes 63,
  // '_', and leaves two bits; those become 48, 'w', so the result is "_w".
  if (bits > 0) out.push_back(kAlphabet[(buffer << (6 - bits)) & 63]);
  return out;
}

// yyyy-MM-ddTHH:mm:ss.SSSZ
inline std::string timestampText(std::int64_t millis) {
  // Whole seconds go through the UTC calendar and the remainder becomes the milliseconds: 1500
  // gives "1970-01-01T00:00:01.500Z". The time must not lie before 1970, since the remainder would
  // then be negative.
  const time_t seconds = static_cast<time_t>(millis / 1000);
  struct tm parts {};
  ::gmtime_r(&seconds, &parts);
  char text[96];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", parts.tm_year + 1900, parts.tm_mon + 1,
                parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec, static_cast<int>(millis % 1000));
  return text;
}

// Uses the real-time clock because the command carries calendar times; a monotonic clock has no
// fixed relation to them. Parts of a millisecond are cut off.
inline std::int64_t wallClockMillis() {
  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}

inline TreeView readView(const std::string& root) {
  TreeView view;
  // Only the owner's executable bit counts for a file, so other differences in permissions do not
  // show. A node that is neither file nor folder keeps its type letter, with no content, and so
  // cannot match an expected entry.
  for (const auto& [path, node] : snapshotTree(root)) {
    // A folder's entry always says owner-executable.
    view[path] = {node.type, node.type == 'f' ? node.content : std::string(),
                  node.type == 'd' || (node.type == 'f' && (node.permissions & S_IXUSR) != 0)};
  }
  return view;
}

// The folders that the files' paths imply.
inline std::set<std::string> impliedFolders(const FixtureFiles& files) {
  // Each slash ends one folder: "new/deep/c.sh" gives "new" and "new/deep", and "b.txt" gives
  // nothing. The set sorts a parent before its children, which writeTree needs because it makes
  // one level at a time.
  std::set<std::string> folders;
  for (const auto& [path, file] : files) {
    for (std::size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1)) {
      folders.insert(path.substr(0, slash));
    }
  }
  return folders;
}

// Holds only folders that contain a file somewhere below them, so an empty folder left behind on
// disk makes the comparison with readView fail.
inline TreeView viewOf(const FixtureFiles& files) {
  TreeView view;
  for (const auto& folder : impliedFolders(files)) view[folder] = {'d', "", true};
  for (const auto& [path, file] : files) view[path] = {'f', file.content, file.executable};
  return view;
}

// Every path under `root` whose last name begins with the engine's prefix.
inline std::vector<std::string> engineNamesIn(const std::string& root) {
  std::vector<std::string> found;
  for (const auto& [path, node] : readView(root)) {
    // Only the last name is tested, with rfind at position 0 as a "starts with". An ordinary file
    // inside a folder with an engine name is not listed, but the folder itself is.
    const std::size_t slash = path.rfind('/');
    const std::string leaf = slash == std::string::npos ? path : path.substr(slash + 1);
    if (leaf.rfind(kEngineNamePrefix, 0) == 0) found.push_back(path);
  }
  return found;
}

// The scene the crash sweeps use: a file modified, one added under new folders, one deleted, a
// whole folder removed, an owner-executable file added and two left alone.
inline FixtureFiles crashSweepBaseline() {
  return {{"docs/a.txt", {"old text"}},
          {"tool.sh", {"#!/bin/sh\n", true}},
          {"gone.txt", {"to be deleted"}},
          {"old/x.txt", {"folder goes away"}},
          {"keep.txt", {"same"}}};
}
inline FixtureFiles crashSweepStaged() {
  return {{"docs/a.txt", {"new text, longer than before"}},
          {"tool.sh", {"#!/bin/sh\n", true}},
          {"keep.txt", {"same"}},
          {"new/deep/c.sh", {"echo added\n", true}},
          {"b.txt", {"added at the top"}}};
}

// Seven files and eight changes, in this order: a.txt, b.txt and c.txt modified, gone/only.txt
// deleted (its folder goes), new/n1.txt and new/n2.txt added, sub/s1.txt and sub/s2.txt modified.
inline FixtureFiles eightChangesBaseline() {
  return {{"a.txt", {"alpha"}},         {"b.txt", {"bravo"}},         {"c.txt", {"charlie"}},
          {"sub/s1.txt", {"sierra 1"}}, {"sub/s2.txt", {"sierra 2"}}, {"gone/only.txt", {"only"}},
          {"keep.txt", {"same"}}};
}
inline FixtureFiles eightChangesStaged() {
  return {{"a.txt", {"alpha, reviewed"}},         {"b.txt", {"bravo, reviewed"}},
          {"c.txt", {"charlie, reviewed"}},       {"sub/s1.txt", {"sierra 1, reviewed"}},
          {"sub/s2.txt", {"sierra 2, reviewed"}}, {"new/n1.txt", {"november 1"}},
          {"new/n2.txt", {"#!/bin/sh\n", true}},  {"keep.txt", {"same"}}};
}

// Owns one temporary root with "work" for the workspace and "parent/do-a-task-1" for the stage.
// The maps are fixed after construction, so each call of command() with the same time gives the
// same command.
class ApplyFixture {
 public:
  ApplyFixture(FixtureFiles baseline, FixtureFiles staged)
      : baseline_(std::move(baseline)), staged_(std::move(staged)) {
    // An empty TMPDIR counts as unset; otherwise the scene would land directly under "/".
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/zorvat-apply-XXXXXX";
    // mkdtemp writes the final name over the X characters, hence the modifiable string.
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
    char resolved[PATH_MAX];
    // The temporary folder may be reached through a symbolic link, as /tmp is on macOS. Resolving
    // it once gives the command paths that hold no links.
    if (::realpath(pattern.c_str(), resolved) == nullptr) throw std::runtime_error("realpath");
    root_ = resolved;
    ::chmod(root_.c_str(), 0755);
    // The parent must exist before the stage inside it, and all three before the trees are
    // written. The workspace is an ordinary 0755 folder, while parent and stage are open to their
    // owner only.
    makeFolder(workspace(), 0755);
    makeFolder(parent(), 0700);
    makeFolder(stage(), 0700);
    writeTree(workspace(), baseline_, 0755);
    writeTree(stage(), staged_, 0700);
  }
  ~ApplyFixture() {
    // The overload with an error code is used so that a failed removal does not throw out of the
    // destructor.
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  // A copy would remove the same folder a second time, or while the other object still uses it.
  ApplyFixture(const ApplyFixture&) = delete;
  ApplyFixture& operator=(const ApplyFixture&) = delete;

  const std::string& root() const { return root_; }
  std::string workspace() const { return root_ + "/work"; }
  std::string parent() const { return root_ + "/parent"; }
  std::string stage() const { return root_ + "/parent/do-a-task-1"; }
  const FixtureFiles& baseline() const { return baseline_; }
  const FixtureFiles& staged() const { return staged_; }

  // Fixed ids, repeated in the authority and in the claim. kStaging is also part of the journal's
  // file name that journalExists looks for.
  static constexpr const char* kAttempt = "0f8fad5b-d9cb-469f-a165-70867728950e";
  static constexpr const char* kStaging = "7c9e6679-7425-40de-944b-e07fc1f90ae7";
  static constexpr const char* kChangeSet = "3b241101-e2bb-4255-8caf-4136c566a962";
  static constexpr const char* kExecution = "9a1f2b3c-4d5e-4f60-8a7b-8c9d0e1f2a3b";

  static std::string nonce() {
    std::string bytes;
    // Gives 32 fixed bytes, 5, 16, 27 and so on, wrapping past 255: the last is 346, stored as 90.
    // Being the same on each call, the nonce sent and the hash in the claim belong together.
    for (int i = 0; i < 32; ++i) bytes.push_back(static_cast<char>(i * 11 + 5));
    return base64Url(bytes);
  }

  // The command, its claim made at `claimedAtMillis` with the widest window (10 s).
  nlohmann::json command(std::int64_t claimedAtMillis) const {
    const nlohmann::json baseline = manifest(baseline_);
    const nlohmann::json staged = manifest(staged_);
    // The handles and the approval are hashes of a label and the root, so they differ between
    // scenes and stay the same within one.
    const std::string sourceHandle = hexSha256("source handle " + root_);
    const std::string stagingHandle = hexSha256("staging handle " + root_);
    const std::string approval = hexSha256("approval " + root_);
    // One text serves as the authority's expires_at and the claim's perform_by, so the two cannot
    // drift apart.
    const std::string performBy = timestampText(claimedAtMillis + 10'000);
    nlohmann::json changes = changeList();
    // Taken once for both the authority and the claim, and equal to the length of the list sent.
    const auto count = changes.size();
    nlohmann::json authority{{"version", "zorvat.do-a-task-local-workspace-staging/v1"},
                             {"apply_attempt_id", kAttempt},
                             {"staging_id", kStaging},
                             {"change_set_id", kChangeSet},
                             {"execution_id", kExecution},
                             {"source_root_handle_sha256", sourceHandle},
                             {"staging_root_handle_sha256", stagingHandle},
                             {"change_count", count},
                             {"apply_approval_fingerprint", approval},
                             {"expires_at", performBy}};
    // Repeats the ids, handles, count and approval of the authority from the same variables. The
    // nonce hash covers its base64url text, not the 32 bytes behind it.
    nlohmann::json claim{{"version", "zorvat.do-a-task-local-workspace-staging/v1"},
                         {"status", "claimed"},
                         {"apply_attempt_id", kAttempt},
                         {"staging_id", kStaging},
                         {"change_set_id", kChangeSet},
                         {"execution_id", kExecution},
                         {"desktop_instance_id", "6ba7b810-9dad-41d1-80b4-00c04fd430c8"},
                         {"engine_id", "codex_local"},
                         {"platform", "macos"},
                         {"source_root_handle_sha256", sourceHandle},
                         {"staging_root_handle_sha256", stagingHandle},
                         {"change_count", count},
                         {"apply_approval_fingerprint", approval},
                         {"local_nonce_sha256", hexSha256(nonce())},
                         {"claimed_at", timestampText(claimedAtMillis)},
                         {"perform_by", performBy}};
    return nlohmann::json{{"wire_version", "zorvat.do-a-task-workspace-native-wire/v1"},
                          {"version", "zorvat.do-a-task-workspace-native-apply/v1"},
                          {"platform", "macos"},
                          {"authority", authority},
                          {"claim", claim},
                          {"local_nonce", nonce()},
                          {"source_root_path", workspace()},
                          {"staging_root_path", stage()},
                          {"source_snapshot_sha256", snapshotDigest(baseline_)},
                          {"staged_snapshot_sha256", snapshotDigest(staged_)},
                          {"changes", changes},
                          {"baseline_manifest", baseline},
                          {"staged_manifest", staged}};
  }

  // The command as the host writes it: one compact line and its line feed.
  std::string commandLine(std::int64_t claimedAtMillis) const { return command(claimedAtMillis).dump() + "\n"; }

  // The workspace and stage views are read anew from the disk on each call; the baseline and
  // staged views come from the maps and show what the disk should match.
  TreeView workspaceView() const { return readView(workspace()); }
  TreeView baselineView() const { return viewOf(baseline_); }
  TreeView stagedView() const { return viewOf(staged_); }
  TreeView stageView() const { return readView(stage()); }

  // The journal and its temporaries: the engine's names beside the stage.
  std::vector<std::string> journalNames() const {
    std::vector<std::string> found;
    for (const auto& [path, node] : readView(parent())) {
      // Paths are relative to the parent, so a match at position 0 finds only names directly in
      // it; whatever lies in the stage begins with "do-a-task-1/".
      if (path.rfind(".zorvat-do-a-task-apply-", 0) == 0) found.push_back(path);
    }
    return found;
  }
  // The journal itself, without its temporaries.
  bool journalExists() const {
    struct stat status {};
    // lstat does not follow links, so a symbolic link under the journal's name counts as present
    // even if its target is gone.
    return ::lstat((parent() + "/.zorvat-do-a-task-apply-" + kStaging + ".json").c_str(), &status) == 0;
  }
  std::vector<std::string> engineNamesLeft() const { return engineNamesIn(workspace()); }

  // The snapshot digest as the host computes it: entries in byte order of their paths.
  static std::string snapshotDigest(const FixtureFiles& files) {
    // One map for folders and files merges them into a single path order: "a.txt", "d", "d/b.sh".
    // The digest depends on that order.
    std::map<std::string, std::string> rendered;
    for (const auto& folder : impliedFolders(files)) {
      // The text is put together by hand because the digest needs these keys in exactly this
      // order, and nlohmann::json would sort them. Paths go in without escaping, so a fixture path
      // must hold no quote, backslash or control character.
      rendered[folder] = "{\"portablePath\":\"" + folder +
                         "\",\"kind\":\"directory\",\"sha256\":null,\"byteSize\":0,\"ownerExecutable\":true}";
    }
    for (const auto& [path, file] : files) {
      rendered[path] = "{\"portablePath\":\"" + path + "\",\"kind\":\"file\",\"sha256\":\"" + fileDigest(file.content) +
                       "\",\"byteSize\":" + std::to_string(file.content.size()) +
                       ",\"ownerExecutable\":" + (file.executable ? "true" : "false") + "}";
    }
    std::string text = "{\"version\":\"zorvat.do-a-task-local-workspace-manifest/v1\",\"entries\":[";
    bool first = true;
    for (const auto& [path, entry] : rendered) {
      if (!first) text += ',';
      first = false;
      text += entry;
    }
    return hexSha256(text + "]}");
  }

 private:
  // The chmod after mkdir sets the exact mode, since the process's umask may take bits away from
  // the one given to mkdir.
  static void makeFolder(const std::string& path, mode_t mode) {
    ::mkdir(path.c_str(), mode);
    ::chmod(path.c_str(), mode);
  }

  static void writeTree(const std::string& top, const FixtureFiles& files, mode_t folderMode) {
    // Folders come first, as opening a file does not create the folders above it.
    for (const auto& folder : impliedFolders(files)) makeFolder(top + "/" + folder, folderMode);
    for (const auto& [path, file] : files) {
      const std::string full = top + "/" + path;
      const int fd = ::open(full.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
      if (fd < 0) throw std::runtime_error("create " + full);
      std::size_t done = 0;
      // write may take fewer bytes than offered, so the loop goes on from where it stopped. A
      // count of zero is treated as a failure, or the loop could spin forever; an empty file skips
      // it.
      while (done < file.content.size()) {
        const ssize_t count = ::write(fd, file.content.data() + done, file.content.size() - done);
        if (count <= 0) throw std::runtime_error("write " + full);
        done += static_cast<std::size_t>(count);
      }
      ::close(fd);
      ::chmod(full.c_str(), file.executable ? 0700 : 0600);
    }
  }

  static nlohmann::json fileEntry(const std::string& path, const FixtureFile& file) {
    return {{"portable_path", path},
            {"kind", "file"},
            {"sha256", fileDigest(file.content)},
            {"byte_size", file.content.size()},
            {"owner_executable", file.executable}};
  }

  static nlohmann::json manifest(const FixtureFiles& files) {
    nlohmann::json entries = nlohmann::json::array();
    // Here the folders all come before the files, unlike in snapshotDigest, which mixes them by
    // path. A folder has a null digest, size 0 and always the executable bit.
    for (const auto& folder : impliedFolders(files)) {
      entries.push_back({{"portable_path", folder},
                         {"kind", "directory"},
                         {"sha256", nullptr},
                         {"byte_size", 0},
                         {"owner_executable", true}});
    }
    for (const auto& [path, file] : files) entries.push_back(fileEntry(path, file));
    return entries;
  }

  nlohmann::json changeList() const {
    // Joining the paths of both sides lists each one once and in byte order, which fixes the order
    // of the changes.
    std::set<std::string> paths;
    for (const auto& [path, file] : baseline_) paths.insert(path);
    for (const auto& [path, file] : staged_) paths.insert(path);
    nlohmann::json changes = nlohmann::json::array();
    for (const auto& path : paths) {
      const auto before = baseline_.find(path);
      const auto after = staged_.find(path);
      const bool inBefore = before != baseline_.end();
      const bool inAfter = after != staged_.end();
      // Files that are the same on both sides are left out. Folders get no entry of their own;
      // they show only in the manifests.
      if (inBefore && inAfter && before->second == after->second) continue;
      // The side where the file is absent gets null for digest and size, so an empty file, with
      // size 0, stays distinct from a missing one. The path is hashed plainly, without the "file"
      // prefix used for contents. If only the executable bit changed, both digests and sizes are
      // equal, and the manifests alone carry the difference.
      changes.push_back(
          {{"portable_path", path},
           {"relative_path_sha256", hexSha256(path)},
           {"kind", !inBefore  ? "added"
                    : !inAfter ? "deleted"
                               : "modified"},
           {"before_sha256", inBefore ? nlohmann::json(fileDigest(before->second.content)) : nlohmann::json(nullptr)},
           {"after_sha256", inAfter ? nlohmann::json(fileDigest(after->second.content)) : nlohmann::json(nullptr)},
           {"before_bytes", inBefore ? nlohmann::json(before->second.content.size()) : nlohmann::json(nullptr)},
           {"after_bytes", inAfter ? nlohmann::json(after->second.content.size()) : nlohmann::json(nullptr)}});
    }
    return changes;
  }

  // The resolved path of the temporary folder; the other paths are built from it, and the
  // destructor removes everything below it.
  std::string root_;
  FixtureFiles baseline_;
  FixtureFiles staged_;
};

}  // namespace zorvat::testsupport
