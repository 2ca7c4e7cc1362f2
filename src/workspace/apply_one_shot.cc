/*
 * Turns one command line from the input stream into a single call of the broker's apply or
 * recover, and every outcome into an exit status. The flag, the environment switch, the input and
 * the decoding are checked in that order, so a run that is not admitted reads no input. Apply also
 * takes its roots and grant revision from the environment and gives the broker a callback that
 * writes the start line; recovery skips both. Failed results and protocol errors are reduced to
 * the refused status, and their reasons are not passed on.
 */
#include "workspace/apply_one_shot.h"

#include <errno.h>

#include <charconv>

#include "workspace/apply_protocol.h"
#include "workspace/apply_transaction.h"
#include "workspace/mode_environment.h"
#include "workspace/mode_flag.h"
#include "workspace/mode_input.h"
#include "workspace/output_records.h"
#include "workspace/recovery.h"
#include "workspace/wire.h"

namespace zorvat::workspace::DoATaskWorkspaceApplyOneShot {
namespace {

// Only the protocol's own error becomes an empty answer; other exceptions pass through to the
// caller.
std::optional<DoATaskWorkspaceNativeCommand> decodeCommand(const std::string& text) {
  try {
    return DoATaskWorkspaceApplyProtocol::decode(text);
  } catch (const DoATaskWorkspaceApplyProtocolError&) {
    return std::nullopt;
  }
}

// The line is encoded in full before the stream is touched, so a receipt that cannot be encoded
// writes nothing.
bool writeReceipt(StandardStreams& streams, const DoATaskWorkspaceNativeReceipt& receipt) {
  std::string line;
  try {
    line = DoATaskWorkspaceApplyProtocol::encodeReceipt(receipt);
  } catch (const DoATaskWorkspaceApplyProtocolError&) {
    return false;
  }
  return static_cast<bool>(streams.writeRecord(line));
}

// The three inherited folders and the grant revision, or none when the host passed something
// other than exactly "3,4,5" (the transaction then refuses before any change).
struct InheritedRoots {
  // readInheritedRoots sets all four members together or leaves all four empty.
  std::optional<int> source;
  std::optional<int> stage;
  std::optional<int> stagingParent;
  std::optional<std::int64_t> grantRevision;
};

// False when the descriptors are given but the grant revision is not a valid one.
bool readInheritedRoots(const Environment& environment, InheritedRoots& roots) {
  const auto descriptors = environment.find(ModeEnvironment::kRootDescriptors);
  if (descriptors == environment.end() || descriptors->second != ModeEnvironment::kApplyRootDescriptors) return true;
  // From here on the host has passed descriptors, so a missing or malformed revision refuses the
  // run instead of going on with empty roots.
  const auto revisionText = environment.find(ModeEnvironment::kGrantRevision);
  if (revisionText == environment.end()) return false;
  const auto revision = parseGrantRevision(revisionText->second);
  if (!revision) return false;
  roots = {ModeEnvironment::kFirstInheritedDescriptor, ModeEnvironment::kSecondInheritedDescriptor,
           ModeEnvironment::kThirdInheritedDescriptor, *revision};
  return true;
}

std::int32_t runApply(const DoATaskWorkspaceNativeCommand& command, const InheritedRoots& roots, ModeProcess& process) {
  bool startWritten = false;
  auto writeStart = [&](const std::string& startedAt) -> WorkspaceResult<void> {
    // The clock calls this once; a second call would be a second start line, which the host
    // could take for a second attempt.
    if (startWritten) return Failure(PosixFailure{EIO});
    const DoATaskWorkspaceNativeApplyStart start{std::string(Wire::kNativeWireVersion),
                                                 std::string(Wire::kApplyStartedType),
                                                 std::string(Wire::kNativeApplyVersion),
                                                 command.authority.apply_attempt_id,
                                                 command.authority.staging_id,
                                                 command.authority.change_set_id,
                                                 command.authority.execution_id,
                                                 command.claim.local_nonce_sha256,
                                                 startedAt};
    std::string line;
    try {
      line = DoATaskWorkspaceApplyProtocol::encodeStart(start);
    } catch (const DoATaskWorkspaceApplyProtocolError&) {
      // An encoding error has no system error number, so it is reported as EIO; a failed write
      // keeps its own code.
      return Failure(PosixFailure{EIO});
    }
    if (auto written = process.streams.writeRecord(line); !written) {
      return Failure(PosixFailure{written.error().code});
    }
    // Set only after the write succeeded, so a call that failed earlier does not count as the one
    // start line.
    startWritten = true;
    return {};
  };
  DoATaskWorkspaceApplyBroker::ApplyOptions options;
  options.sourceDescriptor = roots.source;
  options.stageDescriptor = roots.stage;
  options.stagingParentDescriptor = roots.stagingParent;
  options.workspaceGrantRevision = roots.grantRevision;
  options.workers = process.hashing;
  auto receipt = DoATaskWorkspaceApplyBroker::apply(process.fileSystem, process.clock, command, writeStart, options);
  // The start line may already be written at this point; the status then tells the host that no
  // receipt follows.
  if (!receipt) return kExitRefused;
  // A refused status here does not mean that nothing was applied: the broker has returned its
  // receipt and only the delivery failed.
  return writeReceipt(process.streams, *receipt) ? kExitWritten : kExitRefused;
}

// Recovery opens its roots from the command's paths; the descriptor and grant variables are not read.
std::int32_t runRecover(const DoATaskWorkspaceNativeCommand& command, ModeProcess& process) {
  auto receipt =
      DoATaskWorkspaceApplyBroker::recover(process.fileSystem, process.clock, command, {.workers = process.hashing});
  if (!receipt) return kExitRefused;
  return writeReceipt(process.streams, *receipt) ? kExitWritten : kExitRefused;
}

}  // namespace

std::optional<std::int64_t> parseGrantRevision(std::string_view text) {
  if (text.empty()) return std::nullopt;
  // The digit check comes first because from_chars would accept a minus sign, as in "-5".
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // "9223372036854775808" passes the digit check but is one above the largest value and fails with
  // a range error; "0" parses and is refused as below 1.
  if (error != std::errc() || end != text.data() + text.size() || value < 1) return std::nullopt;
  return value;
}

std::int32_t run(const std::vector<std::string>& arguments, ModeProcess& process) {
  const bool applyMode = isExactlyModeFlag(arguments, ModeFlag::kApply);
  if (!applyMode && !isExactlyModeFlag(arguments, ModeFlag::kApplyRecover)) {
    return kExitRefused;
  }
  if (!switchIsOn(process.environment, ModeEnvironment::kApplySwitch)) return kExitRefused;
  const auto text = ModeInput::readSingleLine(process.streams, kMaxInputBytes, kInputRequestBytes);
  if (!text) return kExitRefused;
  const auto command = decodeCommand(*text);
  if (!command) return kExitRefused;
  // Recovery leaves before the inherited roots are read, so a malformed grant variable cannot stop
  // it.
  if (!applyMode) return runRecover(*command, process);

  InheritedRoots roots;
  if (!readInheritedRoots(process.environment, roots)) return kExitRefused;
  return runApply(*command, roots, process);
}

}  // namespace zorvat::workspace::DoATaskWorkspaceApplyOneShot
