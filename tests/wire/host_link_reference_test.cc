// The host link's reference (docs/host-link.md) cannot drift from the wire: every command type the
// decoder knows and every event type the writer makes has its own section, every host line in its
// examples decodes (or is dropped where the example says so), every helper line is an event the
// writer makes with the keys its table row names, and the table of each event's keys is the one the
// writer follows, in every form the event takes.

#include "support/host_link_reference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "wire/command_decoder.h"
#include "wire/final_paste_wire.h"
#include "wire/overlay_command.h"
#include "wire/overlay_event.h"

namespace zorvat {
namespace {

std::string reference() { return testsupport::hostLinkReference(); }

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The type of every event the writer makes, from a default value of each case.
template <std::size_t... I>
std::set<std::string> eventTypes(std::index_sequence<I...>) {
  std::set<std::string> types;
  (types.insert(OverlayEvent(std::variant_alternative_t<I, OverlayEvent::Value>{}).toJSONObject().value("type", "")),
   ...);
  return types;
}
std::set<std::string> eventTypes() {
  return eventTypes(std::make_index_sequence<std::variant_size_v<OverlayEvent::Value>>{});
}

// The keys of an event or of an object inside one: those in every form it takes, those only in
// some, and those that are null in some.
struct KeySets {
  std::set<std::string> always;
  std::set<std::string> sometimes;
  std::set<std::string> nullable;
  bool operator==(const KeySets&) const = default;
};

std::string describe(const KeySets& keys) {
  const auto list = [](const std::set<std::string>& names) {
    std::string text;
    for (const std::string& name : names) text += (text.empty() ? "`" : ", `") + name + "`";
    return text;
  };
  return "| " + list(keys.always) + " | " + list(keys.sometimes) + " | " + list(keys.nullable) + " |";
}

// The names in backticks in one cell of a table row.
std::set<std::string> quotedNames(std::string_view cell) {
  std::set<std::string> names;
  for (std::size_t open = cell.find('`'); open != std::string_view::npos; open = cell.find('`', open)) {
    const std::size_t close = cell.find('`', open + 1);
    if (close == std::string_view::npos) break;
    names.emplace(cell.substr(open + 1, close - open - 1));
    open = close + 1;
  }
  return names;
}

// The rows of the reference's key tables ("| `name` | always | sometimes | nullable |" under the
// heading "## Event keys"), by the name in the first cell.
std::map<std::string, KeySets> documentedKeys(const std::vector<std::string>& lines) {
  std::map<std::string, KeySets> rows;
  bool inSection = false;
  for (const std::string& line : lines) {
    if (line.starts_with("## ")) inSection = line == "## Event keys";
    if (!inSection || !line.starts_with("| `")) continue;
    std::vector<std::string_view> cells;
    std::string_view rest(line);
    for (std::size_t bar = rest.find('|', 1); bar != std::string_view::npos; bar = rest.find('|', 1)) {
      cells.push_back(rest.substr(1, bar - 1));
      rest.remove_prefix(bar);
    }
    if (cells.size() != 4) {
      ADD_FAILURE() << "a key table row needs four cells: " << line;
      continue;
    }
    const std::set<std::string> name = quotedNames(cells[0]);
    if (name.size() != 1) {
      ADD_FAILURE() << "a key table row names one event or object: " << line;
      continue;
    }
    rows[*name.begin()] = KeySets{quotedNames(cells[1]), quotedNames(cells[2]), quotedNames(cells[3])};
  }
  return rows;
}

// A value of T with everything empty but what change sets.
template <typename T, typename Change>
T made(Change change) {
  T value{};
  change(value);
  return value;
}

// Every form of every event the helper sends: each case with nothing set, and with each group of
// its optional parts that can go out together.
std::vector<Json> eventForms() {
  using E = OverlayEvent;
  MacActiveWindowScreenshot screenshot;
  screenshot.windowTitle = "Notes";
  MacActiveWindowScreenshot untitled = screenshot;
  untitled.windowTitle.reset();
  FinalPasteMacDestination destination;
  destination.recipientLabel = "Alice";
  destination.contextFingerprint = std::string(64, 'c');
  FinalPasteMacDestination bareDestination;
  const AXActiveWindowSemanticCapture capture;
  const auto head = made<E::TriggerHead>([](auto& h) {
    h.requestId = "r1";
    h.bundleId = "com.apple.MobileSMS";
    h.pid = 812;
  });
  const E::TriggerHead readHead = head.withCapture("Them: hi", "Alice");
  FinalPasteBinding v1;
  v1.protocolVersion = FinalPasteWire::kVersion1;
  FinalPasteBinding v2 = v1;
  v2.protocolVersion = FinalPasteWire::kVersion2;
  v2.attachmentManifestSha256 = std::string(64, 'd');
  FinalPasteBinding v2WithoutManifest = v2;
  v2WithoutManifest.attachmentManifestSha256.reset();

  const std::vector<OverlayEvent> events = {
      E::Ready{},
      E::HotkeyCaptured{},
      E::PermissionStatus{},
      // The cursor trigger sends its capture's diagnostics with every mouse event.
      E::MouseEvent{head, CursorCaptureDiagnostics{}},
      E::MouseEvent{readHead, CursorCaptureDiagnostics{}},
      E::VisualDraftTrigger{head, screenshot},
      E::VisualDraftTrigger{readHead, untitled},
      E::FocusEvent{},
      E::PanelDismissed{},
      E::PillSelected{},
      E::DraftReviewAction{},
      made<E::DraftReviewAction>([](auto& e) {
        e.candidateId = "c-direct";
        e.finalText = "Yes";
      }),
      E::DraftReviewPasteResult{},
      made<E::DraftReviewPasteResult>([](auto& e) { e.failureCode = "paste_failed"; }),
      made<E::ActionTrigger>([&](auto& e) { e.head = head; }),
      E::ActionTrigger{readHead, destination, "2026-12-17T14:00:00.000Z", std::nullopt, capture},
      E::ActionTrigger{readHead, bareDestination, std::nullopt, std::nullopt, std::nullopt},
      E::ActionTrigger{readHead, destination, "2026-12-17T14:00:00.000Z", screenshot, capture},
      E::FlowAction{},
      made<E::FlowAction>([](auto& e) { e.editText = "Tomorrow"; }),
      E::ScreenTaskAction{},
      made<E::ScreenTaskAction>([](auto& e) {
        e.candidateId = "c-1";
        e.objectiveOverride = "Draft it";
      }),
      made<E::ScreenTaskRecaptured>([&](auto& e) { e.workspaceObservation = capture; }),
      made<E::ScreenTaskRecaptured>([](auto& e) { e.failureCode = "window_changed"; }),
      made<E::ScreenTaskRecapturedWithIndicator>([&](auto& e) { e.screenshot = screenshot; }),
      made<E::ScreenTaskRecapturedWithIndicator>([&](auto& e) { e.workspaceObservation = capture; }),
      E::ScreenTaskRecapturedWithIndicator{},
      // Every answer to a local OCR command names the command's grant.
      E::ScreenTaskLocalOcrCaptured{"r1", "g1", Json::object(), std::nullopt},
      E::ScreenTaskLocalOcrCaptured{"r1", "g1", std::nullopt, "disabled"},
      made<E::FinalPasteApprovalRequested>([&](auto& e) { e.event.binding = v1; }),
      made<E::FinalPasteApprovalRequested>([&](auto& e) { e.event.binding = v2; }),
      made<E::FinalPasteApprovalRequested>([&](auto& e) { e.event.binding = v2WithoutManifest; }),
      made<E::FinalPasteResult>([&](auto& e) { e.event.binding = v1; }),
      made<E::FinalPasteResult>([&](auto& e) {
        e.event.binding = v2;
        e.event.failureCode = "paste_failed";
      }),
      E::DictationTrigger{},
      E::DictationInsertResultEvent{},
      made<E::DictationInsertResultEvent>([](auto& e) { e.result.failureCode = "duplicate_request"; }),
      E::Log{},
  };
  const E::ObservationBuilder observation = [](const AXActiveWindowSemanticCapture&, const std::string&,
                                               const std::string&) { return Json::object(); };
  std::vector<Json> forms;
  for (const OverlayEvent& event : events) forms.push_back(event.toJSONObject(observation, "2026-12-17T14:00:00.000Z"));
  return forms;
}

// The objects inside events whose keys the reference lists too.
constexpr std::array<const char*, 3> kInnerObjects = {"capture_diagnostics", "visual_context", "destination"};

// What the forms show: each event's and each inner object's keys.
std::map<std::string, KeySets> writtenKeys() {
  std::map<std::string, std::vector<const Json*>> byName;
  const std::vector<Json> forms = eventForms();
  for (const Json& form : forms) {
    byName[form.value("type", "")].push_back(&form);
    for (const char* inner : kInnerObjects) {
      if (form.contains(inner)) byName[inner].push_back(&form[inner]);
    }
  }
  std::map<std::string, KeySets> keys;
  for (const auto& [name, objects] : byName) {
    std::map<std::string, std::size_t> seen;
    KeySets& sets = keys[name];
    for (const Json* object : objects) {
      for (const auto& [key, value] : object->items()) {
        ++seen[key];
        if (value.is_null()) sets.nullable.insert(key);
      }
    }
    for (const auto& [key, count] : seen) (count == objects.size() ? sets.always : sets.sometimes).insert(key);
  }
  return keys;
}

TEST(HostLinkReferenceTest, EveryCommandAndEventHasItsSection) {
  const std::vector<std::string> lines = linesOf(reference());
  ASSERT_FALSE(lines.empty()) << "docs/host-link.md is missing";
  const std::set<std::string> headings(lines.begin(), lines.end());
  for (std::string_view type : JSONRPC::commandTypes()) {
    EXPECT_TRUE(headings.contains("### `" + std::string(type) + "`")) << "no section for the command " << type;
  }
  for (const std::string& type : eventTypes()) {
    EXPECT_TRUE(headings.contains("### `" + type + "`")) << "no section for the event " << type;
  }
}

// Example lines: "host -> " a line the helper takes, "host x> " one it drops, "host <- " a line the
// helper wrote.
TEST(HostLinkReferenceTest, EveryExampleLineIsTrue) {
  const std::set<std::string> events = eventTypes();
  int taken = 0;
  int written = 0;
  for (const std::string& line : linesOf(reference())) {
    if (line.starts_with("host -> ")) {
      EXPECT_TRUE(JSONRPC::decodeLine(line.substr(8)).has_value()) << "dropped: " << line;
      ++taken;
    } else if (line.starts_with("host x> ")) {
      EXPECT_FALSE(JSONRPC::decodeLine(line.substr(8)).has_value()) << "taken: " << line;
    } else if (line.starts_with("host <- ")) {
      JsonReadResult event = readJson(line.substr(8));
      ASSERT_TRUE(event.ok()) << line;
      EXPECT_TRUE(events.contains(event->value("type", ""))) << "no such event: " << line;
      ++written;
    }
  }
  EXPECT_GT(taken, 5) << "the examples were not found";
  EXPECT_GT(written, 5) << "the examples were not found";
}

// The key table is the writer's, row by row; a row that differs is printed as it should read.
TEST(HostLinkReferenceTest, TheKeyTablesAreTheWritersKeys) {
  const std::map<std::string, KeySets> documented = documentedKeys(linesOf(reference()));
  const std::map<std::string, KeySets> written = writtenKeys();
  for (const std::string& type : eventTypes()) EXPECT_TRUE(written.contains(type)) << "no form of " << type;
  for (const auto& [name, keys] : written) {
    const auto row = documented.find(name);
    if (row == documented.end()) {
      ADD_FAILURE() << "no key table row for " << name << "; it reads: | `" << name << "` " << describe(keys);
      continue;
    }
    EXPECT_EQ(row->second, keys) << "the row of " << name << " should read: | `" << name << "` " << describe(keys);
  }
  for (const auto& [name, keys] : documented) EXPECT_TRUE(written.contains(name)) << "no such event: " << name;
}

// Each line the helper wrote in the examples has the keys its table row promises, and no other.
TEST(HostLinkReferenceTest, EveryWrittenExampleLineHasItsRowsKeys) {
  const std::vector<std::string> lines = linesOf(reference());
  const std::map<std::string, KeySets> documented = documentedKeys(lines);
  int checked = 0;
  for (const std::string& line : lines) {
    if (!line.starts_with("host <- ")) continue;
    JsonReadResult event = readJson(line.substr(8));
    ASSERT_TRUE(event.ok()) << line;
    const auto row = documented.find(event->value("type", ""));
    ASSERT_NE(row, documented.end()) << line;
    const KeySets& keys = row->second;
    for (const std::string& key : keys.always) EXPECT_TRUE(event->contains(key)) << "no " << key << ": " << line;
    for (const auto& [key, value] : event->items()) {
      EXPECT_TRUE(keys.always.contains(key) || keys.sometimes.contains(key)) << "unlisted " << key << ": " << line;
      EXPECT_TRUE(!value.is_null() || keys.nullable.contains(key)) << "null " << key << ": " << line;
    }
    ++checked;
  }
  EXPECT_GT(checked, 20) << "the worked examples were not found";
}

}  // namespace
}  // namespace zorvat
