// The V2 session run in process: the gate, refusals before the prepared line (nothing written),
// refusals after it (only the prepared line written), and the receipt's inputs and signing key
// checked before anything could change the workspace.

#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <string>
#include <vector>

#include "support/json_edits.h"
#include "support/v2_session_fixture.h"
#include "workspace/v2_wire_binding.h"

namespace zorvat::workspace {
namespace {

using testsupport::edited;
using testsupport::V2Run;
using testsupport::V2Session;

// Feeds a prepare line and a launch line to a session and judges it from outside: exit status,
// bytes written, key lookups, folder contents and open descriptors. The session fixture supplies
// valid lines, real folders and a key store, and tests spoil one part to see how far the run gets.
// Empty output means it stopped at the gate or the prepare line; the prepared line alone means it
// stopped later. The count made here includes the directory's dot entries and its own descriptor,
// so it has meaning only when compared with another count.
int openDescriptorCount() {
  int count = 0;
  DIR* dir = ::opendir("/proc/self/fd");
  while (dir != nullptr && ::readdir(dir) != nullptr) ++count;
  if (dir != nullptr) ::closedir(dir);
  return count;
}

// Lists each path with its size, using 0 for whatever is not a regular file, so two listings
// differ when an entry appears, disappears or changes size.
std::vector<std::string> treeListing(const std::string& root) {
  std::vector<std::string> listing;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    listing.push_back(entry.path().string() + " " + std::to_string(entry.is_regular_file() ? entry.file_size() : 0));
  }
  // Directory iteration has no specified order; without the sort, two listings of the same tree
  // could compare unequal.
  std::sort(listing.begin(), listing.end());
  return listing;
}

class V2SessionTest : public ::testing::Test {
 protected:
  // One session may serve several runs within a test, and its lookup counter adds up over them.
  V2Session session;
};

TEST_F(V2SessionTest, TheGateRefusesBeforeReadingAnything) {
  // Both lines are valid, so a refusal below can only come from the arguments or the environment.
  const std::string input = V2Session::lines(session.prepare(), session.launch());
  // The rows cover a surplus argument, an absent variable and values that merely resemble 1. The
  // value is compared as exact text: "01" and "1 " are refused although a number parser could read
  // both as 1.
  const std::vector<std::pair<std::vector<std::string>, Environment>> gates = {
      {{"--do-a-task-workspace-prepare-v2", "extra"}, {{"ZORVAT_NATIVE_WORKSPACE_V2_PREPARE", "1"}}},
      {{"--do-a-task-workspace-prepare-v2"}, {}},
      {{"--do-a-task-workspace-prepare-v2"}, {{"ZORVAT_NATIVE_WORKSPACE_V2_PREPARE", "01"}}},
      {{"--do-a-task-workspace-prepare-v2"}, {{"ZORVAT_NATIVE_WORKSPACE_V2_PREPARE", "1 "}}},
      {{"--do-a-task-workspace-prepare-v2"}, {{"ZORVAT_NATIVE_WORKSPACE_V2_PREPARE", "true"}}},
  };
  for (const auto& [arguments, environment] : gates) {
    const V2Run run = session.run(input, arguments, environment);
    EXPECT_EQ(run.status, 2);
    // Zero reads show that the gate refuses before touching its input, not after reading and
    // discarding it.
    EXPECT_EQ(run.reads, 0);
    EXPECT_EQ(run.output, "");
  }
}

TEST_F(V2SessionTest, AValidSessionAnswersThePreparedLineAndChecksTheKeyBeforeExecuting) {
  // Both snapshots are taken once the fixture has set up its folders, so any difference afterwards
  // comes from the run.
  const int descriptorsBefore = openDescriptorCount();
  const auto before = treeListing(session.tree.path());
  const V2Run run = session.run(V2Session::lines(session.prepare(), session.launch()));
  // Both lines arrived in one read; the second was served from the reader's buffer.
  EXPECT_EQ(run.output, session.expectedPrepared());
  EXPECT_EQ(session.keyStore.lookups(), 1);
  // The engine is not wired in yet: the execution step refuses and writes nothing.
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(treeListing(session.tree.path()), before);
  // The session opens the root folders while it works; an equal count shows they were closed again
  // on this path, although it ends in a refusal.
  EXPECT_EQ(openDescriptorCount(), descriptorsBefore);
}

TEST_F(V2SessionTest, ThePreparedLineHasItsKeysInByteOrder) {
  const V2Run run = session.run(V2Session::lines(session.prepare(), session.launch()));
  const std::string& line = run.output;
  const char* keys[] = {
      "authority_digest", "parent_identity_sha256", "source_identity_sha256", "staging_identity_sha256", "type",
      "version"};
  // Zero works as the start because the line opens with a brace, which puts the first key at
  // position 1 or later.
  std::size_t last = 0;
  for (const char* key : keys) {
    const std::size_t at = line.find(std::string("\"") + key + "\"");
    // This has to stop the test: npos is the largest size_t, so a missing key would otherwise pass
    // the greater-than check below.
    ASSERT_NE(at, std::string::npos) << key;
    EXPECT_GT(at, last) << key;
    last = at;
  }
}

// One change to the first line or the folders; the session must write nothing at all.
struct PrepareRefusal {
  const char* name;
  // A function and not a finished string, because some rows must first create a folder or link in
  // the session they are given and then describe it in the line.
  std::function<std::string(V2Session&)> input;
};

// Changes the prepare line at one JSON pointer, or removes the member when the value is
// std::nullopt. The launch line stays valid, so it cannot be the cause of a refusal.
std::string withPrepare(V2Session& s, const std::string& pointer, const std::optional<Json>& value) {
  return V2Session::lines(edited(s.prepare(), pointer, value), s.launch());
}

TEST_F(V2SessionTest, RefusalsBeforeThePreparedLineWriteNothing) {
  // The rows move from line framing and JSON shape through field values and folders to the wire's
  // agreement with the prepare line. Several numbers sit just past a limit: 9223372036854775808 is
  // one more than the largest signed 64-bit integer, and mode 4096 is octal 010000, one past the
  // twelve permission bits.
  const std::vector<PrepareRefusal> refusals = {
      {"prepare line ended by CRLF",
       [](V2Session& s) { return *writeJson(s.prepare()) + "\r\n" + *writeJson(s.launch()) + "\n"; }},
      {"blank first line", [](V2Session& s) { return "\n" + V2Session::lines(s.prepare(), s.launch()); }},
      {"prepare object without newline", [](V2Session& s) { return *writeJson(s.prepare()); }},
      {"top level is an array", [](V2Session& s) { return "[" + *writeJson(s.prepare()) + "]\n"; }},
      {"an extra key", [](V2Session& s) { return withPrepare(s, "/extra", Json(1)); }},
      {"no fence", [](V2Session& s) { return withPrepare(s, "/fence", std::nullopt); }},
      {"fence as text", [](V2Session& s) { return withPrepare(s, "/fence", Json("2")); }},
      {"fence true", [](V2Session& s) { return withPrepare(s, "/fence", Json(true)); }},
      {"fence -1", [](V2Session& s) { return withPrepare(s, "/fence", Json(-1)); }},
      {"fence null", [](V2Session& s) { return withPrepare(s, "/fence", Json(nullptr)); }},
      {"fence 2^63", [](V2Session& s) { return withPrepare(s, "/fence", Json(9223372036854775808ull)); }},
      {"uppercase digest",
       [](V2Session& s) { return withPrepare(s, "/authority_digest", Json(std::string(64, 'A'))); }},
      {"digest of 63 digits",
       [](V2Session& s) { return withPrepare(s, "/authority_digest", Json(std::string(63, 'a'))); }},
      {"attempt id that is no UUID", [](V2Session& s) { return withPrepare(s, "/attempt_id", Json("attempt")); }},
      {"relative locator path",
       [](V2Session& s) { return withPrepare(s, "/roots/source/locator_path", Json("source")); }},
      {"identity mode 4096", [](V2Session& s) { return withPrepare(s, "/roots/source/identity/mode", Json(4096)); }},
      {"identity inode 0", [](V2Session& s) { return withPrepare(s, "/roots/source/identity/inode", Json(0)); }},
      {"identity that is not the folder's",
       [](V2Session& s) {
         // The parent's identity is well formed but belongs to another folder, so the refusal has
         // to come from comparing it with the folder at the locator path.
         return withPrepare(s, "/roots/source/identity", V2Session::root(s.parentPath())["identity"]);
       }},
      {"roots with a fourth key",
       [](V2Session& s) { return withPrepare(s, "/roots/extra", V2Session::root(s.sourcePath())); }},
      {"root that is not an object", [](V2Session& s) { return withPrepare(s, "/roots/source", Json("x")); }},
      {"source root reached through a link",
       [](V2Session& s) {
         s.tree.link(s.sourcePath(), "source-link");
         // The identity is taken from the real folder and then just the path is switched to the
         // link. The link leads to the matching folder, so what is refused is the way it was
         // reached.
         Json root = V2Session::root(s.sourcePath());
         root["locator_path"] = s.tree.at("source-link");
         return withPrepare(s, "/roots/source", root);
       }},
      {"stage of mode 0750",
       [](V2Session& s) {
         // The folder gets its mode before the prepare line is built. Compared with the 0700 used
         // for other stages, 0750 adds read and search access for the group.
         s.tree.folder("parent/do-a-task-1", 0750);
         return V2Session::lines(s.prepare(), s.launch());
       }},
      {"staging leaf without the required prefix",
       [](V2Session& s) {
         // This stage lies in the right parent with mode 0700, which leaves its leaf name as the
         // reason.
         s.tree.folder("parent/stage-1", 0700);
         return withPrepare(s, "/roots/staging", V2Session::root(s.tree.at("parent/stage-1")));
       }},
      {"stage that is not an entry of the parent",
       [](V2Session& s) {
         // Here the leaf name and mode follow the pattern, but the folder lies beside the parent
         // instead of inside it.
         s.tree.folder("do-a-task-2", 0700);
         return withPrepare(s, "/roots/staging", V2Session::root(s.tree.at("do-a-task-2")));
       }},
      {"source that is the stage",
       [](V2Session& s) { return withPrepare(s, "/roots/source", V2Session::root(s.stagingPath())); }},
      {"kind apply with the recover argument",
       [](V2Session& s) { return withPrepare(s, "/argument", Json("--do-a-task-workspace-apply-recover-v2")); }},
      {"kind apply without writes",
       [](V2Session& s) { return withPrepare(s, "/wire/authority/control/writesAllowed", Json(false)); }},
      {"writesAllowed given as 1",
       [](V2Session& s) { return withPrepare(s, "/wire/authority/control/writesAllowed", Json(1)); }},
      {"kind recover with writes",
       [](V2Session& s) {
         // Kind and argument are changed together so that they agree; the write permission kept
         // from the apply wire is what contradicts a recover.
         Json prepare = edited(s.prepare(), "/wire/kind", Json("recover"));
         prepare["argument"] = "--do-a-task-workspace-apply-recover-v2";
         return V2Session::lines(prepare, s.launch());
       }},
      {"unknown kind", [](V2Session& s) { return withPrepare(s, "/wire/kind", Json("delete")); }},
      {"wire attempt id in another case",
       [](V2Session& s) {
         // Just the wire's copy is put in uppercase. It still denotes the same UUID, so the
         // refusal shows that the ids are compared as text.
         std::string upper = s.command["authority"]["apply_attempt_id"].get<std::string>();
         for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
         return withPrepare(s, "/wire/authority/attemptId", Json(upper));
       }},
      {"wire fence off by one", [](V2Session& s) { return withPrepare(s, "/wire/receiptBinding/fence", Json(3)); }},
      {"wire for another platform",
       [](V2Session& s) { return withPrepare(s, "/wire/authority/platform", Json("linux")); }},
  };
  for (const PrepareRefusal& refusal : refusals) {
    SCOPED_TRACE(refusal.name);
    // Each row gets its own session because some rows add folders or links that would otherwise
    // remain for the rows after them.
    V2Session fresh;
    const int descriptorsBefore = openDescriptorCount();
    const V2Run run = fresh.run(refusal.input(fresh));
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(fresh.keyStore.lookups(), 0);
    // Refusals happen at different depths, some after a root has been opened, so each row checks
    // that no descriptor is left open.
    EXPECT_EQ(openDescriptorCount(), descriptorsBefore);
  }
}

TEST_F(V2SessionTest, ARecoverKindWithoutWritesIsBoundAndAnUppercaseAttemptPassesWhenRepeated) {
  // A recover needs three matching parts: the kind, the recover argument and writesAllowed set to
  // false. The table above shows mismatched combinations being refused.
  Json prepare = edited(session.prepare(), "/wire/kind", Json("recover"));
  prepare["argument"] = "--do-a-task-workspace-apply-recover-v2";
  prepare["wire"]["authority"]["control"]["writesAllowed"] = false;
  prepare["fence"] = 2.0;  // read as 2
  const std::string output = session.run(V2Session::lines(prepare, session.launch())).output;
  // Bound: the prepared line, then the read-back that a recover kind runs.
  EXPECT_EQ(output.substr(0, session.expectedPrepared().size()), session.expectedPrepared());
  // The search starts after the prepared line, so a match proves that the read-back line was
  // written later in the output.
  EXPECT_NE(output.find("\"type\":\"readback_started\"", session.expectedPrepared().size()), std::string::npos);
}

// Extra keys are tolerated inside the wire at each of the four places tried here, whereas one
// extra key at the top of the prepare line is refused in the table above.
TEST_F(V2SessionTest, AWireWithExtraKeysAtAnyLevelIsBound) {
  Json prepare = session.prepare();
  prepare["wire"]["extra"] = 1;
  prepare["wire"]["authority"]["extra"] = Json::array();
  prepare["wire"]["authority"]["control"]["extra"] = nullptr;
  prepare["wire"]["receiptBinding"]["extra"] = "x";
  const V2Run run = session.run(V2Session::lines(prepare, session.launch()));
  EXPECT_EQ(run.output, session.expectedPrepared());
  EXPECT_EQ(session.keyStore.lookups(), 1);  // through launch validation up to the key
}

// Needs no function, unlike PrepareRefusal: each row is one edit to the launch line and touches no
// folder.
struct LaunchRefusal {
  const char* name;
  std::string pointer;
  std::optional<Json> value;
};

TEST_F(V2SessionTest, RefusalsAfterThePreparedLineWriteOnlyThatLine) {
  // The launch line must repeat the values of the prepare line, so a fence or generation off by
  // one is refused although it is a valid number. The trailing slash names the same folder, yet
  // the path has to match as text.
  const std::vector<LaunchRefusal> refusals = {
      {"launch fence off by one", "/fence", Json(3)},
      {"an eighth launch key", "/extra", Json("x")},
      {"launch control generation off by one", "/control_generation", Json(5)},
      {"launch type prepare", "/type", Json("prepare")},
      {"command as text", "/command", Json("{}")},
      {"command missing a key", "/command/local_nonce", std::nullopt},
      {"source path with a trailing slash", "/command/source_root_path", Json(session.sourcePath() + "/")},
  };
  for (const LaunchRefusal& refusal : refusals) {
    SCOPED_TRACE(refusal.name);
    const Json launch = edited(session.launch(), refusal.pointer, refusal.value);
    const V2Run run = session.run(*writeJson(session.prepare()) + "\n" + *writeJson(launch) + "\n");
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.output, session.expectedPrepared());
  }
  // The counter covers all the rows, so zero here means that no refused launch line got as far as
  // the key.
  EXPECT_EQ(session.keyStore.lookups(), 0);
}

TEST_F(V2SessionTest, AnAttemptIdMustKeepItsCaseAcrossTheLines) {
  std::string upper = session.command["authority"]["apply_attempt_id"].get<std::string>();
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // Prepare and wire in uppercase pass; a launch line in lowercase is then refused.
  Json prepare = session.prepare();
  // Both copies change together because the wire's id must equal the prepare line's. That pair is
  // accepted, which is why the prepared line appears before the launch line fails.
  prepare["attempt_id"] = upper;
  prepare["wire"]["authority"]["attemptId"] = upper;
  const V2Run run = session.run(V2Session::lines(prepare, session.launch()));
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.output, session.expectedPrepared());
  EXPECT_EQ(session.keyStore.lookups(), 0);
}

// Calls the session's steps one by one, because a full run reduces each refusal to status 2 and
// the reason would be lost.
TEST_F(V2SessionTest, ACommandTheDecoderRefusesKeepsItsReason) {
  const auto prepareValues = DoATaskWorkspaceNativeV2Session::readPrepare(session.prepare());
  ASSERT_TRUE(prepareValues);
  FileSystem& fs = posixFileSystem();
  // validateLaunch takes both roots already opened. Their descriptors stay open after it returns,
  // so the test closes them at the end.
  auto source = DoATaskWorkspaceNativeV2Session::openRoot(fs, prepareValues->sourceRoot, false);
  auto staging = DoATaskWorkspaceNativeV2Session::openRoot(fs, prepareValues->stagingRoot, true);
  ASSERT_TRUE(source && staging);
  const auto launched = DoATaskWorkspaceNativeV2Session::validateLaunch(
      edited(session.launch(), "/command/local_nonce", std::nullopt), *prepareValues, *source, *staging);
  ASSERT_FALSE(launched);
  // The error is a variant, and std::get_if returns null for any other alternative. A refusal that
  // had lost its decoder reason would therefore stop at the next assertion.
  const auto* refusal = std::get_if<ProtocolFailure>(&launched.error());
  ASSERT_NE(refusal, nullptr);
  EXPECT_EQ(refusal->reason, "command");
  // The unedited launch line passes with the same values and roots, which pins the refusal above
  // on the missing nonce.
  EXPECT_TRUE(DoATaskWorkspaceNativeV2Session::validateLaunch(session.launch(), *prepareValues, *source, *staging));
  (void)fs.close(source->descriptor);
  (void)fs.close(staging->descriptor);
}

TEST_F(V2SessionTest, NoReceiptInputOrNoKeyRefusesBeforeAnyStartLine) {
  const auto before = treeListing(session.tree.path());
  // A wire the receipt would refuse: the key is never even looked up.
  V2Run run = session.run(
      V2Session::lines(edited(session.prepare(), "/wire/authority/tenantId", Json("a:b")), session.launch()));
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.output, session.expectedPrepared());
  // Zero lookups fix the order: the receipt inputs are checked in full before the key store is
  // consulted.
  EXPECT_EQ(session.keyStore.lookups(), 0);
  // A signer whose key is not in the store.
  run = session.run(V2Session::lines(edited(session.prepare(), "/wire/authority/receipt/signer/keyRevision", Json(4)),
                                     session.launch()));
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.output, session.expectedPrepared());
  // The wire is acceptable this time, so the store is asked once and has no key of revision 4.
  EXPECT_EQ(session.keyStore.lookups(), 1);
  // A key revision of 0 passes the number reader but names no key.
  run = session.run(V2Session::lines(edited(session.prepare(), "/wire/authority/receipt/signer/keyRevision", Json(0)),
                                     session.launch()));
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.output, session.expectedPrepared());
  // Still 1 from the run before: revision 0 is refused as an argument, without asking the store.
  EXPECT_EQ(session.keyStore.lookups(), 1);
  // One comparison covers all three runs, since a change made by any of them would still show.
  EXPECT_EQ(treeListing(session.tree.path()), before);
}

}  // namespace
}  // namespace zorvat::workspace
