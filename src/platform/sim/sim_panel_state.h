#pragma once
// What the simulated desktop holds of each helper panel, and the panels' state as the final state
// of the trace shows it: frame, level, visibility, key status, whether the panel takes the mouse,
// and the accessibility tree its content answers. A copy of that state can be kept for a reader on
// another thread.

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "base/json.h"
#include "platform/geometry.h"
#include "platform/panel_host.h"

namespace zorvat {

struct SimPanelRecord {
  std::string name;
  Rect frame;
  PanelStyle style;
  bool visible = false;
  bool key = false;
  PanelContent* content = nullptr;
  const Panel* handle = nullptr;  // the helper's handle on it, named by the keys it gets
  std::uint64_t frontStamp = 0;   // higher is nearer the front within a level
  bool changed = false;           // drawn differently since the last snapshot
};

// By panel id; ids grow, so the newest panel of a name comes last.
using SimPanelRecords = std::map<std::uint64_t, SimPanelRecord>;

// Every panel, in id order, as it stands.
Json simPanelStateJson(const SimPanelRecords& panels);

// The state kept as it stood after the last turn of the loop that changed it, for a final state
// written from another thread (a stop signal while the loop is held up). Any thread.
class SimPublishedPanelState {
 public:
  void set(Json state);
  Json get();

 private:
  std::mutex mutex_;
  Json state_ = Json::array();  // guarded by mutex_
};

// The rectangle as a scene and the trace write it: [x, y, width, height].
Json rectJson(const Rect& rect);

}  // namespace zorvat
