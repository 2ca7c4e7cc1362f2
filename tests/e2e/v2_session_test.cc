// The V2 session through the executable, as the host runs it: the prepare line, the prepared line,
// the launch line, then the start line and the signed receipt, with the receipt key read from a
// real Secret Service (a private session bus and an unlocked keyring in a temporary folder, the
// key stored with secret-tool under the build's signer service). The receipt is checked outside
// this code base (python3's hashlib and hmac). Skipped cleanly where the bus, the keyring or the
// build's service name is not there; the whole table of outcomes runs in process in the
// workspace tests.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/apply_command_builder.h"
#include "support/lock_holding_process.h"
#include "support/subprocess.h"
#include "support/v2_host_session.h"
#include "support/v2_receipt_check.h"

namespace zorvat {
namespace {

using nlohmann::json;
using testsupport::ApplyFixture;
using testsupport::hexOf;
using testsupport::HostSession;
using testsupport::Subprocess;

#ifdef ZORVAT_V2_RECEIPT_SIGNER_SERVICE

// 32 bytes the key store keeps as they are (secret-tool reads the secret from standard input).
constexpr char kKey[] = "0123456789abcdefghijklmnopqrstuv";

bool executable(const char* path) { return ::access(path, X_OK) == 0; }

// A private session bus and an unlocked keyring in a temporary folder; empty when either did not
// come up. The keyring leaves with its bus.
class PrivateSecretService {
 public:
  PrivateSecretService() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/zorvat-v2-keyring-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
    folder_ = pattern;
    std::filesystem::create_directories(folder_ + "/run");
    std::filesystem::create_directories(folder_ + "/home");
    ::chmod((folder_ + "/run").c_str(), 0700);
    environment = {{"XDG_RUNTIME_DIR", folder_ + "/run"},
                   {"HOME", folder_ + "/home"},
                   {"XDG_DATA_HOME", folder_ + "/home/data"},
                   {"XDG_CONFIG_HOME", folder_ + "/home/config"}};
    Subprocess::Options bus;
    bus.arguments = {"--session", "--nofork", "--print-address=1"};
    bus.environment = environment;
    bus_ = std::make_unique<Subprocess>("/usr/bin/dbus-daemon", bus);
    const auto address = bus_->readLine();
    if (!address) return;
    environment["DBUS_SESSION_BUS_ADDRESS"] = *address;
    Subprocess::Options keyring;
    keyring.arguments = {"--unlock", "--components=secrets", "--foreground"};
    keyring.environment = environment;
    keyring_ = std::make_unique<Subprocess>("/usr/bin/gnome-keyring-daemon", keyring);
    keyring_->write("test-password");
    keyring_->closeStdin();
    ready_ = run("/usr/bin/gdbus", {"wait", "--session", "--timeout", "20", "org.freedesktop.secrets"}, "") == 0;
  }
  ~PrivateSecretService() {
    keyring_.reset();
    bus_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
  PrivateSecretService(const PrivateSecretService&) = delete;
  PrivateSecretService& operator=(const PrivateSecretService&) = delete;

  bool ready() const { return ready_; }

  bool store(const std::string& service, const std::string& account, const std::string& secret) const {
    return run("/usr/bin/secret-tool", {"store", "--label=zorvat test key", "service", service, "account", account},
               secret) == 0;
  }

  std::map<std::string, std::string> environment;

 private:
  int run(const char* path, std::vector<std::string> arguments, const std::string& input) const {
    Subprocess::Options options;
    options.arguments = std::move(arguments);
    options.environment = environment;
    Subprocess child(path, options);
    child.write(input);
    child.closeStdin();
    return child.waitForExit(30'000).value_or(-1);
  }

  std::string folder_;
  bool ready_ = false;
  std::unique_ptr<Subprocess> bus_;
  std::unique_ptr<Subprocess> keyring_;
};

class V2SessionEndToEndSlowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool :
         {"/usr/bin/dbus-daemon", "/usr/bin/gnome-keyring-daemon", "/usr/bin/gdbus", "/usr/bin/secret-tool"}) {
      if (!executable(tool)) GTEST_SKIP() << tool << " is not installed";
    }
    secrets_ = std::make_unique<PrivateSecretService>();
    if (!secrets_->ready()) GTEST_SKIP() << "the private Secret Service did not start";
    const std::string account = std::string(HostSession::kDefaultCredential) + ":1:0";
    ASSERT_TRUE(secrets_->store(ZORVAT_V2_RECEIPT_SIGNER_SERVICE, account, kKey));
  }

  std::unique_ptr<Subprocess> startSession() const {
    Subprocess::Options options;
    options.arguments = {"--do-a-task-workspace-prepare-v2"};
    options.environment = secrets_->environment;
    options.environment["ZORVAT_NATIVE_WORKSPACE_V2_PREPARE"] = "1";
    return std::make_unique<Subprocess>(ZORVAT_HELPER_PATH, options);
  }

  std::unique_ptr<PrivateSecretService> secrets_;
};

const testsupport::FixtureFiles kBaseline{{"docs/a.txt", {"old text"}}, {"keep.txt", {"same"}}, {"gone.txt", {"x"}}};
const testsupport::FixtureFiles kStaged{
    {"docs/a.txt", {"new text, longer"}}, {"keep.txt", {"same"}}, {"new/c.sh", {"echo added\n", true}}};

TEST_F(V2SessionEndToEndSlowTest, AnApplySessionEndsWithAReceiptSignedUnderTheSecretServiceKey) {
  const ApplyFixture scene(kBaseline, kStaged);
  const HostSession host{scene, scene.command(testsupport::wallClockMillis())};
  const auto session = startSession();

  ASSERT_TRUE(session->writeLine(host.prepareLine()));
  const auto prepared = session->readLine();
  ASSERT_TRUE(prepared) << session->readAllStderr();
  EXPECT_EQ(json::parse(*prepared)["type"], "prepared");
  ASSERT_TRUE(session->writeLine(host.launchLine()));
  const auto started = session->readLine();
  ASSERT_TRUE(started);
  EXPECT_EQ(json::parse(*started)["type"], "apply_started");
  const auto receipt = session->readLine();
  ASSERT_TRUE(receipt);
  EXPECT_EQ(session->waitForExit(), 0);
  EXPECT_FALSE(session->readLine(1'000)) << "the receipt is the last line";

  EXPECT_EQ(testsupport::checkV2Receipt(*receipt + "\n", hexOf(kKey)), "ok") << *receipt;
  const json signedReceipt = json::parse(*receipt);
  EXPECT_EQ(signedReceipt["result"], "applied");
  EXPECT_EQ(signedReceipt["effectsApplied"], 3);
  EXPECT_EQ(signedReceipt["afterSnapshotSha256"], ApplyFixture::snapshotDigest(kStaged));
  EXPECT_EQ(signedReceipt["helper"], (json{{"build", "e2e"}, {"ratio", 0.5}}));
  EXPECT_EQ(scene.workspaceView(), scene.stagedView());
  EXPECT_EQ(scene.journalNames().size(), 1u) << "the session keeps the attempt's journal";
  EXPECT_EQ(session->readAllStderr(), "");
}

TEST_F(V2SessionEndToEndSlowTest, NoKeyForTheCredentialGivesStatus2AfterThePreparedLineAndChangesNothing) {
  const ApplyFixture scene(kBaseline, kStaged);
  HostSession host{scene, scene.command(testsupport::wallClockMillis())};
  host.credentialId = "cred-without-key";
  const auto session = startSession();

  ASSERT_TRUE(session->writeLine(host.prepareLine()));
  const auto prepared = session->readLine();
  ASSERT_TRUE(prepared);
  EXPECT_EQ(json::parse(*prepared)["type"], "prepared");
  ASSERT_TRUE(session->writeLine(host.launchLine()));
  EXPECT_EQ(session->waitForExit(), 2);
  EXPECT_FALSE(session->readLine(1'000));
  EXPECT_EQ(scene.workspaceView(), scene.baselineView());
  EXPECT_TRUE(scene.journalNames().empty());
  EXPECT_EQ(session->readAllStderr(), "");
}

// One session's lines in, its lines out (the receipt last), and its exit status.
struct SessionLines {
  std::vector<std::string> lines;
  int status = -1;
};

// While another run holds the workspace, a read-back of an applied attempt answers
// recovery_required, signed, and reads nothing; once the holder is killed, the lock is gone with it
// and the read-back answers what the attempt left.
TEST_F(V2SessionEndToEndSlowTest, AReadBackWhileTheWorkspaceIsHeldAnswersRecoveryRequired) {
  const ApplyFixture scene(kBaseline, kStaged);
  const HostSession host{scene, scene.command(testsupport::wallClockMillis())};
  const auto runSession = [&](const std::string& prepareLine) {
    const auto session = startSession();
    SessionLines out;
    if (!session->writeLine(prepareLine) || !session->writeLine(host.launchLine())) return out;
    while (const auto line = session->readLine()) out.lines.push_back(*line);
    out.status = session->waitForExit().value_or(-1);
    return out;
  };
  ASSERT_EQ(runSession(host.prepareLine()).status, 0);
  json readbackWire = host.wire();
  readbackWire["kind"] = "readback";
  readbackWire["authority"]["control"]["writesAllowed"] = false;
  json readbackLine =
      testsupport::v2PrepareLine(host.command, readbackWire, scene.workspace(), scene.stage(), scene.parent());
  readbackLine["argument"] = "--do-a-task-workspace-apply-recover-v2";

  testsupport::LockHoldingProcess holder(scene.workspace());
  ASSERT_TRUE(holder.locked());

  const SessionLines held = runSession(readbackLine.dump());
  holder.kill();
  ASSERT_EQ(held.status, 0);
  ASSERT_EQ(held.lines.size(), 3u);
  EXPECT_EQ(testsupport::checkV2Receipt(held.lines[2] + "\n", hexOf(kKey)), "ok") << held.lines[2];
  EXPECT_EQ(json::parse(held.lines[2])["result"], "recovery_required");

  const SessionLines free = runSession(readbackLine.dump());
  ASSERT_EQ(free.status, 0);
  ASSERT_EQ(free.lines.size(), 3u);
  EXPECT_EQ(json::parse(free.lines[2])["result"], "applied");
  EXPECT_EQ(scene.workspaceView(), scene.stagedView());
}

#else

TEST(V2SessionEndToEndSlowTest, NeedsTheBuildsSignerService) {
  GTEST_SKIP() << "the build passes no ZORVAT_V2_RECEIPT_SIGNER_SERVICE to the end-to-end tests";
}

#endif

}  // namespace
}  // namespace zorvat
