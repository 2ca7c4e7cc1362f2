// The host link's reference (docs/host-link.md) cannot drift from the wire: every command type the
// decoder knows and every event type the writer makes has its own section, every host line in its
// examples decodes (or is dropped where the example says so), and every helper line is an event
// the writer makes.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "wire/command_decoder.h"
#include "wire/overlay_command.h"
#include "wire/overlay_event.h"

namespace zorvat {
namespace {

std::string reference() {
  const std::filesystem::path path =
      std::filesystem::path(__FILE__).parent_path().parent_path().parent_path() / "docs" / "host-link.md";
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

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

}  // namespace
}  // namespace zorvat
