// The simulated pasteboard: the change count moves on every clear (the helper's or the user's
// copy) and never on a write, items keep every type in order (any bytes), a failing call changes
// nothing, and each change is traced with the count.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/sim/sim_text_editing.h"
#include "support/scene_desktop.h"

namespace zorvat {
namespace {

using testsupport::buildSceneText;
using testsupport::traceOf;

const std::string kScene = R"({"scene": "zorvat-simulated-desktop/v1",
  "pasteboard": {"change_count": 41, "items": [
    [{"type": "public.utf8-plain-text", "text": "earlier clip"}, {"type": "public.html", "text": "<b>earlier</b>"}],
    [],
    [{"type": "com.example.raw", "base64": "/wABAg=="}]]}})";

// What kScene must read back as, with the empty middle item keeping its place. The raw bytes are
// given with their length, 4, since the second byte is zero and a string built from the literal
// alone would end after the first.
const std::vector<PasteboardItem> kSceneItems = {
    PasteboardItem{{{"public.utf8-plain-text", "earlier clip"}, {"public.html", "<b>earlier</b>"}}},
    PasteboardItem{},
    PasteboardItem{{{"com.example.raw", std::string("\xFF\x00\x01\x02", 4)}}},
};

class SimPasteboardTest : public ::testing::Test {
 protected:
  void SetUp() override { buildSceneText(desktop, kScene); }
  SimDesktop desktop{SimTraceLines::kKeep};
  // This refers into desktop, which has to stay declared above it: members are initialised in the
  // order of their declaration.
  SimPasteboard& pasteboard = desktop.services.pasteboard;
};

TEST_F(SimPasteboardTest, ClearAddsOneAndAWriteAppendsWithoutMovingTheCount) {
  EXPECT_EQ(*pasteboard.changeCount(), 41);
  EXPECT_EQ(*pasteboard.readItems(), kSceneItems);

  EXPECT_EQ(*pasteboard.clearContents(), 42);
  EXPECT_TRUE(pasteboard.readItems()->empty());
  // An item may hold a type with an empty text; it has to be read back and traced like the others.
  const PasteboardItem text{{{"public.utf8-plain-text", "reply"}, {"org.nspasteboard.TransientType", ""}}};
  const PasteboardItem file{{{"public.file-url", "file:///tmp/a.txt"}}};
  ASSERT_TRUE(pasteboard.writeItems({text}).ok());
  // The second write adds to the first instead of replacing it, and the count stays at the clear's
  // 42.
  ASSERT_TRUE(pasteboard.writeItems({file}).ok());
  EXPECT_EQ(*pasteboard.changeCount(), 42);
  EXPECT_EQ(*pasteboard.readItems(), (std::vector<PasteboardItem>{text, file}));

  // Restoring a snapshot is clear + write of what was read: every item and type comes back.
  EXPECT_EQ(*pasteboard.clearContents(), 43);
  ASSERT_TRUE(pasteboard.writeItems(kSceneItems).ok());
  EXPECT_EQ(*pasteboard.readItems(), kSceneItems);

  const std::vector<Json> cleared = traceOf(desktop, SimTextTraceEvent::kPasteboardCleared);
  EXPECT_EQ(cleared,
            (std::vector<Json>{{{"by", "helper"}, {"change_count", 42}}, {{"by", "helper"}, {"change_count", 43}}}));
  // Three writes were made; written[2] is the restored snapshot, and its items[2] holds the raw
  // bytes.
  const std::vector<Json> written = traceOf(desktop, SimTextTraceEvent::kPasteboardWritten);
  ASSERT_EQ(written.size(), 3u);
  EXPECT_EQ(written[0]["items"],
            Json::array({Json::array({{{"type", "public.utf8-plain-text"}, {"text", "reply"}},
                                      {{"type", "org.nspasteboard.TransientType"}, {"text", ""}}})}));
  EXPECT_EQ(written[2]["items"][2], Json::array({{{"type", "com.example.raw"}, {"base64", "/wABAg=="}}}))
      << "bytes that are not text are traced in base64";
}

TEST_F(SimPasteboardTest, AUsersCopyIsAClearAndOneTextItem) {
  // The copy acts on the world, not through the pasteboard's own calls, so its clear is traced as
  // the user's. The count goes from the scene's 41 to 42.
  simCopyText(desktop.world(), "copied by hand");
  EXPECT_EQ(*pasteboard.changeCount(), 42);
  EXPECT_EQ(*pasteboard.readItems(), (std::vector<PasteboardItem>{{{{"public.utf8-plain-text", "copied by hand"}}}}));
  EXPECT_EQ(traceOf(desktop, SimTextTraceEvent::kPasteboardCleared),
            (std::vector<Json>{{{"by", "user"}, {"change_count", 42}}}));
  // Two copies of the same text still move the count: an owner cannot tell them apart otherwise.
  simCopyText(desktop.world(), "copied by hand");
  EXPECT_EQ(*pasteboard.changeCount(), 43);
}

class FailingCallTest : public SimPasteboardTest, public ::testing::WithParamInterface<std::string_view> {};

TEST_P(FailingCallTest, FailsWithItsNameAndChangesNothing) {
  const std::string_view failing = GetParam();
  pasteboard.setFailing(failing, true);
  const PasteboardItem item{{{"public.utf8-plain-text", "x"}}};
  struct Call {
    std::string_view name;
    std::optional<PasteboardError> error;
  };
  // The four calls return results with different value types; keeping just the error, or nothing,
  // lets them share one table.
  auto errorOf = [](const auto& result) { return result.ok() ? std::nullopt : std::optional(result.error()); };
  // A braced list is evaluated from left to right, so the calls run in the order written, with the
  // clear after the read and before the write. The counts and items expected below depend on that
  // order.
  const std::vector<Call> calls = {
      {PasteboardOperation::kChangeCount, errorOf(pasteboard.changeCount())},
      {PasteboardOperation::kReadItems, errorOf(pasteboard.readItems())},
      {PasteboardOperation::kClearContents, errorOf(pasteboard.clearContents())},
      {PasteboardOperation::kWriteItems, errorOf(pasteboard.writeItems({item}))},
  };
  for (const Call& call : calls) {
    SCOPED_TRACE(std::string(call.name));
    EXPECT_EQ(call.error.has_value(), call.name == failing);
    if (call.error) {
      EXPECT_EQ(call.error->operation, failing);
    }
  }
  // The checks below use changeCount and readItems themselves, so the scripted failure has to be
  // lifted first.
  pasteboard.setFailing(failing, false);
  // Only the calls that worked had an effect.
  const bool clearWorked = failing != PasteboardOperation::kClearContents;
  const bool writeWorked = failing != PasteboardOperation::kWriteItems;
  EXPECT_EQ(*pasteboard.changeCount(), clearWorked ? 42 : 41);
  // With the clear failing, the new item is appended to the scene's three and the count stays 41.
  // With the write failing, the pasteboard is empty at 42. With either reading call failing, it
  // holds the new item alone at 42.
  std::vector<PasteboardItem> expected = clearWorked ? std::vector<PasteboardItem>{} : kSceneItems;
  if (writeWorked) expected.push_back(item);
  EXPECT_EQ(*pasteboard.readItems(), expected);
  // A refusal carries the count of its moment. The write comes after the clear and so shows 42;
  // the other three are refused while the count is still 41.
  EXPECT_EQ(traceOf(desktop, SimTextTraceEvent::kPasteboardRefused),
            (std::vector<Json>{{{"operation", std::string(failing)},
                                {"change_count", failing == PasteboardOperation::kWriteItems ? 42 : 41}}}));
}

INSTANTIATE_TEST_SUITE_P(EachCall, FailingCallTest,
                         ::testing::Values(PasteboardOperation::kChangeCount, PasteboardOperation::kClearContents,
                                           PasteboardOperation::kWriteItems, PasteboardOperation::kReadItems));

TEST(SimPasteboardSceneTest, AFailingCallCanBeScriptedAndTheFinalStateShowsThePasteboard) {
  SimDesktop desktop{SimTraceLines::kKeep};
  buildSceneText(desktop, R"({"scene": "zorvat-simulated-desktop/v1",
      "pasteboard": {"change_count": 3, "fail": ["writeItems"]}})");
  SimPasteboard& pasteboard = desktop.services.pasteboard;
  EXPECT_EQ(*pasteboard.clearContents(), 4);
  EXPECT_FALSE(pasteboard.writeItems({PasteboardItem{{{"public.utf8-plain-text", "x"}}}}).ok());
  // This writes the final state to the trace, so it must come before the trace is read. The clear
  // took effect, and the refused write left no items.
  desktop.world().finishTrace();
  const std::vector<Json> state = traceOf(desktop, SimTraceEvent::kFinalState);
  ASSERT_EQ(state.size(), 1u);
  EXPECT_EQ(state[0]["pasteboard"], (Json{{"change_count", 4}, {"items", Json::array()}}));
}

}  // namespace
}  // namespace zorvat
