#pragma once
// The five flags that select a one-shot workspace mode, each the only argument of its mode.

#include <string>
#include <string_view>
#include <vector>

namespace zorvat::workspace {

namespace ModeFlag {
inline constexpr std::string_view kApply = "--do-a-task-workspace-apply";
inline constexpr std::string_view kApplyRecover = "--do-a-task-workspace-apply-recover";
inline constexpr std::string_view kMaterialize = "--do-a-task-workspace-materialize";
inline constexpr std::string_view kCleanStage = "--do-a-task-workspace-clean-stage";
inline constexpr std::string_view kPrepareV2 = "--do-a-task-workspace-prepare-v2";
}  // namespace ModeFlag

// True when the argument list (without the program path) is exactly the one flag.
inline bool isExactlyModeFlag(const std::vector<std::string>& arguments, std::string_view flag) {
  return arguments.size() == 1 && arguments[0] == flag;
}

}  // namespace zorvat::workspace
