#pragma once
// What the workspace engine fails with. Every engine operation answers a WorkspaceResult; the
// failure is one of the engine's own cases, the journal's, a protocol refusal passed through (a
// portable-path rule answers "path"), or a POSIX error carrying errno. A mode turns any failure
// into exit status 2.

#include <string>
#include <variant>

#include "base/result.h"

namespace zorvat {

// In code order 0 to 7.
enum class DoATaskWorkspaceApplyBrokerError {
  invalidBoundary,   // a root, path or entry is not what the command and the held roots say
  sourceChanged,     // the workspace is not as expected
  stageChanged,      // the stage is not as expected
  applyFailed,       // a backup or temporary fails a proof, or cannot be isolated or deleted
  rollbackFailed,    // recovery cannot undo a journalled operation
  approvalExpired,   // the claim's deadline is unreadable or reached
  recoveryRequired,  // only recovery may go on
  simulatedCrash,
};

enum class DoATaskWorkspaceApplyJournalError { invalid, unavailable };

// A protocol refusal passed through the engine, with its reason token ("path", ...).
struct DoATaskWorkspaceProtocolFailure {
  std::string reason;
  bool operator==(const DoATaskWorkspaceProtocolFailure&) const = default;
};

// A failed system call. An errno the platform does not name is reported as EIO.
struct DoATaskWorkspacePosixFailure {
  int code = 0;
  bool operator==(const DoATaskWorkspacePosixFailure&) const = default;
};

struct DoATaskWorkspaceFailure {
  std::variant<DoATaskWorkspaceApplyBrokerError, DoATaskWorkspaceApplyJournalError, DoATaskWorkspaceProtocolFailure,
               DoATaskWorkspacePosixFailure>
      value;

  DoATaskWorkspaceFailure(DoATaskWorkspaceApplyBrokerError e) : value(e) {}         // NOLINT: implicit by design
  DoATaskWorkspaceFailure(DoATaskWorkspaceApplyJournalError e) : value(e) {}        // NOLINT
  DoATaskWorkspaceFailure(DoATaskWorkspaceProtocolFailure e) : value(std::move(e)) {}  // NOLINT
  DoATaskWorkspaceFailure(DoATaskWorkspacePosixFailure e) : value(e) {}             // NOLINT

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
    const auto* held = std::get_if<DoATaskWorkspacePosixFailure>(&value);
    return held == nullptr ? 0 : held->code;
  }
  bool operator==(const DoATaskWorkspaceFailure&) const = default;
};

template <class T>
using WorkspaceResult = Result<T, DoATaskWorkspaceFailure>;

}  // namespace zorvat
