#pragma once
// The application a panel found in front when it opened, brought back when the panel closes.

#include <optional>

#include "platform/workspace_apps.h"

namespace zorvat {

// The front application as a panel opens: the one to bring back when it closes; none when no
// application is in front.
std::optional<Pid> frontApplicationToRestore(WorkspaceAppsPort& apps);

// Brings back the application a closing panel remembered, only while it is still the one in front:
// an application the user brought to the front meanwhile stays there with the keyboard, and one
// that has quit is left alone.
void restoreFrontApplication(WorkspaceAppsPort& apps, std::optional<Pid> remembered);

}  // namespace zorvat
