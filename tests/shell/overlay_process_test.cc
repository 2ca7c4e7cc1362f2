// The process owns the one injector, on the process's own desktop and file system: a paste of a
// file that exists goes through the desktop's pasteboard and keys; one that names nothing pastes
// nothing.

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "delivery/injector.h"
#include "shell/overlay_process.h"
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

}  // namespace
}  // namespace zorvat
