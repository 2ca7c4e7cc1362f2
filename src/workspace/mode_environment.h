#pragma once
// The environment variables through which the host switches a one-shot workspace mode on and
// tells it which inherited descriptors hold its folders. A switch counts only when it is exactly
// "1" (switchIsOn); a descriptor list only when it is exactly the mode's text.

#include <string_view>

namespace zorvat::workspace::ModeEnvironment {

inline constexpr std::string_view kApplySwitch = "ZORVAT_NATIVE_WORKSPACE_APPLY";
inline constexpr std::string_view kMaterializeSwitch = "ZORVAT_NATIVE_WORKSPACE_MATERIALIZE";
inline constexpr std::string_view kStageCleanupSwitch = "ZORVAT_NATIVE_WORKSPACE_STAGE_CLEANUP";
inline constexpr std::string_view kV2PrepareSwitch = "ZORVAT_NATIVE_WORKSPACE_V2_PREPARE";

inline constexpr std::string_view kRootDescriptors = "ZORVAT_NATIVE_WORKSPACE_ROOT_FDS";
inline constexpr std::string_view kGrantRevision = "ZORVAT_NATIVE_WORKSPACE_GRANT_REVISION";

// The descriptor lists: the apply's workspace, stage and stage parent; the two folders of the
// materialise and clean-stage modes.
inline constexpr std::string_view kApplyRootDescriptors = "3,4,5";
inline constexpr std::string_view kTwoRootDescriptors = "3,4";

// The inherited descriptor numbers themselves.
inline constexpr int kFirstInheritedDescriptor = 3;
inline constexpr int kSecondInheritedDescriptor = 4;
inline constexpr int kThirdInheritedDescriptor = 5;

}  // namespace zorvat::workspace::ModeEnvironment
