// The workspace observation object: every object's exact key set, the refusals of its inputs,
// which elements become evidence and how they are numbered, and the security object.

#include "observation/ax_workspace_observation_reader.h"

#include <gtest/gtest.h>

namespace zorvat {
namespace {

using namespace AXWorkspaceObservationReader;

constexpr const char* kAt = "2025-01-31T09:05:07.042Z";

AXSemanticElementSnapshot element(std::string ref, std::optional<Rect> bounds, bool offscreen = false) {
  AXSemanticElementSnapshot out;
  out.elementRef = std::move(ref);
  out.role = "AXButton";
  out.name = "Save";
  out.bounds = bounds;
  out.offscreen = offscreen;
  out.associationRefs = {"r2"};
  return out;
}

AXActiveWindowSemanticCapture capture() {
  AXActiveWindowSemanticCapture out;
  out.bundleId = "com.example.editor";
  out.pid = 700;
  out.windowRef = std::string(64, 'a');
  out.title = "Report";
  out.windowBounds = Rect{100, 100, 800, 600};
  out.fingerprint = std::string(64, 'f');
  out.elements = {element("r1", Rect{110, 110, 50, 20})};
  return out;
}

bool keysAre(const Json& object, std::initializer_list<std::string_view> keys) { return hasExactKeys(object, keys); }

TEST(WorkspaceObservationTest, EveryObjectHasItsExactKeys) {
  const auto observation = workspaceObservationJSONObject(capture(), "req-1", kAt);
  ASSERT_TRUE(observation);
  const Json& o = *observation;
  EXPECT_TRUE(keysAre(
      o, {"version", "observationId", "triggerId", "capturedAt", "executionOs", "scope", "presentationMode",
          "explicitUserInstruction", "surfaces", "evidence", "security", "destination", "observationFingerprint"}));
  EXPECT_EQ(o["version"], "zorvat-workspace-observation/v1");
  EXPECT_EQ(o["observationId"], "observation-req-1");
  EXPECT_EQ(o["executionOs"], "macos");
  EXPECT_EQ(o["presentationMode"], "screen");
  EXPECT_TRUE(o["explicitUserInstruction"].is_null());
  EXPECT_TRUE(o["destination"].is_null());
  EXPECT_EQ(o["observationFingerprint"], std::string(64, 'f'));
  EXPECT_TRUE(keysAre(o["scope"], {"kind", "appId", "windowRef"}));
  EXPECT_EQ(o["scope"]["kind"], "active_window");
  ASSERT_EQ(o["surfaces"].size(), 1u);
  const Json& surface = o["surfaces"][0];
  EXPECT_TRUE(keysAre(surface, {"surfaceId", "kind", "browserContext", "appId", "processId", "windowRef", "tabRef",
                                "displayId", "titleLabel", "origin", "bounds", "version"}));
  EXPECT_EQ(surface["surfaceId"], "surface-" + std::string(64, 'a'));
  EXPECT_EQ(surface["processId"], 700);
  EXPECT_TRUE(surface["processId"].is_number_integer());
  EXPECT_EQ(surface["titleLabel"], "Report");
  EXPECT_EQ(surface["version"], o["observationFingerprint"]);
  EXPECT_TRUE(keysAre(surface["bounds"], {"x", "y", "width", "height"}));
  EXPECT_TRUE(keysAre(o["security"], {"secureFieldsRemoved", "redactionsApplied", "privateModeDetected",
                                      "rawPixelsUploaded", "policyWarnings"}));
  EXPECT_EQ(o["security"]["redactionsApplied"], Json::array());
  EXPECT_EQ(o["security"]["policyWarnings"], Json::array());
  EXPECT_TRUE(o["security"]["privateModeDetected"].is_null());
  EXPECT_EQ(o["security"]["rawPixelsUploaded"], false);
  ASSERT_EQ(o["evidence"].size(), 1u);
  const Json& item = o["evidence"][0];
  EXPECT_TRUE(keysAre(item, {"evidenceId", "surfaceId", "kind", "element"}));
  EXPECT_EQ(item["evidenceId"], "evidence-0-r1");
  EXPECT_EQ(item["kind"], "ui_element");
  EXPECT_TRUE(keysAre(item["element"], {"elementRef", "source", "role", "name", "text", "bounds", "enabled", "focused",
                                        "selected", "editable", "offscreen", "associationRefs", "confidence"}));
  EXPECT_TRUE(item["element"]["text"].is_null());
  EXPECT_TRUE(item["element"]["enabled"].is_null());
  EXPECT_EQ(item["element"]["source"], "ax");
  EXPECT_EQ(item["element"]["associationRefs"], Json::array({"r2"}));
  EXPECT_EQ(item["element"]["confidence"], 1.0);
}

TEST(WorkspaceObservationTest, RefusesBadInputs) {
  struct Case {
    const char* name;
    std::string triggerId;
    std::string at;
    std::function<void(AXActiveWindowSemanticCapture&)> spoil;
  };
  const Case cases[] = {
      {"blank trigger", " \t\n", kAt, nullptr},
      {"513 characters", std::string(513, 'x'), kAt, nullptr},
      {"no milliseconds", "t", "2025-01-31T09:05:07Z", nullptr},
      {"zone offset", "t", "2025-01-31T09:05:07.042+00:00", nullptr},
      {"four fraction digits", "t", "2025-01-31T09:05:07.0420Z", nullptr},
      {"empty window", "t", kAt, [](AXActiveWindowSemanticCapture& c) { c.windowBounds.width = 0; }},
      {"infinite window", "t", kAt,
       [](AXActiveWindowSemanticCapture& c) { c.windowBounds.x = std::numeric_limits<double>::infinity(); }},
      {"no bundle", "t", kAt, [](AXActiveWindowSemanticCapture& c) { c.bundleId.clear(); }},
      {"no pid", "t", kAt, [](AXActiveWindowSemanticCapture& c) { c.pid = 0; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AXActiveWindowSemanticCapture input = capture();
    if (c.spoil) c.spoil(input);
    EXPECT_EQ(workspaceObservationJSONObject(input, c.triggerId, c.at), std::nullopt);
  }
  const auto longest = workspaceObservationJSONObject(capture(), std::string(512, 'x'), kAt);
  ASSERT_TRUE(longest);
  EXPECT_EQ((*longest)["observationId"].get<std::string>().size(), 524u);
  const auto padded = workspaceObservationJSONObject(capture(), " req", kAt);
  ASSERT_TRUE(padded);
  EXPECT_EQ((*padded)["triggerId"], " req");
  EXPECT_EQ((*padded)["observationId"], "observation- req");
}

TEST(WorkspaceObservationTest, OnlyElementsInsideTheWindowAreEvidence) {
  AXActiveWindowSemanticCapture input = capture();
  input.elements = {
      element("out_by_one", Rect{100, 100, 801, 600}),
      element("no_bounds", std::nullopt),
      element("marked_offscreen", Rect{110, 110, 10, 10}, true),
      element("whole_window", Rect{100, 100, 800, 600}),
      element("zero_height", Rect{110, 110, 10, 0}),
      element("inside", Rect{200, 200, 10, 10}),
  };
  const auto observation = workspaceObservationJSONObject(input, "t", kAt);
  ASSERT_TRUE(observation);
  std::vector<std::string> ids;
  for (const Json& item : (*observation)["evidence"]) ids.push_back(item["evidenceId"]);
  EXPECT_EQ(ids, (std::vector<std::string>{"evidence-0-whole_window", "evidence-1-inside"}));

  input.elements.clear();
  EXPECT_EQ((*workspaceObservationJSONObject(input, "t", kAt))["evidence"], Json::array());
}

TEST(WorkspaceObservationTest, SecurityAndNullables) {
  AXActiveWindowSemanticCapture input = capture();
  input.secureFieldsRemoved = 3;
  input.truncated = true;
  input.title.reset();
  const auto observation = workspaceObservationJSONObject(input, "t", kAt);
  ASSERT_TRUE(observation);
  const Json& security = (*observation)["security"];
  EXPECT_EQ(security["secureFieldsRemoved"], 3);
  EXPECT_EQ(security["redactionsApplied"], Json::array({"secure_text_field"}));
  EXPECT_EQ(security["policyWarnings"], Json::array({"capture_truncated"}));
  EXPECT_TRUE((*observation)["surfaces"][0]["titleLabel"].is_null());
  input.privateModeDetected = false;
  EXPECT_EQ((*workspaceObservationJSONObject(input, "t", kAt))["security"]["privateModeDetected"], false);
}

TEST(WorkspaceObservationTest, TwoTriggersDifferOnlyInTheirStamps) {
  Json first = *workspaceObservationJSONObject(capture(), "one", kAt);
  Json second = *workspaceObservationJSONObject(capture(), "two", "2025-02-01T00:00:00.000Z");
  for (const char* key : {"observationId", "triggerId", "capturedAt"}) {
    EXPECT_NE(first[key], second[key]);
    first.erase(key);
    second.erase(key);
  }
  EXPECT_EQ(first, second);
}

}  // namespace
}  // namespace zorvat
