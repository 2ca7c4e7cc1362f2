/*
 * Plays the window server for the helper's panels: it holds a record per panel, decides which one
 * lies under the pointer and which is key, and delivers clicks, scrolls, drags and keys to
 * contents, monitors or simulated applications. Panel handles act on the records by id. Contents
 * and monitors may change panels while they are called, so the delivery code looks records up
 * again afterwards. Key status changes at once, while snapshots, the published state and the hover
 * after a panel change are refreshed through posted tasks.
 */
#include "platform/sim/sim_panels.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "base/unicode.h"
#include "platform/accessibility_names.h"
#include "platform/panel_user.h"
#include "platform/rect_geometry.h"
#include "platform/sim/sim_text_editing.h"

namespace zorvat {

namespace {

const char* curveName(PanelAnimation::Curve curve) {
  switch (curve) {
    case PanelAnimation::Curve::kLinear:
      return "linear";
    case PanelAnimation::Curve::kEaseIn:
      return "ease_in";
    case PanelAnimation::Curve::kEaseOut:
      return "ease_out";
    case PanelAnimation::Curve::kEaseInEaseOut:
      return "ease_in_ease_out";
    case PanelAnimation::Curve::kSpring:
      return "spring";
  }
  return "linear";
}

const char* responseName(PanelMouseDownResponse response) {
  switch (response) {
    case PanelMouseDownResponse::kNone:
      return "none";
    case PanelMouseDownResponse::kHandled:
      return "handled";
    case PanelMouseDownResponse::kMakeKey:
      return "make_key";
    case PanelMouseDownResponse::kDragWindow:
      return "drag_window";
  }
  return "none";
}

// Identifier, label, symbol and tooltip must be equal to the target in full; what counts as shown
// text is left to elementShowsText().
bool targets(const PanelAccessibilityNode& node, const SimPanelTarget& target) {
  switch (target.by) {
    case SimPanelTarget::By::kIdentifier:
      return node.identifier == target.value;
    case SimPanelTarget::By::kLabel:
      return node.label == target.value;
    case SimPanelTarget::By::kText:
      return elementShowsText(node, target.value);
    case SimPanelTarget::By::kSymbol:
      return node.symbol == target.value;
    case SimPanelTarget::By::kTooltip:
      return node.help == target.value;
  }
  return false;
}

// In the order the user counts them (panel_user.h).
std::vector<const PanelAccessibilityNode*> matchesOf(const std::vector<PanelAccessibilityNode>& nodes,
                                                     const SimPanelTarget& target) {
  // The pointers come from a walk over nodes, so the caller keeps the nodes alive while it uses
  // them, as locate() does with its local vector.
  std::vector<const PanelAccessibilityNode*> out;
  for (const PanelAccessibilityNode* node : elementsDepthFirst(nodes)) {
    if (targets(*node, target)) out.push_back(node);
  }
  return out;
}

}  // namespace

// A panel's y runs down from its top edge and the global y runs up. In a frame at (100, 200) with
// height 50, the local point (10, 5) is the global point (110, 245).
Point panelPointToGlobal(const Rect& frame, Point local) {
  return {frame.x + local.x, frame.y + frame.height - local.y};
}

// The inverse of panelPointToGlobal(): in a frame at (100, 200) with height 50, the global point
// (110, 245) gives (10, 5) again.
Point globalPointToPanel(const Rect& frame, Point global) {
  return {global.x - frame.x, frame.y + frame.height - global.y};
}

// The helper's handle on one panel; every call goes to the desktop's record of it.
class SimPanels::SimPanel final : public Panel {
 public:
  // The desk must outlive its handles, since the destructor reaches back into it.
  SimPanel(SimPanels& desk, std::uint64_t id) : desk_(desk), id_(id) {}
  // The record goes after orderOut() and the trace, which both still need it. A panel that is
  // visible and key tells its content that the key is lost, so the content has to be alive here or
  // detached before.
  ~SimPanel() override {
    orderOut();
    desk_.trace(SimTraceEvent::kPanelDestroyed, id_);
    std::erase(desk_.keyHistory_, id_);
    desk_.panels_.erase(id_);
    if (desk_.hovered_ == id_) desk_.hovered_ = 0;
  }

  Rect frame() override { return record().frame; }
  void setFrame(Rect frame, std::optional<PanelAnimation> animation) override {
    Record& panel = record();
    Json fields = {{"frame", rectJson(frame)}};
    if (animation)
      fields["animation"] = {{"duration_s", animation->durationSeconds}, {"curve", curveName(animation->curve)}};
    // Traced ahead of the comparison, so setting the same frame leaves a line but causes no
    // redraw. The animation appears in the trace alone: the record takes the final frame at once.
    desk_.trace(SimTraceEvent::kPanelFrame, id_, std::move(fields));
    const bool resized = frame.width != panel.frame.width || frame.height != panel.frame.height;
    if (frame == panel.frame) return;
    panel.frame = frame;
    // A mere move leaves the content's size alone, yet still marks the panel as changed.
    if (resized && panel.content != nullptr) panel.content->setSize({frame.width, frame.height});
    desk_.markChanged(id_);
    desk_.scheduleHoverUpdate();
  }
  int level() override { return record().style.level; }
  void orderFrontRegardless() override {
    Record& panel = record();
    // Renewed on each call, so a visible panel also rises within its level, without a second
    // ordered-in line.
    panel.frontStamp = desk_.nextFrontStamp_++;
    if (!panel.visible) {
      panel.visible = true;
      desk_.trace(SimTraceEvent::kPanelOrderedIn, id_);
      desk_.markChanged(id_);
    }
    desk_.scheduleHoverUpdate();
  }
  void orderOut() override {
    Record& panel = record();
    if (!panel.visible) return;
    std::erase(desk_.keyHistory_, id_);
    // Runs while the panel still counts as visible, so the trace shows the key moving on before
    // the panel is ordered out. handKeyBack() leaves out the closing panel by its id.
    if (panel.key) desk_.handKeyBack(id_);
    panel.visible = false;
    desk_.trace(SimTraceEvent::kPanelOrderedOut, id_);
    desk_.scheduleHoverUpdate();
  }
  bool isVisible() override { return record().visible; }
  void makeKey() override {
    const Record& panel = record();
    // A hidden panel, or one whose style cannot become key, never takes the keyboard.
    if (!panel.style.canBecomeKey || !panel.visible || panel.key) return;
    desk_.setKey(id_, true);
  }
  void resignKey() override {
    // Unlike orderOut(), this passes the key to no other panel. Being out of the history also
    // means that a panel closing later does not hand the key back here.
    std::erase(desk_.keyHistory_, id_);
    if (record().key) desk_.setKey(id_, false);
  }
  bool isKey() override { return record().key; }
  void setIgnoresMouse(bool ignores) override {
    Record& panel = record();
    if (panel.style.ignoresMouse == ignores) return;
    panel.style.ignoresMouse = ignores;
    desk_.trace(SimTraceEvent::kPanelIgnoresMouse, id_, {{"ignores", ignores}});
    desk_.scheduleHoverUpdate();
  }
  bool ignoresMouse() override { return record().style.ignoresMouse; }
  void setContent(PanelContent* content) override {
    Record& panel = record();
    if (panel.content == content) return;
    panel.content = content;
    // Forgetting the hover keeps the new content from being told that the pointer left before it
    // heard of it arriving. The update scheduled below finds the panel afresh.
    if (desk_.hovered_ == id_) desk_.hovered_ = 0;
    desk_.trace(SimTraceEvent::kPanelContent, id_, {{"present", content != nullptr}});
    if (content != nullptr) {
      // Content attached to an existing panel learns its size and key status at once, as no change
      // may follow to tell it.
      content->setSize({panel.frame.width, panel.frame.height});
      content->keyStatusChanged(panel.key);
    }
    desk_.markChanged(id_);
    desk_.scheduleHoverUpdate();
  }
  void setNeedsDisplay() override { desk_.markChanged(id_); }

 private:
  // at() throws for a missing id. That does not happen while the handle lives, because its own
  // destructor is what erases the record.
  Record& record() { return desk_.panels_.at(id_); }

  SimPanels& desk_;
  std::uint64_t id_;
};

// Answers null for a panel that is gone and for id 0, the mark for no panel. The records sit in a
// std::map, so a pointer stays good while other panels come and go, until its own panel is erased.
SimPanels::Record* SimPanels::record(std::uint64_t id) {
  auto found = panels_.find(id);
  return found == panels_.end() ? nullptr : &found->second;
}

// The name comes from the record, so a panel's last event must be traced before its record is
// erased. Tracing also asks for a fresh published state.
void SimPanels::trace(std::string_view event, std::uint64_t id, Json fields) {
  if (const Record* panel = record(id)) fields["panel"] = panel->name;
  world_.trace(event, std::move(fields));
  schedulePublish();
}

// The new record is hidden, without content and not key, so the panel takes no clicks until it is
// ordered front. Panels and monitors draw their ids from the same counter.
std::unique_ptr<Panel> SimPanels::createPanel(const std::string& name, Rect contentRect, PanelStyle style) {
  const std::uint64_t id = nextId_++;
  Record& panel = panels_[id];
  panel.name = name;
  panel.frame = contentRect;
  panel.style = style;
  trace(SimTraceEvent::kPanelCreated, id,
        {{"frame", rectJson(contentRect)},
         {"level", style.level},
         {"shadow", style.hasShadow},
         {"can_become_key", style.canBecomeKey},
         {"movable_by_background", style.movableByBackground},
         {"ignores_mouse", style.ignoresMouse}});
  auto handle = std::make_unique<SimPanel>(*this, id);
  // A plain pointer for telling monitors which panel a key is for; the caller owns the handle.
  panel.handle = handle.get();
  return handle;
}

PanelHostPort::MonitorId SimPanels::addLocalKeyDownMonitor(KeyDownMonitor monitor) {
  const MonitorId id = nextId_++;
  // One of the two callbacks is filled and the other stays empty; delivery tells the kinds apart
  // by testing which one is there.
  monitors_[id] = Monitor{std::move(monitor), nullptr};
  world_.trace(SimTraceEvent::kMonitorAdded, {{"monitor", id}, {"kind", "local_key_down"}});
  return id;
}

PanelHostPort::MonitorId SimPanels::addGlobalLeftMouseDownMonitor(MouseDownMonitor monitor) {
  const MonitorId id = nextId_++;
  monitors_[id] = Monitor{nullptr, std::move(monitor)};
  world_.trace(SimTraceEvent::kMonitorAdded, {{"monitor", id}, {"kind", "global_left_mouse_down"}});
  return id;
}

void SimPanels::removeMonitor(MonitorId monitor) {
  // An id that is unknown or already removed changes nothing and leaves no trace line.
  if (monitors_.erase(monitor) > 0) world_.trace(SimTraceEvent::kMonitorRemoved, {{"monitor", monitor}});
}

// The level decides first and the front stamp breaks ties: level 3 with stamp 1 lies above level 0
// with stamp 9. Hidden panels and those that ignore the mouse are passed over, and 0 means that no
// panel was hit.
std::uint64_t SimPanels::panelAt(Point at) {
  std::uint64_t best = 0;
  const Record* bestRecord = nullptr;
  for (const auto& [id, panel] : panels_) {
    if (!panel.visible || panel.style.ignoresMouse || !rectContainsPoint(panel.frame, at)) continue;
    if (bestRecord == nullptr || panel.style.level > bestRecord->style.level ||
        (panel.style.level == bestRecord->style.level && panel.frontStamp > bestRecord->frontStamp)) {
      best = id;
      bestRecord = &panel;
    }
  }
  return best;
}

// At most one record matches, because setKey() takes the key from its holder before giving it to
// another panel.
std::optional<std::uint64_t> SimPanels::keyPanel() {
  for (const auto& [id, panel] : panels_) {
    if (panel.key) return id;
  }
  return std::nullopt;
}

// The old holder gives up the key first, so its content hears of the loss before the new one hears
// of the gain. The history holds an id once, the latest holder last: with 4, 7 in it, giving the
// key to 4 makes it 7, 4. Losing the key leaves the history as it is.
void SimPanels::setKey(std::uint64_t id, bool key) {
  if (key) {
    if (auto previous = keyPanel(); previous && *previous != id) setKey(*previous, false);
  }
  // Looked up after the old holder's content was told, since that call may remove panels.
  Record* panel = record(id);
  if (panel == nullptr || panel->key == key) return;
  panel->key = key;
  if (key) {
    std::erase(keyHistory_, id);
    keyHistory_.push_back(id);
  }
  trace(SimTraceEvent::kPanelKey, id, {{"key", key}});
  if (panel->content != nullptr) panel->content->keyStatusChanged(key);
}

// Goes from the latest holder back. With a history of 2, 5, 8 and 8 closing, 5 gets the key if it
// is visible and can become key, else 2 is tried. When no panel qualifies, the closing one just
// loses it.
void SimPanels::handKeyBack(std::uint64_t closing) {
  for (auto it = keyHistory_.rbegin(); it != keyHistory_.rend(); ++it) {
    const Record* below = record(*it);
    if (*it != closing && below != nullptr && below->visible && below->style.canBecomeKey) {
      setKey(*it, true);
      // setKey() has reordered the history, so the iterator must not be used again.
      return;
    }
  }
  setKey(closing, false);
}

Result<Point, std::string> SimPanels::locate(const SimPointerPlace& place) {
  // A given point is answered as it stands, without asking whether a panel is there; a drag
  // compares the panel under it later.
  if (place.point) return *place.point;
  // The newest panel of that name: a controller that rebuilt its panel means the new one.
  std::uint64_t found = 0;
  for (const auto& [id, panel] : panels_) {
    if (panel.name == place.panel) found = id;
  }
  if (found == 0) return Failure("no panel " + SimSceneReader::quoted(place.panel));
  const Record& panel = panels_.at(found);
  // The newest panel decides even when an older one of the same name is visible, unlike in
  // makeKey() and visibleContent(), which pass over hidden panels.
  if (!panel.visible) return Failure("panel " + SimSceneReader::quoted(place.panel) + " is not visible");
  if (!place.target) return Point{panel.frame.x + panel.frame.width / 2, panel.frame.y + panel.frame.height / 2};
  const std::vector<PanelAccessibilityNode> nodes =
      panel.content != nullptr ? panel.content->accessibilityNodes() : std::vector<PanelAccessibilityNode>{};
  const std::vector<const PanelAccessibilityNode*> matches = matchesOf(nodes, *place.target);
  // The index counts from 0, so with two matches the index 2 is the first to fail.
  if (place.target->index >= static_cast<std::int64_t>(matches.size())) {
    return Failure("no element " + SimSceneReader::quoted(place.target->value) + " (index " +
                   std::to_string(place.target->index) + ", " + std::to_string(matches.size()) + " found) in panel " +
                   SimSceneReader::quoted(place.panel));
  }
  // Element frames are in the panel's own coordinates, so the centre is converted before it is
  // checked against the screens.
  const Rect& frame = matches[static_cast<std::size_t>(place.target->index)]->frame;
  const Point at = panelPointToGlobal(panel.frame, {frame.x + frame.width / 2, frame.y + frame.height / 2});
  if (const std::optional<std::string> unreachable = whyOutOfReach(at)) {
    return Failure("element " + SimSceneReader::quoted(place.target->value) + " of panel " +
                   SimSceneReader::quoted(place.panel) + " is " + *unreachable);
  }
  return at;
}

// The Dock and the menu bar float above the helper's panels: what lies under them on a screen (its
// frame less its visible frame) is out of the user's reach, as is what no screen shows. A desktop
// without screens (a bare test desktop) keeps every element within reach.
std::optional<std::string> SimPanels::whyOutOfReach(Point point) {
  return world_.withModel([point](SimDesktopModel& model) -> std::optional<std::string> {
    if (model.screens.empty()) return std::nullopt;
    const auto shows = [point](const Screen& s) { return rectContainsPoint(s.frame, point); };
    const auto showsVisibly = [point](const Screen& s) {
      return rectContainsPoint(s.frame, point) && rectContainsPoint(s.visibleFrame, point);
    };
    // One screen has to contain the point in both its frame and its visible frame; being in the
    // frame of one and the visible frame of another is not enough.
    if (std::any_of(model.screens.begin(), model.screens.end(), showsVisibly)) return std::nullopt;
    if (std::any_of(model.screens.begin(), model.screens.end(), shows)) return "under a screen's Dock or menu bar";
    return "off every screen";
  });
}

void SimPanels::movePointer(Point to) {
  world_.setPointer(to);
  // Done at once and not posted, so a content has heard where the pointer is before the press or
  // the wheel turn that follows.
  updateHover();
}

void SimPanels::scheduleHoverUpdate() { hoverUpdate_.post(); }

// The panel the pointer left gets an empty position. The one under it gets the position on each
// update, even when it is the same panel as before, because the panel may have moved beneath a
// still pointer.
void SimPanels::updateHover() {
  const Point pointer = world_.withModel([](SimDesktopModel& model) { return model.pointer; });
  const std::uint64_t under = panelAt(pointer);
  if (hovered_ != under) {
    if (Record* left = record(hovered_); left != nullptr && left->content != nullptr)
      left->content->pointerMoved(std::nullopt);
    hovered_ = under;
  }
  // Looked up after the leave call, which may have removed the panel.
  if (Record* panel = record(under); panel != nullptr && panel->content != nullptr) {
    panel->content->pointerMoved(globalPointToPanel(panel->frame, pointer));
  }
}

void SimPanels::click(Point at, Json& fields) {
  world_.runUserEvent([&] { deliverClick(at, fields); });
}

void SimPanels::scroll(Point at, double steps, Json& fields) {
  world_.runUserEvent([&] { deliverScroll(at, steps, fields); });
}

std::optional<std::string> SimPanels::drag(const std::string& name, Point at, Point by) {
  std::optional<std::string> refused;
  // The callback writes to a local by reference and its result is read on the next line, so
  // runUserEvent() has to run it before returning.
  world_.runUserEvent([&] { refused = deliverDrag(name, at, by); });
  return refused;
}

void SimPanels::deliverClick(Point at, Json& fields) {
  fields["point"] = {at.x, at.y};
  movePointer(at);
  if (const std::uint64_t id = panelAt(at); id != 0) {
    Record& panel = panels_.at(id);
    fields["panel"] = panel.name;
    // Remembered so that the release goes to the content that took the press, and only while the
    // panel still holds it.
    PanelContent* pressedOn = panel.content;
    const PanelMouseDownResponse response =
        pressedOn != nullptr ? pressedOn->mouseDown(globalPointToPanel(panel.frame, at), {1, world_.heldFlags()})
                             : PanelMouseDownResponse::kNone;
    fields["response"] = responseName(response);
    // The content may have let go of its panel meanwhile, or the panel may be gone.
    Record* still = record(id);
    if (still != nullptr && response == PanelMouseDownResponse::kMakeKey && still->style.canBecomeKey &&
        still->visible) {
      setKey(id, true);
    }
    // A click does not move: even a press on a drag area ends in a release where it began.
    if (still != nullptr && still->content == pressedOn && pressedOn != nullptr) {
      pressedOn->mouseUp(globalPointToPanel(still->frame, at));
    }
    return;
  }
  // Another application's window takes the click and becomes key; no panel closing later takes it
  // back.
  if (auto key = keyPanel()) setKey(*key, false);
  keyHistory_.clear();
  for (const auto& [id, monitor] : monitors_) {
    if (!monitor.mouseDown) continue;
    // The task finds the monitor again by id, so one removed between the click and the task is not
    // called.
    tasks_.post([this, id = id, at] {
      auto found = monitors_.find(id);
      if (found == monitors_.end()) return;
      // A copy, so that a monitor may remove itself while it runs.
      MouseDownMonitor callback = found->second.mouseDown;
      callback(at);
    });
  }
  activateApplicationAt(at, fields);
}

void SimPanels::deliverScroll(Point at, double steps, Json& fields) {
  movePointer(at);
  bool scrolled = false;
  // On the open desktop panelAt() gives 0, for which record() finds nothing, and the trace then
  // shows scrolled as false.
  if (Record* panel = record(panelAt(at)); panel != nullptr) {
    fields["panel"] = panel->name;
    scrolled = panel->content != nullptr && panel->content->scrollWheel(globalPointToPanel(panel->frame, at), steps);
  }
  fields["scrolled"] = scrolled;
}

void SimPanels::activateApplicationAt(Point at, Json& fields) {
  const std::optional<Pid> owner = world_.withModel([&](SimDesktopModel& model) -> std::optional<Pid> {
    if (model.screens.empty()) return std::nullopt;
    const Rect& main = model.screens.front().frame;
    // Window bounds have their origin at the top-left of the first screen.
    const Point topLeft{at.x, main.y + main.height - at.y};
    std::vector<const SimApplication*> order;
    // The frontmost application is asked first, so its window wins where windows overlap; the
    // other running ones follow in the model's order.
    if (model.frontmost) order.push_back(model.application(*model.frontmost));
    for (const SimApplication& app : model.applications) {
      if (app.running && (!model.frontmost || app.pid != *model.frontmost)) order.push_back(&app);
    }
    for (const SimApplication* app : order) {
      if (app == nullptr) continue;
      for (const SimWindow& window : app->windows) {
        if (rectContainsPoint(window.bounds, topLeft)) return app->pid;
      }
    }
    return std::nullopt;
  });
  // A click on no window leaves the front application as it is.
  if (!owner) return;
  fields["application"] = *owner;
  world_.activate(*owner);
}

std::optional<std::string> SimPanels::deliverDrag(const std::string& name, Point at, Point by) {
  movePointer(at);
  const std::uint64_t id = panelAt(at);
  Record* panel = record(id);
  if (panel == nullptr || panel->name != name) return "the press is not on panel " + SimSceneReader::quoted(name);
  PanelContent* pressedOn = panel->content;
  const PanelMouseDownResponse response =
      pressedOn != nullptr ? pressedOn->mouseDown(globalPointToPanel(panel->frame, at), {1, world_.heldFlags()})
                           : PanelMouseDownResponse::kNone;
  // The press may have removed the panel, so the record is fetched again before it is used.
  panel = record(id);
  const Point to{at.x + by.x, at.y + by.y};
  if (response == PanelMouseDownResponse::kMakeKey && panel != nullptr && panel->content == pressedOn) {
    // A press in a text editor selects as the pointer drags; the panel stays where it is.
    if (panel->style.canBecomeKey && panel->visible) setKey(id, true);
    movePointer(to);
    pressedOn->mouseDragged(globalPointToPanel(panel->frame, to));
    pressedOn->mouseUp(globalPointToPanel(panel->frame, to));
    return std::nullopt;
  }
  // A press that the content left alone moves the panel if its style lets the background drag it;
  // a press the content handled does not.
  const bool drags =
      response == PanelMouseDownResponse::kDragWindow ||
      (response == PanelMouseDownResponse::kNone && panel != nullptr && panel->style.movableByBackground);
  if (!drags || panel == nullptr)
    return std::string("the press does not drag the panel (") + responseName(response) + ")";
  // Changes the record directly, as the size stays the same and the content needs no new one. The
  // pointer moves by the same offset below, so it stays over the same spot of the panel.
  panel->frame.x += by.x;
  panel->frame.y += by.y;
  trace(SimTraceEvent::kPanelFrame, id, {{"frame", rectJson(panel->frame)}, {"by", "drag"}});
  markChanged(id);
  movePointer(to);
  return std::nullopt;
}

void SimPanels::keyDown(const KeyEvent& event) {
  world_.pressKey(event.keyCode);
  KeyEvent routed = event;
  // Settled now and not when the key is routed, so a modifier released in between still counts.
  // Flags that come with the event win over the held ones.
  if (routed.flags == 0) routed.flags = world_.heldFlags();
  // Posted after the taps' deliveries, so the taps hear the key first.
  tasks_.post([this, routed] { routeKey(routed); });
}

void SimPanels::keyUp(std::int64_t keyCode) { world_.releaseKey(keyCode); }

// With a key panel, the monitors are asked first and the one that consumes the key ends the
// delivery; otherwise the panel's content gets it. Without a key panel no monitor is asked, and
// the key goes to the front application's focused element.
void SimPanels::routeKey(const KeyEvent& event) {
  Json fields = {{"key_code", event.keyCode}, {"characters", event.characters}};
  const std::optional<std::uint64_t> key = keyPanel();
  if (key) {
    // Every monitor hears the key, told which panel it is for.
    KeyEvent aimed = event;
    if (const Record* panel = record(*key)) aimed.window = panel->handle;
    // Newest first; a monitor removed by an earlier one is skipped.
    std::vector<MonitorId> chain;
    // The ids are gathered before the first call, so a monitor added by another one does not hear
    // this key.
    for (auto it = monitors_.rbegin(); it != monitors_.rend(); ++it) {
      if (it->second.keyDown) chain.push_back(it->first);
    }
    for (MonitorId id : chain) {
      auto found = monitors_.find(id);
      if (found == monitors_.end()) continue;
      KeyDownMonitor monitor = found->second.keyDown;
      if (monitor(aimed) == KeyDisposition::kConsume) {
        fields["to"] = "monitor";
        fields["monitor"] = id;
        world_.trace(SimTraceEvent::kKeyDelivered, std::move(fields));
        return;
      }
    }
    // A monitor may have closed the panel or moved the key elsewhere. The key event then goes to
    // nobody and is not sent on to the new key panel.
    Record* panel = record(*key);
    fields["panel"] = panel != nullptr ? panel->name : "";
    const bool taken = panel != nullptr && panel->key && panel->content != nullptr && panel->content->keyDown(aimed);
    fields["to"] = taken ? "panel" : "nobody";
    world_.trace(SimTraceEvent::kKeyDelivered, std::move(fields));
    return;
  }
  const bool shortcut = (event.flags & (EventFlag::kCommand | EventFlag::kControl)) != 0;
  const auto [pid, node] = world_.withModel([](SimDesktopModel& model) -> std::pair<Pid, std::uint64_t> {
    const SimApplication* front = model.frontmost ? model.application(*model.frontmost) : nullptr;
    // Zero stands for no front application or no focused element; either way the key is traced as
    // going to nobody.
    return front != nullptr ? std::pair{front->pid, front->focusedElement} : std::pair{Pid{0}, std::uint64_t{0}};
  });
  fields["to"] = "application";
  fields["pid"] = pid;
  if (pid == 0 || node == 0 || shortcut || event.characters.empty()) {
    fields["to"] = "nobody";
  } else if (isKeyCommandCharacters(event.characters)) {
    fields["reason"] = "not text";
  } else if (auto failure = simTypeText(world_, pid, node, event.characters)) {
    fields["reason"] = *failure;
  }
  world_.trace(SimTraceEvent::kKeyDelivered, std::move(fields));
}

// Two events A and B go out as A down, A up, B down, B up. The routing is only queued by the
// press, so it comes after this loop's key state changes.
void SimPanels::type(const std::string& text) {
  for (const KeyEvent& event : keysTyping(text)) {
    keyDown(event);
    keyUp(event.keyCode);
  }
}

void SimPanels::markChanged(std::uint64_t id) {
  Record* panel = record(id);
  if (panel == nullptr) return;
  // Set with snapshots off too, so a panel changed earlier is still due once a folder is given. A
  // hidden panel keeps its mark until it can be drawn.
  panel->changed = true;
  if (snapshots_.on()) snapshotsTaking_.post();
  schedulePublish();
}

void SimPanels::takeSnapshots() {
  for (auto& [id, panel] : panels_) {
    if (std::optional<Json> fields = snapshots_.take(panel))
      trace(SimTraceEvent::kPanelSnapshot, id, std::move(*fields));
  }
}

PanelAccessibilityNode SimPanels::applicationAccessibility() {
  std::vector<const Record*> visible;
  for (const auto& [id, panel] : panels_) {
    if (panel.visible) visible.push_back(&panel);
  }
  // Front to back by the same rule as panelAt(), though panels that ignore the mouse are listed
  // here as well.
  std::sort(visible.begin(), visible.end(), [](const Record* a, const Record* b) {
    return a->style.level != b->style.level ? a->style.level > b->style.level : a->frontStamp > b->frontStamp;
  });
  PanelAccessibilityNode application;
  application.role = AXRole::kApplication;
  for (const Record* panel : visible) {
    PanelAccessibilityNode window;
    window.role = AXRole::kWindow;
    window.identifier = panel->name;
    window.frame = panel->frame;
    if (panel->content != nullptr) window.children = panel->content->accessibilityNodes();
    application.children.push_back(std::move(window));
  }
  return application;
}

// Picks the newest visible panel of the name and answers true also when it already has the key.
bool SimPanels::makeKey(const std::string& name) {
  std::optional<std::uint64_t> found;
  for (const auto& [id, panel] : panels_) {
    if (panel.name == name && panel.visible) found = id;
  }
  if (!found || !panels_.at(*found).style.canBecomeKey) return false;
  setKey(*found, true);
  return true;
}

// Null means either that no visible panel has the name or that the newest such panel has no
// content.
PanelContent* SimPanels::visibleContent(const std::string& name) {
  PanelContent* found = nullptr;
  for (const auto& [id, panel] : panels_) {
    if (panel.name == name && panel.visible) found = panel.content;
  }
  return found;
}

// Off the loop's thread the live records must not be read, so the caller gets the last published
// copy, an empty array before the first one. It may lag behind the panels.
Json SimPanels::stateJson() {
  if (std::this_thread::get_id() == loopThread_) return simPanelStateJson(panels_);
  return published_.get();
}

void SimPanels::setPublishesState(bool on) {
  publishes_ = on;
  // Switching on asks for a first copy without waiting for a change; switching off leaves the last
  // copy in place.
  schedulePublish();
}

void SimPanels::schedulePublish() {
  if (publishes_) publishing_.post();
}

// The JSON is built before set() takes its mutex, so a reader never waits while the contents
// answer their accessibility nodes.
void SimPanels::publishState() { published_.set(simPanelStateJson(panels_)); }

}  // namespace zorvat
