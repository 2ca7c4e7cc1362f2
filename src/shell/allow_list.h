#pragma once
// The applications whose conversations the triggers may read and whose focus is followed: a set of
// bundle identifiers with an on/off switch, replaced whole by the host's configuration. Membership
// is exact, case-sensitive equality. Main thread only.

#include <set>
#include <string>
#include <string_view>

namespace zorvat {

class AllowList {
 public:
  // The ten messaging applications in force until the host's first configuration.
  static const std::set<std::string, std::less<>>& defaultBundles();

  std::set<std::string, std::less<>> current = defaultBundles();
  bool isEnabled = true;

  // On and listing the bundle.
  bool admits(std::string_view bundleId) const { return isEnabled && current.contains(bundleId); }
};

}  // namespace zorvat
