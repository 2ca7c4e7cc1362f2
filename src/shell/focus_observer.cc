#include "shell/focus_observer.h"

#include <algorithm>
#include <utility>

#include "observation/budgeted_accessibility.h"
#include "platform/accessibility_names.h"
#include "wire/overlay_event.h"

namespace zorvat {
namespace {

constexpr std::string_view kNotTrusted =
    "FocusObserver: accessibility not granted; will retry on permission_status flip";

void warn(EventSink& events, std::string message) {
  events.emit(OverlayEvent::Log{LogLevel::warn, std::move(message)});
}

}  // namespace

const std::set<std::string, std::less<>>& FocusObserverService::chromiumBundles() {
  static const std::set<std::string, std::less<>> kBundles = {
      "net.whatsapp.WhatsApp",
      "com.tinyspeck.slackmacgap",
      "com.hnc.Discord",
      "org.whispersystems.signal-desktop",
      "com.microsoft.teams2",
      "com.microsoft.teams",
      "com.google.Chrome",
      "com.microsoft.edgemac",
      "company.thebrowser.Browser",
  };
  return kBundles;
}

FocusObserverService::~FocusObserverService() {
  // The process ends with its observers; a test's process gives them back to the desktop.
  if (observer_) ports_.accessibility.releaseObserver(*observer_);
}

void FocusObserverService::start() {
  if (!workspaceObserver_.installed()) {
    workspaceObserver_.hold(
        ports_.workspaceApps.addActivationObserver([this](const RunningApplication& app) { activated(app); }));
  }
  if (!ports_.permissions.isAccessibilityTrusted()) {
    warn(events_, std::string(kNotTrusted));
    return;
  }
  if (const std::optional<RunningApplication> front = ports_.workspaceApps.frontmostApplication()) subscribe(*front);
}

void FocusObserverService::activated(const RunningApplication& app) {
  // The activations already queued behind this one run before the follow-up, which then sees the
  // newest of them.
  const bool followUpPosted = latestActivation_.has_value();
  latestActivation_ = app;
  if (!followUpPosted) tasks_.post([this] { followLatestActivation(); });
}

void FocusObserverService::followLatestActivation() {
  if (!latestActivation_) return;
  const RunningApplication app = *std::exchange(latestActivation_, std::nullopt);
  const std::optional<RunningApplication> front = ports_.workspaceApps.frontmostApplication();
  if (!front || front->pid != app.pid) {
    // The user has moved on; the activation that says so is on its way. The watch of an
    // application left behind ends all the same.
    unsubscribe();
    return;
  }
  subscribe(app);
}

void FocusObserverService::unsubscribe() {
  ++watchGeneration_;
  if (observer_) ports_.accessibility.releaseObserver(*observer_);
  observer_.reset();
  observedAppElement_.reset();
}

void FocusObserverService::subscribe(const RunningApplication& app) {
  // Every activation ends the previous watch, whichever application comes next.
  unsubscribe();
  // An application that quit is forgotten: the set stays as small as the running applications, and
  // a later application given the same process id is warned of afresh.
  std::erase_if(registrationRanOut_,
                [&](Pid pid) { return pid != app.pid && !ports_.workspaceApps.runningApplication(pid); });
  if (!app.bundleId) return;
  const std::string& bundleId = *app.bundleId;
  currentBundleId_ = bundleId;
  currentPid_ = app.pid;
  if (!allowList_.admits(bundleId) || !ports_.permissions.isAccessibilityTrusted()) return;

  const AXElement element = ports_.accessibility.applicationElement(app.pid);
  observedAppElement_ = element;
  if (chromiumBundles().contains(bundleId)) {
    // On the main thread: an application that does not answer in time is warned of as a failed flip.
    BudgetedAccessibility bounded(ports_.accessibility, ports_.clock, app.pid, mainThreadReadDeadline(ports_.clock));
    const AXError flipped = bounded.setAttributeValue(element, AXAttribute::kManualAccessibility, AXValue(true));
    if (flipped != AXError::kSuccess) {
      warn(events_, "FocusObserver: AXManualAccessibility flip failed for " + bundleId + ": " +
                        std::to_string(axErrorCode(flipped)));
    }
    // The registration is a look of its own: after the flip's, it waits for a task of its own, so
    // no task spends more than one budget on the application. Another activation meanwhile ends
    // this watch before it starts.
    tasks_.post([this, app, generation = watchGeneration_] {
      if (generation == watchGeneration_) registerObserver(app);
    });
    return;
  }
  registerObserver(app);
}

void FocusObserverService::registerObserver(const RunningApplication& app) {
  const AXElement element = *observedAppElement_;
  // Creating the observer and adding its notification wait for the application as well: one look,
  // bounded like every other call to another application on the main thread.
  BudgetedAccessibility registering(ports_.accessibility, ports_.clock, app.pid, mainThreadReadDeadline(ports_.clock));
  auto created = registering.createObserver(
      app.pid, [this](const AXElement& changed, const std::string&) { focusChanged(changed); });
  if (!created) {
    warnRegistration(registering, app.pid,
                     "FocusObserver: AXObserverCreate failed: " + std::to_string(axErrorCode(created.error())));
    return;
  }
  observer_ = *created;
  const AXError added = registering.addNotification(*observer_, element, AXNotification::kFocusedUIElementChanged);
  if (added != AXError::kSuccess) {
    warnRegistration(registering, app.pid,
                     "FocusObserver: AddNotification failed: " + std::to_string(axErrorCode(added)));
  }
  ports_.accessibility.scheduleObserver(*observer_);
  if (!registering.ranOut()) registrationRanOut_.erase(app.pid);
}

void FocusObserverService::warnRegistration(const BudgetedAccessibility& registering, Pid pid, std::string message) {
  // An application that keeps running out is tried again at each activation, but warned of once.
  if (registering.ranOut() && !registrationRanOut_.insert(pid).second) return;
  warn(events_, std::move(message));
}

std::optional<RunningApplication> FocusObserverService::watchedFrontOwning(const AXElement& element) const {
  if (!observedAppElement_ || observedAppElement_->pid != element.pid) return std::nullopt;
  std::optional<RunningApplication> front = ports_.workspaceApps.frontmostApplication();
  if (!front || front->pid != element.pid || !front->bundleId) return std::nullopt;
  return front;
}

void FocusObserverService::focusChanged(const AXElement& element) {
  // A notification from an application the user has left is not read: its answer could only name
  // an element of an application that no longer has the focus.
  if (!watchedFrontOwning(element)) return;
  std::string role(AXRole::kUnknown);
  // On the main thread: an application that does not answer in time is reported with no role.
  BudgetedAccessibility bounded(ports_.accessibility, ports_.clock, element.pid, mainThreadReadDeadline(ports_.clock));
  if (auto read = bounded.copyAttributeValue(element, AXAttribute::kRole)) {
    if (const std::string* text = read.value().get<std::string>()) role = *text;
  }
  // The event names the application whose element moved, and goes out only while that application
  // is still the watched front one.
  tasks_.post([this, element, role = std::move(role)] {
    if (const std::optional<RunningApplication> owner = watchedFrontOwning(element)) {
      events_.emit(OverlayEvent::FocusEvent{*owner->bundleId, owner->pid, role});
    }
  });
}

}  // namespace zorvat
