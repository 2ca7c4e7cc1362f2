// The process owns the one injector, on the process's own desktop and file system: a paste of a
// file that exists goes through the desktop's pasteboard and keys; one that names nothing pastes
// nothing.

#include "shell/overlay_process.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "delivery/injector.h"
#include "support/overlay_process_fixture.h"
#include "support/scene_desktop.h"

namespace zorvat {
namespace {

TEST(OverlayProcessTest, TheInjectorPastesThroughTheProcesssDesktopAndFiles) {
  char folder[] = "/tmp/zorvat-overlay-process-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string attachment = std::string(folder) + "/notes.txt";
  std::ofstream(attachment) << "notes";

  testsupport::OverlayProcessFixture fixture({}, SimTraceLines::kKeep);
  fixture.desktop.permissions.setAccessibilityTrusted(true);
  Injector& injector = fixture.process.injector();
  EXPECT_EQ(&injector, &fixture.process.injector());

  EXPECT_FALSE(injector.paste("", {std::string(folder) + "/missing.txt"}, std::nullopt));
  EXPECT_TRUE(testsupport::traceOf(fixture.desktop, "keys_posted").empty());

  EXPECT_TRUE(injector.paste("", {attachment}, std::nullopt));
  EXPECT_EQ(testsupport::traceOf(fixture.desktop, "keys_posted").size(), 1u);
  std::filesystem::remove_all(folder);
}

// However the process ends, it ends through terminate(): a restore still waiting falls due as it
// would have without the end (the application reads the paste first), gives the user's items back,
// and only then does the terminator run.
TEST(OverlayProcessTest, EndingGivesThePasteboardBackBeforeTheTerminator) {
  testsupport::OverlayProcessFixture fixture({}, SimTraceLines::kKeep);
  fixture.desktop.permissions.setAccessibilityTrusted(true);
  const std::vector<PasteboardItem> earlier{PasteboardItem{{{"public.utf8-plain-text", "earlier clip"}}},
                                            PasteboardItem{{{"public.html", "<b>earlier</b>"}}}};
  const auto items = [&] {
    return fixture.desktop.world().withModel([](SimDesktopModel& model) { return model.pasteboard.items; });
  };
  fixture.desktop.world().withModel([&](SimDesktopModel& model) { model.pasteboard.items = earlier; });
  std::vector<PasteboardItem> atTermination;

  bool terminated = false;
  fixture.process.setTerminator([&] {
    atTermination = items();
    terminated = true;
  });

  ASSERT_TRUE(fixture.process.injector().paste("Sure", {}, std::nullopt));
  ASSERT_NE(items(), earlier);
  fixture.desktop.loop.advance(50);
  fixture.process.terminate();
  EXPECT_TRUE(fixture.process.isEnding());
  fixture.desktop.loop.advance(149);
  EXPECT_FALSE(terminated);
  EXPECT_NE(items(), earlier) << "the application may not have read the paste yet";
  fixture.desktop.loop.advance(1);
  EXPECT_TRUE(terminated);
  EXPECT_EQ(atTermination, earlier);
}

}  // namespace
}  // namespace zorvat
