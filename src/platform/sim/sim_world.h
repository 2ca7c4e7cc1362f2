#pragma once
// The simulated desktop's one model and the one mutex that guards it. Every port of the simulated
// desktop and every action of the simulated user goes through here, from any thread. Callbacks into
// the helper (key events, notifications) are posted to the main loop, never run under the lock.
// Latency an application shows is passed through passTime (virtual time in tests: the manual clock
// jumps; real time in the executable), outside the lock.

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/clock.h"
#include "platform/main_loop.h"
#include "platform/sim/sim_desktop_model.h"
#include "platform/sim/sim_permissions.h"
#include "platform/sim/sim_trace.h"

namespace zorvat {

class SimWorld {
 public:
  using PassTime = std::function<void(std::int64_t nanos)>;

  // keepTraceLines: whether traceLines() can read the trace back (tests only).
  SimWorld(MainLoop& loop, SimPermissions& permissions, PassTime passTime, SimTraceLines keepTraceLines);
  SimWorld(const SimWorld&) = delete;
  SimWorld& operator=(const SimWorld&) = delete;

  MainLoop& loop() { return loop_; }
  const Clock& clock() const { return loop_.clock(); }
  SimPermissions& permissions() { return permissions_; }

  // Runs f(model) under the lock and answers what f answers. f must not call back into the world.
  template <class F>
  auto withModel(F&& f) {
    std::lock_guard lock(mutex_);
    return f(model_);
  }
  // Runs f(model, trace) under the lock.
  template <class F>
  auto withModelAndTrace(F&& f) {
    std::lock_guard lock(mutex_);
    return f(model_, trace_);
  }
  // Runs what the system delivers to the helper for one action of the simulated user (a click, a
  // turn of the wheel, a drag) as one event of the helper's main loop. By default it runs at once,
  // as it does where the script's steps are themselves events of that loop; a desktop in virtual
  // time runs it as a task of its own, so its hold is accounted as any task's.
  using EventRunner = std::function<void(const std::function<void()>& deliver)>;
  void setEventRunner(EventRunner runner) { eventRunner_ = std::move(runner); }
  void runUserEvent(const std::function<void()>& deliver) {
    if (eventRunner_) {
      eventRunner_(deliver);
    } else {
      deliver();
    }
  }
  // Lets time go by while an application answers (outside the lock).
  void passTime(std::int64_t nanos) {
    if (nanos > 0) passTime_(nanos);
  }
  // Appends a trace line now.
  void trace(std::string_view event, Json fields = Json::object());
  // Opens the trace file (see SimTrace::openFile).
  Result<void, std::string> openTraceFile(const std::string& path);
  // Records the final state, with the helper's panels as given, and closes the trace file; later
  // calls do nothing.
  void finishTrace(Json panels = Json::array());
  // A copy of every trace line so far; only for a world that keeps them (see SimTrace::lines).
  std::vector<Json> traceLines();

  // --- Building the desktop (tests and scenes) ---
  // Adds a running application with only its application element; answers its pid.
  Pid addApplication(Pid pid, std::optional<std::string> bundleId, std::string name);
  // Adds an element under parent (0: the application element) and answers its node.
  std::uint64_t addElement(Pid pid, std::uint64_t parent, SimElement element);
  // Adds a window whose element is the given node, behind the windows already there.
  void addWindow(Pid pid, SimWindow window);
  void setScreens(std::vector<Screen> screens);
  void setPointer(Point pointer);

  // --- What the simulated user and the system do ---
  // Brings an application to the front: deactivation and activation notifications go out. False
  // when it is not running.
  bool activate(Pid pid);
  // Moves the application's focus to an element (0: none); observers registered for
  // "AXFocusedUIElementChanged" hear of it. False when there is no such live element.
  bool focus(Pid pid, std::uint64_t node);
  // A key goes down or up. Modifier keys produce flags-changed events, others key down/up; the flags
  // are those of the modifiers held after the event.
  void pressKey(std::int64_t keyCode);
  void releaseKey(std::int64_t keyCode);
  // The system switches every enabled tap off for a slow callback and says so to each.
  void disableTapsByTimeout();
  void setSecureInput(bool on);
  void setTapCreationFails(bool fails);
  // The event flags of the modifiers held now.
  std::uint64_t heldFlags();

  // The application element's fault rules (observer creation, notifications) and each element's
  // are in the model; see SimFaultKey.

  // --- Reads the helper makes, for script steps anchored on them ---
  using ReadObserver = std::function<void(Pid pid, std::int64_t reads)>;
  // Counts one accessibility read of an application; the observer hears the new count on the
  // reading thread, outside the lock, before the read's caller goes on.
  void noteAccessibilityRead(Pid pid);
  // Set once, before the helper reads anything.
  void setReadObserver(ReadObserver observer) { readObserver_ = std::move(observer); }

 private:
  void postKeyEvent(std::uint32_t type, std::int64_t keyCode);
  // Deliveries on the main loop: each looks its receiver up again, so one removed meanwhile hears nothing.
  void deliverWorkspace(WorkspaceAppsPort::ObserverId id, const RunningApplication& app);
  void deliverAXNotification(AccessibilityPort::ObserverId id, const AXElement& element,
                             const std::string& notification);
  void deliverTapEvent(EventTapPort::TapId id, const TapEvent& event, bool evenIfDisabled);

  MainLoop& loop_;
  SimPermissions& permissions_;
  PassTime passTime_;
  EventRunner eventRunner_;
  std::mutex mutex_;
  SimDesktopModel model_;
  SimTrace trace_;
  bool traceFinished_ = false;
  std::map<Pid, std::int64_t> readCounts_;
  ReadObserver readObserver_;
};

// The event flags of a set of held keys (device-dependent side bits included) and Caps Lock.
std::uint64_t eventFlagsForHeldKeys(const std::set<std::int64_t>& held, bool capsLock);
// Whether a key code is one of the modifier keys (flags-changed rather than key down/up).
bool isModifierKeyCode(std::int64_t keyCode);

}  // namespace zorvat
