// The host's local OCR command: the source observation, the visual-capture grant and their times.

#include "wire/active_window_local_ocr_protocol.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/json_writer.h"
#include "platform/geometry.h"
#include "support/json_edits.h"
#include "support/text_samples.h"

namespace zorvat {
namespace {

using namespace zorvat::testsupport;
namespace W = ActiveWindowLocalOcrWire;

// Takes one valid command as JSON, changes it in one or a few places, and checks whether the
// parser accepts it and which values it hands back. command() supplies the accepted baseline, so a
// refusal can be put down to the change made. Most rules are tables of edits, where a JSON pointer
// names the place to change and expectAll() applies one expected verdict to the whole table.
// Number spellings take another path: parseWithNumber() patches the written text and reads it
// again, because a number already held as a double would have lost the digits under test. The
// tests share constants and no mutable state, so they can run in any order.
const std::string kFingerprint = std::string(64, 'a');
// The operating system that parse() tells the parser to expect. It has to equal both executionOs
// values in command(), or the baseline itself would be refused and the accepting tests would fail.
const std::string kOs = "macos";

// A valid command whose request id is also the observation's and the grant's trigger id.
Json command(const std::string& requestId = "req-1") {
  // The times leave room on all sides: the indicator is shown 1 s before the capture, the grant
  // follows 1 s after it, and the grant expires 20 s later. The fractional y of 200.5 shows
  // whether bounds survive without rounding. The ids and fingerprints that must agree across the
  // two objects are left out here and filled in below.
  Json object = Json::parse(R"({
    "type": "capture_screen_task_local_ocr",
    "source_observation": {
      "version": "zorvat-workspace-observation/v1", "observationId": "obs-1",
      "capturedAt": "2025-03-04T05:06:07.089Z", "executionOs": "macos",
      "scope": {"kind": "active_window", "appId": "com.example.notes", "windowRef": "win-1"},
      "presentationMode": "screen", "explicitUserInstruction": null,
      "surfaces": [{
        "surfaceId": "surface-1", "kind": "window", "browserContext": false,
        "appId": "com.example.notes", "processId": 812, "windowRef": "win-1", "tabRef": null,
        "displayId": null, "titleLabel": "Notes", "origin": null,
        "bounds": {"x": 100, "y": 200.5, "width": 800, "height": 600}, "version": "v-1"}],
      "evidence": [{"kind": "text", "text": "anything"}],
      "security": {"secureFieldsRemoved": 0, "redactionsApplied": [], "privateModeDetected": false,
                   "rawPixelsUploaded": false, "policyWarnings": ["semantic_gap"]},
      "destination": null
    },
    "visual_grant": {
      "version": "zorvat-active-window-visual-capture-grant/v1", "grantId": "grant-1",
      "sourceObservationId": "obs-1", "executionOs": "macos",
      "scope": {"kind": "active_window", "appId": "com.example.notes", "windowRef": "win-1"},
      "purpose": "local_ocr_after_semantic_gap",
      "indicatorShownAt": "2025-03-04T05:06:06.089Z", "grantedAt": "2025-03-04T05:06:08.089Z",
      "expiresAt": "2025-03-04T05:06:28.089Z", "rawPixelUploadAllowed": false
    }})");
  // One argument feeds all three places, because the parser refuses a command whose trigger ids
  // differ from its request id. A test of the id itself can therefore pass any text without
  // breaking that link by accident.
  object["request_id"] = requestId;
  object["source_observation"]["triggerId"] = requestId;
  object["visual_grant"]["triggerId"] = requestId;
  // The grant has to repeat the observation's fingerprint, so both places get the same constant. A
  // test that changes one of them must change the other too if it wants the pair to keep matching.
  object["source_observation"]["observationFingerprint"] = kFingerprint;
  object["visual_grant"]["sourceObservationFingerprint"] = kFingerprint;
  return object;
}

// Fixes the expected system to kOs so that the tests vary the JSON alone. A check against another
// system has to call parseCommand directly.
std::optional<ActiveWindowLocalOcrCommand> parse(const Json& object) {
  return ActiveWindowLocalOcrProtocol::parseCommand(object, kOs);
}

// Applies each edit to a fresh command(), so edits do not pile up and a row stands for exactly one
// changed value. The check is an EXPECT, which lets the remaining rows run after a failure; the
// row's name and pointer are printed to tell which one it was.
void expectAll(const std::vector<Edit>& edits, bool accepted) {
  for (const auto& e : edits) {
    EXPECT_EQ(parse(edited(command(), e.pointer, e.value)).has_value(), accepted) << e.name << " (" << e.pointer << ")";
  }
}

// Prefixes of JSON pointers; a test appends "/key" to reach one value. The surface prefix ends in
// the list index 0, so it addresses the single surface of the baseline and not the list around it.
const std::string kObservation = "/source_observation";
const std::string kGrant = "/visual_grant";
const std::string kSurface = "/source_observation/surfaces/0";
const std::string kSecurity = "/source_observation/security";

// Guards against values being taken from the wrong object: several names, such as appId and
// windowRef, occur in the scope, the surface and the grant.
TEST(LocalOcrCommandTest, TakesEveryFieldFromItsPlace) {
  const Json source = command();
  const auto parsed = parse(source);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->requestId, "req-1");
  EXPECT_EQ(parsed->grantId, "grant-1");
  EXPECT_EQ(parsed->appId, "com.example.notes");
  EXPECT_EQ(parsed->processId, 812);
  EXPECT_EQ(parsed->windowRef, "win-1");
  EXPECT_EQ(parsed->surfaceId, "surface-1");
  EXPECT_EQ(parsed->surfaceVersion, "v-1");
  EXPECT_EQ(parsed->surfaceBounds, (Rect{100, 200.5, 800, 600}));
  EXPECT_EQ(parsed->titleLabel, "Notes");
  EXPECT_EQ(parsed->sourceObservationFingerprint, kFingerprint);
  EXPECT_EQ(parsed->sourceSecureFieldsRemoved, 0);
  // Times come back as milliseconds since the Unix epoch. 2025-03-04T05:06:08.089Z is
  // 1741064768089, and the expiry 20 s later is that number plus 20000.
  EXPECT_EQ(parsed->grantedAt, 1741064768089);
  EXPECT_EQ(parsed->expiresAt, 1741064788089);
  // The observation is also kept whole and unchanged. Parts without a field checked above, such as
  // the evidence list, can still be read from it after parsing.
  EXPECT_EQ(parsed->sourceObservation, source["source_observation"]);
}

// A key too many and a key too few both refuse the command, at the top level and inside the nested
// objects listed here. Adding a field to the format therefore means changing the parser and
// command() together.
TEST(LocalOcrCommandTest, EveryObjectHasAnExactKeySet) {
  // JSON pointers to the objects under test. The empty pointer is the command itself. Items of the
  // evidence list are not among them; other tests require that they are objects and nothing more.
  const std::vector<std::string> levels = {
      "", kObservation, kGrant, kObservation + "/scope", kGrant + "/scope", kSurface, kSecurity, kSurface + "/bounds"};
  for (const auto& level : levels) {
    // The extra key is tried with null as well as with a number, because an unknown key must count
    // by being present, whatever its value.
    EXPECT_FALSE(parse(edited(command(), level + "/extra", Json(nullptr)))) << "extra key in " << level;
    EXPECT_FALSE(parse(edited(command(), level + "/extra", 1))) << "extra key in " << level;
    // The keys to remove are read from the baseline and not listed by hand, so a key added to
    // command() is covered at once. At the top level these are type, request_id,
    // source_observation and visual_grant.
    const Json object = command().at(Json::json_pointer(level));
    for (const auto& item : object.items()) {
      // An edit with no value removes the key. This matters for keys whose valid value is null,
      // such as tabRef: null is accepted there, but leaving the key out is not.
      EXPECT_FALSE(parse(edited(command(), level + "/" + item.key(), std::nullopt)))
          << "missing " << level << "/" << item.key();
    }
  }
  // The command and its two large members must be objects; a list or a text in their place is
  // refused and does not count as an object without keys.
  EXPECT_FALSE(parse(Json::array()));
  EXPECT_FALSE(parse(edited(command(), kObservation, "obs")));
  EXPECT_FALSE(parse(edited(command(), kGrant, Json::array())));
}

// Length is counted in grapheme clusters, what a reader sees as one character, and not in bytes or
// code points. Blankness is judged as if the text were trimmed, but the id that comes back is the
// one received.
TEST(LocalOcrCommandTest, RequestIdIsBoundedInClustersAndKeptUntrimmed) {
  struct Case {
    const char* name;
    std::string requestId;
    bool accepted;
  };
  // A flag is two code points shown as one character, so 512 flags are 1024 code points and still
  // fit the limit of 512. The decomposed letter makes the same point with a base letter and a
  // combining accent. At 513 both are refused.
  const std::vector<Case> cases = {
      {"512 flags", repeat(kFlag, 512), true},
      {"513 flags", repeat(kFlag, 513), false},
      {"512 decomposed letters", repeat(kDecomposedE, 512), true},
      {"513 decomposed letters", repeat(kDecomposedE, 513), false},
      {"only spaces", "   ", false},
      {"empty", "", false},
      {"spaces around", "  req  ", true},
  };
  for (const auto& c : cases) {
    // The id goes through command(), which copies it to both trigger ids. They agree in every row,
    // so the verdict rests on the length and blankness rules alone.
    const auto parsed = parse(command(c.requestId));
    EXPECT_EQ(parsed.has_value(), c.accepted) << c.name;
    if (parsed) {
      // For "  req  " this shows that the surrounding spaces survive. Trimming the result would
      // break later comparisons with the id the host sent.
      EXPECT_EQ(parsed->requestId, c.requestId) << c.name;
    }
  }
}

// Ties the grant to one request, one observation and one window. Each row breaks a single link or
// a single fixed value of the baseline, so loosening any one of these comparisons makes a row
// fail.
TEST(LocalOcrCommandTest, GrantMustBelongToThisRequestObservationAndWindow) {
  // Ids compare case-sensitively, so "REQ-1" does not match "req-1". The upload flag has to be an
  // explicit false: null is refused just as true is. Kind, purpose and version are fixed texts,
  // and another version is refused even if its fields look the same.
  expectAll(
      {
          {"observation trigger in other case", kObservation + "/triggerId", "REQ-1"},
          {"grant trigger in other case", kGrant + "/triggerId", "Req-1"},
          {"grant for another observation", kGrant + "/sourceObservationId", "obs-2"},
          {"grant for another fingerprint", kGrant + "/sourceObservationFingerprint", std::string(64, 'b')},
          {"grant for another app", kGrant + "/scope/appId", "com.example.other"},
          {"grant for another window", kGrant + "/scope/windowRef", "win-2"},
          {"grant of another kind of scope", kGrant + "/scope/kind", "screen"},
          {"grant for another purpose", kGrant + "/purpose", "upload"},
          {"grant of another version", kGrant + "/version", "zorvat-active-window-visual-capture-grant/v2"},
          {"grant allowing raw pixel upload", kGrant + "/rawPixelUploadAllowed", true},
          {"grant upload flag null", kGrant + "/rawPixelUploadAllowed", Json(nullptr)},
          {"grant id blank", kGrant + "/grantId", " "},
          {"grant id of 513 clusters", kGrant + "/grantId", repeat(kFlag, 513)},
          {"grant for another system", kGrant + "/executionOs", "linux"},
          {"observation os in other case", kObservation + "/executionOs", "macOS"},
      },
      false);
  // Texts compare under canonical equivalence.
  Json equivalent = command("caf" + kComposedE);
  // The request id and the grant's trigger id hold the accented letter as one code point, while
  // this one holds a letter followed by a combining accent. The bytes differ but the texts are
  // canonically equivalent, so a plain byte comparison would refuse this command.
  equivalent["source_observation"]["triggerId"] = "caf" + kDecomposedE;
  EXPECT_TRUE(parse(equivalent));
  // Here the observation and the grant agree on "macos" and the caller expects "linux". Agreement
  // between the two objects is not enough; both are held against the caller's system.
  EXPECT_FALSE(ActiveWindowLocalOcrProtocol::parseCommand(command(), "linux"));
}

// Fixes which values of the observation are constants, which are bounded texts and which may be
// null or empty.
TEST(LocalOcrCommandTest, ObservationRules) {
  // The destination must be null, so even an empty object is refused. Evidence must be a list of
  // objects, and a list holding a text fails. The instruction is counted in clusters as the ids
  // are, but with a limit of 4000.
  expectAll(
      {
          {"another version", kObservation + "/version", "zorvat-workspace-observation/v2"},
          {"another presentation", kObservation + "/presentationMode", "window"},
          {"a destination", kObservation + "/destination", Json::object()},
          {"observation id blank", kObservation + "/observationId", ""},
          {"fingerprint in uppercase", kObservation + "/observationFingerprint", std::string(64, 'A')},
          {"fingerprint of 63 digits", kObservation + "/observationFingerprint", std::string(63, 'a')},
          {"fingerprint of 65 digits", kObservation + "/observationFingerprint", std::string(65, 'a')},
          {"scope of another kind", kObservation + "/scope/kind", "screen"},
          {"scope app id blank", kObservation + "/scope/appId", "\t"},
          {"instruction of 4001 clusters", kObservation + "/explicitUserInstruction", repeat(kDecomposedE, 4001)},
          {"instruction as a number", kObservation + "/explicitUserInstruction", 5},
          {"evidence of strings", kObservation + "/evidence", Json::array({"text"})},
          {"evidence not a list", kObservation + "/evidence", Json::object()},
      },
      false);
  // The instruction may be empty or blank, which an id may not. 4000 decomposed letters are 8000
  // code points and still fit, and an empty evidence list is as good as a filled one.
  expectAll(
      {
          {"instruction of 4000 clusters", kObservation + "/explicitUserInstruction", repeat(kDecomposedE, 4000)},
          {"instruction empty", kObservation + "/explicitUserInstruction", ""},
          {"instruction blank", kObservation + "/explicitUserInstruction", "   "},
          {"evidence empty", kObservation + "/evidence", Json::array()},
      },
      true);
  // The grant must then repeat the fingerprint character for character.
  Json uppercase = edited(command(), kObservation + "/observationFingerprint", std::string(64, 'A'));
  // With capitals in both places the two fingerprints agree again. The refusal then comes from the
  // rule on the digits themselves and not from a mismatch with the grant, which would also explain
  // the uppercase row in the table above.
  uppercase["visual_grant"]["sourceObservationFingerprint"] = std::string(64, 'A');
  EXPECT_FALSE(parse(uppercase));
}

// The observation must describe exactly one native window, the one its scope names. Most rows deny
// some other kind of surface: a browser tab, a display, or a window of another app.
TEST(LocalOcrCommandTest, SurfaceRules) {
  // Tab, display and origin must be null, and the browser flag must be false and not null. A
  // process id runs from 1 to 2147483647, so 2147483648 is one too many; a boolean or a text is
  // not a number here. A width or height of zero is refused, and -0.0 equals zero, so it is
  // refused too.
  expectAll(
      {
          {"no surface", kObservation + "/surfaces", Json::array()},
          {"two surfaces", kObservation + "/surfaces",
           Json::array(
               {command()["source_observation"]["surfaces"][0], command()["source_observation"]["surfaces"][0]})},
          {"surface not an object", kObservation + "/surfaces", Json::array({"surface"})},
          {"another kind", kSurface + "/kind", "tab"},
          {"browser context", kSurface + "/browserContext", true},
          {"browser context null", kSurface + "/browserContext", Json(nullptr)},
          {"another app", kSurface + "/appId", "com.example.other"},
          {"another window", kSurface + "/windowRef", "win-2"},
          {"a tab", kSurface + "/tabRef", "tab-1"},
          {"a display", kSurface + "/displayId", 1},
          {"an origin", kSurface + "/origin", Json::object()},
          {"process id 0", kSurface + "/processId", 0},
          {"process id negative", kSurface + "/processId", -5},
          {"process id over 32 bits", kSurface + "/processId", 2147483648LL},
          {"process id far out of range", kSurface + "/processId", 1e300},
          {"process id as boolean", kSurface + "/processId", true},
          {"process id as text", kSurface + "/processId", "812"},
          {"surface id blank", kSurface + "/surfaceId", " "},
          {"version of 513 clusters", kSurface + "/version", repeat(kFlag, 513)},
          {"title of 1025 clusters", kSurface + "/titleLabel", repeat(kFlag, 1025)},
          {"title as a number", kSurface + "/titleLabel", 1},
          {"bounds width 0", kSurface + "/bounds/width", 0},
          {"bounds height negative zero", kSurface + "/bounds/height", -0.0},
          {"bounds x as text", kSurface + "/bounds/x", "100"},
          {"bounds y null", kSurface + "/bounds/y", Json(nullptr)},
          {"bounds as a list", kSurface + "/bounds", Json::array({100, 200, 800, 600})},
      },
      false);
  // 2147483647 is the largest signed 32-bit integer. 812.0 and 812.9 both pass because a fraction
  // is dropped before the range is judged. The title has a limit of its own, 1024 clusters, twice
  // that of an id.
  expectAll(
      {
          {"process id at the top of its range", kSurface + "/processId", 2147483647},
          {"process id as a whole float", kSurface + "/processId", 812.0},
          {"process id with a fraction", kSurface + "/processId", 812.9},
          {"title of 1024 clusters", kSurface + "/titleLabel", repeat(kFlag, 1024)},
      },
      true);
}

TEST(LocalOcrCommandTest, NegativeBoundsAndEmptyOrMissingTitlesAreKept) {
  // Zero is refused as an extent but a negative one is not, and it is passed on as it stands.
  // Turning x 100 and width -200 into x -100 and width 200 would describe the same area but fail
  // this test.
  const auto negative = parse(edited(command(), kSurface + "/bounds/width", -200));
  ASSERT_TRUE(negative);
  EXPECT_EQ(negative->surfaceBounds, (Rect{100, 200.5, -200, 600}));

  // An empty title and a null title are different results: the first is a title without
  // characters, the second is no title. Code that reads titleLabel has to handle both.
  const auto emptyTitle = parse(edited(command(), kSurface + "/titleLabel", ""));
  ASSERT_TRUE(emptyTitle);
  EXPECT_EQ(emptyTitle->titleLabel, "");

  const auto noTitle = parse(edited(command(), kSurface + "/titleLabel", Json(nullptr)));
  ASSERT_TRUE(noTitle);
  EXPECT_EQ(noTitle->titleLabel, std::nullopt);
}

// Separates what the parser refuses outright from what it reports. Uploaded raw pixels refuse the
// command, while removed secure fields and private mode are let through as facts for a later step.
TEST(LocalOcrCommandTest, SecurityRules) {
  // The two lists must hold texts only, so ["a", 1] fails as a whole. The count must not be
  // negative and must be a number; the text "0" is not read as one.
  expectAll(
      {
          {"raw pixels uploaded", kSecurity + "/rawPixelsUploaded", true},
          {"secure fields negative", kSecurity + "/secureFieldsRemoved", -1},
          {"secure fields as text", kSecurity + "/secureFieldsRemoved", "0"},
          {"private mode as text", kSecurity + "/privateModeDetected", "no"},
          {"warnings with a number", kSecurity + "/policyWarnings", Json::array({"a", 1})},
          {"redactions not a list", kSecurity + "/redactionsApplied", "none"},
      },
      false);
  // A fraction in the count is dropped, so 1.5 stands for 1. Private mode may be null, meaning it
  // is not known. The warnings may be empty even though the grant's purpose mentions a semantic
  // gap: the parser does not compare the two.
  expectAll(
      {
          {"secure fields with a fraction", kSecurity + "/secureFieldsRemoved", 1.5},
          {"private mode unknown", kSecurity + "/privateModeDetected", Json(nullptr)},
          {"redactions listed", kSecurity + "/redactionsApplied", Json::array({"password"})},
          {"no warnings", kSecurity + "/policyWarnings", Json::array()},
      },
      true);
  // Both are judged later, when the capture runs; the parser passes them on.
  const auto secure = parse(edited(command(), kSecurity + "/secureFieldsRemoved", 3));
  ASSERT_TRUE(secure);
  EXPECT_EQ(secure->sourceSecureFieldsRemoved, 3);
  const auto privateMode = parse(edited(command(), kSecurity + "/privateModeDetected", true));
  ASSERT_TRUE(privateMode);
  // The flag is looked up in the kept observation, so it reaches later code only as long as the
  // parser stores that observation unchanged.
  EXPECT_EQ(privateMode->sourceObservation["security"]["privateModeDetected"], true);
}

// The command as the host writes it, with one number spelled as given, read by the strict reader.
std::optional<ActiveWindowLocalOcrCommand> parseWithNumber(std::string_view field, std::string_view spelling) {
  // Works on text because the spelling is what is under test: 812.99999999999999999 held as a
  // double is already 813. The field must be one that command() writes with a number, and the
  // search relies on the writer putting no space after the colon.
  std::string text = *writeJson(command());
  const std::string from = std::string("\"") + std::string(field) + "\":";
  const std::size_t at = text.find(from);
  // The old number ends at the next comma or closing brace, whichever comes first, so it does not
  // matter whether the field is the last of its object. In "processId":812, the three characters
  // 812 are replaced and the comma stays.
  const std::size_t end = text.find_first_of(",}", at);
  text.replace(at + from.size(), end - at - from.size(), spelling);
  const JsonReadResult read = readJson(text);
  // A spelling that is not JSON is recorded as a failure. Without that, the empty result would
  // look like a refused command and satisfy the rows that expect one.
  if (!read) {
    ADD_FAILURE() << "not JSON: " << spelling;
    return std::nullopt;
  }
  return parse(*read);
}

// Whole-number fields drop a fraction toward zero and judge the integer part, however close the
// written fraction comes to the next integer.
TEST(LocalOcrCommandTest, WholeNumberFieldsDropAFractionTowardZero) {
  struct Case {
    std::string_view field;  // "processId" or "secureFieldsRemoved"
    const char* spelling;
    std::optional<std::int64_t> value;  // none when the command is refused
  };
  // The rows near a limit would go wrong if the value passed through a double.
  // 2147483647.99999999999 would round up to 2147483648 and be refused, yet its integer part is in
  // range. 0.9 and 1e-400 become 0, too small for a process id but a valid count. -0.5 also
  // becomes 0, so the count accepts it, while -1.5 becomes -1 and is refused. 1e400 is too large
  // for a double but is still readable JSON, so it is the parser that refuses it.
  const Case cases[] = {
      {W::kProcessId, "812", 812},
      {W::kProcessId, "812.9", 812},
      {W::kProcessId, "812.99999999999999999", 812},
      {W::kProcessId, "8.129e2", 812},
      {W::kProcessId, "812.0", 812},
      {W::kProcessId, "1.5", 1},
      {W::kProcessId, "0.9", std::nullopt},
      {W::kProcessId, "-0.5", std::nullopt},
      {W::kProcessId, "1e-400", std::nullopt},
      {W::kProcessId, "-5", std::nullopt},
      {W::kProcessId, "2147483647.9", 2147483647},
      {W::kProcessId, "2147483647.99999999999", 2147483647},
      {W::kProcessId, "2147483648", std::nullopt},
      {W::kProcessId, "2147483648.0", std::nullopt},
      {W::kProcessId, "1e400", std::nullopt},
      {W::kProcessId, "-1e400", std::nullopt},
      {W::kSecureFieldsRemoved, "3.7", 3},
      {W::kSecureFieldsRemoved, "-0.5", 0},
      {W::kSecureFieldsRemoved, "-0.99999999999999999999", 0},
      {W::kSecureFieldsRemoved, "1e-400", 0},
      {W::kSecureFieldsRemoved, "-1", std::nullopt},
      {W::kSecureFieldsRemoved, "-1.5", std::nullopt},
      {W::kSecureFieldsRemoved, "9223372036854775807", 9223372036854775807},
      {W::kSecureFieldsRemoved, "9223372036854775807.0", 9223372036854775807},
      {W::kSecureFieldsRemoved, "9223372036854775808", std::nullopt},
      {W::kSecureFieldsRemoved, "1e400", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto parsed = parseWithNumber(c.field, c.spelling);
    std::optional<std::int64_t> value;
    // A refused command leaves value empty, which equals the empty expectation of its row. One
    // comparison thus covers both the verdict and the number.
    if (parsed) {
      value = c.field == W::kProcessId ? parsed->processId : parsed->sourceSecureFieldsRemoved;
    }
    EXPECT_EQ(value, c.value) << c.field << " " << c.spelling;
  }
}

// One spelling per instant: date, time, exactly three digits of milliseconds and a capital Z.
// Other spellings are refused even where they name the same moment.
TEST(LocalOcrCommandTest, TimestampsMustBeCanonical) {
  // +00:00 means the same as Z and is refused all the same. 1741064767089 is the baseline's
  // capture time in milliseconds, the right instant in the wrong kind. The 30th of February has
  // the right shape, so the day is checked against the calendar and not just against a pattern.
  expectAll(
      {
          {"without milliseconds", kObservation + "/capturedAt", "2025-03-04T05:06:07Z"},
          {"with an offset", kGrant + "/grantedAt", "2025-03-04T05:06:08.089+00:00"},
          {"on the 30th of February", kGrant + "/indicatorShownAt", "2025-02-30T05:06:06.089Z"},
          {"with a lowercase t", kGrant + "/expiresAt", "2025-03-04t05:06:28.089Z"},
          {"as a number", kObservation + "/capturedAt", 1741064767089},
          {"null", kGrant + "/expiresAt", Json(nullptr)},
      },
      false);
}

// Three windows of 30 s hang together: the indicator lies at most 30 s before the capture, the
// grant at most 30 s after it, and the expiry at most 30 s after the grant.
TEST(LocalOcrCommandTest, TimesFollowInOrderWithinThirtySeconds) {
  // capturedAt is 05:06:07.089 throughout.
  struct Case {
    // The name states the distance under test, and the three times are full timestamps, so a row
    // can be checked without knowing the baseline's values.
    const char* name;
    std::string indicatorShownAt;
    std::string grantedAt;
    std::string expiresAt;
    bool accepted;
  };
  // The limits are exact to the millisecond. 05:05:37.089 is 30000 ms before the capture and
  // passes; 05:05:37.088 is 30001 ms before it and fails. The indicator and the grant may both
  // equal the capture time, but the expiry must be later than the grant, if only by 1 ms. In the
  // failing rows the other two distances stay within their limits, so the named one decides.
  const std::vector<Case> cases = {
      {"indicator 30.000 s before capture", "2025-03-04T05:05:37.089Z", "2025-03-04T05:06:08.089Z",
       "2025-03-04T05:06:28.089Z", true},
      {"indicator 30.001 s before capture", "2025-03-04T05:05:37.088Z", "2025-03-04T05:06:08.089Z",
       "2025-03-04T05:06:28.089Z", false},
      {"indicator after capture", "2025-03-04T05:06:07.090Z", "2025-03-04T05:06:08.089Z", "2025-03-04T05:06:28.089Z",
       false},
      {"indicator at capture, grant at capture", "2025-03-04T05:06:07.089Z", "2025-03-04T05:06:07.089Z",
       "2025-03-04T05:06:07.090Z", true},
      {"grant before capture", "2025-03-04T05:06:06.089Z", "2025-03-04T05:06:07.088Z", "2025-03-04T05:06:28.089Z",
       false},
      {"grant 30.000 s after capture", "2025-03-04T05:06:06.089Z", "2025-03-04T05:06:37.089Z",
       "2025-03-04T05:06:38.089Z", true},
      {"grant 30.001 s after capture", "2025-03-04T05:06:06.089Z", "2025-03-04T05:06:37.090Z",
       "2025-03-04T05:06:38.089Z", false},
      {"expiry equal to grant", "2025-03-04T05:06:06.089Z", "2025-03-04T05:06:08.089Z", "2025-03-04T05:06:08.089Z",
       false},
      {"expiry before grant", "2025-03-04T05:06:06.089Z", "2025-03-04T05:06:08.089Z", "2025-03-04T05:06:08.088Z",
       false},
      {"expiry 30.000 s after grant", "2025-03-04T05:06:06.089Z", "2025-03-04T05:06:08.089Z",
       "2025-03-04T05:06:38.089Z", true},
      {"expiry 30.001 s after grant", "2025-03-04T05:06:06.089Z", "2025-03-04T05:06:08.089Z",
       "2025-03-04T05:06:38.090Z", false},
  };
  for (const auto& c : cases) {
    Json object = command();
    // These three times are set together because they are judged against one another; changing
    // them one by one through expectAll() could not express a row such as the grant at
    // 05:06:37.089 with its expiry one second later.
    object["visual_grant"]["indicatorShownAt"] = c.indicatorShownAt;
    object["visual_grant"]["grantedAt"] = c.grantedAt;
    object["visual_grant"]["expiresAt"] = c.expiresAt;
    EXPECT_EQ(parse(object).has_value(), c.accepted) << c.name;
  }
}

// An object built in memory can hold bytes that a strict JSON reader would have stopped, so the
// parser has to check the encoding itself.
TEST(LocalOcrCommandTest, RefusesTextThatIsNotUtf8) {
  // C3 opens a two-byte sequence but 28 is a plain bracket and cannot continue it. FF does not
  // occur anywhere in UTF-8.
  expectAll({{"title", kSurface + "/titleLabel", "\xC3\x28"},
             {"instruction", kObservation + "/explicitUserInstruction", "\xFF"}},
            false);
  // The bad id stands in all three places and so matches itself; the refusal comes from its
  // encoding.
  EXPECT_FALSE(parse(command("req-\xFF")));
}

TEST(LocalOcrCommandTest, TypeMustBeTheLocalOcrCommand) {
  // The parser looks at the type itself and does not rely on being called for the right command.
  // recapture_screen_task is a real command of the host, but not this one.
  expectAll({{"another type", "/type", "recapture_screen_task"}, {"type as a number", "/type", 3}}, false);
}

}  // namespace
}  // namespace zorvat
