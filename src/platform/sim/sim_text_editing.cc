/*
 * Edits the text of simulated elements and the pasteboard for typing, copying and pasting. Typing
 * and pasting both go through replaceSelection, which works on the element's value and selection
 * attributes. A paste takes the pasteboard's content, lets the element's write rule decide what
 * becomes of it, and traces the outcome. A delayed paste finishes in a later turn of the main
 * loop, where the element is looked up again.
 */
#include "platform/sim/sim_text_editing.h"

#include <utility>

#include "base/digest.h"
#include "base/unicode.h"
#include "platform/accessibility_names.h"
#include "platform/sim/sim_text.h"

namespace zorvat {

namespace {

// Null covers both a missing attribute and one that holds something other than text.
const std::string* textAttribute(const SimElement& element, std::string_view name) {
  auto found = element.attributes.find(name);
  return found == element.attributes.end() ? nullptr : found->second.get<std::string>();
}

// What an element took: the text itself, or only its length for a secure field.
void addText(Json& fields, const SimElement& element, std::string_view text) {
  if (isSecureTextElement(element)) {
    fields["text_units"] = utf16Length(text);
  } else {
    fields["text"] = std::string(text);
  }
}

Json targetJson(Pid pid, const SimElement& element) {
  Json out = {{"pid", pid}, {"node", element.node}};
  if (!element.sceneId.empty()) out["id"] = element.sceneId;
  return out;
}

// What a paste carries: the plain text of the items that are not files, and the files' URLs.
struct PasteContent {
  std::string text;
  std::vector<std::string> fileUrls;
};

PasteContent pasteContent(const std::vector<PasteboardItem>& items) {
  PasteContent content;
  for (const PasteboardItem& item : items) {
    // The file URL is looked for first, so an item with both a URL and plain text adds only the
    // URL. Texts of several items are joined without a separator: "a" and "b" paste as "ab".
    if (auto url = item.bytesFor(PasteboardType::kFileUrl)) {
      content.fileUrls.emplace_back(*url);
    } else if (auto text = item.bytesFor(PasteboardType::kPlainText)) {
      content.text += *text;
    }
  }
  return content;
}

// Puts the content into the element; false when there is text and the element holds none.
bool applyPaste(SimElement& element, const PasteContent& content) {
  // Text goes first, so a refused paste leaves the attachments untouched as well. A paste of files
  // alone skips this test and also succeeds on an element without a text value.
  if (!content.text.empty() && !replaceSelection(element, content.text)) return false;
  element.attachments.insert(element.attachments.end(), content.fileUrls.begin(), content.fileUrls.end());
  element.changed = true;
  return true;
}

// These names go into the trace; note that kAppend appears there as "transform".
const char* behaviourName(SimWriteRule::Kind kind) {
  switch (kind) {
    case SimWriteRule::Kind::kApply:
      return "apply";
    case SimWriteRule::Kind::kReject:
      return "reject";
    case SimWriteRule::Kind::kIgnore:
      return "ignore";
    case SimWriteRule::Kind::kDelay:
      return "delay";
    case SimWriteRule::Kind::kAppend:
      return "transform";
    case SimWriteRule::Kind::kApplyThenError:
      return "apply_then_error";
  }
  return "apply";
}

// The element a delayed paste lands in, if it is still there.
SimElement* liveElement(SimDesktopModel& model, Pid pid, std::uint64_t node) {
  SimApplication* app = model.application(pid);
  if (app == nullptr) return nullptr;
  auto found = app->elements.find(node);
  // An element marked as removed can still be in the map, so finding the node is not enough. The
  // pointer leads into the model, and the callers here use it only inside the model callback that
  // fetched it.
  return found == app->elements.end() || found->second.removed ? nullptr : &found->second;
}

}  // namespace

bool isSecureTextElement(const SimElement& element) {
  // The secure name is compared with both attributes, so an element that carries it as its role is
  // recognised too.
  for (std::string_view name : {AXAttribute::kRole, AXAttribute::kSubrole}) {
    const std::string* value = textAttribute(element, name);
    if (value != nullptr && *value == AXSubrole::kSecureTextField) return true;
  }
  return false;
}

bool replaceSelection(SimElement& element, std::string_view text) {
  const std::string* current = textAttribute(element, AXAttribute::kValue);
  if (current == nullptr) return false;
  // Without a stored selection the range is an empty one at the end: for "abc" it is location 3,
  // length 0.
  AXTextRange range{static_cast<std::int64_t>(utf16Length(*current)), 0};
  auto selection = element.attributes.find(AXAttribute::kSelectedTextRange);
  if (selection != element.attributes.end()) {
    if (const AXTextRange* stored = selection->second.get<AXTextRange>()) range = *stored;
  }
  std::optional<std::string> replaced = utf16Replace(*current, range, text);
  // Nothing has been written up to here, so a selection outside the text leaves the element as it
  // was.
  if (!replaced) return false;
  element.attributes[std::string(AXAttribute::kValue)] = std::move(*replaced);
  // The caret moves by the inserted length in UTF-16 units. Putting "X" over location 1, length 2
  // of "abcd" gives "aXd" with the caret at 2.
  element.attributes[std::string(AXAttribute::kSelectedTextRange)] =
      AXTextRange{range.location + static_cast<std::int64_t>(utf16Length(text)), 0};
  element.changed = true;
  return true;
}

Json pasteboardItemsJson(const std::vector<PasteboardItem>& items) {
  Json out = Json::array();
  for (const PasteboardItem& item : items) {
    Json entries = Json::array();
    for (const PasteboardData& data : item.data) {
      // JSON strings must be valid Unicode, so other bytes are carried as base64 to keep them
      // exact.
      if (isValidUtf8(data.bytes)) {
        entries.push_back({{"type", data.type}, {"text", data.bytes}});
      } else {
        entries.push_back({{"type", data.type}, {"base64", base64Encode(data.bytes)}});
      }
    }
    out.push_back(std::move(entries));
  }
  return out;
}

Json pasteboardStateJson(const SimPasteboardModel& pasteboard) {
  return {{"change_count", pasteboard.changeCount}, {"items", pasteboardItemsJson(pasteboard.items)}};
}

bool isKeyCommandCharacters(std::string_view characters) {
  constexpr char32_t kDelete = 0x7F;
  constexpr char32_t kFirstFunctionKey = 0xF700;
  constexpr char32_t kLastFunctionKey = 0xF8FF;
  for (char32_t scalar : toUtf32(characters)) {
    // One such scalar makes the whole string a command, and an empty string is not one. The ranges
    // are the control characters below U+0020, Delete, and U+0080 to U+009F; U+00A0, the no-break
    // space, still counts as text.
    if (scalar < 0x20 || scalar == kDelete || (scalar >= 0x80 && scalar < 0xA0)) return true;
    if (scalar >= kFirstFunctionKey && scalar <= kLastFunctionKey) return true;
  }
  return false;
}

std::optional<std::string> simTypeText(SimWorld& world, Pid pid, std::uint64_t node, const std::string& text) {
  // The lookup and the edit share one model callback, so the element pointer is not kept beyond
  // it.
  return world.withModel([&](SimDesktopModel& model) -> std::optional<std::string> {
    SimElement* element = liveElement(model, pid, node);
    if (element == nullptr) return std::string("element not found");
    if (!replaceSelection(*element, text)) return std::string("no text, or the selection lies outside it");
    return std::nullopt;
  });
}

void simCopyText(SimWorld& world, const std::string& text) {
  world.withModelAndTrace([&](SimDesktopModel& model, SimTrace& trace) {
    SimPasteboardModel& pasteboard = model.pasteboard;
    const std::int64_t now = world.clock().uptimeMillis();
    // The count goes up once for the whole copy, before either record, so both trace lines show
    // the same number: from 41, both say 42.
    ++pasteboard.changeCount;
    pasteboard.items = {PasteboardItem{{PasteboardData{std::string(PasteboardType::kPlainText), text}}}};
    trace.record(now, SimTextTraceEvent::kPasteboardCleared,
                 {{"by", "user"}, {"change_count", pasteboard.changeCount}});
    trace.record(
        now, SimTextTraceEvent::kPasteboardWritten,
        {{"by", "user"}, {"change_count", pasteboard.changeCount}, {"items", pasteboardItemsJson(pasteboard.items)}});
  });
}

void simPasteIntoFocusedElement(SimWorld& world) {
  struct Later {
    Pid pid = 0;
    std::uint64_t node = 0;
    std::int64_t delayMs = 0;
    PasteContent content;
  };
  // Filled inside the model callback and scheduled only after it has returned, so the loop is not
  // called from within the model access.
  std::optional<Later> later;
  world.withModelAndTrace([&](SimDesktopModel& model, SimTrace& trace) {
    const std::int64_t now = world.clock().uptimeMillis();
    SimApplication* app = model.frontmost ? model.application(*model.frontmost) : nullptr;
    SimElement* element = app == nullptr ? nullptr : liveElement(model, app->pid, app->focusedElement);
    // Node 0 stands for no focus. A missing frontmost application and a focused element that has
    // been removed end the same way, as "no_target".
    if (app == nullptr || app->focusedElement == 0 || element == nullptr) {
      trace.record(now, SimTextTraceEvent::kPaste, {{"result", "no_target"}});
      return;
    }
    // The content is copied now, so a delayed paste inserts what the pasteboard held at this
    // moment, even if the user copies something else before it lands.
    const PasteContent content = pasteContent(model.pasteboard.items);
    Json fields = targetJson(app->pid, *element);
    // This is the text as the pasteboard gave it; what a kAppend rule adds does not show in the
    // trace line.
    addText(fields, *element, content.text);
    fields["file_urls"] = content.fileUrls;
    auto rule = element->writeRules.find(kPasteWriteRule);
    const SimWriteRule behaviour = rule == element->writeRules.end() ? SimWriteRule{} : rule->second;
    fields["behaviour"] = behaviourName(behaviour.kind);
    std::string result = "applied";
    // An empty paste is settled before the rule is consulted: even under kReject the result is
    // "nothing_to_paste", though the rule's name is already in the fields.
    if (content.text.empty() && content.fileUrls.empty()) {
      result = "nothing_to_paste";
    } else {
      switch (behaviour.kind) {
        case SimWriteRule::Kind::kReject:
          result = "rejected";
          fields["error"] = axErrorCode(behaviour.error);
          break;
        case SimWriteRule::Kind::kIgnore:
          result = "ignored";
          break;
        case SimWriteRule::Kind::kDelay:
          result = "delayed";
          fields["delay_ms"] = behaviour.delayMs;
          // The target is kept as pid and node, not as a pointer, because the element may be gone
          // when the delay ends.
          later = Later{app->pid, element->node, behaviour.delayMs, content};
          break;
        case SimWriteRule::Kind::kAppend: {
          PasteContent transformed = content;
          // The rule's text is added even to a paste of files alone, which then needs an element
          // with a text value.
          transformed.text += behaviour.text;
          if (!applyPaste(*element, transformed)) result = "not_editable";
          break;
        }
        case SimWriteRule::Kind::kApplyThenError:
          // The error is only noted in the trace; the paste still goes in, and the result tells
          // whether the element took it.
          fields["error"] = axErrorCode(behaviour.error);
          [[fallthrough]];
        case SimWriteRule::Kind::kApply:
          if (!applyPaste(*element, content)) result = "not_editable";
          break;
      }
    }
    fields["result"] = result;
    trace.record(now, SimTextTraceEvent::kPaste, std::move(fields));
  });
  if (!later) return;
  // A delayed paste leaves two trace lines: "delayed" now, and later "applied", "not_editable" or
  // "target_gone". The callback holds the world by reference, so the world must still exist when
  // it runs.
  world.loop().after(later->delayMs, [&world, paste = std::move(*later)] {
    world.withModelAndTrace([&](SimDesktopModel& model, SimTrace& trace) {
      SimElement* element = liveElement(model, paste.pid, paste.node);
      // These fields serve a target that is gone. They leave out the text, since addText needs the
      // element to tell whether it is a secure field.
      Json fields = {{"pid", paste.pid}, {"node", paste.node}, {"behaviour", "delay"}};
      if (element == nullptr) {
        fields["result"] = "target_gone";
      } else {
        fields = targetJson(paste.pid, *element);
        fields["behaviour"] = "delay";
        addText(fields, *element, paste.content.text);
        fields["file_urls"] = paste.content.fileUrls;
        fields["result"] = applyPaste(*element, paste.content) ? "applied" : "not_editable";
      }
      trace.record(world.clock().uptimeMillis(), SimTextTraceEvent::kPaste, std::move(fields));
    });
  });
}

}  // namespace zorvat
