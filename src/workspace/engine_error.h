#pragma once
// What the workspace engine fails with. Every engine operation answers a WorkspaceResult; the
// failure is one of the engine's own cases, the journal's, a protocol refusal passed through (a
// portable-path rule answers "path"), or a POSIX error carrying errno. A mode turns any failure
// into exit status 2.

#include <string>
#include <variant>

#include "base/result.h"

namespace zorvat::workspace {

// In code order 0 to 6 (nothing raises a simulated crash, so that case is left out).
enum class DoATaskWorkspaceApplyBrokerError {
  invalidBoundary,   // a root, path or entry is not what the command and the held roots say
  sourceChanged,     // the workspace is not as expected
  stageChanged,      // the stage is not as expected
  applyFailed,       // a backup or temporary fails a proof, or cannot be isolated or deleted
  rollbackFailed,    // recovery cannot undo a journalled operation
  approvalExpired,   // the claim's deadline is unreadable or reached
  recoveryRequired,  // only recovery may go on
};

enum class DoATaskWorkspaceApplyJournalError { invalid, unavailable };

// A protocol refusal passed through the engine, with its reason token ("path", ...).
struct ProtocolFailure {
  std::string reason;
  bool operator==(const ProtocolFailure&) const = default;
};

// A failed system call. An errno the platform does not name is reported as EIO.
struct PosixFailure {
  int code = 0;
  bool operator==(const PosixFailure&) const = default;
};

struct EngineFailure {
  std::variant<DoATaskWorkspaceApplyBrokerError, DoATaskWorkspaceApplyJournalError, ProtocolFailure, PosixFailure>
      value;

  EngineFailure(DoATaskWorkspaceApplyBrokerError e) : value(e) {}   // NOLINT: implicit by design
  EngineFailure(DoATaskWorkspaceApplyJournalError e) : value(e) {}  // NOLINT
  EngineFailure(ProtocolFailure e) : value(std::move(e)) {}         // NOLINT
  EngineFailure(PosixFailure e) : value(e) {}                       // NOLINT

  bool is(DoATaskWorkspaceApplyBrokerError e) const {
    const auto* held = std::get_if<DoATaskWorkspaceApplyBrokerError>(&value);
    return held != nullptr && *held == e;
  }
  bool is(DoATaskWorkspaceApplyJournalError e) const {
    const auto* held = std::get_if<DoATaskWorkspaceApplyJournalError>(&value);
    return held != nullptr && *held == e;
  }
  // The errno of a POSIX failure, or 0.
  int posixCode() const {
    const auto* held = std::get_if<PosixFailure>(&value);
    return held == nullptr ? 0 : held->code;
  }
  bool operator==(const EngineFailure&) const = default;
};

template <class T>
using WorkspaceResult = Result<T, EngineFailure>;

}  // namespace zorvat::workspace
