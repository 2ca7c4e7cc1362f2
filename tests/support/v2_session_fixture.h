/*
 * Building a V2Session creates the folders, points a valid command at them and stores the signing
 * key. Tests may then alter the public members, and prepare() and launch() build their lines from
 * the state at the moment of the call. run() passes the joined lines through memory streams to the
 * session, which works on the real folders under a fixed clock. expectedPrepared() works out the
 * answer separately, from the folders alone.
 */
#pragma once
// A V2 session run inside the test process: three real folders (a workspace, a stage parent and
// its stage), a prepare line and a launch line that agree with them and with one wire object,
// standard input and output in memory, and a key store in memory.

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/digest.h"
#include "base/environment.h"
#include "base/json.h"
#include "base/json_writer.h"
#include "platform/clock.h"
#include "platform/linux/posix_file_system.h"
#include "platform/standard_streams.h"
#include "support/in_memory_key_store.h"
#include "support/memory_streams.h"
#include "support/v2_host_wire.h"
#include "support/workspace_command_fixture.h"
#include "support/workspace_temp_tree.h"
#include "workspace/mode_process.h"
#include "workspace/v2_receipt_signer.h"
#include "workspace/v2_session.h"

namespace zorvat::testsupport {

inline constexpr char kV2Service[] = "test.receipt-signer";

// Both readings are constant, so no time passes during a run and anything derived from the clock
// repeats exactly.
class V2FixedClock final : public Clock {
 public:
  std::int64_t uptimeNanos() const override { return 0; }
  std::int64_t wallMillis() const override { return 1'741'064'767'089; }
};

// The identity hash as the host computes it.
inline std::string identityHashOfPath(const std::string& path) {
  const Json id = identityOf(path);
  // The hashed text is the five numbers in decimal, joined by colons, in the order device, inode,
  // owner, group, mode. The mode is decimal too: a 0700 folder ends the text with ":448", not
  // ":700".
  return sha256Hex(std::to_string(id["device"].get<std::uint64_t>()) + ":" +
                   std::to_string(id["inode"].get<std::uint64_t>()) + ":" + std::to_string(id["ownerUid"].get<int>()) +
                   ":" + std::to_string(id["ownerGid"].get<int>()) + ":" + std::to_string(id["mode"].get<int>()));
}

struct V2Run {
  int status = -1;
  std::string output;
  int reads = 0;
};

class V2Session {
 public:
  V2Session() {
    tree.folder("source", 0755);
    tree.file("source/readme.txt", "hello");
    tree.folder("parent", 0700);
    tree.folder("parent/do-a-task-1", 0700);
    command = workspace::testing_workspace::validCommand();
    command["source_root_path"] = sourcePath();
    command["staging_root_path"] = stagingPath();
    // The account name joins the credential id, key revision and revocation generation that wire()
    // puts in the signer: "cred-1", 3 and 0. Changing one of them there without storing a matching
    // key leaves the signer's entry absent.
    keyStore.put(kV2Service, "cred-1:3:0", std::vector<std::uint8_t>(32, 0x5a));
  }

  std::string sourcePath() const { return tree.at("source"); }
  std::string parentPath() const { return tree.at("parent"); }
  std::string stagingPath() const { return tree.at("parent/do-a-task-1"); }

  Json wire() const {
    return v2Wire(command, {.contentSha256 = std::string(64, '0'),
                            .credentialId = "cred-1",
                            .keyRevision = 3,
                            .helper = {{"build", "1"}}});
  }

  static Json root(const std::string& path) { return hostRoot(path); }

  // Takes the folders' identities now, so a folder changed afterwards no longer agrees with this
  // line. It throws when one of the three is missing.
  Json prepare() const { return v2PrepareLine(command, wire(), sourcePath(), stagingPath(), parentPath()); }

  Json launch() const { return v2LaunchLine(command); }

  // The prepared line the session must answer with, computed here from stat.
  std::string expectedPrepared() const {
    return *writeJson(Json{{"version", kSessionVersion},
                           {"type", "prepared"},
                           {"authority_digest", kAuthorityDigest},
                           {"source_identity_sha256", identityHashOfPath(sourcePath())},
                           {"staging_identity_sha256", identityHashOfPath(stagingPath())},
                           {"parent_identity_sha256", identityHashOfPath(parentPath())}}) +
           "\n";
  }

  static std::string lines(const Json& first, const Json& second) {
    return *writeJson(first) + "\n" + *writeJson(second) + "\n";
  }

  V2Run run(std::string input, std::vector<std::string> arguments = {"--do-a-task-workspace-prepare-v2"},
            Environment environment = {{"ZORVAT_NATIVE_WORKSPACE_V2_PREPARE", "1"}}) {
    MemoryStreams streams(std::move(input));
    workspace::ModeProcess process{posixFileSystem(), environment, clock, streams};
    const workspace::DoATaskWorkspaceNativeV2KeychainReceiptSigner signer(keyStore, kV2Service);
    // Kept as its own statement so that the output and read count below are copied after the
    // session has finished.
    const int status = workspace::DoATaskWorkspaceNativeV2Session::run(arguments, signer, process);
    return {status, streams.output, streams.reads};
  }

  WorkspaceTempTree tree;
  Json command;
  InMemoryKeyStore keyStore;
  V2FixedClock clock;
};

}  // namespace zorvat::testsupport
