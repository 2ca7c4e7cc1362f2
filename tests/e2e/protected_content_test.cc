// Protected content through the executable: a chat thread that holds a group marked as protected
// content (with a plain text below it), a secure text field and a text whose subrole says it is a
// revealed password. The cursor trigger sends the conversation, the action trigger the destination
// with its conversation and semantic capture; no byte of standard output holds any of their words,
// while the rest of the thread still goes to the host.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "support/keys_e2e.h"
#include "support/shipped_scene.h"

namespace zorvat {
namespace {

using testsupport::SceneHelper;
using testsupport::shippedScene;

// Every word the scene keeps behind protection: the group's description and the text below it, the
// secure field's title, placeholder and value, the revealed password.
const char* const kProtectedWords[] = {"ZEBRA-4471", "ORCHID-7316", "KESTREL-9020", "hunter2-KESTREL", "MARIGOLD-5512"};

// Everything the helper wrote, and the two trigger events among it.
struct Output {
  std::string bytes;
  Json cursor;
  Json action;
};

// Runs the scene's two double taps (cursor, then action) and shuts the helper down, keeping every
// line of standard output as written. The cursor's event is the first of `cursorEventTypes` written.
Output runBothTriggers(const Json& scene, const std::vector<std::string>& cursorEventTypes) {
  SceneHelper helper(scene);
  helper.send(Json{{"type", "config"},
                   {"enabled", true},
                   {"action_enabled", true},
                   {"screen_observation_enabled", true},
                   {"allowlist", {"com.apple.MobileSMS"}}});
  Output out;
  while (out.cursor.is_null() || out.action.is_null()) {
    const std::optional<std::string> line = helper.process().readLine();
    if (!line) break;
    out.bytes += *line + "\n";
    JsonReadResult event = readJson(*line);
    if (!event) continue;
    for (const std::string& type : cursorEventTypes) {
      if ((*event)["type"] == type && out.cursor.is_null()) out.cursor = *event;
    }
    if ((*event)["type"] == "action_trigger") out.action = *event;
  }
  helper.send(Json{{"type", "shutdown"}});
  while (const std::optional<std::string> line = helper.process().readLine()) out.bytes += *line + "\n";
  EXPECT_EQ(helper.process().waitForExit(), 0);
  return out;
}

struct PathCase {
  const char* name;
  int osMajor;  // before 14 there is no one-shot screenshot: the cursor sends a mouse event
  bool screenRecording;
  // The cursor's event; the visual path's screenshot has a budget of real time, and on a machine
  // loaded past it the helper falls back to the mouse event, which must hold no protected word either.
  std::vector<std::string> cursorEvents;
};

class ProtectedContentE2E : public ::testing::TestWithParam<PathCase> {};

TEST_P(ProtectedContentE2E, NoProtectedWordReachesStandardOutput) {
  Json scene = shippedScene("protected_chat.json");
  scene["system"]["os_major"] = GetParam().osMajor;
  scene["permissions"]["screen_recording"] = GetParam().screenRecording;
  const Output out = runBothTriggers(scene, GetParam().cursorEvents);
  ASSERT_TRUE(out.cursor.is_object()) << out.bytes;
  ASSERT_TRUE(out.action.is_object()) << out.bytes;

  for (const char* word : kProtectedWords) EXPECT_EQ(out.bytes.find(word), std::string::npos) << "sent: " << word;

  // The unprotected neighbours of each protected element still go, in both contexts, when the path
  // ran as meant (a fallback under load may carry a capture that ran out of time).
  if (out.cursor["type"] != GetParam().cursorEvents.front()) {
    GTEST_SKIP() << "the visual path fell back to " << out.cursor["type"].dump() << " under load: no protected word "
                 << "was sent, and the neighbours were not checked";
  }
  const std::string cursorContext = out.cursor.value("context_text", "");
  EXPECT_NE(cursorContext.find("Them: Are we still on for the review tomorrow?\nYou: Yes, 10am works for me.\n"
                               "Them: Great, I'll book the room.\nYou: Thanks!"),
            std::string::npos)
      << cursorContext;
  EXPECT_EQ(out.action.value("context_text", ""), cursorContext);
  // The semantic capture withholds the same three elements by the same rule.
  EXPECT_EQ(out.action["workspace_observation"]["security"]["secureFieldsRemoved"], 3) << out.action.dump();
}

INSTANTIATE_TEST_SUITE_P(Paths, ProtectedContentE2E,
                         ::testing::Values(PathCase{"ConversationPath", 13, false, {"mouse_event"}},
                                           PathCase{
                                               "VisualDraftPath", 14, true, {"visual_draft_trigger", "mouse_event"}}),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace zorvat
