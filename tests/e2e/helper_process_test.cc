// The helper executable as its host sees it: start-up lines, the ways the overlay process ends,
// the evidence mode and the choice between the overlay process and the workspace modes.

#include <gtest/gtest.h>
#include <signal.h>

#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "support/subprocess.h"

namespace zorvat {
namespace {

using testsupport::Subprocess;

// Name of the environment variable that selects the evidence mode. The tests below treat the exact
// text 1 as on and other values, such as 01 or true, as off.
constexpr const char* kEvidenceMode = "ZORVAT_OVERLAY_HELPER_HUD_EVIDENCE";
// The probe command of the evidence-mode tests: it decodes, yet that mode refuses it, so each copy
// that gets through the link earns exactly one kDisallowedWarning. Counting those warnings counts
// the handled lines.
constexpr const char* kConfig = R"({"type":"config","allowlist":[],"enabled":true})";
constexpr const char* kShutdown = R"({"type":"shutdown"})";
constexpr const char* kDisallowedWarning = "HUD evidence mode ignored a disallowed command";

// An absent or unreadable line is recorded as a non-fatal failure and comes back as a null value.
// The caller's comparison then fails as well, but the test runs on instead of dereferencing an
// empty optional.
Json parsed(const std::optional<std::string>& line) {
  if (!line) {
    ADD_FAILURE() << "expected a line, got end of output or time-out";
    return Json();
  }
  JsonReadResult result = readJson(*line);
  if (!result) {
    ADD_FAILURE() << "not a JSON object: " << *line;
    return Json();
  }
  return *result;
}

Json logEvent(const char* level, const char* msg) { return Json{{"type", "log"}, {"level", level}, {"msg", msg}}; }

// Compared as a whole, so a helper that reports another version fails nearly every test here until
// this value is changed with it.
const Json kReady = Json{{"type", "ready"}, {"version", "0.1.0"}};

std::unique_ptr<Subprocess> startHelper(Subprocess::Options options = {}) {
  return std::make_unique<Subprocess>(ZORVAT_HELPER_PATH, options);
}

// Evidence-mode tests read kReady first and nothing more: this mode sends no permission lines, so
// expectNormalStartUp would not fit it.
std::unique_ptr<Subprocess> startEvidenceMode() {
  Subprocess::Options options;
  options.environment[kEvidenceMode] = "1";
  return startHelper(options);
}

// The lines of the normal start-up, without accessibility or any other permission.
void expectNormalStartUp(Subprocess& helper) {
  // Each readLine takes the next line, so the order is checked along with the content. Once all
  // four are consumed, a caller may treat any further line as unexpected.
  EXPECT_EQ(parsed(helper.readLine()), kReady);
  EXPECT_EQ(parsed(helper.readLine()),
            logEvent("warn", "EventTap: accessibility not granted; will retry on permission_status flip"));
  EXPECT_EQ(parsed(helper.readLine()),
            logEvent("warn", "FocusObserver: accessibility not granted; will retry on permission_status flip"));
  EXPECT_EQ(parsed(helper.readLine()), (Json{{"type", "permission_status"},
                                             {"accessibility", false},
                                             {"input_monitoring", false},
                                             {"voice_input_ready", false},
                                             {"screen_capture_readiness", "permission_required"}}));
}

// To be called once every expected line has been read and the helper has been given a reason to
// end. An empty readLine can mean a time-out as well as end of output, so endOfOutput tells the
// two apart, and the tail check catches a last piece written without its newline.
void expectExitWithoutMoreOutput(Subprocess& helper, int status = 0) {
  const std::optional<std::string> extra = helper.readLine();
  EXPECT_FALSE(extra.has_value()) << "unexpected line: " << extra.value_or("");
  EXPECT_TRUE(helper.endOfOutput());
  EXPECT_EQ(helper.unterminatedTail(), "");
  EXPECT_EQ(helper.waitForExit(), status);
}

// No shutdown command is sent: closing standard input alone must end the helper, with status 0 and
// nothing on standard error.
TEST(HelperStartUpTest, ReportsReadyThenPermissionsAndEndsAtEndOfInput) {
  auto helper = startHelper();
  expectNormalStartUp(*helper);
  helper->closeStdin();
  expectExitWithoutMoreOutput(*helper);
  EXPECT_EQ(helper->readAllStderr(), "");
}

TEST(HelperStartUpTest, StartedWithStandardInputClosedItReadsNothingAndEnds) {
  // Descriptor 0 closed must not become one of the helper's own descriptors read as input.
  Subprocess::Options options;
  options.stdinClosedAtStart = true;
  auto helper = startHelper(options);
  expectNormalStartUp(*helper);
  // The test neither sends a command nor closes anything, so the helper has to notice by itself
  // that there is no input.
  expectExitWithoutMoreOutput(*helper);
  EXPECT_EQ(helper->readAllStderr(), "");
}

TEST(HelperStartUpTest, ShutdownEndsTheProcess) {
  auto helper = startHelper();
  expectNormalStartUp(*helper);
  ASSERT_TRUE(helper->writeLine(kShutdown));
  expectExitWithoutMoreOutput(*helper);
}

// The parameter is the signal number; both tests below run once for each signal in the list, six
// runs in all.
class TerminationSignalTest : public ::testing::TestWithParam<int> {};

TEST_P(TerminationSignalTest, EndsWithStatusZeroAndNoEvent) {
  auto helper = startHelper();
  expectNormalStartUp(*helper);
  // Sent only after the start-up lines were read, so the signal reaches a helper that is already
  // running and not one still loading.
  helper->sendSignal(GetParam());
  expectExitWithoutMoreOutput(*helper);
}

TEST_P(TerminationSignalTest, EndsTheEvidenceModeToo) {
  auto helper = startEvidenceMode();
  EXPECT_EQ(parsed(helper->readLine()), kReady);
  helper->sendSignal(GetParam());
  expectExitWithoutMoreOutput(*helper);
}

INSTANTIATE_TEST_SUITE_P(SigtermSigintAndSighup, TerminationSignalTest, ::testing::Values(SIGTERM, SIGINT, SIGHUP));

TEST(HelperOutputClosedTest, AFailedWriteEndsTheProcessWithStatusZero) {
  auto helper = startEvidenceMode();
  EXPECT_EQ(parsed(helper->readLine()), kReady);
  // Closed only after the ready line was read, so the start-up write succeeds and the first write
  // to fail is the answer to the command below.
  helper->closeStdout();
  // The warning this command earns cannot be written any more.
  ASSERT_TRUE(helper->writeLine(kConfig));
  EXPECT_EQ(helper->waitForExit(), 0);
}

// No output can be read here, so the exit status is the only evidence. Standard input stays open,
// which means end of input cannot be what ends the helper.
TEST(HelperOutputClosedTest, OutputClosedBeforeStartEndsTheProcessWithStatusZero) {
  Subprocess::Options options;
  options.stdoutClosedBeforeStart = true;
  auto helper = startHelper(options);
  EXPECT_EQ(helper->waitForExit(), 0);
}

// Lines that must produce nothing at all. The evidence mode answers every command that decodes
// with a warning, so a line that wrongly decoded would show.
TEST(HostLinkFramingTest, DropsEveryMalformedLineSilently) {
  // Besides plain non-objects, the list holds near misses of valid commands: a type in the wrong
  // case, a missing and a surplus brace, a string where a boolean belongs, a byte pair that is not
  // UTF-8 (C3 needs a continuation byte, 28 is none), a repeated key and two objects on one line.
  // A shutdown line that wrongly decoded would end the helper before it could answer kConfig.
  const std::vector<std::string> lines = {
      "this is not JSON",
      "",
      "[]",
      R"([{"type":"config","allowlist":[],"enabled":true}])",
      R"("config")",
      "42",
      "null",
      "true",
      "   ",
      "\t\r",
      "{}",
      R"({"type":"no_such_command"})",
      R"({"type":"Config","allowlist":[],"enabled":true})",
      R"({"type":"config","allowlist":[],"enabled":true)",
      R"({"type":"config","allowlist":[],"enabled":true}})",
      R"({"type":"config","allowlist":[],"enabled":"true"})",
      "{\"type\":\"config\",\"allowlist\":[\"\xC3\x28\"],\"enabled\":true}",
      R"({"type":"shutdown","type":"shutdown"})",
      R"({"type":"shutdown"} {"type":"shutdown"})",
  };
  auto helper = startEvidenceMode();
  EXPECT_EQ(parsed(helper->readLine()), kReady);
  for (const std::string& line : lines) {
    ASSERT_TRUE(helper->writeLine(line)) << line;
  }
  // The first answer must belong to this line, not to any above.
  ASSERT_TRUE(helper->writeLine(kConfig));
  EXPECT_EQ(parsed(helper->readLine()), logEvent("warn", kDisallowedWarning));
  ASSERT_TRUE(helper->writeLine(kShutdown));
  // A wrongly decoded config line would be answered with the same text as kConfig, so the count
  // gives it away: the surplus warning would appear here as an unexpected line.
  expectExitWithoutMoreOutput(*helper);
}

TEST(HostLinkFramingTest, MalformedLinesLeaveTheNormalModeRunning) {
  auto helper = startHelper();
  expectNormalStartUp(*helper);
  // One write carries six lines, among them a blank one and an empty one, and none may produce
  // output.
  ASSERT_TRUE(helper->write("garbage\n[1,2]\n\"x\"\n  \n{\"type\":\"unknown\"}\n\n"));
  ASSERT_TRUE(helper->writeLine(kShutdown));
  expectExitWithoutMoreOutput(*helper);
}

TEST(HostLinkFramingTest, CarriageReturnBeforeTheNewlineIsWhiteSpace) {
  auto helper = startEvidenceMode();
  EXPECT_EQ(parsed(helper->readLine()), kReady);
  // Sent with write, because the line ending is spelled out here. The carriage return then falls
  // after the closing brace, where JSON allows white space.
  ASSERT_TRUE(helper->write(std::string(kConfig) + "\r\n"));
  EXPECT_EQ(parsed(helper->readLine()), logEvent("warn", kDisallowedWarning));
  ASSERT_TRUE(helper->write(std::string(kShutdown) + "\r\n"));
  expectExitWithoutMoreOutput(*helper);
}

TEST(HostLinkFramingTest, CommandsInOneWriteAndSplitOverWritesRunInOrder) {
  auto helper = startEvidenceMode();
  EXPECT_EQ(parsed(helper->readLine()), kReady);
  const std::string config(kConfig);
  // The third command is cut after ten bytes, in the middle of the word config, and the next write
  // supplies the rest. The middle command has an answer of its own, so the three replies show the
  // order: disallowed, no progress HUD, disallowed.
  ASSERT_TRUE(helper->write(config + "\n" + R"({"type":"synthesize_progress_open"})" + "\n" + config.substr(0, 10)));
  ASSERT_TRUE(helper->write(config.substr(10) + "\n"));
  EXPECT_EQ(parsed(helper->readLine()), logEvent("warn", kDisallowedWarning));
  EXPECT_EQ(parsed(helper->readLine()), logEvent("warn", "synthesize_progress_open ignored: no progress HUD visible"));
  EXPECT_EQ(parsed(helper->readLine()), logEvent("warn", kDisallowedWarning));
  helper->closeStdin();
  expectExitWithoutMoreOutput(*helper);
}

TEST(HostLinkFramingTest, CommandsReadBeforeEndOfInputRunBeforeTheProcessEnds) {
  auto helper = startEvidenceMode();
  EXPECT_EQ(parsed(helper->readLine()), kReady);
  ASSERT_TRUE(helper->write(std::string(kConfig) + "\n" + kConfig + "\n"));
  // Closed before any answer is read, so end of input may already be waiting while the commands
  // are handled; both warnings must still come out.
  helper->closeStdin();
  EXPECT_EQ(parsed(helper->readLine()), logEvent("warn", kDisallowedWarning));
  EXPECT_EQ(parsed(helper->readLine()), logEvent("warn", kDisallowedWarning));
  expectExitWithoutMoreOutput(*helper);
}

// The second copy is complete, valid JSON, so only the missing newline can keep it from being
// answered. One warning instead of two proves that it was dropped.
TEST(HostLinkFramingTest, AnUnterminatedLastLineIsNeverHandled) {
  auto helper = startEvidenceMode();
  EXPECT_EQ(parsed(helper->readLine()), kReady);
  ASSERT_TRUE(helper->write(std::string(kConfig) + "\n" + kConfig));  // the second has no newline
  helper->closeStdin();
  EXPECT_EQ(parsed(helper->readLine()), logEvent("warn", kDisallowedWarning));
  expectExitWithoutMoreOutput(*helper);
}

// A line of exactly the bound is still read; one byte more and the whole line is dropped up to
// its newline, and the next line is read as usual. Sends 128 MiB through the pipe.
TEST(HostLinkSlowTest, LineBoundIsSixtyFourMebibytes) {
  // 67,108,864 bytes, counted without the newline that writeLine adds.
  constexpr std::size_t kBound = std::size_t{64} * 1024 * 1024;
  // A command padded with trailing JSON white space: it decodes whenever the link lets it through.
  const std::string command = kConfig;
  // The size must be at least that of the command, since the subtraction is unsigned and would
  // wrap round to a huge count.
  auto lineOfSize = [&](std::size_t size) { return command + std::string(size - command.size(), ' '); };

  auto helper = startEvidenceMode();
  EXPECT_EQ(parsed(helper->readLine()), kReady);
  ASSERT_TRUE(helper->writeLine(lineOfSize(kBound + 1)));
  // A different command from the padded one, so that its answer cannot be mistaken for one to the
  // overlong line, which would be kDisallowedWarning.
  ASSERT_TRUE(helper->writeLine(R"({"type":"synthesize_progress_open"})"));
  EXPECT_EQ(parsed(helper->readLine()), logEvent("warn", "synthesize_progress_open ignored: no progress HUD visible"));
  ASSERT_TRUE(helper->writeLine(lineOfSize(kBound)));
  EXPECT_EQ(parsed(helper->readLine()), logEvent("warn", kDisallowedWarning));
  helper->closeStdin();
  expectExitWithoutMoreOutput(*helper);
}

TEST(EvidenceModeTest, OnlyReadyUntilTheHostSpeaksThenOneWarningPerDisallowedCommand) {
  auto helper = startEvidenceMode();
  EXPECT_EQ(parsed(helper->readLine()), kReady);
  ASSERT_TRUE(helper->writeLine(kConfig));
  // No permission_status or start-up warning came before the answer.
  EXPECT_EQ(parsed(helper->readLine()), logEvent("warn", kDisallowedWarning));
  ASSERT_TRUE(helper->writeLine(R"({"type":"hide_flow","request_id":"r1"})"));
  EXPECT_EQ(parsed(helper->readLine()), logEvent("warn", kDisallowedWarning));
  // This command must earn no warning: after it the test expects only the end of output.
  ASSERT_TRUE(helper->writeLine(R"({"type":"flow_progress","request_id":"r1","items":[]})"));
  ASSERT_TRUE(helper->writeLine(kShutdown));
  expectExitWithoutMoreOutput(*helper);
}

class EvidenceModeSwitchTest : public ::testing::TestWithParam<const char*> {};

TEST_P(EvidenceModeSwitchTest, AnythingButExactlyOneRunsTheNormalStartUp) {
  Subprocess::Options options;
  options.environment[kEvidenceMode] = GetParam();
  auto helper = startHelper(options);
  expectNormalStartUp(*helper);
  helper->closeStdin();
  expectExitWithoutMoreOutput(*helper);
}

// The comparison is of exact text: 01 would pass if the value were read as a number, and a 1 with
// a space before or after it would pass if the value were trimmed.
INSTANTIATE_TEST_SUITE_P(NotExactlyOne, EvidenceModeSwitchTest, ::testing::Values("true", "01", " 1", "1 ", "", "yes"));

class WorkspaceFlagWithExtraArgumentTest : public ::testing::TestWithParam<const char*> {};

TEST_P(WorkspaceFlagWithExtraArgumentTest, ExitsWithStatusTwoAndWritesNothing) {
  Subprocess::Options options;
  options.arguments = {GetParam(), "--extra"};
  auto helper = startHelper(options);
  // Should the helper start the overlay process by mistake, end of input lets it finish, and the
  // test fails on its output and status instead of waiting for it.
  helper->closeStdin();
  expectExitWithoutMoreOutput(*helper, 2);
  EXPECT_EQ(helper->readAllStderr(), "");
}

INSTANTIATE_TEST_SUITE_P(EveryFlag, WorkspaceFlagWithExtraArgumentTest,
                         ::testing::Values("--do-a-task-workspace-apply", "--do-a-task-workspace-apply-recover",
                                           "--do-a-task-workspace-materialize", "--do-a-task-workspace-clean-stage",
                                           "--do-a-task-workspace-prepare-v2"));

// The parameter is a whole argument list, since the position of an argument matters as well as its
// spelling.
class NotAWorkspaceModeTest : public ::testing::TestWithParam<std::vector<std::string>> {};

TEST_P(NotAWorkspaceModeTest, StartsTheOverlayProcess) {
  Subprocess::Options options;
  options.arguments = GetParam();
  auto helper = startHelper(options);
  expectNormalStartUp(*helper);
  helper->closeStdin();
  expectExitWithoutMoreOutput(*helper);
}

// A mode is chosen only by an exact, case-sensitive match. Letter case, a trailing space and a
// longer word that begins with a real flag (apply-recovery begins with apply-recover) all miss,
// and so does a real flag that comes second.
INSTANTIATE_TEST_SUITE_P(OtherArgumentLists, NotAWorkspaceModeTest,
                         ::testing::Values(std::vector<std::string>{"--DO-A-TASK-WORKSPACE-APPLY"},
                                           std::vector<std::string>{"--Do-A-Task-Workspace-Materialize"},
                                           std::vector<std::string>{"--do-a-task-workspace-apply "},
                                           std::vector<std::string>{"--do-a-task-workspace-apply-recovery"},
                                           std::vector<std::string>{"anything", "--do-a-task-workspace-apply"},
                                           std::vector<std::string>{""}));

}  // namespace
}  // namespace zorvat
