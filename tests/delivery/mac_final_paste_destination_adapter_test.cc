/*
 * Checks how a paste destination is described, compared, and validated again just before a paste.
 * The first half feeds plain values to the adapter: a raw title becomes a recipient name, long
 * text is cut by UTF-16 units, a snapshot becomes a descriptor, and two descriptors are compared
 * in a fixed field order. The second half runs these steps against a simulated desktop built from
 * a JSON scene: a capture gives the approved destination, the test changes the desktop or the
 * approval, and validation answers with a target or a mismatch code. Edits stay in a desktop's
 * model, so table rows that change it each build their own.
 */
#include "delivery/mac_final_paste_destination_adapter.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "base/digest.h"
#include "base/json.h"
#include "base/unicode.h"
#include "observation/conversation_capture.h"
#include "support/scene_desktop.h"
#include "support/scene_element.h"
#include "support/unanswering_application.h"
#include "wire/final_paste_protocol.h"

namespace zorvat {
namespace {

namespace Adapter = MacFinalPasteDestinationAdapter;
using std::nullopt;
using OptText = std::optional<std::string>;

// A count of zero or less gives an empty string. The limits under test count UTF-16 units, not
// bytes: 130 combining acute accents are 130 units although each takes two bytes in UTF-8.
std::string repeat(std::string_view piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

struct RecipientCase {
  const char* name;
  OptText raw;
  // None and the empty string both mean that no application is known. The name is then not split
  // at separators, so "Alice — WhatsApp" comes back whole in both cases.
  OptText app;
  OptText expected;
};

class SanitizedRecipientName : public ::testing::TestWithParam<RecipientCase> {};

// The rows pin these steps: trim the name, split it at the first kind of separator that applies,
// drop pieces equal to the application name, take the first piece left, refuse it if it is merely
// the title of a known chat application, and cut it to 120 units. An expected value of none means
// that no recipient may be shown, which differs from an empty string.
TEST_P(SanitizedRecipientName, GivesTheRecipientOrNone) {
  const RecipientCase& c = GetParam();
  EXPECT_EQ(Adapter::sanitizedRecipientName(c.raw, c.app), c.expected);
}

// "Slack | General" with the application "slack" splits into two pieces; the first matches without
// regard to case and is dropped, which leaves "General". "WhatsApp — Slack" loses "Slack", and
// what is left is itself an application title, so the answer is none. "Dev | Ops - Mail" splits at
// the hyphen, which comes before the bar in the order, so the bar stays inside "Dev | Ops". When
// dropping leaves no piece, as in "Slack - Slack", the whole name is kept, but a plain name equal
// to the application name gives none.
INSTANTIATE_TEST_SUITE_P(
    Table, SanitizedRecipientName,
    ::testing::Values(RecipientCase{"NoName", nullopt, "WhatsApp", nullopt},
                      RecipientCase{"BlankName", " \t\u3000\u2028 ", "Mail", nullopt},
                      RecipientCase{"EmDashDropsApp", "Alice \u2014 WhatsApp", "WhatsApp", "Alice"},
                      RecipientCase{"TitleOnlyWithApp", "WhatsApp", "WhatsApp", nullopt},
                      RecipientCase{"TitleOnlyWithoutApp", "Messages", nullopt, nullopt},
                      RecipientCase{"TitleOnlyAnyCase", "WeChat", nullopt, nullopt},
                      RecipientCase{"TitleOnlyChinese", " \u5fae\u4fe1 ", nullopt, nullopt},
                      RecipientCase{"TitleOnlyCandidate", "WhatsApp \u2014 Slack", "Slack", nullopt},
                      RecipientCase{"Trimmed", "  Bob  ", nullopt, "Bob"},
                      RecipientCase{"FirstRemainingPiece", "Team | Slack | General", "Slack", "Team"},
                      RecipientCase{"AppPieceFirstIsSkipped", "Slack | General", "slack", "General"},
                      RecipientCase{"MiddleDot", "Slack \u00b7 Carol", "Slack", "Carol"},
                      // The em dash is tried before the hyphen, so a hyphenated name survives whole.
                      RecipientCase{"SeparatorsInOrder", "Mary - Ann \u2014 Mail", "Mail", "Mary - Ann"},
                      RecipientCase{"HyphenBeforeBar", "Dev | Ops - Mail", "Mail", "Dev | Ops"},
                      RecipientCase{"NameEqualsAppIgnoringCase", "Slack", "slack", nullopt},
                      RecipientCase{"NoPieceLeftKeepsWholeName", "Slack - Slack", "Slack", "Slack - Slack"},
                      RecipientCase{"EmptyAppNameIsNoApp", "Alice \u2014 WhatsApp", "", "Alice \u2014 WhatsApp"},
                      RecipientCase{"WithoutAppNoSplit", "Alice \u2014 WhatsApp", nullopt, "Alice \u2014 WhatsApp"},
                      RecipientCase{"CutTo120Units", repeat("a", 130), nullopt, repeat("a", 120)},
                      // A surrogate pair that would straddle the limit is left out whole.
                      RecipientCase{"PairNotSplit", repeat("a", 119) + "\U0001F600", nullopt, repeat("a", 119)},
                      // One character of 131 units: nothing fits.
                      RecipientCase{"FirstCharacterTooLong", "e" + repeat("\u0301", 130), nullopt, nullopt}),
    [](const auto& row) { return std::string(row.param.name); });

struct PrefixCase {
  const char* name;
  std::string text;
  std::size_t max;
  std::string expected;
};

class PrefixUtf16 : public ::testing::TestWithParam<PrefixCase> {};

// The cut has to end between user-perceived characters, not just between code points, so the
// result may be shorter than the limit and even empty. The length is checked apart from the text,
// so that a wrong expected value in a row can't hide a result over the limit.
TEST_P(PrefixUtf16, TakesWholeCharactersWithinTheLimit) {
  const PrefixCase& c = GetParam();
  const std::string cut = Adapter::prefixUTF16(c.text, c.max);
  EXPECT_EQ(cut, c.expected);
  EXPECT_LE(utf16Length(cut), c.max);
}

const std::string kFamily = "\U0001F468\u200D\U0001F469\u200D\U0001F467";  // 8 units, one character

// With 115 letters the family emoji would end at 115 + 8 = 123 units, so it is left out whole;
// with 112 it ends at exactly 120 and stays, while the "z" after it is dropped. In the combining
// row "ab" takes 2 units and the accented e takes 2 more, which passes the limit of 3. A flag is
// two regional indicators of 2 units each, so a limit of 3 leaves nothing.
INSTANTIATE_TEST_SUITE_P(
    Table, PrefixUtf16,
    ::testing::Values(PrefixCase{"Shorter", "abc", 120, "abc"},
                      PrefixCase{"Exact", repeat("b", 120), 120, repeat("b", 120)},
                      PrefixCase{"ZwjClusterLeftOut", repeat("a", 115) + kFamily, 120, repeat("a", 115)},
                      PrefixCase{"ZwjClusterFits", repeat("a", 112) + kFamily + "z", 120, repeat("a", 112) + kFamily},
                      PrefixCase{"CombiningMarkStaysWithBase", "abe\u0301", 3, "ab"},
                      PrefixCase{"FlagNotHalved", "\U0001F1EB\U0001F1F7", 3, ""}),
    [](const auto& row) { return std::string(row.param.name); });

// A snapshot with nothing missing, from which tests remove or blank single fields. The window and
// the control use different fill letters, so a descriptor that mixed the two up would fail.
AXContextReader::FinalPasteSnapshot fullSnapshot() {
  AXContextReader::FinalPasteSnapshot snapshot;
  snapshot.contextText = "Alice: lunch?";
  snapshot.windowTitle = "Alice \u2014 Mail";
  snapshot.windowIdentity = std::string(64, 'a');
  snapshot.controlFingerprint = std::string(64, 'c');
  snapshot.controlRole = "AXTextArea";
  snapshot.focusedElement = AXElement{42, 7};
  return snapshot;
}

// The application name arrives with spaces and a line feed around it, and the label shows it
// trimmed. The recipient is passed in by the caller: the descriptor doesn't derive it from the
// window title in the snapshot.
TEST(Descriptor, BuildsEveryFieldFromTheSnapshot) {
  const auto destination = Adapter::descriptor(fullSnapshot(), 42, "com.example.mail", "  Mail\n", "Alice");
  ASSERT_TRUE(destination);
  EXPECT_EQ(destination->processId, 42);
  EXPECT_EQ(destination->displayLabel, "Mail \u2014 Alice");
  EXPECT_EQ(destination->recipientLabel, "Alice");
  EXPECT_EQ(destination->contextFingerprint, FinalPasteProtocol::sha256Hex("Alice: lunch?"));
  EXPECT_TRUE(destination->unavailableFields.empty());
  EXPECT_EQ(destination->app.bundleId, "com.example.mail");
  EXPECT_EQ(destination->window.identity, std::string(64, 'a'));
  EXPECT_EQ(destination->control.fingerprint, std::string(64, 'c'));
  EXPECT_EQ(destination->control.role, "AXTextArea");
}

// An application name of spaces counts as no name, so the label falls back to the bundle id.
// Without a recipient the label has no dash after it. Empty context gives no fingerprint at all
// instead of the hash of an empty string, so two empty conversations can't pass for a matching
// one.
TEST(Descriptor, BlankAppNameUsesBundleIdAndListsWhatIsMissingInOrder) {
  auto snapshot = fullSnapshot();
  snapshot.contextText = "";
  const auto destination = Adapter::descriptor(snapshot, 42, "com.example.mail", "   ", nullopt);
  ASSERT_TRUE(destination);
  EXPECT_EQ(destination->displayLabel, "com.example.mail");
  EXPECT_EQ(destination->recipientLabel, nullopt);
  EXPECT_EQ(destination->contextFingerprint, nullopt);
  // The order of this list matters, as descriptors are compared with it as an ordered list.
  EXPECT_EQ(destination->unavailableFields, (std::vector<std::string>{"recipient_label", "context_fingerprint"}));

  // Here the name is none instead of blank and the context is present, so the recipient is the one
  // field listed.
  const auto withContext = Adapter::descriptor(fullSnapshot(), 42, "com.example.mail", nullopt, nullopt);
  ASSERT_TRUE(withContext);
  EXPECT_EQ(withContext->unavailableFields, (std::vector<std::string>{"recipient_label"}));
}

// The 120-unit limit applies to the application part alone. The label is therefore 120 + 3 + 130 =
// 253 units long, and code that stores or shows it can't count on 120 as its limit.
TEST(Descriptor, CutsTheLabelBaseButNotTheRecipient) {
  const std::string recipient = repeat("r", 130);
  const auto destination = Adapter::descriptor(fullSnapshot(), 42, "b", repeat("m", 130), recipient);
  ASSERT_TRUE(destination);
  EXPECT_EQ(destination->displayLabel, repeat("m", 120) + " \u2014 " + recipient);
}

// A missing recipient or context is merely listed as unavailable, but without a window identity, a
// control fingerprint, a control role or a positive process id there is no descriptor at all.
TEST(Descriptor, NoneWithoutProcessWindowOrControl) {
  const std::vector<std::function<void(AXContextReader::FinalPasteSnapshot&)>> holes = {
      [](auto& s) { s.windowIdentity.reset(); },
      [](auto& s) { s.controlFingerprint.reset(); },
      [](auto& s) { s.controlRole.reset(); },
  };
  for (std::size_t i = 0; i < holes.size(); ++i) {
    // Each round starts from a full snapshot, so that the one field removed in it is the sole
    // reason for the answer.
    auto snapshot = fullSnapshot();
    holes[i](snapshot);
    EXPECT_EQ(Adapter::descriptor(snapshot, 42, "b", "Mail", "Alice"), nullopt) << i;
  }
  EXPECT_EQ(Adapter::descriptor(fullSnapshot(), 0, "b", "Mail", "Alice"), nullopt);
  EXPECT_EQ(Adapter::descriptor(fullSnapshot(), -5, "b", "Mail", "Alice"), nullopt);
}

struct CompareCase {
  const char* name;
  // Edits a copy of the approved destination, which then plays the part of the live one.
  std::function<void(FinalPasteMacDestination&)> change;
  // None means that the two destinations match; otherwise this is the code of the first difference
  // found.
  std::optional<std::string_view> expected;
};

class Compare : public ::testing::TestWithParam<CompareCase> {};

// Both sides start out equal, so the row's change is the only source of a difference. Rows that
// change two fields show which check comes first, since just one code is returned.
TEST_P(Compare, AnswersTheFirstDifferenceInOrder) {
  const auto expected = Adapter::descriptor(fullSnapshot(), 42, "com.example.mail", "Mail", "Alice");
  ASSERT_TRUE(expected);
  FinalPasteMacDestination live = *expected;
  GetParam().change(live);
  EXPECT_EQ(Adapter::compare(*expected, live), GetParam().expected);
}

// The order pinned here is bundle id, process id, window, control, recipient, context, and then
// the rest of the descriptor. For example, with the process id changed to 43 and the window
// identity changed as well, the answer is the process mismatch. Moving a check changes which code
// callers receive for such combined changes, even though the destination is still refused.
INSTANTIATE_TEST_SUITE_P(
    Table, Compare,
    ::testing::Values(
        CompareCase{"Same", [](auto&) {}, nullopt},
        CompareCase{"AppBeforePid",
                    [](auto& d) {
                      d.app.bundleId = "com.example.other";
                      d.processId = 43;
                    },
                    Adapter::kAppMismatch},
        CompareCase{"PidBeforeWindow",
                    [](auto& d) {
                      d.processId = 43;
                      d.window.identity = std::string(64, 'b');
                    },
                    Adapter::kPidMismatch},
        CompareCase{"WindowBeforeControl",
                    [](auto& d) {
                      d.window.identity = std::string(64, 'b');
                      d.control.role = "AXTextField";
                    },
                    Adapter::kWindowMismatch},
        CompareCase{"ControlFingerprint", [](auto& d) { d.control.fingerprint = std::string(64, 'd'); },
                    Adapter::kControlMismatch},
        CompareCase{"ControlRoleBeforeRecipient",
                    [](auto& d) {
                      d.control.role = "AXTextField";
                      d.recipientLabel.reset();
                    },
                    Adapter::kControlMismatch},
        CompareCase{"RecipientMissingBeforeContext",
                    [](auto& d) {
                      // A recipient that is known on one side and missing on the other counts as a
                      // difference, not as an unknown to be skipped.
                      d.recipientLabel.reset();
                      d.contextFingerprint.reset();
                    },
                    Adapter::kRecipientMismatch},
        CompareCase{"RecipientDiffers", [](auto& d) { d.recipientLabel = "Bob"; }, Adapter::kRecipientMismatch},
        CompareCase{"ContextBeforeLabel",
                    [](auto& d) {
                      d.contextFingerprint = std::string(64, 'e');
                      d.displayLabel = "Other";
                    },
                    Adapter::kContextMismatch},
        CompareCase{"LabelOnly", [](auto& d) { d.displayLabel = "Mail \u2014 Alicia"; }, Adapter::kDescriptorMismatch},
        CompareCase{"UnavailableFieldsOrder",
                    [](auto& d) {
                      // The approved side has an empty list here, so this row covers a difference
                      // in content; order by itself is covered by the next test.
                      d.unavailableFields = {"context_fingerprint", "recipient_label"};
                    },
                    Adapter::kDescriptorMismatch}),
    [](const auto& row) { return std::string(row.param.name); });

// Both lists hold the same two names, so a comparison as sets would find them equal. The recipient
// and context values are left equal on both sides, so that the earlier checks pass and the lists
// are reached.
TEST(Compare, UnavailableFieldsAreComparedAsOrderedLists) {
  auto expected = *Adapter::descriptor(fullSnapshot(), 42, "b", "Mail", "Alice");
  expected.unavailableFields = {"recipient_label", "context_fingerprint"};
  auto live = expected;
  live.unavailableFields = {"context_fingerprint", "recipient_label"};
  EXPECT_EQ(Adapter::compare(expected, live), Adapter::kDescriptorMismatch);
}

// With no live destination there is no field to compare, so the answer is the focus code and not
// that of some field.
TEST(Compare, NoLiveDestinationIsAFocusMismatch) {
  const auto expected = Adapter::descriptor(fullSnapshot(), 42, "b", "Mail", "Alice");
  ASSERT_TRUE(expected);
  EXPECT_EQ(Adapter::compare(*expected, nullopt), Adapter::kFocusMismatch);
}

// A chat application in front with its compose field focused, and a notes application behind.
constexpr const char* kDesktopScene = R"({
  "scene": "zorvat-simulated-desktop/v1",
  "permissions": {"accessibility": true},
  "applications": [
    {"pid": 812, "bundle_id": "com.example.Chat", "name": "Chat",
     "focused_window": "main", "focused": "compose",
     "windows": [{"id": "main", "number": 1, "bounds": [0, 25, 1000, 800], "title": "Alice \u2014 Chat",
       "children": [
         {"id": "thread", "role": "AXList", "frame": [300, 80, 680, 600], "children": [
           {"id": "m1", "role": "AXStaticText", "value": "Are we still on for lunch?", "frame": [310, 100, 300, 20]},
           {"id": "m2", "role": "AXStaticText", "value": "Yes, see you at noon", "frame": [670, 140, 300, 20]}]},
         {"id": "compose", "role": "AXTextArea", "frame": [300, 700, 680, 60], "identifier": "composer",
          "settable": ["AXValue"]}]}]},
    {"pid": 900, "bundle_id": "com.example.notes", "name": "Notes", "focused_window": "n", "focused": "body",
     "windows": [{"id": "n", "number": 2, "bounds": [0, 0, 500, 500], "title": "Notes",
       "children": [{"id": "body", "role": "AXTextArea", "settable": ["AXValue"]}]}]}],
  "frontmost": 812
})";

// These ids have to match the process ids in the scene, as elements and applications are looked up
// by them.
constexpr Pid kChat = 812;
constexpr Pid kNotes = 900;

// The scene on a fresh desktop, with the changes an application makes on its own.
struct ChatDesktop {
  ChatDesktop() { testsupport::buildSceneText(desktop, kDesktopScene); }
  AXElement element(std::string_view id) { return testsupport::sceneElement(desktop, kChat, id); }
  // Passes the same process id, bundle id and name as the scene holds, so a later validation that
  // reads them live finds them equal until a test changes something.
  MacFinalPasteActionCapture capture() {
    return Adapter::captureDestination(AXContextReader::ReaderPorts::of(desktop.ports()), kChat, "com.example.Chat",
                                       std::string("Chat"));
  }
  // Changes the model directly, as the application itself would, without going through the
  // adapter. The element is found by its scene id, and its node number then picks the entry in the
  // application's element table. A later capture or validation on the same desktop sees the new
  // value.
  void setAttribute(std::string_view id, const std::string& attribute, AXValue value) {
    const AXElement target = element(id);
    desktop.world().withModel([&](SimDesktopModel& model) {
      model.application(kChat)->elements.at(target.node).attributes[attribute] = std::move(value);
    });
  }

  SimDesktop desktop;
};

// The desktop is a separate base and not part of the fixture itself, so that a table can also make
// one for each row without a test object.
class DestinationOnDesktop : public ::testing::Test, public ChatDesktop {};

TEST_F(DestinationOnDesktop, CaptureDescribesTheFocusedConversation) {
  const MacFinalPasteActionCapture captured = capture();
  ASSERT_TRUE(captured.contextText);
  EXPECT_EQ(captured.recipientName, "Alice");
  ASSERT_TRUE(captured.destination);
  const FinalPasteMacDestination& destination = *captured.destination;
  EXPECT_EQ(destination.processId, kChat);
  EXPECT_EQ(destination.app.bundleId, "com.example.Chat");
  EXPECT_EQ(destination.displayLabel, "Chat \u2014 Alice");
  EXPECT_EQ(destination.recipientLabel, "Alice");
  EXPECT_TRUE(destination.unavailableFields.empty());
  EXPECT_EQ(destination.control.role, "AXTextArea");
  // The context fingerprint is the plain SHA-256 of the conversation the capture reads.
  const AXContextReader::ContextCapture conversation =
      AXContextReader::contextCaptureForApp(AXContextReader::ReaderPorts::of(desktop.ports()), kChat, 4000);
  ASSERT_TRUE(conversation.contextText);
  EXPECT_EQ(captured.contextText, conversation.contextText);
  EXPECT_EQ(destination.contextFingerprint, sha256Hex(*conversation.contextText));

  // Two captures of an unchanged window describe the same destination.
  EXPECT_EQ(capture(), captured);
}

// The title "Chat" equals the application name, so it yields no recipient and the capture turns to
// the name in the header. That name goes through the same cleaning as a title, which is what the
// last line compares.
TEST_F(DestinationOnDesktop, RecipientComesFromTheHeaderWhenTheTitleNamesOnlyTheApplication) {
  setAttribute("main", "AXTitle", AXValue("Chat"));
  const auto snapshot = AXContextReader::finalPasteSnapshotForApp(AXContextReader::ReaderPorts::of(desktop.ports()),
                                                                  kChat, "com.example.Chat", 4000);
  ASSERT_TRUE(snapshot.headerName);
  const auto recipient = capture().recipientName;
  ASSERT_TRUE(recipient);
  EXPECT_EQ(recipient, Adapter::sanitizedRecipientName(snapshot.headerName, std::string("Chat")));
}

// A secure field (a password field) is never a paste destination, as no reader takes its text.
TEST(DestinationCapture, NoDestinationForAnAmbiguousWindowOrADisabledOrSecureControl) {
  // Each row changes one thing in the scene's JSON before the desktop is built. The index
  // children[1] is the compose field; children[0] is the message thread. The twin window has the
  // same bounds and title as the first and differs by its number, which is not enough to tell
  // which window is meant.
  const std::vector<std::pair<const char*, std::function<void(Json&)>>> cases = {
      {"twin window",
       [](Json& s) {
         s["applications"][0]["windows"].push_back(
             {{"number", 3}, {"bounds", {0, 25, 1000, 800}}, {"title", "Alice \u2014 Chat"}});
       }},
      {"disabled control", [](Json& s) { s["applications"][0]["windows"][0]["children"][1]["enabled"] = false; }},
      {"secure text field",
       [](Json& s) {
         s["applications"][0]["windows"][0]["children"][1]["role"] = "AXTextField";
         s["applications"][0]["windows"][0]["children"][1]["subrole"] = "AXSecureTextField";
       }},
      {"password subrole",
       [](Json& s) { s["applications"][0]["windows"][0]["children"][1]["subrole"] = "PasswordEntry"; }},
      {"protected content", [](Json& s) { s["applications"][0]["windows"][0]["children"][1]["protected"] = true; }},
  };
  for (const auto& [name, change] : cases) {
    SCOPED_TRACE(name);
    // Parsed again for each row, so that changes don't add up from one row to the next.
    Json scene = *readJson(kDesktopScene);
    change(scene);
    SimDesktop desktop;
    testsupport::buildSceneText(desktop, scene.dump());
    const MacFinalPasteActionCapture captured = Adapter::captureDestination(
        AXContextReader::ReaderPorts::of(desktop.ports()), kChat, "com.example.Chat", std::string("Chat"));
    // Only the destination is withheld. The conversation and the recipient don't depend on the
    // control being usable, so they are still captured.
    EXPECT_TRUE(captured.contextText);
    EXPECT_EQ(captured.recipientName, "Alice");
    EXPECT_EQ(captured.destination, nullopt);
  }
}

TEST_F(DestinationOnDesktop, ValidatesAnUnchangedDestinationWithItsFocusedElement) {
  const auto approved = capture().destination;
  ASSERT_TRUE(approved);
  const MacFinalPasteTargetValidation validation =
      Adapter::validateForPaste(AXContextReader::ReaderPorts::of(desktop.ports()), *approved);
  ASSERT_TRUE(validation.isValidated()) << validation.mismatchCode;
  // The element comes from the live desktop at validation time; the approved description holds
  // fingerprints and labels that are compared with it.
  EXPECT_EQ(validation.target, (ValidatedMacFinalPasteTarget{kChat, element("compose")}));
}

// Each row approves a destination, applies one change and validates. Where the live side yields no
// destination, or the approved application is not the one in front, the answer is the focus code.
// Otherwise the code names the first field that differs.
TEST_F(DestinationOnDesktop, AnyChangeSinceApprovalIsAMismatch) {
  struct Case {
    const char* name;
    std::function<void(ChatDesktop&, FinalPasteMacDestination&)> change;
    std::string_view expected;
  };
  const Case cases[] = {
      {"another application in front",
       [](ChatDesktop& t, FinalPasteMacDestination&) {
         t.desktop.world().withModel([](SimDesktopModel& model) { model.frontmost = kNotes; });
       },
       Adapter::kFocusMismatch},
      {"nothing in front",
       [](ChatDesktop& t, FinalPasteMacDestination&) {
         t.desktop.world().withModel([](SimDesktopModel& model) { model.frontmost.reset(); });
       },
       Adapter::kFocusMismatch},
      {"approved for another bundle id",
       [](ChatDesktop&, FinalPasteMacDestination& approved) { approved.app.bundleId = "com.example.chat"; },
       Adapter::kFocusMismatch},
      {"focus moved off the text control",
       [](ChatDesktop& t, FinalPasteMacDestination&) {
         const AXElement thread = t.element("thread");
         t.desktop.world().withModel(
             [&](SimDesktopModel& model) { model.application(kChat)->focusedElement = thread.node; });
       },
       Adapter::kFocusMismatch},
      {"nothing focused now",
       [](ChatDesktop& t, FinalPasteMacDestination&) {
         t.desktop.world().withModel([](SimDesktopModel& model) { model.application(kChat)->focusedElement = 0; });
       },
       Adapter::kFocusMismatch},
      {"window retitled",
       [](ChatDesktop& t, FinalPasteMacDestination&) { t.setAttribute("main", "AXTitle", AXValue("Bob \u2014 Chat")); },
       Adapter::kWindowMismatch},
      {"control replaced",
       [](ChatDesktop& t, FinalPasteMacDestination&) { t.setAttribute("compose", "AXIdentifier", AXValue("other")); },
       Adapter::kControlMismatch},
      {"conversation moved on",
       [](ChatDesktop& t, FinalPasteMacDestination&) {
         t.setAttribute("m2", "AXValue", AXValue("Make it one o'clock"));
       },
       Adapter::kContextMismatch},
      {"field turned secure",
       [](ChatDesktop& t, FinalPasteMacDestination&) {
         t.setAttribute("compose", "AXSubrole", AXValue("AXSecureTextField"));
       },
       Adapter::kFocusMismatch},
      {"application renamed",
       [](ChatDesktop& t, FinalPasteMacDestination&) {
         // The title still yields Alice, as its first piece is not the application name, and
         // window, control and context are unchanged. What differs is the label: "Chat — Alice"
         // was approved and "Chat Pro — Alice" is found.
         t.desktop.world().withModel([](SimDesktopModel& model) { model.application(kChat)->name = "Chat Pro"; });
       },
       Adapter::kDescriptorMismatch},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The approval is captured before the change, on the same desktop that is validated after it.
    ChatDesktop fresh;
    auto approved = fresh.capture().destination;
    ASSERT_TRUE(approved);
    c.change(fresh, *approved);
    const MacFinalPasteTargetValidation validation =
        Adapter::validateForPaste(AXContextReader::ReaderPorts::of(fresh.desktop.ports()), *approved);
    EXPECT_FALSE(validation.isValidated());
    EXPECT_EQ(validation.mismatchCode, c.expected);
  }
}

// Times are read from the simulated loop's clock, so the exact values hold without real waiting.
// Validation gives up after 250 ms in all, and the capture after it takes 250 ms more, which makes
// 500 from the start. A wait repeated for further questions to the silent application would break
// these sums.
TEST_F(DestinationOnDesktop, AnApplicationThatStopsAnsweringIsNeitherDescribedNorPastedInto) {
  const auto approved = capture().destination;
  ASSERT_TRUE(approved);
  testsupport::stopAnswering(desktop, kChat);
  const std::int64_t start = desktop.loop.clock().uptimeMillis();
  const MacFinalPasteTargetValidation validation =
      Adapter::validateForPaste(AXContextReader::ReaderPorts::of(desktop.ports()), *approved);
  EXPECT_EQ(validation.mismatchCode, Adapter::kFocusMismatch);
  EXPECT_EQ(desktop.loop.clock().uptimeMillis() - start, 250);
  // A capture that gets no answer equals an empty one: no context, no recipient and no
  // destination, instead of a partial description.
  EXPECT_EQ(capture(), MacFinalPasteActionCapture{});
  EXPECT_EQ(desktop.loop.clock().uptimeMillis() - start, 500);
}

}  // namespace
}  // namespace zorvat
