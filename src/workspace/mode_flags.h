#pragma once
// The five flags that select a one-shot workspace mode, each the only argument of its mode.

#include <string>
#include <string_view>
#include <vector>

namespace zorvat {

namespace DoATaskWorkspaceModeFlag {
inline constexpr std::string_view apply = "--do-a-task-workspace-apply";
inline constexpr std::string_view applyRecover = "--do-a-task-workspace-apply-recover";
inline constexpr std::string_view materialize = "--do-a-task-workspace-materialize";
inline constexpr std::string_view cleanStage = "--do-a-task-workspace-clean-stage";
inline constexpr std::string_view prepareV2 = "--do-a-task-workspace-prepare-v2";
}  // namespace DoATaskWorkspaceModeFlag

// True when the argument list (without the program path) is exactly the one flag.
inline bool isExactlyModeFlag(const std::vector<std::string>& arguments, std::string_view flag) {
  return arguments.size() == 1 && arguments[0] == flag;
}

}  // namespace zorvat
