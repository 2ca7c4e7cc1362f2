#pragma once
// The options of the broker's three entry points, apply, read-back and recover: one record, so a
// caller that holds the roots and the hashing pool hands them to each the same way.

#include <cstdint>
#include <optional>

#include "workspace/hash_workers.h"

namespace zorvat::workspace::DoATaskWorkspaceApplyBroker {

// How one run meets the workspace, besides its command. The three descriptors are the caller's
// (duplicated, never closed here): apply and read-back open the roots through them, a root without
// one from its path, and apply without a staging-parent descriptor refuses with
// `recoveryRequired`; recovery always opens its roots from the command's paths. The grant revision
// and the journal's keeping are apply's alone: `workspaceGrantRevision` must be at least 1 once a
// change begins, and `retainJournalAfterTerminal` keeps the journal after an applied, reverted or
// conflict outcome. Every proving scan hashes on `workers`.
// Every member has its default written out, so a caller names only what it sets.
struct ApplyOptions {
  std::optional<int> sourceDescriptor = std::nullopt;
  std::optional<int> stageDescriptor = std::nullopt;
  std::optional<int> stagingParentDescriptor = std::nullopt;
  std::optional<std::int64_t> workspaceGrantRevision = std::nullopt;
  bool retainJournalAfterTerminal = false;
  HashWorkers workers = {};
};

}  // namespace zorvat::workspace::DoATaskWorkspaceApplyBroker
