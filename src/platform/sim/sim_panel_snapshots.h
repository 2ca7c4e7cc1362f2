#pragma once
// PNG pictures of the helper's panels as they change, for a person to look at. Each visible panel
// whose content or frame changed since its last picture is drawn at the first screen's backing
// scale into the folder, as "<sequence>-<panel>-<uptime>ms.png" (characters of the panel's name
// other than letters, digits, "-" and "_" become "_"). Main loop only.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "base/json.h"
#include "base/result.h"
#include "platform/sim/sim_panel_state.h"
#include "platform/sim/sim_world.h"

namespace zorvat {

class SimPanelSnapshots {
 public:
  explicit SimPanelSnapshots(SimWorld& world) : world_(world) {}

  // Whether pictures can be written into the folder (an existing, writable folder); the error
  // says why not.
  static Result<void, std::string> checkFolder(const std::string& folder);
  // Empty: no pictures are taken.
  void setFolder(std::string folder) { folder_ = std::move(folder); }
  bool on() const { return !folder_.empty(); }
  // Draws the panel when it is due for a picture and clears its mark. Answers the picture's trace
  // fields ("file", and "error" when it could not be written); none when the panel was not due.
  std::optional<Json> take(SimPanelRecord& panel);

 private:
  SimWorld& world_;
  std::string folder_;
  std::int64_t count_ = 0;
};

}  // namespace zorvat
