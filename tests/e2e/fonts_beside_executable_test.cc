// The helper finds its fonts' configuration beside itself, wherever it lies: a copy started from
// another folder draws its panels as the built helper does, and a copy without the configuration
// still runs, draws its panels without text and says why once, to the host and in the desktop's
// trace. The test waits on the helper's own lines and trace, so nothing depends on the machine's
// speed.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/json.h"
#include "support/keys_e2e.h"

namespace zorvat {
namespace {

using testsupport::SceneHelper;

const std::filesystem::path kBuiltHelper = ZORVAT_HELPER_PATH;
constexpr const char* kFontsConf = ZORVAT_UI_FONTS_CONF_NAME;
constexpr const char* kFontsNotLoaded = "Panel fonts not loaded, panels show no text: ";

// One Retina screen and nothing else: the flow card needs no application.
const Json kScene = Json{
    {"scene", "zorvat-simulated-desktop/v1"},
    {"screens",
     Json::array({Json{{"frame", {0, 0, 1440, 900}}, {"visible_frame", {0, 0, 1440, 875}}, {"backing_scale", 2.0}}})}};

const Json kShowFlow =
    Json{{"type", "show_flow"},
         {"request_id", "flow-1"},
         {"anchor", {{"x", 600}, {"y", 300}}},
         {"title", "Reply to Mei"},
         {"steps", Json::array({Json{{"ordinal", 1}, {"label", "Send the reply"}, {"side_effect", "no_undo"}}})},
         {"primary_label", "Send reply"},
         {"draft_body", "\xE5\xA5\xBD\xE7\x9A\x84\xEF\xBC\x8C see you Friday \xF0\x9F\x91\x8D"}};

struct HelperRun {
  std::vector<Json> events;    // every event the host read, in order
  std::vector<Json> warnings;  // the desktop's helper_warning lines
  std::string picture;         // the flow card's last snapshot, PNG bytes
  int exitStatus = -1;
};

bool isFlowSnapshot(const Json& line) {
  return line.value("event", "") == "panel_snapshot" && line.value("panel", "") == "flow";
}

std::vector<Json> fontWarnings(const std::vector<Json>& events) {
  std::vector<Json> found;
  for (const Json& event : events) {
    if (event.value("type", "") == "log" && event.value("msg", "").starts_with(kFontsNotLoaded)) found.push_back(event);
  }
  return found;
}

class FontsBesideExecutableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/zorvat-fonts-e2e-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

  // The built helper copied into a folder of its own, alone or with its fonts' configuration.
  std::filesystem::path copyOfHelper(const std::string& name, bool withFontsConf) {
    const std::filesystem::path folder = folder_ / name;
    std::filesystem::create_directory(folder);
    std::filesystem::copy_file(kBuiltHelper, folder / kBuiltHelper.filename());
    if (withFontsConf) std::filesystem::copy_file(kBuiltHelper.parent_path() / kFontsConf, folder / kFontsConf);
    return folder / kBuiltHelper.filename();
  }

  // Runs `executable` on the scene, shows a flow card, waits until the desktop drew it, and ends
  // the helper.
  HelperRun runHelper(const std::filesystem::path& executable, const std::string& name) {
    const std::filesystem::path snapshots = folder_ / (name + "-snapshots");
    std::filesystem::create_directory(snapshots);
    SceneHelper helper(kScene, {{"ZORVAT_SIMULATED_DESKTOP_SNAPSHOTS", snapshots.string()}}, executable.string());
    helper.send(kShowFlow);
    const auto drawn = helper.waitForTrace(
        [](const std::vector<Json>& lines) { return std::any_of(lines.begin(), lines.end(), isFlowSnapshot); });
    EXPECT_TRUE(drawn) << executable << " never drew the flow card";
    helper.send(Json{{"type", "shutdown"}});
    HelperRun run;
    for (Json event = helper.next(); !event.is_null(); event = helper.next()) {
      run.events.push_back(event);
    }
    run.exitStatus = helper.process().waitForExit().value_or(-1);
    std::string file;
    for (const Json& line : helper.trace()) {
      if (isFlowSnapshot(line)) file = line.value("file", "");
      if (line.value("event", "") == "helper_warning") run.warnings.push_back(line);
    }
    std::ifstream in(snapshots / file, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    run.picture = bytes.str();
    return run;
  }

  std::filesystem::path folder_;
};

TEST_F(FontsBesideExecutableTest, ACopyInAnotherFolderDrawsItsPanelsAsTheBuiltHelperDoes) {
  const HelperRun built = runHelper(kBuiltHelper, "built");
  const HelperRun moved = runHelper(copyOfHelper("elsewhere", true), "moved");
  for (const HelperRun* run : {&built, &moved}) {
    EXPECT_EQ(run->exitStatus, 0);
    EXPECT_FALSE(run->picture.empty());
    EXPECT_TRUE(fontWarnings(run->events).empty());
    EXPECT_TRUE(run->warnings.empty());
  }
  EXPECT_TRUE(moved.picture == built.picture) << "the copy draws the card otherwise";
}

TEST_F(FontsBesideExecutableTest, ACopyWithoutItsFontConfigurationDrawsNoTextAndSaysWhyOnce) {
  const HelperRun built = runHelper(kBuiltHelper, "built");
  const std::filesystem::path copy = copyOfHelper("bare", false);
  const HelperRun bare = runHelper(copy, "bare");
  EXPECT_EQ(bare.exitStatus, 0);
  const std::string message =
      kFontsNotLoaded + ("cannot read the font configuration " + (copy.parent_path() / kFontsConf).string());
  EXPECT_EQ(fontWarnings(bare.events), (std::vector<Json>{testsupport::logLine("warn", message)}));
  ASSERT_EQ(bare.warnings.size(), 1u);
  EXPECT_EQ(bare.warnings[0].value("msg", ""), message);
  // The card is still drawn, without its glyphs.
  EXPECT_FALSE(bare.picture.empty());
  EXPECT_FALSE(bare.picture == built.picture);
}

}  // namespace
}  // namespace zorvat
