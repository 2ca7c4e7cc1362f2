// The semantic capture record's identities, text budget and assembly: digests recomputed from
// their canonical texts, the shared character budget, what protected and off-screen elements
// keep, and label links.

#include "wire/ax_active_window_semantic_capture.h"

#include <gtest/gtest.h>

#include "base/digest.h"

namespace zorvat {
namespace {

using namespace AXWorkspaceObservationReader;

// Hands hand-made drafts to buildCapture() and checks the record that comes out, and calls the
// hashing and cutting helpers directly. A draft's token becomes its public reference through
// elementRef(), with the window's reference mixed in, and label links given as paths are turned
// into those references. The title and then the names and texts of the drafts, in list order, draw
// on one character budget, so the order of the list decides who goes without. This frame spans x
// 100 to 900 and y 100 to 700; drafts are judged on-screen or off-screen against it.
const Rect kWindow{100, 100, 800, 600};

// The default bounds lie well inside kWindow, so a draft keeps its words unless a test says
// otherwise. Passing std::nullopt gives an element without bounds, which is treated as off-screen.
// Tokens are short plain texts here, which works because they are only hashed and compared.
DraftNode draft(std::vector<std::int64_t> path, std::string token, std::optional<std::string> name = std::nullopt,
                std::optional<std::string> text = std::nullopt, std::optional<Rect> bounds = Rect{110, 110, 50, 20}) {
  DraftNode node;
  node.path = std::move(path);
  node.identityToken = std::move(token);
  node.role = "AXStaticText";
  node.name = std::move(name);
  node.text = std::move(text);
  node.bounds = bounds;
  return node;
}

TEST(SemanticCaptureIdentityTest, DigestsOfTheCanonicalTexts) {
  // 18446744073709551615 is the largest unsigned 64-bit number. Writing it through a signed
  // integer or a double would change its digits and with them the digest.
  const SemanticWindowIdentity window{"com.example.editor", 700,          18446744073709551615ull,   "AXWindow",
                                      std::nullopt,         std::nullopt, Rect{100, 100.5, 800, 600}};
  // The text that is hashed has its keys in alphabetical order and no spaces. A missing identifier
  // or subrole is written as an empty text, whole numbers stand without a decimal point, and 100.5
  // keeps its fraction. Any change to this layout changes all references.
  EXPECT_EQ(windowRef(window),
            sha256Hex(R"({"ax_identity":18446744073709551615,"bundle_id":"com.example.editor",)"
                      R"("frame":[100,100.5,800,600],"identifier":"","kind":"active_window","pid":700,)"
                      R"("role":"AXWindow","subrole":""})"));
  // An element without a frame gets an empty list, not null and not a missing key.
  const std::string token = elementIdentityToken(42, "save-button", "AXButton", std::nullopt, std::nullopt);
  EXPECT_EQ(token,
            sha256Hex(R"({"ax_identity":42,"frame":[],"identifier":"save-button","role":"AXButton","subrole":""})"));
  // The reference hashes the window's reference, a colon and the token. The same element in
  // another window therefore gets another reference.
  EXPECT_EQ(elementRef("w", token), sha256Hex("w:" + token));
  // Every input enters the reference.
  SemanticWindowIdentity moved = window;
  // Each copy changes one input and leaves the rest alone, so an input left out of the hash would
  // show up as an equal reference. The last one goes from no identifier to "main".
  moved.frame.x += 1;
  SemanticWindowIdentity rebuilt = window;
  rebuilt.axIdentity = 1;
  SemanticWindowIdentity renamed = window;
  renamed.identifier = "main";
  for (const auto* other : {&moved, &rebuilt, &renamed}) EXPECT_NE(windowRef(*other), windowRef(window));
}

TEST(SemanticCaptureIdentityTest, FingerprintIsTheDigestOfTheCanonicalCapture) {
  // The name is given on purpose: the element has no bounds, so "Hello" must be missing from the
  // hashed text below.
  DraftNode bare = draft({0}, "t0", "Hello", std::nullopt, std::nullopt);
  bare.enabled = false;
  const AXActiveWindowSemanticCapture capture =
      buildCapture("b", 1, "w", std::nullopt, kWindow, {bare}, 100, std::nullopt, false);
  const std::string ref = sha256Hex("w:t0");
  // The fingerprint covers the title, the window reference and the elements. The bundle id "b",
  // the process id 1 and the confidence do not occur in the text. A missing title is written as an
  // empty one, and missing bounds as an empty list.
  EXPECT_EQ(capture.fingerprint,
            sha256Hex(R"({"elements":[{"associations":[],"bounds":[],"editable":false,"enabled":false,"focused":false,)"
                      R"("name":"","offscreen":true,"ref":")" +
                      ref + R"(","role":"AXStaticText","selected":false,"text":""}],"title":"","window_ref":"w"})"));
  // An element without bounds is off-screen, wordless and less certain.
  ASSERT_EQ(capture.elements.size(), 1u);
  EXPECT_TRUE(capture.elements[0].offscreen);
  EXPECT_EQ(capture.elements[0].name, std::nullopt);
  EXPECT_EQ(capture.elements[0].confidence, 0.75);
}

TEST(SemanticCaptureBudgetTest, TheSharedBudgetFillsInOrder) {
  // The lengths are chosen so that the budget of 12000 runs out inside the second text. The title
  // and two names take 1000 + 2048 and the first text 8000, together 11048, which leaves 952
  // characters for the second text and none for the third element.
  const std::string title(1000, 't');
  const std::string name(1024, 'n');
  const std::string text(8000, 'x');
  const std::vector<DraftNode> drafts = {draft({0}, "a", name, text), draft({1}, "b", name, text),
                                         draft({2}, "c", "late name", "late text")};
  const auto capture = buildCapture("b", 1, "w", title, kWindow, drafts, 12000, std::nullopt, false);
  EXPECT_EQ(capture.title, title);
  EXPECT_EQ(capture.elements[0].name, name);
  EXPECT_EQ(capture.elements[0].text, text);
  EXPECT_EQ(capture.elements[1].name, name);
  ASSERT_TRUE(capture.elements[1].text);
  EXPECT_EQ(capture.elements[1].text->size(), 952u);
  EXPECT_EQ(capture.elements[2].name, std::nullopt);
  EXPECT_EQ(capture.elements[2].text, std::nullopt);
  EXPECT_TRUE(capture.truncated);
}

// The budget is charged with the characters kept, not with the length of the input, and a value
// that is cut or dropped sets the truncated flag.
TEST(SemanticCaptureBudgetTest, ConsumeCutsByCharacters) {
  struct Case {
    std::optional<std::string> value;
    // remaining is what the shared budget still holds and maxPerValue caps a single value; the
    // smaller of the two decides how much is kept.
    std::int64_t remaining, maxPerValue;
    std::optional<std::string> kept;
    std::int64_t left;
    bool truncated;
  };
  // "abc" with a cap of 2 keeps "ab" and takes 2 from 5, leaving 3. An empty or missing value
  // gives no value, costs nothing and does not count as truncated. "a" with nothing left also
  // gives no value, but there something was lost, so the flag is set.
  const Case cases[] = {
      {"ab", 1, 1024, "a", 0, true},
      {"ab", 5, 1024, "ab", 3, false},
      {"abc", 5, 2, "ab", 3, true},
      {"", 5, 1024, std::nullopt, 5, false},
      {std::nullopt, 5, 1024, std::nullopt, 5, false},
      {"a", 0, 1024, std::nullopt, 0, true},
      // Characters, not bytes: a family emoji and an accented letter are one each.
      {"\U0001F468\u200D\U0001F469\u200D\U0001F467e\u0301z", 2, 1024,
       "\U0001F468\u200D\U0001F469\u200D\U0001F467e\u0301", 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value.value_or("(none)"));
    // consume() reads and lowers this number in place, which is how consecutive calls share one
    // budget. Each row starts from a fresh copy.
    std::int64_t remaining = c.remaining;
    bool truncated = false;
    EXPECT_EQ(consume(c.value, remaining, c.maxPerValue, truncated), c.kept);
    EXPECT_EQ(remaining, c.left);
    EXPECT_EQ(truncated, c.truncated);
  }
}

// Protection and being off-screen each take away an element's words but leave the element in the
// list, so indexes still match the drafts.
TEST(SemanticCaptureAssemblyTest, ProtectedAndOffscreenElementsKeepNoWords) {
  DraftNode secret = draft({0}, "s", "Password", "hunter2");
  secret.isProtected = true;
  // Protected and off-screen at once. It must still count as a secure field, which makes the count
  // below 2 and not 1.
  DraftNode outsideSecret = draft({1}, "o", "PIN", "1234", Rect{5000, 5000, 10, 10});
  outsideSecret.isProtected = true;
  // The window ends at x 900 and this element begins there, so they share an edge but no area.
  // That counts as off-screen.
  DraftNode touching = draft({2}, "t", "Edge", "edge text", Rect{900, 100, 10, 10});  // meets the right edge only
  DraftNode inside = draft({3}, "i", "Visible", "words");
  const auto capture = buildCapture("b", 1, "w", "Title", kWindow, {secret, outsideSecret, touching, inside}, 12000,
                                    std::nullopt, false);
  EXPECT_EQ(capture.secureFieldsRemoved, 2);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(capture.elements[i].name, std::nullopt);
    EXPECT_EQ(capture.elements[i].text, std::nullopt);
  }
  EXPECT_FALSE(capture.elements[0].offscreen);
  EXPECT_TRUE(capture.elements[1].offscreen);
  EXPECT_TRUE(capture.elements[2].offscreen);
  EXPECT_EQ(capture.elements[3].name, "Visible");
  // Words withheld for these reasons are not a truncation; the flag is kept for the budget, the
  // cuts and the traversal.
  EXPECT_FALSE(capture.truncated);
}

TEST(SemanticCaptureAssemblyTest, LabelLinksBecomeSortedUniqueReferences) {
  DraftNode label = draft({0}, "label", "Name");
  DraftNode field = draft({1, 2}, "field");
  // Linked twice by the label, once by itself, and to an element that was not kept.
  field.associationPaths = {{0}, {0}, {1, 2}, {7}};
  label.associationPaths = {{1, 2}};
  // The empty path is the root of the tree, and it can carry links like any other element.
  DraftNode window = draft({}, "window");
  window.associationPaths = {{0}, {1, 2}};
  const auto capture =
      buildCapture("b", 1, "w", std::nullopt, kWindow, {window, label, field}, 100, std::nullopt, false);
  const std::string labelRef = elementRef("w", "label");
  const std::string fieldRef = elementRef("w", "field");
  // References are sorted by their digest text, not by the order of the links. Which of the two
  // digests comes first cannot be seen from the tokens, hence min and max.
  EXPECT_EQ(capture.elements[2].associationRefs,
            (std::vector<std::string>{std::min(labelRef, fieldRef), std::max(labelRef, fieldRef)}));
  EXPECT_EQ(capture.elements[1].associationRefs, std::vector<std::string>{fieldRef});
  EXPECT_EQ(capture.elements[0].associationRefs.size(), 2u);
}

TEST(SemanticCaptureAssemblyTest, RolesAreTrimmedAndCut) {
  DraftNode blank = draft({0}, "a");
  // A role that is blank after trimming is replaced by "AXUnknown", so an element does not end up
  // without a role.
  blank.role = " \n ";
  DraftNode padded = draft({1}, "b");
  padded.role = "  AXButton\t";
  DraftNode longRole = draft({2}, "c");
  // Roles are cut at 128 characters, apart from the shared budget. These drafts have no names or
  // texts, so the budget of 100 plays no part.
  longRole.role = std::string(200, 'R');
  const auto capture =
      buildCapture("b", 1, "w", std::nullopt, kWindow, {blank, padded, longRole}, 100, std::nullopt, true);
  EXPECT_EQ(capture.elements[0].role, "AXUnknown");
  EXPECT_EQ(capture.elements[1].role, "AXButton");
  EXPECT_EQ(capture.elements[2].role, std::string(128, 'R'));
  EXPECT_TRUE(capture.truncated);  // carried over from the traversal
}

}  // namespace
}  // namespace zorvat
