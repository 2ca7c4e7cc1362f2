// A stage beside the runs that read it, as real processes: clean-stage is turned away, with the
// stage untouched, while an apply (one-shot or V2), a V2 read-back or a recover holds it, and that
// run ends as it would have alone; an apply whose stage is changed by hand under it undoes what it
// did and says so in a true receipt (signed in V2), leaving no journal behind.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/apply_mode_scene.h"
#include "support/forked_run.h"
#include "support/in_memory_key_store.h"
#include "support/memory_streams.h"
#include "support/v2_host_session.h"
#include "support/v2_receipt_check.h"
#include "workspace/v2_receipt_signer.h"
#include "workspace/v2_session.h"

namespace zorvat::workspace {
namespace {

using testsupport::ApplyFixture;
using testsupport::FaultFileSystem;
using testsupport::FsCallMatch;
using testsupport::FsOp;
using testsupport::kCrashedStatus;
using testsupport::ModeKind;
using testsupport::ModeOutcome;
using testsupport::Rendezvous;
using testsupport::runModeInProcess;
using testsupport::TreeView;

// runV2 files the key under this service name and builds the signer with it, so the two uses have
// to stay the same for the key to be found.
constexpr char kSignerService[] = "test.stage-lock-signer";
// 32 bytes of 0x5a. The signer gets them through the key store and the receipt check gets them
// through keyHex(), so both sides work from the same key.
const std::string kKey(32, '\x5a');

// After the second change (b.txt) is swapped in.
FsCallMatch afterTheSecondSwap() { return FsCallMatch::operation(FsOp::renameAt, 1, "-1-swap-"); }

// The temporary stream is destroyed at the end of its statement, so the content is on file before
// the mode is set. The explicit chmod makes the mode 0600 whatever the umask, which keeps a stage
// edit a change of content and not of privacy.
void writeFile(const std::string& path, const std::string& content) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
  ::chmod(path.c_str(), 0600);
}

// A file that cannot be opened reads as empty text, which holders() turns into status -1.
std::string readAll(const std::string& path) {
  std::string text;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  char buffer[4096];
  // Both end of file (0) and a read error (negative) end the loop, so an error gives the text read
  // so far.
  for (ssize_t count; (count = ::read(fd, buffer, sizeof buffer)) > 0;)
    text.append(buffer, static_cast<std::size_t>(count));
  ::close(fd);
  return text;
}

// Output without records gives a null value. Looking up a key on that returned temporary yields
// null again, so the comparison fails as an expectation and does not throw.
nlohmann::json lastLine(const std::string& output) {
  const auto lines = testsupport::recordLines(output);
  return lines.empty() ? nlohmann::json() : lines.back();
}

enum class V2Kind { apply, readback };

// A V2 session in process over the scene, through `fs`: what it wrote.
std::string runV2(const ApplyFixture& scene, FileSystem& fs, V2Kind kind = V2Kind::apply) {
  // The claim time is fixed and the clock below is a fixed one too, so a test can rebuild the same
  // command later to compare hashes with it.
  const testsupport::HostSession host{scene, scene.command(testsupport::kInProcessClaimedAt)};
  nlohmann::json prepare = nlohmann::json::parse(host.prepareLine());
  // A read-back differs from the host's apply line in three places that belong together: the
  // argument, the wire kind and the permission to write.
  if (kind == V2Kind::readback) {
    prepare["argument"] = "--do-a-task-workspace-apply-recover-v2";
    prepare["wire"]["kind"] = "readback";
    prepare["wire"]["authority"]["control"]["writesAllowed"] = false;
  }
  // Both host lines are queued before the session starts, prepare first and launch second, because
  // nobody is there to answer between them.
  testsupport::MemoryStreams streams(prepare.dump() + "\n" + host.launchLine() + "\n");
  const Environment environment{{"ZORVAT_NATIVE_WORKSPACE_V2_PREPARE", "1"}};
  const testsupport::FixedClock clock;
  ModeProcess process{fs, environment, clock, streams};
  testsupport::InMemoryKeyStore keys;
  keys.put(kSignerService, std::string(testsupport::HostSession::kDefaultCredential) + ":1:0",
           std::vector<std::uint8_t>(kKey.begin(), kKey.end()));
  const DoATaskWorkspaceNativeV2KeychainReceiptSigner signer(keys, kSignerService);
  (void)DoATaskWorkspaceNativeV2Session::run({"--do-a-task-workspace-prepare-v2"}, signer, process);
  // The exit status is dropped above, so callers see a refused session as missing lines in this
  // output.
  return streams.output;
}

std::string keyHex() { return testsupport::hexOf(kKey); }

// The output's last line as written, with its line feed.
std::string lastRawLine(const std::string& output) {
  // The search starts at the second to last character to step over the final line feed. For
  // "a\nb\n" (4 characters) it starts at index 2, finds the line feed at index 1 and returns
  // "b\n"; for "b\n" it finds none and the whole output is returned.
  const std::size_t start = output.rfind('\n', output.size() >= 2 ? output.size() - 2 : 0);
  return start == std::string::npos ? output : output.substr(start + 1);
}

// --- Clean-stage beside a run that holds the stage ---

struct Holder {
  const char* name;
  // Runs in the parent before the fork and leaves what the run has to find, such as the journal of
  // an earlier attempt.
  std::function<void(const ApplyFixture&)> arrange;
  // Runs in the forked child, stopping where `stop` says; writes what it answered to `answer`.
  std::function<void(const ApplyFixture&, FsCallMatch stop, Rendezvous&, const std::string& answer)> run;
  // The call after which the child reports its arrival and waits. It has to lie where the run
  // already holds the stage, or clean-stage would have nothing to be turned away by.
  FsCallMatch stop;
  // Called in the parent after the child has exited, when the answer file is complete.
  std::function<void(const std::string& answer)> expectAnswer;
};

// The hook on `stop` pauses the run inside its own file system call, so whatever it holds at that
// moment stays held until the parent lets go.
void oneShot(const ApplyFixture& scene, ModeKind kind, FsCallMatch stop, Rendezvous& holding,
             const std::string& answer) {
  const ModeOutcome outcome = runModeInProcess(
      scene, kind, [&](FaultFileSystem& fs) { fs.after(std::move(stop), [&] { holding.arriveAndWait(); }); });
  // The status goes on a line of its own so that holders() can split it from the output. A child
  // that dies earlier never writes it.
  std::ofstream(answer) << outcome.status << "\n" << outcome.output;
}

std::vector<Holder> holders() {
  const auto none = [](const ApplyFixture&) {};
  // The child's answer: its status on the first line, then what it wrote.
  const auto status = [](const std::string& answer) {
    // "0\n{...}\n" splits into 0 and the JSON lines. A missing or empty answer gives -1 with no
    // output, which fails each holder's expectations, by the status or by the number of lines.
    const std::string text = readAll(answer);
    const std::size_t end = text.find('\n');
    if (end == std::string::npos) return std::pair(-1, std::string());
    return std::pair(std::stoi(text.substr(0, end)), text.substr(end + 1));
  };
  return {
      {"an apply", none,
       [](const ApplyFixture& s, FsCallMatch stop, Rendezvous& r, const std::string& a) {
         oneShot(s, ModeKind::apply, std::move(stop), r, a);
       },
       afterTheSecondSwap(),
       [status](const std::string& answer) {
         const auto [code, output] = status(answer);
         EXPECT_EQ(code, 0);
         EXPECT_EQ(lastLine(output)["status"], "applied");
       }},
      {"a V2 apply", none,
       [](const ApplyFixture& s, FsCallMatch stop, Rendezvous& r, const std::string& a) {
         FaultFileSystem fs(posixFileSystem());
         fs.after(std::move(stop), [&] { r.arriveAndWait(); });
         // runV2 hands back no status, so a 0 is written to keep the answer's format; the
         // expectation judges the lines instead.
         std::ofstream(a) << 0 << "\n" << runV2(s, fs);
       },
       afterTheSecondSwap(),
       [status](const std::string& answer) {
         const auto [code, output] = status(answer);
         const auto lines = testsupport::recordLines(output);
         // The prepared line, the start line and the receipt.
         ASSERT_EQ(lines.size(), 3u) << output;
         EXPECT_EQ(lines[2]["result"], "applied");
         EXPECT_EQ(testsupport::checkV2Receipt(lastRawLine(output), keyHex()), "ok");
       }},
      // After a V2 apply that kept its journal; stopped once it holds the stage.
      {"a V2 read-back",
       [](const ApplyFixture& s) {
         FaultFileSystem fs(posixFileSystem());
         ASSERT_EQ(lastLine(runV2(s, fs))["result"], "applied");
       },
       [](const ApplyFixture& s, FsCallMatch stop, Rendezvous& r, const std::string& a) {
         FaultFileSystem fs(posixFileSystem());
         fs.after(std::move(stop), [&] { r.arriveAndWait(); });
         std::ofstream(a) << 0 << "\n" << runV2(s, fs, V2Kind::readback);
       },
       FsCallMatch::operation(FsOp::flock, 2),
       [status](const std::string& answer) {
         const auto [code, output] = status(answer);
         const auto lines = testsupport::recordLines(output);
         ASSERT_EQ(lines.size(), 3u) << output;
         EXPECT_EQ(lines[1]["type"], "readback_started");
         EXPECT_EQ(lines[2]["result"], "applied");
         EXPECT_EQ(testsupport::checkV2Receipt(lastRawLine(output), keyHex()), "ok");
       }},
      // Killed after the second swap; recover stops once it holds the stage.
      {"a recover",
       [](const ApplyFixture& s) {
         // The crash comes after two changes, so the workspace is half changed and the journal is
         // still there for recover to work from.
         ASSERT_EQ(testsupport::runModeDyingAfter(s, ModeKind::apply, afterTheSecondSwap()), kCrashedStatus);
       },
       [](const ApplyFixture& s, FsCallMatch stop, Rendezvous& r, const std::string& a) {
         oneShot(s, ModeKind::recover, std::move(stop), r, a);
       },
       FsCallMatch::operation(FsOp::flock, 2),
       [status](const std::string& answer) {
         const auto [code, output] = status(answer);
         EXPECT_EQ(code, 0);
         const nlohmann::json receipt = lastLine(output);
         // The two changes made before the crash are undone. The stage itself was never edited, so
         // it still matches, unlike in the tests that change it by hand.
         EXPECT_EQ(receipt["status"], "reverted");
         EXPECT_EQ(receipt["stage_matched_reviewed_change_set"], true);
       }},
  };
}

TEST(StageLockTest, CleanStageIsTurnedAwayUntouchedWhileARunHoldsTheStage) {
  for (const Holder& holder : holders()) {
    SCOPED_TRACE(std::string("clean-stage beside ") + holder.name);
    // A new scene for each holder, since a finished run leaves its workspace changed or its
    // journal behind.
    ApplyFixture scene(testsupport::eightChangesBaseline(), testsupport::eightChangesStaged());
    holder.arrange(scene);
    const std::string answer = scene.root() + "/answer";
    // Made before the fork so that parent and child share it.
    Rendezvous holding;
    const pid_t child = ::fork();
    // The child leaves through _exit, so it runs no destructors and none of the test code that
    // follows.
    if (child == 0) {
      holder.run(scene, holder.stop, holding, answer);
      ::_exit(0);
    }
    holding.keepParentSide();
    // Before the arrival the child may still be changing files, and it may not hold the stage yet.
    ASSERT_TRUE(holding.waitForArrival());

    // Taken while the child is paused, so a difference found afterwards can come from clean-stage
    // alone.
    const TreeView parent = testsupport::readView(scene.parent());
    const ModeOutcome cleaned = testsupport::runCleanStageInProcess(scene);
    EXPECT_EQ(cleaned.status, 2);
    EXPECT_EQ(cleaned.output, "");
    // The list of effects also catches a change that was made and taken back, which comparing the
    // two views would miss.
    EXPECT_TRUE(cleaned.effects.empty()) << "clean-stage changed something";
    EXPECT_EQ(testsupport::readView(scene.parent()), parent);

    // The child has to finish and exit before its answer is read, because its output is written
    // when the run ends.
    holding.letGo();
    EXPECT_EQ(testsupport::exitStatusOf(child), 0);
    holder.expectAnswer(answer);
  }
}

// --- The stage changed by hand under an apply ---

struct StageEdit {
  const char* name;
  // Runs inside the apply, between the second swap and its next step.
  std::function<void(const ApplyFixture&)> edit;
  int applied;  // the changes made before the apply found out
};

std::vector<StageEdit> stageEdits() {
  return {
      {"a file added to the stage", [](const ApplyFixture& s) { writeFile(s.stage() + "/.build-cache", "cache"); }, 8},
      {"a staged file already copied edited",
       [](const ApplyFixture& s) { writeFile(s.stage() + "/a.txt", "alpha, edited"); }, 8},
      {"a staged file not yet copied edited",
       [](const ApplyFixture& s) { writeFile(s.stage() + "/c.txt", "charlie, edited"); }, 2},
      {"the stage removed", [](const ApplyFixture& s) { std::filesystem::remove_all(s.stage()); }, 2},
  };
}

TEST(StageLockTest, AnApplyWhoseStageIsChangedUnderItIsRevertedWithATrueReceipt) {
  for (const StageEdit& change : stageEdits()) {
    SCOPED_TRACE(change.name);
    ApplyFixture scene(testsupport::eightChangesBaseline(), testsupport::eightChangesStaged());
    const ModeOutcome outcome = runModeInProcess(scene, ModeKind::apply, [&](FaultFileSystem& fs) {
      fs.after(afterTheSecondSwap(), [&] { change.edit(scene); });
    });
    // A reverted apply still ends with status 0, because it delivered its receipt.
    ASSERT_EQ(outcome.status, 0);
    const auto lines = testsupport::recordLines(outcome.output);
    ASSERT_EQ(lines.size(), 2u) << outcome.output;
    EXPECT_EQ(lines[0]["type"], "apply_started");
    const nlohmann::json& receipt = lines[1];
    EXPECT_EQ(receipt["status"], "reverted");
    // Equal counts mean that each change made was undone: 8 and 8, or 2 and 2.
    EXPECT_EQ(receipt["applied_change_count"], change.applied);
    EXPECT_EQ(receipt["reverted_change_count"], change.applied);
    EXPECT_EQ(receipt["stage_matched_reviewed_change_set"], false);
    EXPECT_EQ(receipt["failure_reason"], "stage_changed");
    EXPECT_EQ(receipt["final_readback_state"], "approved_baseline");
    EXPECT_EQ(receipt["reconciliation_required"], false);
    // The receipt's claims are compared with the disk: the workspace is back at its baseline, and
    // neither working names nor a journal remain.
    EXPECT_EQ(scene.workspaceView(), scene.baselineView());
    EXPECT_EQ(scene.engineNamesLeft(), std::vector<std::string>{});
    EXPECT_EQ(scene.journalNames(), std::vector<std::string>{});
  }
}

// The same in a V2 session: the signed receipt says the attempt was reverted.
TEST(StageLockTest, AV2ApplyWhoseStageIsChangedUnderItEndsWithASignedRevertedReceipt) {
  ApplyFixture scene(testsupport::eightChangesBaseline(), testsupport::eightChangesStaged());
  FaultFileSystem fs(posixFileSystem());
  // The added file does not get in the way of any copy, so the attempt has changes to undo when it
  // is noticed.
  fs.after(afterTheSecondSwap(), [&] { writeFile(scene.stage() + "/.build-cache", "cache"); });
  const std::string output = runV2(scene, fs);
  const auto lines = testsupport::recordLines(output);
  ASSERT_EQ(lines.size(), 3u) << output;
  EXPECT_EQ(lines[1]["type"], "apply_started");
  EXPECT_EQ(testsupport::checkV2Receipt(lastRawLine(output), keyHex()), "ok") << lines[2];
  EXPECT_EQ(lines[2]["result"], "reverted");
  // A reverted attempt ends where it began, so the snapshot after it is the source snapshot.
  EXPECT_EQ(lines[2]["afterSnapshotSha256"], scene.command(testsupport::kInProcessClaimedAt)["source_snapshot_sha256"]);
  EXPECT_EQ(scene.workspaceView(), scene.baselineView());
  EXPECT_EQ(scene.engineNamesLeft(), std::vector<std::string>{});
}

}  // namespace
}  // namespace zorvat::workspace
