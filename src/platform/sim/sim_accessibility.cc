/*
 * Answers accessibility calls from the simulated desktop model, with scripted faults, delays and
 * write behaviour. Most calls go through the call template: it checks the permission, then inside
 * withModel resolves the element, draws a fault and runs the call's own body, which may draw
 * further faults per attribute. Delays are summed in a stall counter, and virtual time passes
 * after withModel has returned, when the answer is already settled. Focus changes and trace
 * records also come after the model work. Observers live in the model under an id, bound to one
 * process, from creation until release.
 */
#include "platform/sim/sim_accessibility.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "base/unicode.h"
#include "platform/accessibility_names.h"
#include "platform/sim/sim_text.h"
#include "platform/sim/sim_text_editing.h"
#include "platform/sim/sim_value_json.h"

namespace zorvat {

namespace {

constexpr std::int64_t kNanosPerMilli = 1'000'000;

// Both pointers lead into the model, so a Target is used only within the withModel call that
// resolved it; keeping one longer would risk a dangling pointer once the model changes.
struct Target {
  SimApplication* app = nullptr;
  SimElement* element = nullptr;
};

// The element an identity names, if the helper may reach it now.
Result<Target, AXError> resolve(SimDesktopModel& model, const AXElement& id) {
  SimApplication* app = model.application(id.pid);
  if (app == nullptr) return Failure(AXError::kInvalidUIElement);
  auto found = app->elements.find(id.node);
  // A removed element may still sit in the map with its flag set, so finding the node is not
  // enough; both cases answer the same error.
  if (found == app->elements.end() || found->second.removed) return Failure(AXError::kInvalidUIElement);
  // An application that builds its tree on request shows nothing below itself until asked.
  if (id.node != 0 && app->treeNeedsActivation && !app->treeActivated) return Failure(AXError::kInvalidUIElement);
  return Target{app, &found->second};
}

std::int64_t messagingTimeoutNanos(const SimDesktopModel& model, const SimApplication& app) {
  // The application's own time-out wins over the global one, which wins over the application's
  // default. With 2 s set globally and 500 ms on the application, its calls wait at most 500 ms.
  return app.messagingTimeoutNanos.value_or(
      model.globalMessagingTimeoutNanos.value_or(app.defaultMessagingTimeoutNanos));
}

// The next scripted answer for a key: the element's own rule, else its application's.
SimFault nextFault(SimApplication& app, SimElement& element, std::string_view key) {
  // Node 0 is the application's own element and has to exist, since at() throws without it. A
  // match on the element ends the search even if its rule yields no fault, so the application's
  // rule is not consulted then.
  for (SimElement* holder : {&element, &app.elements.at(0)}) {
    auto found = holder->faults.find(key);
    if (found != holder->faults.end()) return found->second.next();
  }
  return {};
}

// A fault for an attribute call: the attribute's own rule first, then "*".
SimFault nextAttributeFault(SimApplication& app, SimElement& element, std::string_view attribute) {
  // The holder is the outer loop, so the order is element by name, element "*", application by
  // name, application "*". An element's "*" rule therefore hides an application rule written for
  // this very attribute.
  for (SimElement* holder : {&element, &app.elements.at(0)}) {
    for (std::string_view key : {attribute, std::string_view(SimFaultKey::kEveryAttribute)}) {
      auto found = holder->faults.find(key);
      if (found != holder->faults.end()) return found->second.next();
    }
  }
  return {};
}

// What one fault amounts to: the error to answer, if there is one, and the virtual time the caller
// waits for it. An error and a wait can come together.
struct Latency {
  std::optional<AXError> error;
  std::int64_t nanos = 0;
};

// What a fault costs under the application's messaging time-out.
Latency latencyOf(const SimFault& fault, std::int64_t timeoutNanos) {
  // Saturates instead of overflowing: a huge scripted delay becomes the largest int64, which then
  // counts as longer than any smaller time-out.
  const std::int64_t delay = fault.delayMs > std::numeric_limits<std::int64_t>::max() / kNanosPerMilli
                                 ? std::numeric_limits<std::int64_t>::max()
                                 : fault.delayMs * kNanosPerMilli;
  // A hang or an overlong delay costs exactly the time-out, and the scripted error is dropped for
  // kCannotComplete. With a 100 ms time-out, a 101 ms delay fails after 100 ms, while a delay of
  // exactly 100 ms still gives the fault's own outcome.
  if (fault.hang || delay > timeoutNanos) return {AXError::kCannotComplete, timeoutNanos};
  return {fault.error, delay};
}

// What reading `attribute` costs: its next fault's delay, added to `stall`, and the error it
// answers, if any.
std::optional<AXError> attributeFault(const SimDesktopModel& model, SimApplication& app, SimElement& node,
                                      std::string_view attribute, std::int64_t& stall) {
  const Latency latency = latencyOf(nextAttributeFault(app, node, attribute), messagingTimeoutNanos(model, app));
  // Added before the error is looked at, so a failing read takes up its time as well.
  stall += latency.nanos;
  return latency.error;
}

AXValue elementList(Pid pid, const SimApplication& app, const std::vector<std::uint64_t>& nodes) {
  AXValue::List list;
  for (std::uint64_t node : nodes) {
    auto found = app.elements.find(node);
    // Ids that are unknown or removed are dropped without an error, so the list can be shorter
    // than the stored one: children 4, 5, 6 with 5 removed give 4 and 6.
    if (found != app.elements.end() && !found->second.removed) list.emplace_back(AXElement{pid, node});
  }
  return list;
}

bool isSecure(const SimElement& element) { return isSecureTextElement(element); }

// Null when there is no value attribute or it holds something other than a string. The pointer
// leads into the element's attribute map, so it must not be used after the value is overwritten.
const std::string* storedText(const SimElement& element) {
  auto found = element.attributes.find(AXAttribute::kValue);
  return found == element.attributes.end() ? nullptr : found->second.get<std::string>();
}

// Empty both when no selection is stored and when the stored attribute is of another type; callers
// treat the two alike.
std::optional<AXTextRange> storedSelection(const SimElement& element) {
  auto found = element.attributes.find(AXAttribute::kSelectedTextRange);
  if (found == element.attributes.end()) return std::nullopt;
  if (const AXTextRange* range = found->second.get<AXTextRange>()) return *range;
  return std::nullopt;
}

bool treeShown(const SimApplication& app) { return !app.treeNeedsActivation || app.treeActivated; }

// Reads one attribute of a resolved element, derived ones included.
Result<AXValue, AXError> readAttribute(const SimDesktopModel& model, const SimApplication& app,
                                       const SimElement& element, std::string_view name) {
  const Pid pid = app.pid;
  const bool isApp = element.node == 0;
  // Comes before the lookups below so that a secure element's text is not handed out, whether
  // whole or as a selection.
  if (isSecure(element) && (name == AXAttribute::kValue || name == AXAttribute::kSelectedText)) {
    return Failure(AXError::kAttributeUnsupported);
  }
  if (name == AXAttribute::kChildren) {
    // A tree not yet activated looks like an application with no children: the answer is an empty
    // list, not an error.
    if (isApp && !treeShown(app)) return AXValue(AXValue::List{});
    return elementList(pid, app, element.children);
  }
  if (name == AXAttribute::kParent) {
    if (isApp) return Failure(AXError::kNoValue);
    return AXValue(AXElement{pid, element.parent});
  }
  // Built from the window list rather than the attribute map, so a stored windows attribute on the
  // application is not consulted.
  if (isApp && name == AXAttribute::kWindows) {
    std::vector<std::uint64_t> nodes;
    if (treeShown(app)) {
      for (const SimWindow& window : app.windows) nodes.push_back(window.node);
    }
    return elementList(pid, app, nodes);
  }
  if (isApp && (name == AXAttribute::kFocusedWindow || name == AXAttribute::kMainWindow)) {
    // Focused and main window share one answer here. Zero stands for no focused window, in which
    // case the first window in the list is taken; with no windows at all the answer is kNoValue.
    std::uint64_t node = app.focusedWindow;
    if (node == 0 && !app.windows.empty()) node = app.windows.front().node;
    if (node == 0 || !treeShown(app)) return Failure(AXError::kNoValue);
    return AXValue(AXElement{pid, node});
  }
  if (isApp && name == AXAttribute::kFocusedUIElement) {
    if (app.focusedElement == 0 || !treeShown(app)) return Failure(AXError::kNoValue);
    return AXValue(AXElement{pid, app.focusedElement});
  }
  // Derived from the application's focus record, so at most one node of an application reports
  // true and a value stored under this name is not read.
  if (name == AXAttribute::kFocused && !isApp) return AXValue(app.focusedElement == element.node);
  // The window an element sits in: itself when it is a window, else its nearest window ancestor.
  if (name == AXAttribute::kWindow && !isApp && !element.attributes.contains(name)) {
    // Climbs the parent links, testing each node against the window list. For button 7 in group 5
    // in window 3 it tests 7, 5 and 3, and answers 3. It gives up at the application element or at
    // a parent missing from the map. The links must not form a loop without a window in it, or the
    // climb would not end.
    for (const SimElement* at = &element; at != nullptr;) {
      for (const SimWindow& window : app.windows) {
        if (window.node == at->node) return AXValue(AXElement{pid, window.node});
      }
      auto parent = at->node == 0 ? app.elements.end() : app.elements.find(at->parent);
      at = parent == app.elements.end() || parent->first == 0 ? nullptr : &parent->second;
    }
    return Failure(AXError::kNoValue);
  }
  // Position and size come from the frame when it holds a rectangle, ahead of values stored under
  // those names, so the three cannot disagree. A frame of another type leaves the stored values in
  // charge.
  auto frame = element.attributes.find(AXAttribute::kFrame);
  if (frame != element.attributes.end()) {
    if (const Rect* rect = frame->second.get<Rect>()) {
      if (name == AXAttribute::kPosition) return AXValue(Point{rect->x, rect->y});
      if (name == AXAttribute::kSize) return AXValue(AXSize{rect->width, rect->height});
    }
  }
  if (const std::string* text = storedText(element)) {
    if (name == AXAttribute::kNumberOfCharacters) return AXValue(static_cast<std::int64_t>(utf16Length(*text)));
    if (name == AXAttribute::kSelectedText) {
      const std::optional<AXTextRange> selection = storedSelection(element);
      if (!selection) return Failure(AXError::kNoValue);
      // The stored range may no longer fit the text, for instance when a scene sets both by hand;
      // a range that cannot be cut out answers kNoValue, as a missing selection does.
      std::optional<std::string> selected = utf16Slice(*text, *selection);
      if (!selected) return Failure(AXError::kNoValue);
      return AXValue(std::move(*selected));
    }
    // A stored visible range wins; without one the whole text counts as visible, so "abc" gives
    // location 0 and length 3.
    if (name == AXAttribute::kVisibleCharacterRange && !element.attributes.contains(name)) {
      return AXValue(AXTextRange{0, static_cast<std::int64_t>(utf16Length(*text))});
    }
  }
  (void)model;
  // Reached by names not answered above, so a derived attribute hides a stored one of the same
  // name.
  auto found = element.attributes.find(name);
  if (found == element.attributes.end()) return Failure(AXError::kAttributeUnsupported);
  // A scene may make one attribute answer an error on every read.
  if (const AXError* error = found->second.get<AXError>()) return Failure(*error);
  return found->second;
}

std::vector<std::string> attributeNames(const SimApplication& app, const SimElement& element) {
  std::vector<std::string> names;
  for (const auto& [name, value] : element.attributes) {
    // The frame is left out of the list although reading it by name works; position and size are
    // listed in its place further down.
    if (name != AXAttribute::kFrame) names.push_back(name);
  }
  // Skips names already present, because a scene may store an attribute that is also derived, and
  // a name should appear once.
  auto add = [&names](std::string_view name) {
    if (std::find(names.begin(), names.end(), name) == names.end()) names.emplace_back(name);
  };
  add(AXAttribute::kChildren);
  if (element.node == 0) {
    add(AXAttribute::kWindows);
    add(AXAttribute::kFocusedWindow);
    add(AXAttribute::kMainWindow);
    add(AXAttribute::kFocusedUIElement);
  } else {
    add(AXAttribute::kParent);
    add(AXAttribute::kFocused);
    add(AXAttribute::kWindow);
  }
  if (element.attributes.contains(AXAttribute::kFrame)) {
    add(AXAttribute::kPosition);
    add(AXAttribute::kSize);
  }
  if (storedText(element) != nullptr) {
    add(AXAttribute::kNumberOfCharacters);
    add(AXAttribute::kSelectedText);
    add(AXAttribute::kVisibleCharacterRange);
  }
  (void)app;
  return names;
}

// What a string write amounts to under the element's rule for the attribute.
struct WritePlan {
  SimWriteRule rule;
  bool found = false;
};

// With no rule for the attribute the plan carries a default-constructed SimWriteRule, whose kind
// then decides what the write does.
WritePlan writeRuleFor(const SimElement& element, std::string_view attribute) {
  auto found = element.writeRules.find(attribute);
  if (found == element.writeRules.end()) return {};
  return {found->second, true};
}

// Applies a write to the model; answers the error when the value does not fit the attribute.
AXError applyWrite(SimApplication& app, SimElement& element, std::string_view attribute, const AXValue& value) {
  if (attribute == AXAttribute::kValue) {
    const std::string* text = value.get<std::string>();
    if (text == nullptr) return AXError::kIllegalArgument;
    element.attributes[std::string(AXAttribute::kValue)] = *text;
    // Replacing the whole text puts an empty selection at its end: after writing "abcd" the range
    // is location 4, length 0. The old range might not fit the new text.
    element.attributes[std::string(AXAttribute::kSelectedTextRange)] =
        AXTextRange{static_cast<std::int64_t>(utf16Length(*text)), 0};
  } else if (attribute == AXAttribute::kSelectedText) {
    const std::string* text = value.get<std::string>();
    const std::string* current = storedText(element);
    const std::optional<AXTextRange> selection = storedSelection(element);
    if (text == nullptr || current == nullptr) return AXError::kIllegalArgument;
    // Without a stored selection the text goes in at the end, as if the caret stood there.
    const AXTextRange range = selection.value_or(AXTextRange{static_cast<std::int64_t>(utf16Length(*current)), 0});
    // The result is built in full before the value is stored, since current points at the very
    // string being replaced. Writing "ipp" over location 1, length 3 of "hello" gives "hippo",
    // with the caret at 1 + 3 = 4.
    std::optional<std::string> replaced = utf16Replace(*current, range, *text);
    if (!replaced) return AXError::kIllegalArgument;
    element.attributes[std::string(AXAttribute::kValue)] = std::move(*replaced);
    element.attributes[std::string(AXAttribute::kSelectedTextRange)] =
        AXTextRange{range.location + static_cast<std::int64_t>(utf16Length(*text)), 0};
  } else if (attribute == AXAttribute::kSelectedTextRange) {
    const AXTextRange* range = value.get<AXTextRange>();
    const std::string* current = storedText(element);
    if (range == nullptr) return AXError::kIllegalArgument;
    // The range is checked against the text only when there is a text; an element without a string
    // value takes any range.
    if (current != nullptr && !utf16Slice(*current, *range)) return AXError::kIllegalArgument;
    element.attributes[std::string(AXAttribute::kSelectedTextRange)] = *range;
  } else {
    // Other attributes are stored as given, with no check of type. On the application element,
    // writing true to either accessibility switch also reveals the tree; writing false later does
    // not hide it again.
    element.attributes[std::string(attribute)] = value;
    if (element.node == 0 &&
        (attribute == AXAttribute::kManualAccessibility || attribute == AXAttribute::kEnhancedUserInterface)) {
      const bool* on = value.get<bool>();
      if (on != nullptr && *on) app.treeActivated = true;
    }
  }
  // Reached after a write that fits; the refusals above return first and leave the mark alone.
  element.changed = true;
  return AXError::kSuccess;
}

// The text a write of this rule puts in.
AXValue transformed(const SimWriteRule& rule, const AXValue& value) {
  // With rule text "!" a written "ok" becomes "ok!". Values that are not strings have nothing to
  // append to and pass through unchanged.
  if (rule.kind != SimWriteRule::Kind::kAppend) return value;
  if (const std::string* text = value.get<std::string>()) return AXValue(*text + rule.text);
  return value;
}

Json elementJson(const AXElement& element, const SimElement* model) {
  Json out = {{"pid", element.pid}, {"node", element.node}};
  // The scene's own id is added only when the element is known and has one, so trace readers
  // cannot count on the field.
  if (model != nullptr && !model->sceneId.empty()) out["id"] = model->sceneId;
  return out;
}

}  // namespace

// The common path of calls on one element. The body gets the model, the application, the element
// and the stall counter by reference, and may add to the stall; it must not keep those references
// after it returns.
template <class T, class F>
Result<T, AXError> SimAccessibility::call(const AXElement& element, std::string_view faultKey, F&& body) {
  // Comes first, so without the permission a call learns nothing about the element, draws no
  // scripted fault, passes no time and is not noted as a read.
  if (!world_.permissions().isAccessibilityTrusted()) return Failure(AXError::kAPIDisabled);
  std::int64_t stall = 0;
  Result<T, AXError> answer = world_.withModel([&](SimDesktopModel& model) -> Result<T, AXError> {
    Result<Target, AXError> target = resolve(model, element);
    if (!target) return Failure(target.error());
    SimApplication& app = *target->app;
    SimElement& node = *target->element;
    // An empty key means the call has no fault rule of its own. Such calls draw faults by
    // attribute in the body where they need them, and drawing one here too would consult the rules
    // twice.
    const SimFault fault = faultKey.empty() ? SimFault{} : nextFault(app, node, faultKey);
    const Latency latency = latencyOf(fault, messagingTimeoutNanos(model, app));
    // Set before the error is returned, so that a call that fails or times out still costs its
    // wait.
    stall = latency.nanos;
    if (latency.error) return Failure(*latency.error);
    return body(model, app, node, stall);
  });
  // Passed outside withModel, after the answer is fixed: what happens in the model during the wait
  // does not alter what this call returns. An element that could not be resolved leaves the stall
  // at zero.
  world_.passTime(stall);
  // Failed calls are noted too, and so are observer calls that come this way; only writes are kept
  // out.
  if (faultKey != SimFaultKey::kWrite) world_.noteAccessibilityRead(element.pid);
  return answer;
}

Result<AXValue, AXError> SimAccessibility::copyAttributeValue(const AXElement& element, std::string_view attribute) {
  // The system-wide element belongs to no application, so it cannot be resolved like the others.
  // It is answered straight from the frontmost application, with no scripted fault, no delay and
  // no noted read.
  if (element == systemWideElement()) {
    if (!world_.permissions().isAccessibilityTrusted()) return Failure(AXError::kAPIDisabled);
    return world_.withModel([&](SimDesktopModel& model) -> Result<AXValue, AXError> {
      // With nothing in front, or a process that is gone, any attribute answers kNoValue, even one
      // that is not supported here.
      const SimApplication* front = model.frontmost ? model.application(*model.frontmost) : nullptr;
      if (front == nullptr) return Failure(AXError::kNoValue);
      if (attribute == AXAttribute::kFocusedApplication) return AXValue(AXElement{front->pid, 0});
      if (attribute == AXAttribute::kFocusedUIElement) {
        if (front->focusedElement == 0 || !treeShown(*front)) return Failure(AXError::kNoValue);
        return AXValue(AXElement{front->pid, front->focusedElement});
      }
      return Failure(AXError::kAttributeUnsupported);
    });
  }
  return call<AXValue>(element, "",
                       [&](SimDesktopModel& model, SimApplication& app, SimElement& node,
                           std::int64_t& stall) -> Result<AXValue, AXError> {
                         if (const auto error = attributeFault(model, app, node, attribute, stall))
                           return Failure(*error);
                         return readAttribute(model, app, node, attribute);
                       });
}

Result<std::vector<AXValue>, AXError> SimAccessibility::copyMultipleAttributeValues(
    const AXElement& element, const std::vector<std::string>& attributes) {
  return call<std::vector<AXValue>>(element, SimFaultKey::kBatch,
                                    [&](SimDesktopModel& model, SimApplication& app, SimElement& node,
                                        std::int64_t& stall) -> Result<std::vector<AXValue>, AXError> {
                                      const std::int64_t timeout = messagingTimeoutNanos(model, app);
                                      std::vector<AXValue> values;
                                      for (const std::string& attribute : attributes) {
                                        const Latency latency =
                                            latencyOf(nextAttributeFault(app, node, attribute), timeout);
                                        // The counter already holds the delay of the batch's own
                                        // fault, so that delay and the attribute delays count
                                        // against the same time-out.
                                        stall += latency.nanos;
                                        // The whole exchange shares one time-out: running past it fails the call.
                                        if (stall >= timeout && latency.nanos > 0) {
                                          // With a 100 ms time-out and three attributes of 40 ms
                                          // each, the sum runs 40, 80, 120: the third sets the
                                          // stall back to 100 and the values already read are
                                          // lost. Reaching exactly 100 fails as well. Attributes
                                          // that cost nothing do not trip this, even if the
                                          // batch's own delay used up the time-out.
                                          stall = timeout;
                                          return Failure(AXError::kCannotComplete);
                                        }
                                        if (latency.error) {
                                          // The error takes the attribute's place in the list, so
                                          // the values stay aligned with the names asked for: the
                                          // second value belongs to the second name.
                                          values.emplace_back(*latency.error);
                                          continue;
                                        }
                                        Result<AXValue, AXError> read = readAttribute(model, app, node, attribute);
                                        values.push_back(read ? std::move(*read) : AXValue(read.error()));
                                      }
                                      return values;
                                    });
}

Result<std::int64_t, AXError> SimAccessibility::attributeValueCount(const AXElement& element,
                                                                    std::string_view attribute) {
  return call<std::int64_t>(element, SimFaultKey::kCount,
                            [&](SimDesktopModel& model, SimApplication& app, SimElement& node,
                                std::int64_t& stall) -> Result<std::int64_t, AXError> {
                              if (const auto error = attributeFault(model, app, node, attribute, stall))
                                return Failure(*error);
                              // Counting reads the attribute in full, so removed children are left
                              // out just as they are from the list itself.
                              Result<AXValue, AXError> read = readAttribute(model, app, node, attribute);
                              if (!read) return Failure(read.error());
                              const AXValue::List* list = read->get<AXValue::List>();
                              // A single value has no count: the attribute holds no list.
                              if (list == nullptr) return Failure(AXError::kAttributeUnsupported);
                              return static_cast<std::int64_t>(list->size());
                            });
}

Result<std::vector<AXValue>, AXError> SimAccessibility::copyAttributeValues(const AXElement& element,
                                                                            std::string_view attribute,
                                                                            std::int64_t index,
                                                                            std::int64_t maxValues) {
  return call<std::vector<AXValue>>(
      element, "",
      [&](SimDesktopModel& model, SimApplication& app, SimElement& node,
          std::int64_t& stall) -> Result<std::vector<AXValue>, AXError> {
        if (const auto error = attributeFault(model, app, node, attribute, stall)) return Failure(*error);
        Result<AXValue, AXError> read = readAttribute(model, app, node, attribute);
        if (!read) return Failure(read.error());
        const AXValue::List* list = read->get<AXValue::List>();
        if (list == nullptr || index < 0 || maxValues < 0) return Failure(AXError::kIllegalArgument);
        // An index equal to the size is allowed and gives an empty page, so a caller may page
        // until it gets nothing. The check also keeps the subtraction below from wrapping around.
        if (static_cast<std::uint64_t>(index) > list->size()) return Failure(AXError::kIllegalArgument);
        const std::size_t begin = static_cast<std::size_t>(index);
        // A page is cut off at the end of the list: of five values, index 3 with at most 10 gives
        // min(2, 10) = 2.
        const std::size_t count = std::min(list->size() - begin, static_cast<std::size_t>(maxValues));
        return std::vector<AXValue>(list->begin() + static_cast<std::ptrdiff_t>(begin),
                                    list->begin() + static_cast<std::ptrdiff_t>(begin + count));
      });
}

Result<std::vector<std::string>, AXError> SimAccessibility::copyAttributeNames(const AXElement& element) {
  // No attribute fault is drawn, so names are listed even for attributes whose reads are scripted
  // to fail.
  return call<std::vector<std::string>>(
      element, "",
      [&](SimDesktopModel&, SimApplication& app, SimElement& node,
          std::int64_t&) -> Result<std::vector<std::string>, AXError> { return attributeNames(app, node); });
}

Result<AXValue, AXError> SimAccessibility::copyParameterizedAttributeValue(const AXElement& element,
                                                                           std::string_view attribute,
                                                                           const AXValue& parameter) {
  return call<AXValue>(element, "",
                       [&](SimDesktopModel& model, SimApplication& app, SimElement& node,
                           std::int64_t& stall) -> Result<AXValue, AXError> {
                         if (const auto error = attributeFault(model, app, node, attribute, stall))
                           return Failure(*error);
                         if (attribute != AXParameterizedAttribute::kStringForRange &&
                             attribute != AXParameterizedAttribute::kAttributedStringForRange) {
                           return Failure(AXError::kParameterizedAttributeUnsupported);
                         }
                         const std::string* text = storedText(node);
                         if (text == nullptr) return Failure(AXError::kParameterizedAttributeUnsupported);
                         // Placed before the parameter is looked at, so a secure element refuses a
                         // range whatever its form.
                         if (isSecure(node)) return Failure(AXError::kAttributeUnsupported);
                         const AXTextRange* range = parameter.get<AXTextRange>();
                         if (range == nullptr) return Failure(AXError::kIllegalArgument);
                         AXTextRange asked = *range;
                         const auto length = static_cast<std::int64_t>(utf16Length(*text));
                         // Some applications cut an overlong range to the text instead of refusing
                         // it: with 10 units of text, location 8 and length 5 become length 2.
                         // Comparing with length - location avoids an overflowing sum. A location
                         // beyond the end is not mended.
                         if (app.clampsTextRanges && asked.location >= 0 && asked.location <= length &&
                             asked.length > length - asked.location) {
                           asked.length = length - asked.location;
                         }
                         std::optional<std::string> slice = utf16Slice(*text, asked);
                         if (!slice) return Failure(AXError::kIllegalArgument);
                         if (attribute == AXParameterizedAttribute::kAttributedStringForRange)
                           return AXValue(AXAttributedText{std::move(*slice)});
                         return AXValue(std::move(*slice));
                       });
}

Result<bool, AXError> SimAccessibility::isAttributeSettable(const AXElement& element, std::string_view attribute) {
  return call<bool>(element, SimFaultKey::kSettable,
                    [&](SimDesktopModel&, SimApplication&, SimElement& node, std::int64_t&) -> Result<bool, AXError> {
                      return node.settable.contains(attribute);
                    });
}

AXError SimAccessibility::setAttributeValue(const AXElement& element, std::string_view attribute,
                                            const AXValue& value) {
  // Set inside the body and acted on after the call, when the model work is done and the stall has
  // passed.
  std::optional<std::uint64_t> focusTo;
  Result<AXError, AXError> outcome =
      call<AXError>(element, SimFaultKey::kWrite,
                    [&](SimDesktopModel& model, SimApplication& app, SimElement& node,
                        std::int64_t& stall) -> Result<AXError, AXError> {
                      // Returned as a plain value rather than a Failure; both forms are folded
                      // into one result after the call.
                      if (const auto error = attributeFault(model, app, node, attribute, stall)) return *error;
                      if (!node.settable.contains(attribute)) return AXError::kAttributeUnsupported;
                      if (attribute == AXAttribute::kFocused) {
                        const bool* on = value.get<bool>();
                        if (on == nullptr) return AXError::kIllegalArgument;
                        // Writing false succeeds and changes nothing: focus is not taken away.
                        // Focus writes also return before the write rules, so those do not apply
                        // to them.
                        if (*on) focusTo = node.node;
                        return AXError::kSuccess;
                      }
                      const WritePlan plan = writeRuleFor(node, attribute);
                      switch (plan.rule.kind) {
                        case SimWriteRule::Kind::kReject:
                          return plan.rule.error;
                        case SimWriteRule::Kind::kIgnore:
                          // Reports success while the model stays as it was, which lets a test
                          // check that a caller verifies its writes.
                          return AXError::kSuccess;
                        case SimWriteRule::Kind::kDelay: {
                          const AXElement target = element;
                          const std::string name(attribute);
                          // The timer outlives this call, so it takes copies of the element, name
                          // and value instead of references. The element is resolved again when it
                          // fires, because it may have been removed by then; in that case the
                          // write is dropped, and its outcome is not reported. This object has to
                          // outlive the timer.
                          world_.loop().after(plan.rule.delayMs, [this, target, name, value] {
                            world_.withModel([&](SimDesktopModel& later) {
                              Result<Target, AXError> again = resolve(later, target);
                              if (again) (void)applyWrite(*again->app, *again->element, name, value);
                            });
                          });
                          return AXError::kSuccess;
                        }
                        case SimWriteRule::Kind::kApplyThenError: {
                          (void)applyWrite(app, node, attribute, value);
                          // The change stays in the model although the caller is told it failed,
                          // so a retry after this error may put the text in twice.
                          return plan.rule.error;
                        }
                        case SimWriteRule::Kind::kApply:
                        case SimWriteRule::Kind::kAppend:
                          // An append rule alters the value first; a plain one writes it as given.
                          // Here applyWrite's own verdict is the answer, so a value of the wrong
                          // type is refused.
                          return applyWrite(app, node, attribute, transformed(plan.rule, value));
                      }
                      return AXError::kFailure;
                    });
  const AXError result = outcome ? *outcome : outcome.error();
  // Focus moves only if the write came through; a fault or a missing permission leaves it where it
  // was.
  if (focusTo && result == AXError::kSuccess) world_.focus(element.pid, *focusTo);
  const bool activation = element.node == 0 && (attribute == AXAttribute::kManualAccessibility ||
                                                attribute == AXAttribute::kEnhancedUserInterface);
  Json fields = elementJson(element, nullptr);
  // Looks the element up directly instead of resolving it, so a write refused because the element
  // was removed can still be traced with its scene id. If the application is gone, the fields keep
  // just the process and node.
  world_.withModel([&](SimDesktopModel& model) {
    if (const SimApplication* app = model.application(element.pid)) {
      auto found = app->elements.find(element.node);
      if (found != app->elements.end()) fields = elementJson(element, &found->second);
    }
  });
  fields["attribute"] = std::string(attribute);
  fields["value"] = axValueJson(value);
  fields["result"] = axErrorCode(result);
  // Traced whatever the outcome, refusals included, with the result code in the fields. The value
  // is the one the caller passed, before any appended text.
  world_.trace(activation ? SimTraceEvent::kTreeActivation : SimTraceEvent::kAccessibilityWrite, std::move(fields));
  return result;
}

AXError SimAccessibility::setMessagingTimeout(const AXElement& element, float seconds) {
  // Rejects NaN, infinities and negatives before the rounding below, which has no meaningful
  // result for them. A bad argument is reported even without the permission.
  if (!std::isfinite(seconds) || seconds < 0) return AXError::kIllegalArgument;
  // Beyond a day the wait is as good as unbounded; the cap keeps the nanoseconds in range. Whole
  // microseconds: a float's error would otherwise turn 0.01 s into 9.999999 ms.
  const double micros = std::min(static_cast<double>(seconds) * 1e6, 86'400e6);
  // Zero clears the setting rather than meaning no wait, so the next one in line applies again. A
  // value of 0.25 s is 250,000 microseconds, stored as 250,000,000 ns.
  const std::optional<std::int64_t> timeout =
      seconds == 0 ? std::nullopt : std::optional<std::int64_t>(std::llround(micros) * 1000);
  if (!world_.permissions().isAccessibilityTrusted()) return AXError::kAPIDisabled;
  return world_.withModel([&](SimDesktopModel& model) {
    if (element == systemWideElement()) {
      model.globalMessagingTimeoutNanos = timeout;
      return AXError::kSuccess;
    }
    // The time-out belongs to the whole application, whichever of its elements is named; the node
    // is not looked up, so a removed one does the job too.
    SimApplication* app = model.application(element.pid);
    if (app == nullptr) return AXError::kInvalidUIElement;
    app->messagingTimeoutNanos = timeout;
    return AXError::kSuccess;
  });
}

Result<AccessibilityPort::ObserverId, AXError> SimAccessibility::createObserver(Pid pid, ObserverCallback callback) {
  // Node 0 stands for the process as a whole, so creation works before the tree is activated, and
  // faults scripted on the application element apply.
  Result<ObserverId, AXError> created = call<ObserverId>(
      AXElement{pid, 0}, SimFaultKey::kObserverCreate,
      [&](SimDesktopModel& model, SimApplication&, SimElement&, std::int64_t&) -> Result<ObserverId, AXError> {
        const ObserverId id = model.nextId++;
        // The callback is moved in only when the body runs; a refused creation stores no observer.
        // scheduleObserver marks the observer as scheduled later on.
        model.axObservers[id] = SimAXObserver{pid, std::move(callback), {}, false};
        return id;
      });
  if (created) {
    world_.trace(SimTraceEvent::kObserverCreated, {{"pid", pid}, {"observer", *created}});
  } else {
    world_.trace(SimTraceEvent::kObserverRefused, {{"pid", pid}, {"result", axErrorCode(created.error())}});
  }
  return created;
}

AXError SimAccessibility::addNotification(ObserverId observer, const AXElement& element,
                                          std::string_view notification) {
  Result<AXError, AXError> outcome = call<AXError>(
      element, SimFaultKey::kAddNotification,
      [&](SimDesktopModel& model, SimApplication&, SimElement&, std::int64_t&) -> Result<AXError, AXError> {
        auto found = model.axObservers.find(observer);
        // An observer serves the process it was created for; an element of another process gets
        // the same error as an unknown observer.
        if (found == model.axObservers.end() || found->second.pid != element.pid) {
          return AXError::kInvalidUIElementObserver;
        }
        // Registrations form a set of node and name pairs. Adding the same pair twice leaves one
        // entry and answers an error, while the same name on another node is a new entry.
        if (!found->second.notifications.emplace(element.node, std::string(notification)).second) {
          return AXError::kNotificationAlreadyRegistered;
        }
        return AXError::kSuccess;
      });
  const AXError result = outcome ? *outcome : outcome.error();
  Json fields = elementJson(element, nullptr);
  fields["observer"] = observer;
  fields["notification"] = std::string(notification);
  fields["result"] = axErrorCode(result);
  world_.trace(result == AXError::kSuccess ? SimTraceEvent::kNotificationAdded : SimTraceEvent::kNotificationRefused,
               std::move(fields));
  return result;
}

AXError SimAccessibility::removeNotification(ObserverId observer, const AXElement& element,
                                             std::string_view notification) {
  // Goes straight to the model, past the permission, the faults and the element lookup, so a
  // registration can be taken back after its element is gone. No time passes either.
  return world_.withModel([&](SimDesktopModel& model) {
    auto found = model.axObservers.find(observer);
    if (found == model.axObservers.end()) return AXError::kInvalidUIElementObserver;
    if (found->second.notifications.erase({element.node, std::string(notification)}) == 0) {
      return AXError::kNotificationNotRegistered;
    }
    return AXError::kSuccess;
  });
}

void SimAccessibility::scheduleObserver(ObserverId observer) {
  world_.withModel([&](SimDesktopModel& model) {
    auto found = model.axObservers.find(observer);
    // An unknown or already released id is ignored, and scheduling twice has no further effect.
    if (found != model.axObservers.end()) found->second.scheduled = true;
  });
}

void SimAccessibility::releaseObserver(ObserverId observer) {
  // Erasing the observer drops its registrations with it, so they need no removal first. A second
  // release finds nothing and leaves no trace record.
  const bool released = world_.withModel([&](SimDesktopModel& model) { return model.axObservers.erase(observer) > 0; });
  if (released) world_.trace(SimTraceEvent::kObserverReleased, {{"observer", observer}});
}

}  // namespace zorvat
