#include "workspace/engine_names.h"

#include "base/digest.h"
#include "base/uuid.h"
#include "workspace/wire.h"

namespace zorvat::workspace::EngineNames {

namespace {
// Reserved like every engine name, so scans and recovery recognise it.
constexpr std::string_view kRecoveryIsolationPrefix = ".zorvat-do-a-task-recovery-";
}  // namespace

std::string token(const DoATaskWorkspaceNativeCommand& command, std::size_t index, std::string_view kind) {
  // The token is the reserved prefix without its leading dot; the dot is added where it is placed.
  std::string text(Wire::kReservedArtifactPrefix.substr(1));
  text += command.authority.apply_attempt_id;
  text += '-';
  text += std::to_string(index);
  text += '-';
  text += kind;
  text += '-';
  text += uuidV4Lower();
  return text;
}

std::string deletedBackupPath(const DoATaskWorkspaceRoot& root, std::string_view token) {
  return root.path + "/." + std::string(token);
}

std::string directoryBackupPath(const DoATaskWorkspaceRoot& root) {
  return root.path + "/" + std::string(Wire::kDirectoryBackupPrefix) + uuidV4Lower();
}

std::string rollbackIsolationPath(const DoATaskWorkspaceRoot& root) {
  return root.path + "/" + std::string(Wire::kRollbackIsolationPrefix) + uuidV4Lower();
}

std::string cleanupName() { return std::string(Wire::kCleanupBackupPrefix) + uuidV4Lower(); }

std::string recoveryIsolationName(std::string_view temporaryName) {
  return std::string(kRecoveryIsolationPrefix) + sha256Hex(temporaryName);
}

}  // namespace zorvat::workspace::EngineNames
