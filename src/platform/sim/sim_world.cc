/*
 * Holds the simulated desktop's state and turns simulated input into callbacks on the main loop.
 * An action changes the model under the lock, picks the receivers and posts one task for each; the
 * task looks its receiver up again by id, copies the callback under the lock and calls it after
 * letting go. Because the mutex is not recursive, methods that hold it work on the model and the
 * trace directly and do not call one another's locking forms. The trace ends with a single summary
 * of the final state.
 */
#include "platform/sim/sim_world.h"

#include <utility>

#include "base/unicode.h"
#include "platform/accessibility_names.h"
#include "platform/key_codes.h"
#include "platform/sim/sim_text_editing.h"

namespace zorvat {

namespace {

struct ModifierKey {
  std::int64_t keyCode;
  std::uint64_t flags;  // device-independent mask and the side's device bit
};

// Caps Lock is absent because its flag follows a toggle, not a held key. The function key has one
// entry with no side bit.
constexpr ModifierKey kModifierKeys[] = {
    {KeyCode::kLeftShift, EventFlag::kShift | EventFlag::kDeviceLeftShift},
    {KeyCode::kRightShift, EventFlag::kShift | EventFlag::kDeviceRightShift},
    {KeyCode::kLeftControl, EventFlag::kControl | EventFlag::kDeviceLeftControl},
    {KeyCode::kRightControl, EventFlag::kControl | EventFlag::kDeviceRightControl},
    {KeyCode::kLeftOption, EventFlag::kAlternate | EventFlag::kDeviceLeftAlternate},
    {KeyCode::kRightOption, EventFlag::kAlternate | EventFlag::kDeviceRightAlternate},
    {KeyCode::kLeftCommand, EventFlag::kCommand | EventFlag::kDeviceLeftCommand},
    {KeyCode::kRightCommand, EventFlag::kCommand | EventFlag::kDeviceRightCommand},
    {KeyCode::kFunction, EventFlag::kSecondaryFn},
};

Json applicationJson(const SimApplication& app) {
  Json out = {{"pid", app.pid}, {"name", app.name}};
  if (app.bundleId) out["bundle_id"] = *app.bundleId;
  return out;
}

}  // namespace

// Caps Lock is tested apart from the table, which lists only keys whose flags last while they are
// held.
bool isModifierKeyCode(std::int64_t keyCode) {
  if (keyCode == KeyCode::kCapsLock) return true;
  for (const ModifierKey& key : kModifierKeys) {
    if (key.keyCode == keyCode) return true;
  }
  return false;
}

// Flags are built anew from the held set instead of being switched on and off. With both Shift
// keys down, releasing the left one drops its side bit, but kShift stays because the right key
// still supplies it.
std::uint64_t eventFlagsForHeldKeys(const std::set<std::int64_t>& held, bool capsLock) {
  std::uint64_t flags = EventFlag::kNonCoalesced;
  for (const ModifierKey& key : kModifierKeys) {
    if (held.contains(key.keyCode)) flags |= key.flags;
  }
  if (capsLock) flags |= EventFlag::kAlphaShift;
  return flags;
}

// Finds running applications only; a stopped one gives null even though it is still listed. The
// pointer leads into the model, so use it only while the lock is held.
SimApplication* SimDesktopModel::application(Pid pid) {
  for (SimApplication& app : applications) {
    if (app.pid == pid && app.running) return &app;
  }
  return nullptr;
}

const SimApplication* SimDesktopModel::application(Pid pid) const {
  // Casting const away is harmless here, as the other overload only searches and changes nothing.
  return const_cast<SimDesktopModel*>(this)->application(pid);
}

SimWorld::SimWorld(MainLoop& loop, SimPermissions& permissions, PassTime passTime, SimTraceLines keepTraceLines)
    : loop_(loop), permissions_(permissions), passTime_(std::move(passTime)), trace_(keepTraceLines) {}

void SimWorld::noteAccessibilityRead(Pid pid) {
  std::int64_t reads = 0;
  {
    std::lock_guard lock(mutex_);
    // A pid's first read creates its counter at 0 and so reports 1.
    reads = ++readCounts_[pid];
  }
  // Called after the lock is released, so the observer may itself act on the world without
  // deadlocking.
  if (readObserver_) readObserver_(pid, reads);
}

void SimWorld::trace(std::string_view event, Json fields) {
  std::lock_guard lock(mutex_);
  // The time is taken inside the lock, so lines from several threads are recorded in the order of
  // their times.
  trace_.record(loop_.clock().uptimeMillis(), event, std::move(fields));
}

Result<void, std::string> SimWorld::openTraceFile(const std::string& path) {
  std::lock_guard lock(mutex_);
  return trace_.openFile(path);
}

std::vector<Json> SimWorld::traceLines() {
  std::lock_guard lock(mutex_);
  return trace_.lines();
}

void SimWorld::finishTrace(Json panels) {
  std::lock_guard lock(mutex_);
  if (traceFinished_) return;
  // Set before the work starts and under the lock, so a second caller, even on another thread,
  // returns without writing another final state.
  traceFinished_ = true;
  Json applications = Json::array();
  for (const SimApplication& app : model_.applications) {
    Json entry = applicationJson(app);
    entry["running"] = app.running;
    Json changed = Json::array();
    for (const auto& [node, element] : app.elements) {
      // Only elements marked as changed are reported, which keeps untouched parts of the scene out
      // of the final state.
      if (!element.changed) continue;
      Json item = {{"node", node}};
      if (!element.sceneId.empty()) item["id"] = element.sceneId;
      // Both attributes feed the same item. One that is missing, or holds another type than the
      // text or range tested for, simply adds nothing.
      for (std::string_view name : {AXAttribute::kValue, AXAttribute::kSelectedTextRange}) {
        auto found = element.attributes.find(name);
        if (found == element.attributes.end()) continue;
        // A secure field's text stays hidden here too: only its length shows.
        if (const auto* text = found->second.get<std::string>()) {
          if (isSecureTextElement(element)) {
            item["value_units"] = utf16Length(*text);
          } else {
            item["value"] = *text;
          }
        }
        if (const auto* range = found->second.get<AXTextRange>()) item["selection"] = {range->location, range->length};
      }
      if (!element.attachments.empty()) item["attachments"] = element.attachments;
      changed.push_back(std::move(item));
    }
    entry["changed_elements"] = std::move(changed);
    // Node 0 means that nothing has the focus, so the key is left out in that case.
    if (app.focusedElement != 0) entry["focused_node"] = app.focusedElement;
    applications.push_back(std::move(entry));
  }
  Json state = {{"applications", std::move(applications)},
                {"secure_input", model_.secureInput},
                {"pasteboard", pasteboardStateJson(model_.pasteboard)},
                {"permissions",
                 {{"accessibility", permissions_.isAccessibilityTrusted()},
                  {"input_monitoring", permissions_.isInputMonitoringGranted()},
                  {"screen_recording", permissions_.isScreenCapturePreflightGranted()}}}};
  state["frontmost"] = model_.frontmost ? Json(*model_.frontmost) : Json(nullptr);
  state["panels"] = std::move(panels);
  // Records through trace_ directly because trace() would lock the mutex this method already
  // holds.
  trace_.record(loop_.clock().uptimeMillis(), SimTraceEvent::kFinalState, std::move(state));
  trace_.close();
}

Pid SimWorld::addApplication(Pid pid, std::optional<std::string> bundleId, std::string name) {
  std::lock_guard lock(mutex_);
  SimApplication app;
  app.pid = pid;
  app.bundleId = std::move(bundleId);
  app.name = std::move(name);
  SimElement root;
  root.attributes[std::string(AXAttribute::kRole)] = std::string(AXRole::kApplication);
  root.attributes[std::string(AXAttribute::kTitle)] = app.name;
  // The application element always sits at node 0, which is what lets addElement take 0 as the
  // parent of top-level elements.
  app.elements.emplace(0, std::move(root));
  model_.applications.push_back(std::move(app));
  return pid;
}

// Answers 0 when the application is not running or the parent is unknown; 0 cannot be mistaken for
// a new element because it is the application's own node. The node and parent set in the given
// element are overwritten.
std::uint64_t SimWorld::addElement(Pid pid, std::uint64_t parent, SimElement element) {
  std::lock_guard lock(mutex_);
  SimApplication* app = model_.application(pid);
  if (app == nullptr || !app->elements.contains(parent)) return 0;
  const std::uint64_t node = app->nextNode++;
  element.node = node;
  element.parent = parent;
  // The parent's child list and the element's parent field are written in the same hold of the
  // lock, so the tree agrees in both directions. Children keep the order in which they were added.
  app->elements.at(parent).children.push_back(node);
  app->elements.emplace(node, std::move(element));
  return node;
}

void SimWorld::addWindow(Pid pid, SimWindow window) {
  std::lock_guard lock(mutex_);
  // A pid that is not running is ignored without a report.
  if (SimApplication* app = model_.application(pid)) app->windows.push_back(window);
}

void SimWorld::setScreens(std::vector<Screen> screens) {
  std::lock_guard lock(mutex_);
  model_.screens = std::move(screens);
}

void SimWorld::setPointer(Point pointer) {
  std::lock_guard lock(mutex_);
  model_.pointer = pointer;
}

bool SimWorld::activate(Pid pid) {
  // Deliveries are gathered under the lock and posted once it is released.
  std::vector<std::function<void()>> deliveries;
  {
    std::lock_guard lock(mutex_);
    SimApplication* next = model_.application(pid);
    if (next == nullptr) return false;
    // Activating the application already in front succeeds but notifies nobody.
    if (model_.frontmost == pid) return true;
    // Copied out of the model, so the posted tasks describe the applications as they were at the
    // switch, whatever happens to them before delivery.
    const RunningApplication nextApp{next->pid, next->bundleId, next->name};
    std::optional<RunningApplication> previousApp;
    if (model_.frontmost) {
      // If the former front application has stopped, the lookup gives null, previousApp stays
      // empty and deactivation observers hear nothing.
      if (const SimApplication* previous = model_.application(*model_.frontmost)) {
        previousApp = RunningApplication{previous->pid, previous->bundleId, previous->name};
      }
    }
    model_.frontmost = pid;
    // On a switch from pid 100 to pid 200, activation observers are told of 200 and deactivation
    // observers of 100.
    for (const auto& [id, observer] : model_.workspaceObservers) {
      if (observer.activation) {
        deliveries.push_back([this, id = id, nextApp] { deliverWorkspace(id, nextApp); });
      } else if (previousApp) {
        deliveries.push_back([this, id = id, app = *previousApp] { deliverWorkspace(id, app); });
      }
    }
  }
  for (auto& delivery : deliveries) loop_.post(std::move(delivery));
  return true;
}

void SimWorld::deliverWorkspace(WorkspaceAppsPort::ObserverId id, const RunningApplication& app) {
  WorkspaceAppsPort::Observer callback;
  {
    std::lock_guard lock(mutex_);
    auto found = model_.workspaceObservers.find(id);
    // Removed meanwhile: nothing is delivered after removeObserver returned.
    if (found == model_.workspaceObservers.end()) return;
    // The callback is copied so that it can run without the lock; it may then remove its own
    // observer or call the world again.
    callback = found->second.callback;
  }
  callback(app);
}

bool SimWorld::focus(Pid pid, std::uint64_t node) {
  std::vector<AccessibilityPort::ObserverId> listeners;
  {
    std::lock_guard lock(mutex_);
    SimApplication* app = model_.application(pid);
    if (app == nullptr) return false;
    // Node 0 skips the check for a live element, as it clears the focus instead of naming a
    // target.
    if (node != 0) {
      auto found = app->elements.find(node);
      if (found == app->elements.end() || found->second.removed) return false;
    }
    app->focusedElement = node;
    // Clearing the focus posts no notification.
    if (node == 0) return true;
    for (const auto& [id, observer] : model_.axObservers) {
      // Only observers of this pid that registered the notification on node 0, the application
      // element, are chosen. The notification they get names the newly focused element, not node
      // 0.
      if (observer.pid == pid &&
          observer.notifications.contains({0, std::string(AXNotification::kFocusedUIElementChanged)})) {
        listeners.push_back(id);
      }
    }
  }
  for (AccessibilityPort::ObserverId id : listeners) {
    loop_.post([this, id, pid, node] {
      deliverAXNotification(id, AXElement{pid, node}, std::string(AXNotification::kFocusedUIElementChanged));
    });
  }
  return true;
}

void SimWorld::deliverAXNotification(AccessibilityPort::ObserverId id, const AXElement& element,
                                     const std::string& notification) {
  AccessibilityPort::ObserverCallback callback;
  {
    std::lock_guard lock(mutex_);
    auto found = model_.axObservers.find(id);
    // Checked at delivery, not when posting: an observer that is unscheduled by then misses the
    // notification.
    if (found == model_.axObservers.end() || !found->second.scheduled) return;
    callback = found->second.callback;
  }
  callback(element, notification);
}

// The keyboard state changes first and the event is posted after, so the flags already include
// this key: pressing left Shift gives a flags-changed event with kShift set. The inner scope ends
// before postKeyEvent, which takes the lock itself.
void SimWorld::pressKey(std::int64_t keyCode) {
  {
    std::lock_guard lock(mutex_);
    if (keyCode == KeyCode::kCapsLock) {
      model_.keyboard.capsLock = !model_.keyboard.capsLock;
    } else {
      // Held keys form a set, so pressing a key that is already down leaves the state as it was
      // but still posts another event.
      model_.keyboard.held.insert(keyCode);
    }
  }
  postKeyEvent(isModifierKeyCode(keyCode) ? EventType::kFlagsChanged : EventType::kKeyDown, keyCode);
}

// The key leaves the held set before the event is built, so releasing the only Shift key posts
// flags without kShift.
void SimWorld::releaseKey(std::int64_t keyCode) {
  {
    std::lock_guard lock(mutex_);
    model_.keyboard.held.erase(keyCode);
  }
  // Caps Lock reports its change when pressed; its release says nothing.
  if (keyCode == KeyCode::kCapsLock) return;
  postKeyEvent(isModifierKeyCode(keyCode) ? EventType::kFlagsChanged : EventType::kKeyUp, keyCode);
}

std::uint64_t SimWorld::heldFlags() {
  std::lock_guard lock(mutex_);
  return eventFlagsForHeldKeys(model_.keyboard.held, model_.keyboard.capsLock);
}

void SimWorld::postKeyEvent(std::uint32_t type, std::int64_t keyCode) {
  std::lock_guard lock(mutex_);
  // Secure input hides what is typed from every tap; modifier changes still show.
  if (model_.secureInput && type != EventType::kFlagsChanged) return;
  // The event is a snapshot taken now. Keys pressed before the main loop delivers it do not alter
  // its flags or its time.
  const TapEvent event{type, keyCode, eventFlagsForHeldKeys(model_.keyboard.held, model_.keyboard.capsLock),
                       loop_.clock().uptimeNanos()};
  for (const auto& [id, tap] : model_.taps) {
    // Taps that are off, or whose mask lacks this event type, get no task at all.
    if (!tap.enabled || (tap.mask & eventMaskBit(type)) == 0) continue;
    loop_.post([this, id = id, event] { deliverTapEvent(id, event, false); });
  }
}

// Each tap is switched off at once, while the notice arrives later. Key events posted earlier but
// not yet delivered are therefore dropped by deliverTapEvent, and the notice gets through only
// because it is posted with evenIfDisabled. The tap's mask is not consulted.
void SimWorld::disableTapsByTimeout() {
  std::lock_guard lock(mutex_);
  const TapEvent event{EventType::kTapDisabledByTimeout, 0, 0, loop_.clock().uptimeNanos()};
  for (auto& [id, tap] : model_.taps) {
    if (!tap.enabled) continue;
    tap.enabled = false;
    loop_.post([this, id = id, event] { deliverTapEvent(id, event, true); });
  }
}

// The enabled flag is read at delivery, so a tap switched off after an event was posted does not
// see it. A tap gone from the model hears nothing, not even with evenIfDisabled.
void SimWorld::deliverTapEvent(EventTapPort::TapId id, const TapEvent& event, bool evenIfDisabled) {
  EventTapPort::Callback callback;
  {
    std::lock_guard lock(mutex_);
    auto found = model_.taps.find(id);
    if (found == model_.taps.end() || (!found->second.enabled && !evenIfDisabled)) return;
    callback = found->second.callback;
  }
  callback(event);
}

// Takes effect when an event is posted, not when it is delivered: key events already waiting on
// the main loop still reach their taps.
void SimWorld::setSecureInput(bool on) {
  std::lock_guard lock(mutex_);
  model_.secureInput = on;
}

void SimWorld::setTapCreationFails(bool fails) {
  std::lock_guard lock(mutex_);
  model_.keyboard.tapCreationFails = fails;
}

}  // namespace zorvat
