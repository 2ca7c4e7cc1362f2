#pragma once
// The host's side of one V2 apply session over an ApplyFixture's folders: the wire object, the
// prepare line with the three roots and their identities from lstat, and the launch line carrying
// the native command, each written with nlohmann, never with the code under test.
//
//   const HostSession host{scene, scene.command(wallClockMillis())};
//   child.writeLine(host.prepareLine());  ...  child.writeLine(host.launchLine());

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "support/apply_command_builder.h"
#include "support/v2_host_wire.h"

namespace zorvat::testsupport {

inline std::string hexOf(const std::string& bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  for (const unsigned char byte : bytes) {
    hex.push_back(kHex[byte >> 4]);
    hex.push_back(kHex[byte & 15]);
  }
  return hex;
}

// The host's side of one apply session over an ApplyFixture's folders.
struct HostSession {
  const ApplyFixture& scene;
  nlohmann::json command;
  static constexpr const char* kDefaultCredential = "cred-e2e";
  std::string credentialId = kDefaultCredential;

  nlohmann::json wire() const {
    return v2Wire(command, {.contentSha256 = hexOf(std::string(32, '\x11')),
                            .credentialId = credentialId,
                            .keyRevision = 1,
                            .helper = {{"build", "e2e"}, {"ratio", 0.5}},
                            .verifier = {{"url", "https://example.invalid/v"}}});
  }

  std::string prepareLine() const {
    return v2PrepareLine(command, wire(), scene.workspace(), scene.stage(), scene.parent()).dump();
  }

  std::string launchLine() const { return v2LaunchLine(command).dump(); }
};

}  // namespace zorvat::testsupport
