/*
 * Runs a scene's steps against the simulated world and traces how each one ended. Starting sorts
 * the steps into chains, one for all steps with a fixed time and one for each occurrence of a host
 * command that steps wait for; steps tied to a read count stay outside the chains. The timed chain
 * is armed at once, a command's chain when noteHostCommand counts that occurrence, and read steps
 * run straight from the world's read observer. Chains refer to steps by index, so the step list
 * must not change once started.
 */
#include "platform/sim/sim_script.h"

#include <algorithm>
#include <type_traits>

#include "base/overloaded.h"
#include "platform/sim/sim_element_changes.h"
#include "platform/sim/sim_text_editing.h"
#include "platform/sim/sim_value_json.h"

namespace zorvat {

// There is no catch-all case, so a new kind of action fails to compile until it is named here.
// Window changes and panel actions supply their own, finer names.
const char* simActionName(const SimAction& action) {
  return std::visit(Overloaded{
                        [](const SimKeyStep&) { return "key"; },
                        [](const SimDoubleTapStep&) { return "double_tap"; },
                        [](const SimActivateStep&) { return "activate"; },
                        [](const SimFocusStep&) { return "focus"; },
                        [](const SimPermissionStep&) { return "permission"; },
                        [](const SimSecureInputStep&) { return "secure_input"; },
                        [](const SimTapTimeoutStep&) { return "tap_timeout"; },
                        [](const SimTypeTextStep&) { return "type_text"; },
                        [](const SimCopyStep&) { return "copy"; },
                        [](const SimSetAttributeStep&) { return "set_attribute"; },
                        [](const SimRemoveElementStep&) { return "remove_element"; },
                        [](const SimQuitStep&) { return "quit"; },
                        [](const SimBusyStep&) { return "busy"; },
                        [](const SimWindowChange& change) { return simWindowChangeName(change); },
                        [](const SimPanelAction& panel) { return simPanelActionName(panel); },
                    },
                    action);
}

// Joins type and count, so the second "show" command gives "show#2". start and noteHostCommand
// must both build keys here, or a chain would never be found.
std::string SimScriptRunner::anchorKey(std::string_view type, std::int64_t occurrence) {
  return std::string(type) + "#" + std::to_string(occurrence);
}

// A fixed time counts from the start of the scene and a delay from the anchoring command. The two
// never meet in one chain, so values within a chain can be compared and subtracted.
std::int64_t SimScriptRunner::timeOf(std::size_t index) const {
  const SimStep& step = steps_[index];
  return step.atMs ? *step.atMs : step.delayMs;
}

void SimScriptRunner::start(std::vector<SimStep> steps) {
  steps_ = std::move(steps);
  bool readAnchored = false;
  for (std::size_t index = 0; index < steps_.size(); ++index) {
    const SimStep& step = steps_[index];
    // A read-anchored step has no place in a chain, and its delay is not used: it runs as soon as
    // the count is reached.
    if (step.afterReads) {
      readAnchored = true;
      continue;
    }
    const std::string key = step.atMs ? std::string() : anchorKey(step.afterHostCommand, step.occurrence);
    // The current number of chains is the index a new chain will get. If the key is already known,
    // emplace changes nothing and returns the existing chain's index.
    auto [found, added] = chainByAnchor_.emplace(key, chains_.size());
    if (added) chains_.emplace_back();
    chains_[found->second].steps.push_back(index);
  }
  for (Chain& chain : chains_) {
    // Sorting lets the script list steps in any order and keeps the gaps computed in arm from
    // being negative. Being stable, it runs steps with equal times in script order.
    std::stable_sort(chain.steps.begin(), chain.steps.end(),
                     [this](std::size_t a, std::size_t b) { return timeOf(a) < timeOf(b); });
  }
  if (auto timed = chainByAnchor_.find(""); timed != chainByAnchor_.end()) {
    // Only the chain of timed steps starts by itself. A chain exists only once it holds a step, so
    // front is valid here and in noteHostCommand.
    arm(timed->second, 0, timeOf(chains_[timed->second].steps.front()));
  }
  // The observer is installed only when some step needs it, and it looks through all steps at each
  // reported read, so several steps may share one anchor.
  if (readAnchored) {
    // Each count is seen once, so each such step runs at most once.
    world_.setReadObserver([this](Pid pid, std::int64_t reads) {
      for (std::size_t index = 0; index < steps_.size(); ++index) {
        const std::optional<SimStep::ReadAnchor>& anchor = steps_[index].afterReads;
        if (anchor && anchor->pid == pid && anchor->reads == reads) run(index);
      }
    });
  }
}

void SimScriptRunner::noteHostCommand(std::string_view type) {
  auto counted = commandCounts_.find(type);
  // Types that no step waits for are counted too. The count starts at zero and is raised below, so
  // the first command of a type is occurrence 1.
  if (counted == commandCounts_.end()) counted = commandCounts_.emplace(std::string(type), 0).first;
  const std::int64_t occurrence = ++counted->second;
  // Counts only rise, so a given occurrence comes up once and its chain is armed at most once.
  if (auto anchored = chainByAnchor_.find(anchorKey(type, occurrence)); anchored != chainByAnchor_.end()) {
    arm(anchored->second, 0, timeOf(chains_[anchored->second].steps.front()));
  }
}

// Keeps one pending timer per running chain: the callback runs its step and then arms the next,
// which keeps a chain's steps in order.
void SimScriptRunner::arm(std::size_t chain, std::size_t position, std::int64_t delayMs) {
  world_.loop().after(delayMs, [this, chain, position] {
    const std::vector<std::size_t>& steps = chains_[chain].steps;
    const std::size_t index = steps[position];
    run(index);
    // The wait is the gap between the two times: steps at 100 and 250 leave 150. It is set after
    // run returns, and also after a step that failed, so a failure doesn't end the chain.
    if (position + 1 < steps.size()) arm(chain, position + 1, timeOf(steps[position + 1]) - timeOf(index));
  });
}

void SimScriptRunner::pressKey(const SimKeyStep& key, Json& fields) {
  fields["key_code"] = key.keyCode;
  fields["down"] = key.down;
  if (!key.down) {
    panels_.keyUp(key.keyCode);
  } else if (isModifierKeyCode(key.keyCode)) {
    world_.pressKey(key.keyCode);
  } else {
    fields["characters"] = key.characters;
    // Without a separate value for the characters ignoring modifiers, the plain characters serve
    // for both.
    panels_.keyDown(KeyEvent{key.keyCode, 0, key.characters, key.charactersIgnoringModifiers.value_or(key.characters)});
  }
}

// Only the first press happens during the step itself; the other three events are left to the
// loop, so the chain goes on without waiting for them.
void SimScriptRunner::doubleTap(std::size_t index, const SimDoubleTapStep& tap, Json& fields) {
  if (!tap.hotkey.empty()) fields["hotkey"] = tap.hotkey;
  fields["key_code"] = tap.keyCode;
  fields["hold_ms"] = tap.holdMs;
  fields["gap_ms"] = tap.gapMs;
  // Every press and release is traced with its own time, so a reader sees the rhythm.
  SimWorld& world = world_;
  // Copies the step index and key code and refers to the world directly, so the pending timers
  // need neither this runner nor the step's data.
  auto press = [&world, index, code = tap.keyCode](bool down) {
    world.trace(SimTraceEvent::kUserKey, {{"step", index}, {"key_code", code}, {"down", down}});
    if (down) {
      world.pressKey(code);
    } else {
      world.releaseKey(code);
    }
  };
  press(true);
  MainLoop& loop = world_.loop();
  // All three delays count from the first press. With a hold of 50 and a gap of 100, the key is
  // released at 50, pressed again at 150 and released at 200.
  loop.after(tap.holdMs, [press] { press(false); });
  loop.after(tap.holdMs + tap.gapMs, [press] { press(true); });
  loop.after(2 * tap.holdMs + tap.gapMs, [press] { press(false); });
}

// Each permission is optional: one the step doesn't mention keeps its present state and is left
// out of the trace.
void SimScriptRunner::setPermissions(const SimPermissionStep& permission, Json& fields) {
  SimPermissions& permissions = world_.permissions();
  if (permission.accessibility) {
    permissions.setAccessibilityTrusted(*permission.accessibility);
    fields["accessibility"] = *permission.accessibility;
  }
  if (permission.inputMonitoring) {
    permissions.setInputMonitoringGranted(*permission.inputMonitoring);
    fields["input_monitoring"] = *permission.inputMonitoring;
  }
  if (permission.screenRecording) {
    permissions.setScreenCaptureGranted(*permission.screenRecording);
    fields["screen_recording"] = *permission.screenRecording;
  }
}

// Each handler adds its details to the shared fields and sets failure if the action could not be
// done. Failing throws nothing here; it only changes which event is traced at the end.
void SimScriptRunner::run(std::size_t index) {
  const SimStep& step = steps_[index];
  Json fields = {{"step", index}, {"action", simActionName(step.action)}};
  std::optional<std::string> failure;
  std::visit(Overloaded{
                 [&](const SimKeyStep& key) { pressKey(key, fields); },
                 [&](const SimDoubleTapStep& tap) { doubleTap(index, tap, fields); },
                 [&](const SimActivateStep& activate) {
                   fields["pid"] = activate.pid;
                   if (!world_.activate(activate.pid)) failure = "application not running";
                 },
                 [&](const SimFocusStep& focus) {
                   fields["pid"] = focus.pid;
                   if (!focus.elementId.empty()) fields["element"] = focus.elementId;
                   if (!world_.focus(focus.pid, focus.node)) failure = "element not found";
                 },
                 [&](const SimPermissionStep& permission) { setPermissions(permission, fields); },
                 [&](const SimSecureInputStep& secure) {
                   fields["on"] = secure.on;
                   world_.setSecureInput(secure.on);
                 },
                 [&](const SimTapTimeoutStep&) { world_.disableTapsByTimeout(); },
                 [&](const SimTypeTextStep& typing) {
                   fields["pid"] = typing.pid;
                   fields["element"] = typing.elementId;
                   fields["text"] = typing.text;
                   failure = simTypeText(world_, typing.pid, typing.node, typing.text);
                 },
                 [&](const SimCopyStep& copy) {
                   fields["text"] = copy.text;
                   simCopyText(world_, copy.text);
                 },
                 [&](const SimSetAttributeStep& set) {
                   fields["pid"] = set.pid;
                   fields["element"] = set.elementId;
                   fields["attribute"] = set.attribute;
                   // The value is put into the trace fields before the change is tried, so a
                   // failed step still shows what it meant to set.
                   fields["value"] = axValueJson(set.value);
                   failure = simSetAttribute(world_, set.pid, set.node, set.attribute, set.value);
                 },
                 [&](const SimRemoveElementStep& remove) {
                   fields["pid"] = remove.pid;
                   fields["element"] = remove.elementId;
                   failure = simRemoveElement(world_, remove.pid, remove.node);
                 },
                 [&](const SimQuitStep& quit) {
                   fields["pid"] = quit.pid;
                   failure = simQuit(world_, quit.pid);
                 },
                 [&](const SimBusyStep& busy) {
                   fields["ms"] = busy.millis;
                   constexpr std::int64_t kNanosPerMilli = 1'000'000;
                   // The time passes inside this step, before the next one in its chain is armed;
                   // 250 milliseconds are passed on as 250,000,000 nanoseconds.
                   world_.passTime(busy.millis * kNanosPerMilli);
                 },
                 [&](const SimWindowChange& change) {
                   fields["pid"] = change.pid;
                   fields["window"] = change.windowId;
                   failure = applyWindowChange(world_, change);
                 },
                 [&](const SimPanelAction& panel) { failure = runPanelAction(panels_, display_, panel, fields); },
             },
             step.action);
  // Traced after the action, so events the action itself traces, such as the first press of a
  // double tap, come before the step's own entry.
  if (failure) fields["reason"] = *failure;
  world_.trace(failure ? SimTraceEvent::kStepFailed : SimTraceEvent::kStepRun, std::move(fields));
}

}  // namespace zorvat
