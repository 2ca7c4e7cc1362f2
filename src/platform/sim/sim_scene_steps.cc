/*
 * Turns one script step of a scene into a SimStep: what starts it, and the one action it carries.
 * A StepDecoder is made for the step; it checks the keys, reads the start condition, finds the
 * action and hands its value to the decoder for that name. Window changes and panel actions have
 * decoders of their own. Pids and element ids are checked against the scene's ids, so those must
 * be complete before steps are decoded. A SimStep comes back even after a failure, so callers must
 * ask the reader before using it.
 */
#include "platform/sim/sim_scene_steps.h"

#include <span>
#include <string_view>
#include <vector>

#include "platform/key_codes.h"

namespace zorvat {

namespace {

constexpr std::int64_t kMaxMillis = kSimSceneMaxMillis;

struct HotkeyName {
  std::string_view name;
  std::int64_t keyCode;
};
// A scene's hotkey must equal one of these names exactly, case included; the code beside it
// becomes the key code of the double tap.
constexpr HotkeyName kHotkeyNames[] = {
    {"rightOption", KeyCode::kRightOption},   {"leftOption", KeyCode::kLeftOption},
    {"rightCommand", KeyCode::kRightCommand}, {"leftCommand", KeyCode::kLeftCommand},
    {"rightControl", KeyCode::kRightControl}, {"leftControl", KeyCode::kLeftControl},
    {"rightShift", KeyCode::kRightShift},     {"leftShift", KeyCode::kLeftShift},
};

// Keeps references to the reader, the ids and the value reader, so those must outlive it. The
// private methods are reached through step.
class StepDecoder {
 public:
  StepDecoder(SimSceneReader& reader, const SimSceneElementIds& elementIds, const SimSceneValueReader& readValue)
      : reader_(reader), elementIds_(elementIds), readValue_(readValue) {}

  SimStep step(const Json& value, const std::string& path) {
    SimStep out;
    // The action names are passed as further allowed keys, so a name missing from actionNames_ is
    // refused here as an unknown key, before a decoder is looked for.
    if (!reader_.object(value, path, {"at_ms", "after", "after_reads", "delay_ms"}, actionNames_)) return out;
    when(value, path, out);
    const Json* action = nullptr;
    std::string_view name;
    // The search follows actionNames_, not the JSON, so the message does not depend on how the
    // keys were written: with copy and key both given, key is found first and the text says "key"
    // and "copy".
    for (std::string_view candidate : actionNames_) {
      if (const Json* found = findKey(value, candidate)) {
        if (action != nullptr) {
          reader_.fail(path,
                       "a step has one action, not " + reader_.quoted(name) + " and " + reader_.quoted(candidate));
        }
        action = found;
        name = candidate;
      }
    }
    if (action == nullptr) {
      reader_.fail(path, "a step needs an action");
      return out;
    }
    out.action = stepAction(name, *action, reader_.at(path, name));
    return out;
  }

 private:
  // At a time, after the N-th host command of a type, or after an application's N-th read.
  void when(const Json& value, const std::string& path, SimStep& out) {
    // Read first because the branches below use it to notice a second anchor. An at_ms out of
    // range reads as none, but its problem is already recorded, so a later "a step needs at_ms or
    // after" is dropped.
    out.atMs = reader_.integer(findKey(value, "at_ms"), reader_.at(path, "at_ms"), 0, kMaxMillis);
    if (const Json* reads = findKey(value, "after_reads")) {
      if (out.atMs || findKey(value, "after") != nullptr) {
        reader_.fail(path, "a step has one of at_ms, after and after_reads");
      }
      // Only after takes a delay; the other two anchors refuse the key instead of ignoring it.
      if (findKey(value, "delay_ms") != nullptr) reader_.fail(path, "delay_ms goes with after");
      if (reader_.object(*reads, reader_.at(path, "after_reads"), {"pid", "reads"})) {
        SimStep::ReadAnchor anchor;
        anchor.pid = scenePid(reader_.required(*reads, reader_.at(path, "after_reads"), "pid"),
                              reader_.at(path, "after_reads.pid"));
        // Reads count from 1, so 0 is refused. The fallback of 1 is reached only when the scene
        // has been refused already.
        anchor.reads = reader_
                           .integer(reader_.required(*reads, reader_.at(path, "after_reads"), "reads"),
                                    reader_.at(path, "after_reads.reads"), 1, INT32_MAX)
                           .value_or(1);
        out.afterReads = anchor;
      }
    } else if (const Json* after = findKey(value, "after")) {
      if (out.atMs) reader_.fail(path, "a step has either at_ms or after, not both");
      if (reader_.object(*after, reader_.at(path, "after"), {"host_command", "occurrence"})) {
        // Any text passes at this point: the decoder is not given the list of host command types.
        out.afterHostCommand = reader_
                                   .text(reader_.required(*after, reader_.at(path, "after"), "host_command"),
                                         reader_.at(path, "after.host_command"))
                                   .value_or("");
        // occurrence may be left out and then means the first one, while host_command is required.
        out.occurrence =
            reader_.integer(findKey(*after, "occurrence"), reader_.at(path, "after.occurrence"), 1, INT32_MAX)
                .value_or(1);
      }
      out.delayMs =
          reader_.integer(findKey(value, "delay_ms"), reader_.at(path, "delay_ms"), 0, kMaxMillis).value_or(0);
    } else {
      if (!out.atMs) reader_.fail(path, "a step needs at_ms or after");
      if (findKey(value, "delay_ms") != nullptr) reader_.fail(path, "delay_ms goes with after");
    }
  }

  using ActionDecoder = SimAction (StepDecoder::*)(const Json& value, const std::string& path);
  struct OwnAction {
    std::string_view name;
    ActionDecoder decode;
  };
  // The table sits in a function body, where the class is complete, so it can name methods
  // declared further down. It is static, so the span stays valid after the return. One entry here
  // is enough for an action to be accepted as a key and sent to its method.
  static std::span<const OwnAction> ownActions() {
    static constexpr OwnAction kActions[] = {
        {"key", &StepDecoder::keyStep},
        {"double_tap", &StepDecoder::doubleTapStep},
        {"activate", &StepDecoder::applicationStep<SimActivateStep>},
        {"focus", &StepDecoder::elementStep<SimFocusStep>},
        {"permission", &StepDecoder::permissionStep},
        {"secure_input", &StepDecoder::secureInputStep},
        {"tap_timeout", &StepDecoder::tapTimeoutStep},
        {"type_text", &StepDecoder::typeTextStep},
        {"copy", &StepDecoder::copyStep},
        {"set_attribute", &StepDecoder::setAttributeStep},
        {"remove_element", &StepDecoder::elementStep<SimRemoveElementStep>},
        {"quit", &StepDecoder::applicationStep<SimQuitStep>},
        {"busy", &StepDecoder::busyStep},
    };
    return kActions;
  }

  // Every action a step can name: the scene's own, then the window changes and the panel actions,
  // whose names their own decoders keep. A step that names two is told of them in this order.
  static std::vector<std::string_view> allActionNames() {
    std::vector<std::string_view> names;
    for (const OwnAction& own : ownActions()) names.push_back(own.name);
    for (std::string_view name : simWindowChangeNames()) names.push_back(name);
    for (std::string_view name : simPanelActionNames()) names.push_back(name);
    return names;
  }

  SimAction stepAction(std::string_view name, const Json& value, const std::string& path) {
    // Own actions are tried first, then window changes. What is left must be a panel action, since
    // step passes only names taken from actionNames_.
    for (const OwnAction& own : ownActions()) {
      if (own.name == name) return (this->*own.decode)(value, path);
    }
    if (isWindowChangeName(name)) return windowChangeStep(name, value, path);
    SimPanelAction action;
    decodePanelAction(reader_, name, value, path, action);
    return action;
  }

  // Fails unless the application of the scene has an element (kind "element" or "window") of that id.
  void checkNamesElement(Pid pid, const std::string& id, const std::string& path, std::string_view kind = "element") {
    // The ids are grouped by pid, so an id of another application does not count. The ok() test
    // keeps this quiet after an earlier refusal, when pid may be 0 and id empty merely because
    // they could not be read.
    auto ids = elementIds_.find(pid);
    if (reader_.ok() && (ids == elementIds_.end() || !ids->second.contains(id))) {
      reader_.fail(
          path, "names no " + std::string(kind) + " of application " + std::to_string(pid) + ": " + reader_.quoted(id));
    }
  }

  SimAction keyStep(const Json& value, const std::string& path) {
    SimKeyStep key;
    if (!reader_.object(value, path, {"type", "key_code", "characters", "characters_ignoring_modifiers"})) return key;
    // key_down is at position 0, so the comparison is true for it and false for key_up at position
    // 1.
    key.down = reader_.oneOf(reader_.required(value, path, "type"), reader_.at(path, "type"), {"key_down", "key_up"})
                   .value_or(0) == 0;
    key.keyCode =
        reader_.integer(reader_.required(value, path, "key_code"), reader_.at(path, "key_code"), 0, 0xFFFF).value_or(0);
    key.characters = reader_.text(findKey(value, "characters"), reader_.at(path, "characters")).value_or("");
    key.charactersIgnoringModifiers = reader_.text(findKey(value, "characters_ignoring_modifiers"),
                                                   reader_.at(path, "characters_ignoring_modifiers"));
    // characters is tested by its key, because a missing one and an empty one both read as "". A
    // key_up with an empty characters text is therefore refused too.
    if (!key.down && (findKey(value, "characters") != nullptr || key.charactersIgnoringModifiers)) {
      reader_.fail(path, "a key_up types no characters");
    }
    return key;
  }

  SimAction doubleTapStep(const Json& value, const std::string& path) {
    SimDoubleTapStep tap;
    if (!reader_.object(value, path, {"hotkey", "key_code", "hold_ms", "gap_ms"})) return tap;
    const Json* hotkey = findKey(value, "hotkey");
    const Json* code = findKey(value, "key_code");
    // Equal means that both are missing or both are given; either way the step is refused, so
    // exactly one must be present.
    if ((hotkey == nullptr) == (code == nullptr)) reader_.fail(path, "needs a hotkey or a key_code");
    if (hotkey != nullptr) {
      const std::string hotkeyName = reader_.text(hotkey, reader_.at(path, "hotkey")).value_or("");
      bool known = false;
      for (const HotkeyName& entry : kHotkeyNames) {
        if (entry.name == hotkeyName) {
          tap.hotkey = hotkeyName;
          tap.keyCode = entry.keyCode;
          known = true;
        }
      }
      if (!known && reader_.ok()) {
        reader_.fail(reader_.at(path, "hotkey"), "unknown hotkey " + reader_.quoted(hotkeyName));
      }
    }
    if (code != nullptr) tap.keyCode = reader_.integer(code, reader_.at(path, "key_code"), 0, 0xFFFF).value_or(0);
    // A missing hold_ms or gap_ms keeps the default of SimDoubleTapStep; a given one may run from
    // 0 to 10 seconds.
    tap.holdMs =
        reader_.integer(findKey(value, "hold_ms"), reader_.at(path, "hold_ms"), 0, 10'000).value_or(tap.holdMs);
    tap.gapMs = reader_.integer(findKey(value, "gap_ms"), reader_.at(path, "gap_ms"), 0, 10'000).value_or(tap.gapMs);
    return tap;
  }

  // A step that names an application, and nothing more.
  template <class Step>
  SimAction applicationStep(const Json& value, const std::string& path) {
    // Serves activate and quit; a Step used here needs a pid member.
    Step step;
    if (!reader_.object(value, path, {"pid"})) return step;
    step.pid = scenePid(reader_.required(value, path, "pid"), reader_.at(path, "pid"));
    return step;
  }

  // A step that names one element of an application, and nothing more.
  template <class Step>
  SimAction elementStep(const Json& value, const std::string& path) {
    // Serves focus and remove_element; a Step used here needs pid and elementId. The pid is read
    // before the element is checked, since ids are looked up within one application.
    Step step;
    if (!reader_.object(value, path, {"pid", "element"})) return step;
    step.pid = scenePid(reader_.required(value, path, "pid"), reader_.at(path, "pid"));
    step.elementId = reader_.text(reader_.required(value, path, "element"), reader_.at(path, "element")).value_or("");
    checkNamesElement(step.pid, step.elementId, reader_.at(path, "element"));
    return step;
  }

  SimAction permissionStep(const Json& value, const std::string& path) {
    SimPermissionStep permission;
    if (!reader_.object(value, path, {"accessibility", "input_monitoring", "screen_recording"})) return permission;
    // flag answers none for a key left out, so a permission the step does not name stays distinct
    // from one set to false.
    permission.accessibility = reader_.flag(findKey(value, "accessibility"), reader_.at(path, "accessibility"));
    permission.inputMonitoring = reader_.flag(findKey(value, "input_monitoring"), reader_.at(path, "input_monitoring"));
    permission.screenRecording = reader_.flag(findKey(value, "screen_recording"), reader_.at(path, "screen_recording"));
    // Unknown keys were refused above, so an object without keys is the one case that names no
    // permission.
    if (value.empty()) reader_.fail(path, "names no permission");
    return permission;
  }

  SimAction secureInputStep(const Json& value, const std::string& path) {
    SimSecureInputStep secure;
    if (!reader_.object(value, path, {"on"})) return secure;
    secure.on = reader_.flag(reader_.required(value, path, "on"), reader_.at(path, "on")).value_or(false);
    return secure;
  }

  SimAction tapTimeoutStep(const Json& value, const std::string& path) {
    // The value must be {}, and a key in it is recorded as unknown. The answer is not tested
    // because the step carries no data either way.
    reader_.object(value, path, {});
    return SimTapTimeoutStep{};
  }

  SimAction typeTextStep(const Json& value, const std::string& path) {
    SimTypeTextStep typing;
    if (!reader_.object(value, path, {"pid", "element", "text"})) return typing;
    typing.pid = scenePid(reader_.required(value, path, "pid"), reader_.at(path, "pid"));
    typing.elementId = reader_.text(reader_.required(value, path, "element"), reader_.at(path, "element")).value_or("");
    typing.text = reader_.text(reader_.required(value, path, "text"), reader_.at(path, "text")).value_or("");
    // This comes after the three keys are read, so a missing text is reported before an element
    // the application does not have.
    checkNamesElement(typing.pid, typing.elementId, reader_.at(path, "element"));
    return typing;
  }

  SimAction busyStep(const Json& value, const std::string& path) {
    SimBusyStep busy;
    if (!reader_.object(value, path, {"ms"})) return busy;
    // 60'000 ms is one minute; the ms key must be given, and 0 is accepted.
    constexpr std::int64_t kMaxBusyMillis = 60'000;
    busy.millis =
        reader_.integer(reader_.required(value, path, "ms"), reader_.at(path, "ms"), 0, kMaxBusyMillis).value_or(0);
    return busy;
  }

  SimAction copyStep(const Json& value, const std::string& path) {
    SimCopyStep copy;
    if (!reader_.object(value, path, {"text"})) return copy;
    copy.text = reader_.text(reader_.required(value, path, "text"), reader_.at(path, "text")).value_or("");
    return copy;
  }

  SimAction setAttributeStep(const Json& value, const std::string& path) {
    SimSetAttributeStep change;
    if (!reader_.object(value, path, {"pid", "element", "attribute", "value"})) return change;
    change.pid = scenePid(reader_.required(value, path, "pid"), reader_.at(path, "pid"));
    // Without an element the attribute is set on the application element.
    if (const Json* element = findKey(value, "element")) {
      change.elementId = reader_.text(element, reader_.at(path, "element")).value_or("");
      checkNamesElement(change.pid, change.elementId, reader_.at(path, "element"));
    }
    change.attribute =
        reader_.text(reader_.required(value, path, "attribute"), reader_.at(path, "attribute")).value_or("");
    const Json* typed = reader_.required(value, path, "value");
    // References must be caught before readValue_ is called, so that an object with "ref" or
    // "refs" never reaches it. is_object is asked first so that contains is used on objects only.
    if (typed != nullptr && typed->is_object() && (typed->contains("ref") || typed->contains("refs"))) {
      reader_.fail(reader_.at(path, "value"), "element references cannot be set by a step");
    } else if (typed != nullptr) {
      // The attribute's name goes along so that the reading can depend on it, which is why
      // attribute is read before value.
      change.value = readValue_(*typed, reader_.at(path, "value"), change.attribute);
    }
    return change;
  }

  SimAction windowChangeStep(std::string_view name, const Json& value, const std::string& path) {
    SimWindowChange change;
    decodeWindowChange(reader_, name, value, path, change);
    // The checks below use change.pid and change.windowId, which count only when the change itself
    // decoded without a problem.
    if (!reader_.ok()) return change;
    // The change's own decoder reads any pid; the scene must have that application.
    scenePid(findKey(value, "pid"), reader_.at(path, "pid"));
    // The pid check before this is made for its refusal alone, its answer being dropped; if it
    // refused, this one stays silent.
    checkNamesElement(change.pid, change.windowId, reader_.at(path, "window"), "window");
    return change;
  }

  Pid scenePid(const Json* value, const std::string& path) { return simScenePid(reader_, elementIds_, value, path); }

  SimSceneReader& reader_;
  const SimSceneElementIds& elementIds_;
  const SimSceneValueReader& readValue_;
  const std::vector<std::string_view> actionNames_ = allActionNames();
};

}  // namespace

Pid simScenePid(SimSceneReader& reader, const SimSceneElementIds& elementIds, const Json* value,
                const std::string& path) {
  // 0 lies below the accepted range, so the fallback cannot be mistaken for a pid that was read. A
  // pid in range that the scene lacks is recorded as a problem but still returned, so callers must
  // go by the reader, not by the answer.
  const auto pid = reader.integer(value, path, 1, kSimSceneMaxPid);
  if (pid && !elementIds.contains(static_cast<Pid>(*pid))) reader.fail(path, "names no application of the scene");
  return static_cast<Pid>(pid.value_or(0));
}

SimStep decodeSceneStep(SimSceneReader& reader, const SimSceneElementIds& elementIds,
                        const SimSceneValueReader& readValue, const Json& value, const std::string& path) {
  return StepDecoder(reader, elementIds, readValue).step(value, path);
}

}  // namespace zorvat
