/*
 * Turns the JSON text of a scene into a running simulated desktop. loadSceneFile reads the file,
 * decodeScene parses and checks the text into a plain SimScene, and buildScene writes that into
 * the world, the model and the script. Decoder puts default values in place of what it cannot read
 * and goes on, so its result counts only once ok() has been asked. Elements name each other by
 * scene ids until buildScene has added them and knows their node numbers, so references are
 * checked while decoding and filled in by a second pass. The script starts last, on a finished
 * desktop.
 */
#include "platform/sim/sim_scene.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.h"
#include "platform/accessibility_names.h"
#include "platform/sim/sim_scene_reader.h"
#include "platform/sim/sim_scene_steps.h"

namespace zorvat {

namespace {

constexpr std::int64_t kMaxMillis = kSimSceneMaxMillis;
constexpr std::int64_t kMaxPid = kSimSceneMaxPid;
// Windows, plain elements and each copy made by a repeat count towards this; an application's root
// element does not. The count runs across all applications of the scene.
constexpr std::int64_t kMaxElements = 200'000;  // per scene, repeats included
// Limits one repeat, on top of the scene's total. Two full repeats in one window do not fit: the
// window is element 1, the first repeat ends at 100,001, and the last copy of the second would be
// number 200,001.
constexpr std::int64_t kMaxRepeat = 100'000;
// Checked by loadSceneFile while it reads; decodeScene itself does not look at the length of its
// text.
constexpr std::size_t kMaxSceneBytes = 64 * 1024 * 1024;

// The scene's element keys and the attribute each one sets (texts unless said otherwise).
struct TextKey {
  std::string_view key;
  std::string_view attribute;
};
constexpr TextKey kTextKeys[] = {
    {"role", AXAttribute::kRole},
    {"subrole", AXAttribute::kSubrole},
    {"title", AXAttribute::kTitle},
    {"value", AXAttribute::kValue},
    {"description", AXAttribute::kDescription},
    {"help", AXAttribute::kHelp},
    {"placeholder", AXAttribute::kPlaceholderValue},
    {"identifier", AXAttribute::kIdentifier},
    {"document", AXAttribute::kDocument},
};
// The same pairing for keys read with flag(), so the attribute holds a boolean rather than a text.
constexpr TextKey kFlagKeys[] = {{"enabled", AXAttribute::kEnabled},
                                 {"selected", AXAttribute::kSelected},
                                 {"hidden", AXAttribute::kHidden},
                                 {"protected", AXAttribute::kProtectedContent}};
// Read with range(), so the attribute holds an AXTextRange.
constexpr TextKey kRangeKeys[] = {{"selection", AXAttribute::kSelectedTextRange},
                                  {"visible_range", AXAttribute::kVisibleCharacterRange}};

// Reads one scene through the one scene reader (sim_scene_reader.h).
class Decoder : public SimSceneReader {
 public:
  // Keeps a reference to the list, so the caller's list must outlive the decoder.
  explicit Decoder(const SimHostCommandTypes& hostCommandTypes) : hostCommandTypes_(hostCommandTypes) {}

  // A platform error code of the accessibility interface.
  std::optional<AXError> axError(const Json* value, const std::string& path) {
    const auto code = errorCode(value, path);
    if (!code) return std::nullopt;
    return static_cast<AXError>(*code);
  }

  // ---- Scene parts ----

  SimFault fault(const Json& value, const std::string& path) {
    SimFault out;
    if (!object(value, path, {"error", "delay_ms", "hang"})) return out;
    if (const Json* code = findKey(value, "error")) out.error = axError(code, at(path, "error"));
    out.delayMs = integer(findKey(value, "delay_ms"), at(path, "delay_ms"), 0, kMaxMillis).value_or(0);
    out.hang = flag(findKey(value, "hang"), at(path, "hang")).value_or(false);
    // Without this an empty object would pass as a fault that changes nothing. The test is for a
    // key, not for an effect, so {"delay_ms": 0} is accepted.
    if (value.empty()) fail(path, "must say an error, a delay_ms or a hang");
    return out;
  }

  // Reads either one fault object or {"sequence": [...]}, and returns a sequence in both cases: a
  // lone fault becomes a sequence with one answer. Users of the rule therefore need no second
  // form.
  SimFaultSequence faultRule(const Json& value, const std::string& path) {
    SimFaultSequence out;
    if (const Json* sequence = findKey(value, "sequence")) {
      // Once "sequence" is present it is the only key allowed, so a fault's own keys cannot stand
      // beside it and be silently dropped.
      if (!object(value, path, {"sequence"})) return out;
      const Json::array_t* list = objectArray(sequence);
      if (list == nullptr || list->empty()) {
        fail(at(path, "sequence"), "must be a non-empty list of faults");
        return out;
      }
      for (std::size_t i = 0; i < list->size(); ++i)
        out.answers.push_back(fault((*list)[i], item(at(path, "sequence"), i)));
      return out;
    }
    out.answers.push_back(fault(value, path));
    return out;
  }

  // The keys of the object are attribute names exactly as the element's attribute map uses them,
  // not the scene's short keys such as "title". They are taken as written, without a check against
  // known names.
  void faults(const Json* value, const std::string& path, SimElement& element) {
    if (value == nullptr) return;
    if (!value->is_object()) {
      fail(path, "must be an object of fault rules by attribute");
      return;
    }
    for (const auto& [key, rule] : value->items()) element.faults[key] = faultRule(rule, at(path, key));
  }

  // A behaviour is a plain word or an object whose key picks the kind. "apply" returns the rule as
  // constructed, so it relies on the default SimWriteRule meaning an ordinary write.
  SimWriteRule writeRule(const Json& value, const std::string& path) {
    SimWriteRule rule;
    if (value.is_string()) {
      const std::string& name = value.get_ref<const std::string&>();
      if (name == "apply") return rule;
      // The word form leaves rule.error at its default; the object form {"reject": code} further
      // down is the one that sets a code.
      if (name == "reject") {
        rule.kind = SimWriteRule::Kind::kReject;
        return rule;
      }
      if (name == "ignore") {
        rule.kind = SimWriteRule::Kind::kIgnore;
        return rule;
      }
      fail(path, "unknown write behaviour " + quoted(name));
      return rule;
    }
    // This first check allows the keys of every kind together. Each branch below then checks again
    // with only its own keys, so an object that mixes two kinds, such as "delay_ms" with "reject",
    // fails instead of being read as whichever kind is tested first.
    if (!object(value, path, {"delay_ms", "transform", "text", "apply_then_error", "reject"})) return rule;
    if (const Json* delay = findKey(value, "delay_ms")) {
      if (!object(value, path, {"delay_ms"})) return rule;
      rule.kind = SimWriteRule::Kind::kDelay;
      rule.delayMs = integer(delay, at(path, "delay_ms"), 0, kMaxMillis).value_or(0);
    } else if (const Json* transform = findKey(value, "transform")) {
      if (!object(value, path, {"transform", "text"})) return rule;
      // Called only for its check: "append" is the one transform there is, so the index it returns
      // carries no news.
      oneOf(transform, at(path, "transform"), {"append"});
      rule.kind = SimWriteRule::Kind::kAppend;
      rule.text = text(required(value, path, "text"), at(path, "text")).value_or("");
    } else if (const Json* thenError = findKey(value, "apply_then_error")) {
      if (!object(value, path, {"apply_then_error"})) return rule;
      rule.kind = SimWriteRule::Kind::kApplyThenError;
      rule.error = axError(thenError, at(path, "apply_then_error")).value_or(AXError::kCannotComplete);
    } else if (const Json* rejectError = findKey(value, "reject")) {
      if (!object(value, path, {"reject"})) return rule;
      rule.kind = SimWriteRule::Kind::kReject;
      rule.error = axError(rejectError, at(path, "reject")).value_or(AXError::kCannotComplete);
    } else {
      fail(path, "must be a write behaviour");
    }
    return rule;
  }

  // A typed attribute value of "attrs"; references are left to the caller.
  AXValue typedValue(const Json& value, const std::string& path, SimSceneElement& owner, const std::string& attribute,
                     int depth = 0) {
    if (value.is_null()) return AXValue();
    if (value.is_boolean()) return AXValue(value.get<bool>());
    if (value.is_string()) return AXValue(value.get<std::string>());
    if (value.is_number()) {
      // Integers and fractions stay different types: 5 becomes a 64-bit integer, 5.5 a double. An
      // integer that does not fit, such as 9223372036854775808 (one above the largest signed
      // value), is refused rather than rounded into a double.
      if (value.is_number_integer()) {
        if (auto exact = exactInt64(value)) return AXValue(*exact);
        fail(path, "integer out of range");
        return AXValue();
      }
      return AXValue(number(&value, path).value_or(0));
    }
    // Everything that is not a plain JSON scalar is an object with exactly one key, which names
    // the kind. A bare array is refused as well; a list has to be written {"list": [...]}.
    if (!value.is_object() || value.size() != 1) {
      fail(path, "must be a text, number, boolean, null or one typed object");
      return AXValue();
    }
    const auto only = value.begin();
    const std::string& kind = only.key();
    const Json& inner = only.value();
    if (kind == "point") return point(&inner, at(path, kind)).value_or(Point{});
    if (kind == "size") {
      const auto read = numbers(&inner, at(path, kind), 2, "[width, height]");
      return read ? AXValue(AXSize{(*read)[0], (*read)[1]}) : AXValue();
    }
    if (kind == "rect") return rect(&inner, at(path, kind)).value_or(Rect{});
    if (kind == "range") return range(&inner, at(path, kind)).value_or(AXTextRange{});
    if (kind == "attributed") return AXAttributedText{text(&inner, at(path, kind)).value_or("")};
    if (kind == "error") return axError(&inner, at(path, kind)).value_or(AXError::kFailure);
    // The target may not have been read yet, and has no node number before buildScene. The id is
    // recorded with the owner and an empty value holds the attribute's place until then. Only
    // depth 0 is accepted because the record names an attribute, not a position inside a list; a
    // reference within a list ends as an unknown kind.
    if (kind == "ref" && depth == 0) {
      owner.elementRef.emplace_back(attribute, text(&inner, at(path, kind)).value_or(""));
      return AXValue();
    }
    if (kind == "refs" && depth == 0) {
      owner.elementRefs.emplace_back(attribute, texts(&inner, at(path, kind)));
      return AXValue();
    }
    // Bounds the recursion: lists may nest eight deep (depths 0 to 7). A ninth level falls through
    // to the error for unknown kinds below.
    if (kind == "list" && depth < 8) {
      if (!inner.is_array()) {
        fail(at(path, kind), "must be a list");
        return AXValue();
      }
      AXValue::List list;
      for (std::size_t i = 0; i < inner.size(); ++i) {
        list.push_back(typedValue(inner[i], item(at(path, kind), i), owner, attribute, depth + 1));
      }
      return list;
    }
    fail(path, "unknown value kind " + quoted(kind));
    return AXValue();
  }

  enum class Holder { kElement, kWindow, kRepeat };

  // The element keys shared by elements, windows and repeat templates.
  void elementFields(const Json& value, const std::string& path, SimSceneElement& out) {
    SimElement& element = out.element;
    for (const TextKey& key : kTextKeys) {
      if (auto read = text(findKey(value, key.key), at(path, key.key)))
        element.attributes[std::string(key.attribute)] = *read;
    }
    for (const TextKey& key : kFlagKeys) {
      if (auto read = flag(findKey(value, key.key), at(path, key.key)))
        element.attributes[std::string(key.attribute)] = *read;
    }
    for (const TextKey& key : kRangeKeys) {
      if (auto read = range(findKey(value, key.key), at(path, key.key)))
        element.attributes[std::string(key.attribute)] = *read;
    }
    if (auto frame = rect(findKey(value, "frame"), at(path, "frame")))
      element.attributes[std::string(AXAttribute::kFrame)] = *frame;
    // Names of attributes as the attribute map spells them, not the short keys of the scene.
    for (const std::string& name : texts(findKey(value, "settable"), at(path, "settable")))
      element.settable.insert(name);
    if (const Json* attrs = findKey(value, "attrs")) {
      if (!attrs->is_object()) {
        fail(at(path, "attrs"), "must be an object of attribute values");
      } else {
        // Runs after the short keys, so when "attrs" names an attribute that a short key has
        // already set, the value from "attrs" replaces it. For a reference the stored value is the
        // empty placeholder, and the id waits in out.elementRef or out.elementRefs.
        for (const auto& [name, typed] : attrs->items()) {
          AXValue read = typedValue(typed, at(at(path, "attrs"), name), out, name);
          element.attributes[name] = std::move(read);
        }
      }
    }
    faults(findKey(value, "faults"), at(path, "faults"), element);
    if (const Json* rule = findKey(value, "on_value_write"))
      element.writeRules[std::string(AXAttribute::kValue)] = writeRule(*rule, at(path, "on_value_write"));
    if (const Json* rule = findKey(value, "on_selected_text_write")) {
      element.writeRules[std::string(AXAttribute::kSelectedText)] =
          writeRule(*rule, at(path, "on_selected_text_write"));
    }
    // Pasting is not a write to one named attribute, so its rule is filed under the plain word
    // "paste" in the same map.
    if (const Json* rule = findKey(value, "on_paste"))
      element.writeRules["paste"] = writeRule(*rule, at(path, "on_paste"));
    // An empty sceneId means the element has no id: checkReferences and buildScene both pass over
    // it, so nothing can refer to the element.
    if (const Json* id = findKey(value, "id")) element.sceneId = text(id, at(path, "id")).value_or("");
  }

  // The keys allowed on elements, windows and repeats alike; each caller of allowedKeys adds its
  // own extras. A key listed here must also be read in elementFields or children, or a scene could
  // use it without any effect or error.
  static constexpr std::string_view kElementKeys[] = {"id",
                                                      "role",
                                                      "subrole",
                                                      "title",
                                                      "value",
                                                      "description",
                                                      "help",
                                                      "placeholder",
                                                      "identifier",
                                                      "document",
                                                      "frame",
                                                      "enabled",
                                                      "selected",
                                                      "hidden",
                                                      "protected",
                                                      "selection",
                                                      "visible_range",
                                                      "settable",
                                                      "children",
                                                      "attrs",
                                                      "faults",
                                                      "on_value_write",
                                                      "on_selected_text_write",
                                                      "on_paste"};

  bool allowedKeys(const Json& value, const std::string& path, std::initializer_list<std::string_view> extra) {
    return object(value, path, extra, kElementKeys);
  }

  void children(const Json& value, const std::string& path, SimSceneElement& parent) {
    const Json* list = findKey(value, "children");
    if (list == nullptr) return;
    if (!list->is_array()) {
      fail(at(path, "children"), "must be a list of elements");
      return;
    }
    // Stops at the first failure, since what follows would be read into a result that is thrown
    // away. Repeats add their copies to the same list, so the children keep the order of the
    // scene, with the copies standing where the repeat was written.
    for (std::size_t i = 0; i < list->size() && ok(); ++i) {
      const Json& child = (*list)[i];
      const std::string childPath = item(at(path, "children"), i);
      if (findKey(child, "repeat") != nullptr) {
        repeated(child, childPath, parent);
      } else {
        parent.children.push_back(element(child, childPath));
      }
    }
  }

  // Calls children(), which calls this again for each nested element. The element is counted
  // before its fields are read, so a scene over the limit stops here and does not go on growing.
  SimSceneElement element(const Json& value, const std::string& path) {
    SimSceneElement out;
    if (!allowedKeys(value, path, {}) || !countElement(path)) return out;
    elementFields(value, path, out);
    children(value, path, out);
    return out;
  }

  // {"repeat": n, ..., "step": [dx, dy]}: n leaves, "%d" in their texts replaced by 1..n, each
  // frame moved by step from the one before.
  void repeated(const Json& value, const std::string& path, SimSceneElement& parent) {
    if (!allowedKeys(value, path, {"repeat", "step"})) return;
    // An id would be used by each copy and break the rule that an id names one element. Children
    // would be copied as they are, because the numbering and the moving below reach only the
    // copy's own attributes.
    if (findKey(value, "id") != nullptr || findKey(value, "children") != nullptr) {
      fail(path, "a repeat has neither an id nor children");
      return;
    }
    // A count that cannot be read becomes 0, so the loop below makes no copies.
    const std::int64_t count = integer(findKey(value, "repeat"), at(path, "repeat"), 1, kMaxRepeat).value_or(0);
    const Point step = point(findKey(value, "step"), at(path, "step")).value_or(Point{});
    // The fields are decoded once into a pattern and then copied, so a mistake in them is found
    // once and not for each copy.
    SimSceneElement pattern;
    elementFields(value, path, pattern);
    if (!pattern.elementRef.empty() || !pattern.elementRefs.empty()) fail(path, "a repeat holds no references");
    for (std::int64_t n = 1; n <= count && ok(); ++n) {
      if (!countElement(path)) return;
      SimSceneElement copy = pattern;
      // Only attributes that are plain texts are numbered. Texts inside lists, attributed texts
      // and the texts of write rules keep their "%d".
      for (auto& [name, attribute] : copy.element.attributes) {
        if (const std::string* textValue = attribute.get<std::string>()) {
          std::string replaced = *textValue;
          // Each search starts behind the digits just inserted, so all the marks in a text are
          // replaced: for n = 12, "Row %d of %d" becomes "Row 12 of 12". The local variable named
          // at hides the path helper of the same name inside this loop.
          for (std::size_t at = replaced.find("%d"); at != std::string::npos; at = replaced.find("%d", at)) {
            const std::string number = std::to_string(n);
            replaced.replace(at, 2, number);
            at += number.size();
          }
          attribute = std::move(replaced);
        }
        // The offset is taken from the pattern's frame and not added up copy by copy, so the first
        // copy stays where the scene puts it. With a frame at y = 20 and a step of [0, 18], copy 3
        // lies at 20 + 18 * 2 = 56. The name test leaves other rectangles set through "attrs"
        // where they are.
        if (const Rect* frame = attribute.get<Rect>(); frame != nullptr && name == AXAttribute::kFrame) {
          const double k = static_cast<double>(n - 1);
          attribute = Rect{frame->x + step.x * k, frame->y + step.y * k, frame->width, frame->height};
        }
      }
      parent.children.push_back(std::move(copy));
    }
  }

  // The 200,000th element still passes and the next one fails. Callers must stop when this returns
  // false, as the failure is already recorded.
  bool countElement(const std::string& path) {
    if (++elements_ > kMaxElements) {
      fail(path, "a scene holds at most " + std::to_string(kMaxElements) + " elements");
      return false;
    }
    return true;
  }

  // A window is read as an element with extra keys, so it can have an id, attributes, faults and
  // children like any other, and it takes one place in the element count.
  SimSceneWindow window(const Json& value, const std::string& path) {
    SimSceneWindow out;
    if (!allowedKeys(value, path, {"number", "bounds", "layer", "paint", "noise", "capture"}) || !countElement(path)) {
      return out;
    }
    elementFields(value, path, out.element);
    children(value, path, out.element);
    out.window.number = integer(required(value, path, "number"), at(path, "number"), 1, INT32_MAX).value_or(0);
    out.window.bounds = rect(required(value, path, "bounds"), at(path, "bounds")).value_or(Rect{});
    out.window.layer = integer(findKey(value, "layer"), at(path, "layer"), INT32_MIN, INT32_MAX).value_or(0);
    decodeWindowPixels(*this, value, path, out.window.pixels);
    auto& attributes = out.element.element.attributes;
    // try_emplace fills in only what the scene left out, so these two lines must come after
    // elementFields. A scene can thus give a window a frame that differs from its bounds, or a
    // role of its own.
    attributes.try_emplace(std::string(AXAttribute::kRole), std::string(AXRole::kWindow));
    attributes.try_emplace(std::string(AXAttribute::kFrame), out.window.bounds);
    return out;
  }

  SimSceneApplication application(const Json& value, const std::string& path) {
    SimSceneApplication out;
    if (!object(value, path,
                {"pid", "bundle_id", "name", "focused_window", "focused", "windows", "activation",
                 "default_messaging_timeout_ms", "attrs", "settable", "faults", "clamps_text_ranges"})) {
      return out;
    }
    out.pid = static_cast<Pid>(integer(required(value, path, "pid"), at(path, "pid"), 1, kMaxPid).value_or(0));
    out.bundleId = text(findKey(value, "bundle_id"), at(path, "bundle_id"));
    out.name = text(required(value, path, "name"), at(path, "name")).value_or("");
    // Both names are stored as written here, before any window has been read. checkReferences
    // looks them up at the end, and an empty text means nothing is focused.
    out.focusedWindow = text(findKey(value, "focused_window"), at(path, "focused_window")).value_or("");
    out.focused = text(findKey(value, "focused"), at(path, "focused")).value_or("");
    out.treeNeedsActivation = flag(findKey(value, "activation"), at(path, "activation")).value_or(false);
    out.clampsTextRanges = flag(findKey(value, "clamps_text_ranges"), at(path, "clamps_text_ranges")).value_or(false);
    // Stays empty when the scene does not set it, and buildScene then leaves the application's own
    // default in place. Zero is refused.
    out.defaultMessagingTimeoutMs = integer(findKey(value, "default_messaging_timeout_ms"),
                                            at(path, "default_messaging_timeout_ms"), 1, kMaxMillis);
    // The application's root element takes "attrs", "settable" and "faults" but none of the short
    // element keys. It has no id either, so a reference can start at it but not lead to it.
    SimElement& root = out.applicationElement.element;
    for (const std::string& name : texts(findKey(value, "settable"), at(path, "settable"))) root.settable.insert(name);
    faults(findKey(value, "faults"), at(path, "faults"), root);
    if (const Json* attrs = findKey(value, "attrs")) {
      if (!attrs->is_object()) {
        fail(at(path, "attrs"), "must be an object of attribute values");
      } else {
        for (const auto& [name, typed] : attrs->items()) {
          root.attributes[name] = typedValue(typed, at(at(path, "attrs"), name), out.applicationElement, name);
        }
      }
    }
    if (const Json* windows = findKey(value, "windows")) {
      if (!windows->is_array()) fail(at(path, "windows"), "must be a list of windows");
      for (std::size_t i = 0; windows->is_array() && i < windows->size() && ok(); ++i) {
        out.windows.push_back(window((*windows)[i], item(at(path, "windows"), i)));
      }
    }
    // Must follow the windows: a reference may name an element that stands later in the scene, so
    // the full set of ids is needed first.
    checkReferences(out, path);
    return out;
  }

  // Every id unique within its application; every reference names one of them.
  void checkReferences(const SimSceneApplication& app, const std::string& path) {
    std::set<std::string> ids;
    std::set<std::string> windowIds;
    // The root goes in first because its "attrs" may hold references too. The pointers lead into
    // app, which does not change during the call.
    std::vector<const SimSceneElement*> all = {&app.applicationElement};
    std::function<void(const SimSceneElement&)> collect = [&](const SimSceneElement& element) {
      all.push_back(&element);
      const std::string& id = element.element.sceneId;
      if (!id.empty() && !ids.insert(id).second) fail(path, "element id " + quoted(id) + " is used twice");
      for (const SimSceneElement& child : element.children) collect(child);
    };
    for (const SimSceneWindow& window : app.windows) {
      collect(window.element);
      // Window ids are kept a second time because "focused_window" must name a window, while
      // "focused" may name any element with an id.
      if (!window.element.element.sceneId.empty()) windowIds.insert(window.element.element.sceneId);
    }
    auto check = [&](const std::string& id, const std::string& where) {
      if (!ids.contains(id)) fail(at(path, where), "names no element: " + quoted(id));
    };
    for (const SimSceneElement* element : all) {
      for (const auto& [attribute, id] : element->elementRef) check(id, "attrs." + attribute);
      for (const auto& [attribute, list] : element->elementRefs) {
        for (const std::string& id : list) check(id, "attrs." + attribute);
      }
    }
    if (!app.focused.empty()) check(app.focused, "focused");
    if (!app.focusedWindow.empty() && !windowIds.contains(app.focusedWindow)) {
      fail(at(path, "focused_window"), "names no window: " + quoted(app.focusedWindow));
    }
    // Stored only for an application without mistakes. The frontmost application and the script
    // steps are decoded against this map later.
    if (ok()) elementIds_[app.pid] = std::move(ids);
  }

  Pid pidOfScene(const Json* value, const std::string& path) { return simScenePid(*this, elementIds_, value, path); }

  SimScene scene(const Json& value) {
    SimScene out;
    if (!object(value, "",
                {"scene", "system", "permissions", "screens", "pointer", "event_tap", "applications", "frontmost",
                 "script", "pasteboard", "key_events_out", "sound"})) {
      return out;
    }
    const std::optional<std::string> version = text(required(value, "", "scene"), "scene");
    if (version && *version != kSceneVersion) fail("scene", "must be " + quoted(kSceneVersion));
    // With a wrong version the rest is not read, so the message is about the version and not about
    // some key that another format might write differently.
    if (!ok()) return out;
    if (const Json* system = findKey(value, "system");
        system != nullptr && object(*system, "system",
                                    {"secure_input", "os_major", "shareable_content_error", "appearance",
                                     "reduce_transparency", "reduce_motion", "increase_contrast"})) {
      out.secureInput = flag(findKey(*system, "secure_input"), "system.secure_input").value_or(false);
      // The decoder returns optionals, which tell a setting that was left out from one set to
      // false. For the starting state both mean off.
      const SimDisplayChange display = decodeDisplayChange(*this, *system, "system");
      out.display.darkAppearance = display.darkAppearance.value_or(false);
      out.display.reduceTransparency = display.reduceTransparency.value_or(false);
      out.display.reduceMotion = display.reduceMotion.value_or(false);
      out.display.increaseContrast = display.increaseContrast.value_or(false);
      decodeSystemCapture(*this, *system, out.systemCapture);
    }
    if (const Json* permissions = findKey(value, "permissions");
        permissions != nullptr &&
        object(*permissions, "permissions", {"accessibility", "input_monitoring", "screen_recording"})) {
      out.accessibility = flag(findKey(*permissions, "accessibility"), "permissions.accessibility").value_or(false);
      out.inputMonitoring =
          flag(findKey(*permissions, "input_monitoring"), "permissions.input_monitoring").value_or(false);
      out.screenRecording =
          flag(findKey(*permissions, "screen_recording"), "permissions.screen_recording").value_or(false);
    }
    if (const Json* screens = findKey(value, "screens")) {
      const Json::array_t* list = objectArray(screens);
      if (list == nullptr) fail("screens", "must be a list of screens");
      // fail() records the mistake but does not leave the function, so the loop has to test the
      // list itself.
      for (std::size_t i = 0; list != nullptr && i < list->size(); ++i)
        out.screens.push_back(screen((*list)[i], item("screens", i)));
    }
    out.pointer = point(findKey(value, "pointer"), "pointer").value_or(Point{});
    if (const Json* tap = findKey(value, "event_tap"); tap != nullptr && object(*tap, "event_tap", {"create"})) {
      // oneOf gives the position in the list, so 1 is "refuse". A value that is missing or unknown
      // gives no position, compares unequal and leaves the flag false.
      out.tapCreationFails = oneOf(required(*tap, "event_tap", "create"), "event_tap.create", {"ok", "refuse"}) == 1u;
    }
    if (const Json* pasteboard = findKey(value, "pasteboard")) {
      decodeScenePasteboard(*this, *pasteboard, out.pasteboard);
    }
    if (const Json* sound = findKey(value, "sound")) out.soundFailure = decodeSoundSetUp(*this, *sound, "sound");
    if (const Json* keys = findKey(value, "key_events_out")) {
      decodeSceneKeyEventsOut(*this, *keys, out.keyEventsOut);
    }
    // Must be read before "frontmost" and "script", whatever their order in the text, because
    // those two are decoded with the ids gathered here.
    if (const Json* applications = findKey(value, "applications")) {
      const Json::array_t* list = objectArray(applications);
      if (list == nullptr) fail("applications", "must be a list of applications");
      for (std::size_t i = 0; list != nullptr && i < list->size() && ok(); ++i) {
        out.applications.push_back(application((*list)[i], item("applications", i)));
        // The application just added is in the list already, so one match is itself and a second
        // is the clash. ok() is asked first because an application that failed may carry the
        // stand-by pid 0.
        if (ok() &&
            std::count_if(out.applications.begin(), out.applications.end(),
                          [&](const SimSceneApplication& app) { return app.pid == out.applications.back().pid; }) > 1) {
          fail(item("applications", i), "pid " + std::to_string(out.applications.back().pid) + " is used twice");
        }
      }
    }
    if (const Json* frontmost = findKey(value, "frontmost")) out.frontmost = pidOfScene(frontmost, "frontmost");
    if (const Json* script = findKey(value, "script")) {
      const Json::array_t* list = objectArray(script);
      if (list == nullptr) fail("script", "must be a list of steps");
      // A step refuses references before it reads a value, so none is ever recorded here.
      const SimSceneValueReader readStepValue = [this](const Json& typed, const std::string& where,
                                                       const std::string& attribute) {
        SimSceneElement unused;
        return typedValue(typed, where, unused, attribute);
      };
      for (std::size_t i = 0; list != nullptr && i < list->size() && ok(); ++i) {
        out.script.push_back(decodeSceneStep(*this, elementIds_, readStepValue, (*list)[i], item("script", i)));
        checkAnchor(out.script.back(), item("script", i));
      }
    }
    return out;
  }

  Screen screen(const Json& value, const std::string& path) {
    Screen out;
    if (!object(value, path, {"frame", "visible_frame", "backing_scale"})) return out;
    out.frame = rect(required(value, path, "frame"), at(path, "frame")).value_or(Rect{});
    // A screen without "visible_frame" is visible in full, which is why the frame is read first.
    out.visibleFrame = rect(findKey(value, "visible_frame"), at(path, "visible_frame")).value_or(out.frame);
    out.backingScale = number(findKey(value, "backing_scale"), at(path, "backing_scale")).value_or(1.0);
    if (out.backingScale <= 0) fail(at(path, "backing_scale"), "must be greater than 0");
    return out;
  }

 private:
  // A misspelt anchor would load and then wait for a command that never comes.
  void checkAnchor(const SimStep& step, const std::string& path) {
    // Only a step that waits for a host command has a name to check; one placed by time or by
    // reads has none. An empty list of command types turns the check off.
    if (!ok() || step.atMs || step.afterReads || hostCommandTypes_.empty()) return;
    if (std::find(hostCommandTypes_.begin(), hostCommandTypes_.end(), step.afterHostCommand) ==
        hostCommandTypes_.end()) {
      fail(at(at(path, "after"), "host_command"), "names no host command: " + quoted(step.afterHostCommand));
    }
  }

  const SimHostCommandTypes& hostCommandTypes_;
  std::int64_t elements_ = 0;
  SimSceneElementIds elementIds_;
};

// Why the text is not a JSON object, and where reading stopped when that is known.
std::string notJsonMessage(std::string_view text, JsonReadError error) {
  switch (error) {
    case JsonReadError::duplicateKey:
      return "not valid JSON: an object names one key twice";
    case JsonReadError::tooDeep:
      // The depth is written out in the message, so it has to follow the limit that readJson
      // applies.
      return "not valid JSON: nested deeper than 512";
    case JsonReadError::bareScalar:
      return "must be an object";
    case JsonReadError::syntax:
    // These two leave the switch because they alone get a place in the text, looked up below; the
    // other cases return a finished message.
    case JsonReadError::invalidUtf8:
      break;
  }
  std::string message = error == JsonReadError::invalidUtf8 ? "not valid UTF-8" : "not valid JSON";
  if (const std::optional<JsonTextPlace> place = jsonSyntaxStop(text)) {
    message += ": reading stopped at line " + std::to_string(place->line) + ", column " + std::to_string(place->column);
  }
  return message;
}

}  // namespace

// Fails with one message, either about the JSON itself or the one the decoder recorded. The
// decoder returns a scene even after a mistake, with defaults in the gaps, so ok() has to be asked
// before the scene is passed on.
Result<SimScene, std::string> decodeScene(std::string_view text, const SimHostCommandTypes& hostCommandTypes) {
  JsonReadResult json = readJson(text);
  if (!json) return Failure(notJsonMessage(text, json.error()));
  Decoder decoder(hostCommandTypes);
  SimScene scene = decoder.scene(*json);
  if (!decoder.ok()) return Failure(*decoder.error());
  return scene;
}

// Expects a scene that decodeScene accepted. Ids are looked up with at(), which throws for an
// unknown one, so the checks made while decoding are what keep these lookups from failing.
void buildScene(const SimScene& scene, SimDesktopServices& desktop) {
  SimWorld& world = desktop.world;
  world.permissions().setAccessibilityTrusted(scene.accessibility);
  world.permissions().setInputMonitoringGranted(scene.inputMonitoring);
  world.permissions().setScreenCaptureGranted(scene.screenRecording);
  world.setSecureInput(scene.secureInput);
  world.setTapCreationFails(scene.tapCreationFails);
  world.setScreens(scene.screens);
  world.setPointer(scene.pointer);
  desktop.displayPreferences.setInitial(scene.display);
  desktop.sound.setFailure(scene.soundFailure);

  std::map<std::pair<Pid, std::string>, std::uint64_t> nodes;  // (pid, scene id) -> node
  // A reference that waits until the elements have nodes. The element pointer leads into the scene
  // argument, which outlives the list; node 0 is the application's root.
  struct PendingRefs {
    Pid pid;
    std::uint64_t node;
    const SimSceneElement* element;
  };
  std::vector<PendingRefs> pending;
  for (const SimSceneApplication& app : scene.applications) {
    world.addApplication(app.pid, app.bundleId, app.name);
    // Adds an element and then, with the node just received as parent, its children. Along the way
    // it notes the node of each id and queues the elements that hold references.
    std::function<std::uint64_t(std::uint64_t, const SimSceneElement&)> add = [&](std::uint64_t parent,
                                                                                  const SimSceneElement& element) {
      const std::uint64_t node = world.addElement(app.pid, parent, element.element);
      if (!element.element.sceneId.empty()) nodes[{app.pid, element.element.sceneId}] = node;
      if (!element.elementRef.empty() || !element.elementRefs.empty()) pending.push_back({app.pid, node, &element});
      for (const SimSceneElement& child : element.children) add(node, child);
      return node;
    };
    for (const SimSceneWindow& window : app.windows) {
      // The scene is const, so a copy of the window takes the node. Parent 0 hangs the window's
      // element directly under the application's root.
      SimWindow placed = window.window;
      placed.node = add(0, window.element);
      world.addWindow(app.pid, placed);
    }
    // The root does not pass through add, so its references have to be queued here.
    if (!app.applicationElement.elementRef.empty() || !app.applicationElement.elementRefs.empty()) {
      pending.push_back({app.pid, 0, &app.applicationElement});
    }
    world.withModel([&](SimDesktopModel& model) {
      SimApplication* built = model.application(app.pid);
      SimElement& root = built->elements.at(0);
      // Attributes are set one by one, so those the root already has stay unless the scene names
      // them. The settable names and the faults are replaced as a whole.
      for (const auto& [name, value] : app.applicationElement.element.attributes) root.attributes[name] = value;
      root.settable = app.applicationElement.element.settable;
      root.faults = app.applicationElement.element.faults;
      built->treeNeedsActivation = app.treeNeedsActivation;
      built->clampsTextRanges = app.clampsTextRanges;
      // Milliseconds to nanoseconds: 1,500 becomes 1,500,000,000.
      if (app.defaultMessagingTimeoutMs)
        built->defaultMessagingTimeoutNanos = *app.defaultMessagingTimeoutMs * 1'000'000;
      // Possible at this point because the windows and elements of this application were added
      // above and their nodes are known.
      if (!app.focusedWindow.empty()) built->focusedWindow = nodes.at({app.pid, app.focusedWindow});
      if (!app.focused.empty()) built->focusedElement = nodes.at({app.pid, app.focused});
    });
  }
  // Second pass over the references. With every node known, an element may refer to a later one,
  // to its own parent or to itself. The values written here replace the empty placeholders left by
  // typedValue.
  world.withModel([&](SimDesktopModel& model) {
    for (const PendingRefs& refs : pending) {
      SimElement& element = model.application(refs.pid)->elements.at(refs.node);
      for (const auto& [attribute, id] : refs.element->elementRef) {
        element.attributes[attribute] = AXElement{refs.pid, nodes.at({refs.pid, id})};
      }
      for (const auto& [attribute, ids] : refs.element->elementRefs) {
        // Keeps the order of the scene. An empty "refs" still sets the attribute, to an empty
        // list.
        AXValue::List list;
        for (const std::string& id : ids) list.emplace_back(AXElement{refs.pid, nodes.at({refs.pid, id})});
        element.attributes[attribute] = std::move(list);
      }
    }
    model.frontmost = scene.frontmost;
    model.pasteboard = scene.pasteboard;
    model.keyEventsOut = scene.keyEventsOut;
    model.osMajor = scene.systemCapture.osMajor;
    model.shareableContentError = scene.systemCapture.shareableContentError;
  });
  // A copy, because the steps need node numbers and the scene is const. An action holds one kind
  // of step, so at most one of the tests below matches. The elements named must be part of the
  // starting scene.
  std::vector<SimStep> steps = scene.script;
  for (SimStep& step : steps) {
    if (auto* focus = std::get_if<SimFocusStep>(&step.action)) focus->node = nodes.at({focus->pid, focus->elementId});
    if (auto* typing = std::get_if<SimTypeTextStep>(&step.action))
      typing->node = nodes.at({typing->pid, typing->elementId});
    // The one step here that may come without an element id; its node then keeps the value it was
    // decoded with.
    if (auto* set = std::get_if<SimSetAttributeStep>(&step.action); set && !set->elementId.empty()) {
      set->node = nodes.at({set->pid, set->elementId});
    }
    if (auto* remove = std::get_if<SimRemoveElementStep>(&step.action))
      remove->node = nodes.at({remove->pid, remove->elementId});
    if (auto* window = std::get_if<SimWindowChange>(&step.action))
      window->node = nodes.at({window->pid, window->windowId});
  }
  // Comes last so that a step that is due at once finds the windows, references and focus in
  // place.
  desktop.script.start(std::move(steps));
}

// Each failure message begins with the path. The desktop is not touched until the whole scene has
// been decoded, so a file with a mistake leaves it as it was.
Result<void, std::string> loadSceneFile(const std::string& path, SimDesktopServices& desktop,
                                        const SimHostCommandTypes& hostCommandTypes) {
  const std::string prefix = "simulated desktop scene " + path + ": ";
  // The "e" asks the C library to close the file on exec, so a child process does not inherit it.
  std::FILE* file = std::fopen(path.c_str(), "rbe");
  if (file == nullptr) return Failure(prefix + std::strerror(errno));
  std::string text;
  char buffer[65536];
  std::size_t got = 0;
  // Stops soon after the limit instead of reading a huge file to its end: the text grows past 64
  // MiB by at most one buffer, which is enough for the size check below to refuse it. A file of
  // exactly 64 MiB passes.
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0 && text.size() <= kMaxSceneBytes)
    text.append(buffer, got);
  // fread returns 0 both at the end of the file and on an error, so the error flag tells them
  // apart. It must be read before fclose, after which the stream is gone.
  const bool readFailed = std::ferror(file) != 0;
  std::fclose(file);
  if (readFailed) return Failure(prefix + "cannot be read");
  if (text.size() > kMaxSceneBytes) return Failure(prefix + "larger than 64 MiB");
  Result<SimScene, std::string> scene = decodeScene(text, hostCommandTypes);
  if (!scene) return Failure(prefix + scene.error());
  buildScene(*scene, desktop);
  return {};
}

}  // namespace zorvat
