// The V2 session from the launch line on, in process on real folders with the key store in memory:
// the apply with its start line and a receipt that an outside verifier accepts, the journal kept
// for the read-backs that follow, the receipt made for an attempt only recovery may settle, and
// every way the execution ends without a receipt (the workspace then as it was).

#include "workspace/v2_execution.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "base/digest.h"
#include "base/json.h"
#include "base/timestamp.h"
#include "platform/linux/thread_worker_pool.h"
#include "support/fault_file_system.h"
#include "support/scripted_clock.h"
#include "support/v2_receipt_check.h"
#include "support/v2_session_fixture.h"
#include "workspace/v2_prepare.h"
#include "workspace/v2_receipt.h"

namespace zorvat::workspace {
namespace {

using testsupport::MemoryStreams;
using testsupport::V2Run;

// The scene's scripted clock is set to this time, so start and completion times can be compared as
// exact text, milliseconds included.
constexpr char kClaimedAtPlusOne[] = "2024-05-01T10:00:01.000Z";

// The 64 hex digits of a 32-byte key. They have to match the key in the fixture's store, or no
// receipt would check as "ok".
std::string keyHex() {
  std::string hex;
  for (int i = 0; i < 32; ++i) hex += "5a";
  return hex;
}

// Each line keeps its line feed, so it can be compared with the expected prepared line and handed
// to the receipt check byte for byte.
std::vector<std::string> splitLines(const std::string& output) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  // For "a\nbc\n" the first pass takes 2 characters from 0 and the second takes 3 from 2. Text
  // after the last line feed is dropped, so an unfinished line shows up as a missing one.
  for (std::size_t end; (end = output.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(output.substr(start, end - start + 1));
  }
  return lines;
}

// Expects a line from splitLines: the last character is cut off as the line feed, and the rest has
// to be valid JSON because the result is used unchecked.
Json parsed(const std::string& line) { return *readJson(line.substr(0, line.size() - 1)); }

// The fixture's folders filled with the command's two trees: the workspace holds the baseline,
// the stage the staged set (docs/a.txt modified, new/c.txt added), and the clock stands inside the
// claim's approval window.
class V2ExecutionScene : public testsupport::V2Session {
 public:
  V2ExecutionScene() {
    // The base fixture's own file is not part of the command's baseline and would make the
    // workspace differ from the approved snapshot.
    std::filesystem::remove(tree.at("source/readme.txt"));
    tree.folder("source/docs", 0755);
    tree.file("source/docs/a.txt", "old text");
    tree.file("source/tool.sh", "#!/bin/sh\n", 0700);
    tree.file("source/keep.txt", "same");
    // Stage folders and files have to be private. With a folder at 0755 the apply ends as a
    // conflict, while source/docs above may have that mode.
    tree.folder("parent/do-a-task-1/docs", 0700);
    tree.folder("parent/do-a-task-1/new", 0700);
    // tool.sh and keep.txt are the same in both trees, so an apply has two effects, this file and
    // new/c.txt, which is the count the receipts are checked for.
    tree.file("parent/do-a-task-1/docs/a.txt", "new text, longer");
    tree.file("parent/do-a-task-1/tool.sh", "#!/bin/sh\n", 0700);
    tree.file("parent/do-a-task-1/keep.txt", "same");
    tree.file("parent/do-a-task-1/new/c.txt", "added");
    engineClock.setWallMillis(*parseTimestamp(kClaimedAtPlusOne));
  }

  // The prepare line of a read-back ("readback" or "recover"): the recover argument, no writes.
  Json readbackPrepare(const char* kind = "readback") const {
    // Both kinds go under the same argument; the wire's kind is what tells them apart.
    Json line = prepare();
    line["argument"] = "--do-a-task-workspace-apply-recover-v2";
    line["wire"]["kind"] = kind;
    line["wire"]["authority"]["control"]["writesAllowed"] = false;
    return line;
  }

  V2Run session(const Json& prepareLine, const Json& launchLine) {
    return session(prepareLine, launchLine, posixFileSystem());
  }
  // Streams, process and signer are new for each call, while the folders, the key store and the
  // clock belong to the scene. Calls in a row therefore behave like separate runs that find what
  // the earlier one left, such as its journal.
  V2Run session(const Json& prepareLine, const Json& launchLine, FileSystem& fs, const HashWorkers& hashing = {}) {
    MemoryStreams streams(lines(prepareLine, launchLine));
    Environment environment{{"ZORVAT_NATIVE_WORKSPACE_V2_PREPARE", "1"}};
    ModeProcess process{fs, environment, engineClock, streams, hashing};
    const DoATaskWorkspaceNativeV2KeychainReceiptSigner signer(keyStore, testsupport::kV2Service);
    const int status = DoATaskWorkspaceNativeV2Session::run({"--do-a-task-workspace-prepare-v2"}, signer, process);
    return {status, streams.output, streams.reads};
  }

  // The journal lies beside the stage and is named after the staging id: the id "x" gives
  // ".zorvat-do-a-task-apply-x.json".
  std::string journalLeaf() const {
    return ".zorvat-do-a-task-apply-" + command["authority"]["staging_id"].get<std::string>() + ".json";
  }
  bool journalKept() const { return tree.exists("parent/" + journalLeaf()); }
  // Looks at the two places an apply changes. The whole folder "new" has to be absent, so an empty
  // one left by an undo counts as a difference.
  bool workspaceIsBaseline() const {
    return tree.read("source/docs/a.txt") == "old text" && !tree.exists("source/new");
  }
  // Needs both effects, so a half-finished apply is neither baseline nor staged.
  bool workspaceIsStaged() const {
    return tree.read("source/docs/a.txt") == "new text, longer" && tree.read("source/new/c.txt") == "added";
  }

  // Read by the sessions and by the execution tests below. It keeps the time set in the
  // constructor, which is why a start and a completion carry the same time.
  testsupport::ScriptedClock engineClock;
};

TEST(V2ExecutionTest, AnApplyWritesItsStartLineAndASignedReceiptAndKeepsItsJournal) {
  V2ExecutionScene scene;
  const V2Run run = scene.session(scene.prepare(), scene.launch());
  ASSERT_EQ(run.status, 0) << run.output;
  const auto lines = splitLines(run.output);
  // The prepared line, the start line and the receipt, in that order.
  ASSERT_EQ(lines.size(), 3u) << run.output;
  EXPECT_EQ(lines[0], scene.expectedPrepared());

  const Json start = parsed(lines[1]);
  const Json& authority = scene.command["authority"];
  // The whole object is compared, so an extra field fails as well as a missing or wrong one.
  EXPECT_EQ(start, (Json{{"wire_version", "zorvat.do-a-task-workspace-native-wire/v1"},
                         {"type", "apply_started"},
                         {"version", "zorvat.do-a-task-workspace-native-apply/v1"},
                         {"apply_attempt_id", authority["apply_attempt_id"]},
                         {"staging_id", authority["staging_id"]},
                         {"change_set_id", authority["change_set_id"]},
                         {"execution_id", authority["execution_id"]},
                         {"local_nonce_sha256", scene.command["claim"]["local_nonce_sha256"]},
                         {"started_at", kClaimedAtPlusOne}}));

  // The check gets the line as written, because parsing it and writing it again could change the
  // bytes.
  EXPECT_EQ(testsupport::checkV2Receipt(lines[2], keyHex()), "ok") << lines[2];
  const Json receipt = parsed(lines[2]);
  EXPECT_EQ(receipt["result"], "applied");
  EXPECT_TRUE(receipt["failure"].is_null());
  EXPECT_EQ(receipt["effectsApplied"], 2);
  // The receipt ties the attempt to both ends: the staged snapshot after it and the source
  // snapshot before it.
  EXPECT_EQ(receipt["afterSnapshotSha256"], scene.command["staged_snapshot_sha256"]);
  EXPECT_EQ(receipt["beforeSnapshotSha256"], scene.command["source_snapshot_sha256"]);
  EXPECT_EQ(receipt["wireKind"], "apply");
  EXPECT_EQ(receipt["completedAt"], kClaimedAtPlusOne);

  EXPECT_TRUE(scene.workspaceIsStaged());
  EXPECT_TRUE(scene.journalKept()) << "a later read-back needs the attempt's journal";
}

TEST(V2ExecutionTest, TwoReadBacksOfAnAppliedAttemptAgreeAndLeaveTheJournal) {
  V2ExecutionScene scene;
  // Leaves the journal and the changed workspace that both read-backs work from.
  ASSERT_EQ(scene.session(scene.prepare(), scene.launch()).status, 0);

  std::vector<Json> receipts;
  // Both kinds run on the same scene, so the second succeeds only if the first left the journal in
  // place.
  for (const char* kind : {"readback", "recover"}) {
    const V2Run run = scene.session(scene.readbackPrepare(kind), scene.launch());
    ASSERT_EQ(run.status, 0) << kind << run.output;
    const auto lines = splitLines(run.output);
    ASSERT_EQ(lines.size(), 3u) << run.output;
    const Json start = parsed(lines[1]);
    EXPECT_EQ(start["type"], "readback_started");
    EXPECT_EQ(start["started_at"], kClaimedAtPlusOne);
    EXPECT_EQ(testsupport::checkV2Receipt(lines[2], keyHex()), "ok") << lines[2];
    Json receipt = parsed(lines[2]);
    EXPECT_EQ(receipt["result"], "applied") << kind;
    EXPECT_EQ(receipt["effectsApplied"], 2);
    EXPECT_EQ(receipt["afterSnapshotSha256"], scene.command["staged_snapshot_sha256"]);
    EXPECT_EQ(receipt["wireKind"], kind);
    EXPECT_TRUE(scene.journalKept());
    EXPECT_TRUE(scene.workspaceIsStaged());
    // The kind differs between the two receipts, and so do the hashes and the signature that
    // depend on it. They are taken out after the signature check, and all that remains has to be
    // equal.
    for (const char* key : {"wireKind", "wireContentSha256", "contentSha256"}) receipt.erase(key);
    receipt["authentication"].erase("signatureBase64Url");
    receipts.push_back(receipt);
  }
  EXPECT_EQ(receipts[0], receipts[1]);
}

// The file system as it is, noting whether any file was read off the thread that runs the session.
class ReadThreads : public FileSystemWrapper {
 public:
  ReadThreads() : FileSystemWrapper(posixFileSystem()) {}
  SysResult<std::size_t> read(int fd, std::span<std::byte> buffer) override {
    // Compares with the thread that constructed this object, so it has to be made on the thread
    // that then runs the session.
    if (std::this_thread::get_id() != session_) offThread_ = true;
    return target().read(fd, buffer);
  }
  bool readOffThread() const { return offThread_; }

 private:
  std::thread::id session_ = std::this_thread::get_id();
  // Atomic because several workers may set it at the same time. It goes from false to true and is
  // never reset.
  std::atomic<bool> offThread_ = false;
};

// The apply and the read-back kinds hash on the workers the process is given, as the one-shot
// apply does.
TEST(V2ExecutionTest, TheApplyAndTheReadBackHashOnTheGivenWorkers) {
  V2ExecutionScene scene;
  // The workers hold a pointer to the pool, so it is declared first and outlives both sessions.
  ThreadWorkerPool pool(kMaxHashThreads);
  const HashWorkers workers{&pool, kMaxHashThreads};
  // Each session gets its own watcher; with a shared one, the apply's reads would already have set
  // the flag for the read-back.
  ReadThreads applying;
  const V2Run applied = scene.session(scene.prepare(), scene.launch(), applying, workers);
  ASSERT_EQ(applied.status, 0) << applied.output;
  EXPECT_TRUE(scene.workspaceIsStaged());
  EXPECT_TRUE(applying.readOffThread()) << "the apply's scans hashed on the session's thread";

  ReadThreads reading;
  const V2Run readBack = scene.session(scene.readbackPrepare(), scene.launch(), reading, workers);
  ASSERT_EQ(readBack.status, 0) << readBack.output;
  EXPECT_NE(readBack.output.find(R"("result":"applied")"), std::string::npos) << readBack.output;
  EXPECT_TRUE(reading.readOffThread()) << "the read-back's scans hashed on the session's thread";
}

TEST(V2ExecutionTest, AReadBackWithoutAJournalIsSignedAsRecoveryRequired) {
  V2ExecutionScene scene;
  // No apply has run on this scene, so there is no journal to read back.
  const V2Run run = scene.session(scene.readbackPrepare(), scene.launch());
  ASSERT_EQ(run.status, 0) << run.output;
  const auto lines = splitLines(run.output);
  ASSERT_EQ(lines.size(), 3u) << run.output;
  EXPECT_EQ(parsed(lines[1])["type"], "readback_started");
  EXPECT_EQ(testsupport::checkV2Receipt(lines[2], keyHex()), "ok") << lines[2];
  const Json receipt = parsed(lines[2]);
  EXPECT_EQ(receipt["result"], "recovery_required");
  EXPECT_EQ(receipt["failure"], "recovery_required");
  // The receipt claims no effects, and the workspace is indeed the baseline, but without a journal
  // the run answers that recovery is required and not that nothing was applied.
  EXPECT_EQ(receipt["effectsApplied"], 0);
  EXPECT_EQ(receipt["completedAt"], kClaimedAtPlusOne);
  // The value is the digest of a marker text and not the source snapshot's hash, although the
  // workspace has not changed: the receipt states no known state after the attempt.
  EXPECT_EQ(receipt["afterSnapshotSha256"], sha256Hex("uncertain:" + std::string(64, '0') + ":unavailable"));
  EXPECT_TRUE(scene.workspaceIsBaseline());
  EXPECT_FALSE(scene.journalKept());
}

// A stage that broke its private-mode rule or changed after review is found before the first
// change: the attempt ends as the conflict for a changed stage, signed, with nothing touched.
TEST(V2ExecutionTest, AStageChangedAfterReviewEndsAsAConflictWithNothingTouched) {
  struct Case {
    const char* name;
    void (*change)(V2ExecutionScene&);
  };
  // Two cases change a mode and leave the content alone, one changes content and leaves the mode.
  // All of them have to give the same conflict.
  const Case cases[] = {
      {"a staged file open to others",
       [](V2ExecutionScene& scene) { ::chmod(scene.tree.at("parent/do-a-task-1/new/c.txt").c_str(), 0644); }},
      {"a staged file appended to",
       [](V2ExecutionScene& scene) { scene.tree.append("parent/do-a-task-1/new/c.txt", "!"); }},
      {"a staged folder open to others",
       [](V2ExecutionScene& scene) { ::chmod(scene.tree.at("parent/do-a-task-1/docs").c_str(), 0755); }},
  };
  for (const Case& c : cases) {
    V2ExecutionScene scene;
    c.change(scene);
    // No fault is set here; the wrapper is used for its record of the changes made through it.
    testsupport::FaultFileSystem fs(posixFileSystem());
    const V2Run run = scene.session(scene.prepare(), scene.launch(), fs);
    ASSERT_EQ(run.status, 0) << c.name << run.output;
    const auto lines = splitLines(run.output);
    ASSERT_EQ(lines.size(), 2u) << c.name << ": no start line, the workspace was never changed\n" << run.output;
    EXPECT_EQ(testsupport::checkV2Receipt(lines[1], keyHex()), "ok") << lines[1];
    const Json receipt = parsed(lines[1]);
    EXPECT_EQ(receipt["result"], "conflict") << c.name;
    // A changed stage has its own failure name, while the result tells the host that it was a
    // conflict and not a revert.
    EXPECT_EQ(receipt["failure"], "stage_changed") << c.name;
    EXPECT_EQ(receipt["effectsApplied"], 0) << c.name;
    EXPECT_TRUE(scene.workspaceIsBaseline()) << c.name;
    EXPECT_FALSE(scene.journalKept()) << c.name;
    // Nothing at all was changed, not even for a moment. The message is built when the expectation
    // fails, and the list then has a first entry.
    EXPECT_TRUE(fs.effects().empty()) << c.name << ": " << fs.effects().front().path;
  }
}

// An attempt stopped between creating its journal and its first change (the clock running out at
// the first rename, a crash) changed nothing: the next read-back settles its journal and answers
// that nothing was applied, and no later session is left with a journal no run can settle.
TEST(V2ExecutionTest, AJournalWithNoOperationSettlesAtTheNextReadBack) {
  for (const char* kind : {"readback", "recover"}) {
    V2ExecutionScene scene;
    testsupport::FaultFileSystem stopped(posixFileSystem());
    // The stop falls between the journal and the first change. The checks below confirm both
    // sides: the journal exists here, and the read-back later reports no effects.
    stopped.stopAt(testsupport::FsCallMatch::operation(testsupport::FsOp::openAt, 2, ".tmp-"));
    // The stop leaves the session as an exception, so this run has no status or output to examine,
    // just the files it left.
    EXPECT_THROW((void)scene.session(scene.prepare(), scene.launch(), stopped), testsupport::FaultStop);
    ASSERT_TRUE(scene.journalKept());

    // A new session on the real file system, without the stop.
    const V2Run run = scene.session(scene.readbackPrepare(kind), scene.launch());
    ASSERT_EQ(run.status, 0) << run.output;
    const auto lines = splitLines(run.output);
    ASSERT_EQ(lines.size(), 3u) << run.output;
    EXPECT_EQ(testsupport::checkV2Receipt(lines[2], keyHex()), "ok") << lines[2];
    const Json receipt = parsed(lines[2]);
    // With a journal that records no operation the run can tell that nothing was applied, so the
    // answer is "cancelled", where a missing journal gives "recovery_required".
    EXPECT_EQ(receipt["result"], "cancelled") << kind;
    EXPECT_EQ(receipt["failure"], "cancelled") << kind;
    EXPECT_EQ(receipt["effectsApplied"], 0) << kind;
    EXPECT_EQ(receipt["afterSnapshotSha256"], scene.command["source_snapshot_sha256"]) << kind;
    // Settling removes this journal, whereas the read-back of an applied attempt keeps it.
    EXPECT_FALSE(scene.journalKept()) << kind;
    EXPECT_TRUE(scene.workspaceIsBaseline()) << kind;
  }
}

// The receipt key is read once, before the engine, and signs the receipt: a key deleted or
// replaced in the store while the engine runs changes nothing about the receipt.
TEST(V2ExecutionTest, TheReceiptIsSignedWithTheKeyReadBeforeTheEngine) {
  struct Case {
    const char* name;
    void (*meanwhile)(V2ExecutionScene&);
  };
  // The entry name has to be the one the session looks up, or the case would change an unrelated
  // entry and prove nothing.
  const Case cases[] = {
      {"deleted", [](V2ExecutionScene& scene) { scene.keyStore.remove(testsupport::kV2Service, "cred-1:3:0"); }},
      {"replaced",
       [](V2ExecutionScene& scene) {
         // The replacement also has 32 bytes, so it could be used for signing, but a receipt
         // signed with it would fail the check against keyHex().
         scene.keyStore.put(testsupport::kV2Service, "cred-1:3:0", std::vector<std::uint8_t>(32, 0x11));
       }},
  };
  for (const Case& c : cases) {
    V2ExecutionScene scene;
    testsupport::FaultFileSystem fs(posixFileSystem());
    // A rename is part of the engine's work, so the store changes after the key was read and
    // before the receipt is signed.
    fs.beforeOperation(testsupport::FsOp::renameAt, [&] { c.meanwhile(scene); });
    const V2Run run = scene.session(scene.prepare(), scene.launch(), fs);
    ASSERT_EQ(run.status, 0) << c.name << run.output;
    const auto lines = splitLines(run.output);
    ASSERT_EQ(lines.size(), 3u) << c.name << run.output;
    EXPECT_EQ(testsupport::checkV2Receipt(lines[2], keyHex()), "ok") << c.name << lines[2];
    EXPECT_EQ(parsed(lines[2])["result"], "applied") << c.name;
    // A single lookup shows that the store was not asked again at signing time.
    EXPECT_EQ(scene.keyStore.lookups(), 1) << c.name;
  }
}

// Sessions refused after the prepared line: the host sees that line alone, and the workspace and
// the stage's parent are exactly as they were.
TEST(V2ExecutionTest, RefusalsBeforeTheEngineLeaveOnlyThePreparedLineAndAnUntouchedWorkspace) {
  // A case may break the scene, the prepare line or both, so it is given the two.
  struct Case {
    const char* name;
    void (*breakScene)(V2ExecutionScene&, Json& prepare);
  };
  // The key cases fail at the store, the others at the grant revision: 0 is too low, a missing one
  // is not given a default, and the boolean true must not pass for 1.
  const Case cases[] = {
      {"no key under the credential",
       [](V2ExecutionScene& scene, Json&) { scene.keyStore = testsupport::InMemoryKeyStore(); }},
      {"key store unreachable", [](V2ExecutionScene& scene, Json&) { scene.keyStore.setReachable(false); }},
      {"grant revision 0", [](V2ExecutionScene&, Json& p) { p["wire"]["authority"]["grantRevision"] = 0; }},
      {"grant revision missing", [](V2ExecutionScene&, Json& p) { p["wire"]["authority"].erase("grantRevision"); }},
      {"grant revision true", [](V2ExecutionScene&, Json& p) { p["wire"]["authority"]["grantRevision"] = true; }},
  };
  for (const Case& c : cases) {
    V2ExecutionScene scene;
    Json prepare = scene.prepare();
    c.breakScene(scene, prepare);
    const V2Run run = scene.session(prepare, scene.launch());
    EXPECT_EQ(run.status, 2) << c.name;
    // The prepared line is the same as in a good session, so these refusals come after it was
    // written, and no start line or receipt follows.
    EXPECT_EQ(run.output, scene.expectedPrepared()) << c.name;
    EXPECT_TRUE(scene.workspaceIsBaseline()) << c.name;
    EXPECT_FALSE(scene.journalKept()) << c.name;
    // The exact listing also catches a leftover temporary file, which the journal check would
    // miss.
    EXPECT_EQ(scene.tree.names("parent"), std::vector<std::string>{"do-a-task-1"}) << c.name;
  }
}

// The execution step with the engine's operations standing in: which one runs, which failures
// still give a receipt, and the lines written.
class V2ExecuteTest : public ::testing::Test {
 protected:
  // The command is decoded and the receipt inputs are read once, from the unaltered wire; the
  // tests then vary the kind and the engine's answer.
  V2ExecuteTest()
      : decoded(DoATaskWorkspaceApplyProtocol::decode(testing_workspace::textOf(scene.command))),
        inputs(*DoATaskWorkspaceNativeV2Session::readReceiptInputs(scene.wire())) {}

  // `ran` lists the operations called, in order, so it shows a second call as well as a wrong one.
  struct Outcome {
    int status = -1;
    std::vector<std::string> lines;
    std::vector<std::string> ran;
  };

  Outcome execute(const Json& wire, NativeV2EngineResult answer) {
    // The input is empty because this step begins after both host lines have been read.
    MemoryStreams streams("");
    Environment environment;
    ModeProcess process{posixFileSystem(), environment, scene.engineClock, streams};
    const DoATaskWorkspaceNativeV2KeychainReceiptSigner signer(scene.keyStore, testsupport::kV2Service);
    // The key is read before the step and passed in, in the same order as in a whole session.
    const auto key = signer.readKey(inputs.credentialId, inputs.keyRevision, inputs.revocationGeneration);
    EXPECT_TRUE(key);
    // One default root serves for all three folders, since the operations that would work in them
    // are replaced.
    const DoATaskWorkspaceNativeV2HeldRoot root;
    Outcome outcome;
    const NativeV2Execution execution{decoded, wire, inputs, root, root, root, *key, process};
    outcome.status = DoATaskWorkspaceNativeV2Session::execute(
        execution,
        [&] {
          outcome.ran.push_back("apply");
          return answer;
        },
        [&] {
          outcome.ran.push_back("readback");
          return answer;
        });
    outcome.lines = splitLines(streams.output);
    return outcome;
  }

  // Changes the kind and nothing else, so the choice of operation cannot come from another field
  // such as the permission to write.
  Json wireOfKind(const char* kind) const {
    Json wire = scene.wire();
    wire["kind"] = kind;
    return wire;
  }

  // Has to stay declared before `decoded` and `inputs`: members are initialised in the order of
  // declaration, and both are built from the scene.
  V2ExecutionScene scene;
  DoATaskWorkspaceNativeCommand decoded;
  NativeV2ReceiptInputs inputs;
};

TEST_F(V2ExecuteTest, TheKindChoosesTheOperationAndRecoverNeverRunsRecovery) {
  // This is the one engine failure the tests expect to be turned into a signed receipt, for each
  // of the three kinds.
  const NativeV2EngineResult recoveryRequired =
      Failure(NativeV2ExecutionFailure(EngineFailure(DoATaskWorkspaceApplyBrokerError::recoveryRequired)));
  struct Case {
    const char* kind;
    const char* ran;
    std::size_t lines;  // a read-back writes its start line first; the apply's comes from the engine
  };
  for (const Case& c : {Case{"apply", "apply", 1}, Case{"readback", "readback", 2}, Case{"recover", "readback", 2}}) {
    const Outcome outcome = execute(wireOfKind(c.kind), recoveryRequired);
    // Status 0 although the engine failed, because the host got a receipt.
    EXPECT_EQ(outcome.status, 0) << c.kind;
    // Exactly one operation ran, and "recover" was answered by the read-back.
    EXPECT_EQ(outcome.ran, std::vector<std::string>{c.ran}) << c.kind;
    ASSERT_EQ(outcome.lines.size(), c.lines) << c.kind;
    const Json receipt = parsed(outcome.lines.back());
    EXPECT_EQ(receipt["result"], "recovery_required") << c.kind;
    EXPECT_EQ(receipt["effectsApplied"], 0) << c.kind;
    EXPECT_EQ(testsupport::checkV2Receipt(outcome.lines.back(), keyHex()), "ok") << c.kind;
  }
}

TEST_F(V2ExecuteTest, FailuresOtherThanRecoveryRequiredEndWithoutAReceipt) {
  // One or more failures from each source: the apply, its journal, a system call and the session
  // itself.
  const NativeV2ExecutionFailure failures[] = {
      EngineFailure(DoATaskWorkspaceApplyBrokerError::rollbackFailed),
      EngineFailure(DoATaskWorkspaceApplyBrokerError::stageChanged),
      EngineFailure(DoATaskWorkspaceApplyJournalError::invalid),
      EngineFailure(PosixFailure{EIO}),
      DoATaskWorkspaceNativeV2SessionError::invalid,
  };
  for (const auto& failure : failures) {
    const Outcome apply = execute(wireOfKind("apply"), Failure(failure));
    EXPECT_EQ(apply.status, 2);
    // Nothing is written at all, since the apply's start line would come from the engine, which is
    // replaced here.
    EXPECT_TRUE(apply.lines.empty());
    const Outcome readback = execute(wireOfKind("readback"), Failure(failure));
    EXPECT_EQ(readback.status, 2);
    ASSERT_EQ(readback.lines.size(), 1u) << "the read-back's start line stays written";
    EXPECT_EQ(parsed(readback.lines[0])["type"], "readback_started");
  }
}

TEST_F(V2ExecuteTest, AStartTimeThatDoesNotParseIsReplacedByTheCurrentTime) {
  // All four calls write to the same streams, so their lines pile up in the order of the list.
  MemoryStreams streams("");
  // The second value has one digit after the point instead of three and counts as unparseable,
  // like plain words and the empty string.
  for (const char* given : {"2024-05-01T10:00:02.500Z", "2024-05-01T10:00:02.5Z", "not a time", ""}) {
    ASSERT_TRUE(DoATaskWorkspaceNativeV2Session::emitStart(streams, scene.engineClock, decoded, given));
  }
  const auto lines = splitLines(streams.output);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(parsed(lines[0])["started_at"], "2024-05-01T10:00:02.500Z");
  // The clock stands at 10:00:01.000, earlier than the 10:00:02.500 that was given, so a replaced
  // time cannot be mistaken for one taken over.
  for (std::size_t i = 1; i < lines.size(); ++i) EXPECT_EQ(parsed(lines[i])["started_at"], kClaimedAtPlusOne);
}

}  // namespace
}  // namespace zorvat::workspace
