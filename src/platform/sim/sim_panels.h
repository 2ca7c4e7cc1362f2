#pragma once
// The helper's own panels on the simulated desktop, and the simulated user's mouse and keys.
// Panels stack by level, then by the order they were last brought in front. The user's input goes
// where the platform sends it:
// - a key goes to the event taps first; then, while a helper panel is key, to the local key-down
//   monitors (newest first, each told which panel the key is for; the first that consumes ends it)
//   and then to the key panel's content; a key panel that is hidden hands the keyboard back to the
//   panel that was key before it, when that one is still shown and has not resigned key;
//   otherwise the characters go to the front application's focused element;
// - a click on a visible panel that takes the mouse goes to that panel's content only (the front
//   application stays active); its answer can make the panel key, but a click never moves, so it
//   never drags the panel (drag() does); a click anywhere else goes to the global monitors, then
//   to the application whose window lies under it;
// - the wheel goes where the pointer is: to the panel under it that takes the mouse;
// - the pointer's moves reach the panel under it, and the one it left hears that it left; a panel
//   that starts or stops taking the mouse, moves or is ordered in or out under a resting pointer
//   hears of it on the next turn of the loop.
// With a snapshot folder, each visible panel whose content or frame changed is drawn to a PNG
// there (sim_panel_snapshots.h), at most once per panel per turn of the loop. Nothing exists before
// the first panel is created. Main loop only.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "platform/owned_tasks.h"
#include "platform/panel_host.h"
#include "platform/sim/sim_panel_snapshots.h"
#include "platform/sim/sim_panel_state.h"
#include "platform/sim/sim_scene_reader.h"
#include "platform/sim/sim_world.h"

namespace zorvat {

// How a step finds an element of a panel's accessibility tree; index tells equal ones apart
// (depth first, from 0).
struct SimPanelTarget {
  enum class By { kIdentifier, kLabel, kText, kSymbol, kTooltip };
  By by = By::kIdentifier;
  std::string value;
  std::int64_t index = 0;
};

// Where the user puts the pointer: a global point, or a panel's element (its centre), or a
// panel's centre.
struct SimPointerPlace {
  std::optional<Point> point;
  std::string panel;
  std::optional<SimPanelTarget> target;
};

class SimPanels final : public PanelHostPort {
 public:
  // Made on the thread that runs the main loop.
  explicit SimPanels(SimWorld& world)
      : world_(world), snapshots_(world), tasks_(world.loop()), loopThread_(std::this_thread::get_id()) {}
  SimPanels(const SimPanels&) = delete;
  SimPanels& operator=(const SimPanels&) = delete;

  std::unique_ptr<Panel> createPanel(const std::string& name, Rect contentRect, PanelStyle style) override;
  MonitorId addLocalKeyDownMonitor(KeyDownMonitor monitor) override;
  MonitorId addGlobalLeftMouseDownMonitor(MouseDownMonitor monitor) override;
  void removeMonitor(MonitorId monitor) override;
  PanelAccessibilityNode applicationAccessibility() override;

  // --- What the simulated user does (each answers why it could not, or none) ---
  // The global point of a place: the reason when the panel is missing or hidden, has no such
  // element, or the element stands where no screen shows it or under a screen's Dock or menu bar
  // (the user cannot point there).
  Result<Point, std::string> locate(const SimPointerPlace& place);
  // Moves the pointer; the panels under the old and the new place hear of it now.
  void movePointer(Point to);
  // Presses and releases the left button at a point. fields receive what took the click. A click,
  // a turn of the wheel and a drag each reach the helper as one event of its main loop (see
  // SimWorld::runUserEvent).
  void click(Point at, Json& fields);
  // Turns the wheel by `steps` with the pointer at a point: the panel under it that takes the mouse
  // hears it. fields receive that panel and whether a scroll view of it moved.
  void scroll(Point at, double steps, Json& fields);
  // Presses at a point of the named panel and drags by an offset (global points, y up): the panel
  // moves, or, where the press went to a text editor, its selection follows the pointer; the
  // reason when the press does neither.
  std::optional<std::string> drag(const std::string& panel, Point at, Point by);
  // A key goes down: the taps hear it now, the rest of its way runs on the loop. Empty flags: the
  // held keys decide them.
  void keyDown(const KeyEvent& event);
  void keyUp(std::int64_t keyCode);
  // Types text: one key down and up per character, each routed as keyDown.
  void type(const std::string& text);

  // Panels are drawn into this folder as they change (empty: none are).
  void setSnapshotFolder(std::string folder) { snapshots_.setFolder(std::move(folder)); }
  // The platform gives the keyboard to the newest visible panel of that name, as it does when the
  // user clicks a text field in it; false when there is none or its style cannot become key.
  bool makeKey(const std::string& name);
  // The content of the newest visible panel of that name; null when there is none.
  PanelContent* visibleContent(const std::string& name);
  // Keeps a copy of stateJson, made on the loop after every turn that changed a panel, for a final
  // state written from another thread (a stop signal while the loop is held up).
  void setPublishesState(bool on);
  // Every panel with its frame, visibility, key status and accessibility tree, for the final state.
  // On the loop's thread, as they stand; on any other thread, the copy kept after the last turn that
  // changed them (none unless setPublishesState).
  Json stateJson();

 private:
  class SimPanel;
  using Record = SimPanelRecord;
  struct Monitor {
    KeyDownMonitor keyDown;      // a local key-down monitor, or
    MouseDownMonitor mouseDown;  // a global left-mouse-down monitor
  };

  Record* record(std::uint64_t id);
  void trace(std::string_view event, std::uint64_t id, Json fields = Json::object());
  std::uint64_t panelAt(Point at);
  std::optional<std::uint64_t> keyPanel();
  void setKey(std::uint64_t id, bool key);
  // The key panel `closing` goes: the keyboard goes to the panel that was key before it, still shown
  // and not resigned since, as the platform makes the window below key; else to the front
  // application.
  void handKeyBack(std::uint64_t closing);
  void routeKey(const KeyEvent& event);
  void deliverClick(Point at, Json& fields);
  void deliverScroll(Point at, double steps, Json& fields);
  std::optional<std::string> deliverDrag(const std::string& name, Point at, Point by);
  void activateApplicationAt(Point at, Json& fields);
  std::optional<std::string> whyOutOfReach(Point point);
  void scheduleHoverUpdate();
  void updateHover();
  void markChanged(std::uint64_t id);
  void takeSnapshots();
  void schedulePublish();
  void publishState();

  SimWorld& world_;
  SimPanelRecords panels_;
  std::map<MonitorId, Monitor> monitors_;  // ids grow, so the newest is last
  std::uint64_t nextId_ = 1;
  std::uint64_t nextFrontStamp_ = 1;
  std::uint64_t hovered_ = 0;
  // The panels that took the keyboard, the latest last; one leaves when it resigns or is hidden.
  std::vector<std::uint64_t> keyHistory_;
  SimPanelSnapshots snapshots_;
  OwnedTasks tasks_;  // what it posts never runs once the desktop is gone
  OwnedTasks::Once hoverUpdate_{tasks_, [this] { updateHover(); }};
  OwnedTasks::Once snapshotsTaking_{tasks_, [this] { takeSnapshots(); }};
  OwnedTasks::Once publishing_{tasks_, [this] { publishState(); }};
  std::thread::id loopThread_;
  bool publishes_ = false;
  SimPublishedPanelState published_;
};

// Global points of a panel's content point (top-left origin, y down) and back.
Point panelPointToGlobal(const Rect& frame, Point local);
Point globalPointToPanel(const Rect& frame, Point global);

}  // namespace zorvat
