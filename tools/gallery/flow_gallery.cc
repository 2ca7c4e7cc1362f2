/*
 * Fills the gallery with Flow window cards, each state drawn in a dark and a light appearance. For
 * each card a setup function writes fixed texts, steps or attachments into a fresh state, a panel
 * is built over that state and sized by the window's own rule, and an optional user action hovers
 * or scrolls before the picture is taken. That order matters: the size comes from the content's
 * fitting height, and the action works on the laid-out panel. A card's name and variant together
 * must be unique within an appearance, because the gallery refuses to write two pictures under one
 * file name.
 */
#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "gallery/gallery_entries.h"
#include "probe/test_display_preferences.h"
#include "probe/view_probe.h"
#include "ui/view_panel.h"
#include "windows/flow_window_state.h"
#include "windows/flow_window_view.h"

namespace zorvat::gallery {

namespace {

constexpr Appearance kAppearances[] = {Appearance::dark, Appearance::light};

// The reversible flag follows from the side effect alone, so "read", "network" and "no_undo" steps
// all carry false.
FlowStep step(std::int64_t ordinal, std::string label, std::string sideEffect) {
  // Compared before the next line moves the string away; after the move its content could no
  // longer be relied on.
  const bool reversible = sideEffect == "reversible";
  return FlowStep{ordinal, std::move(label), std::move(sideEffect), reversible};
}

std::vector<FlowStep> everyChipKind() {
  return {
      step(1, "Read the open thread with Dana Whitfield", "read"),
      step(2, "Draft a reply that confirms Thursday at 10:00 and asks for the agenda", "reversible"),
      step(3, "Send the reply", "no_undo"),
      step(4, "Add the meeting to the shared calendar", "network"),
  };
}

// Starts from the four steps with one of each chip and adds ten more, 14 in all, numbered without
// a gap.
std::vector<FlowStep> longPlan() {
  std::vector<FlowStep> steps = everyChipKind();
  const char* more[] = {"Open the quarterly report", "Copy the revenue table",
                        "Paste it into the summary", "Check the totals against the ledger",
                        "Rename the summary file",   "Attach it to the reply",
                        "Archive the old draft",     "Tell the team in the channel",
                        "Close the report",          "Clear the clipboard"};
  // The four steps already in the list hold ordinals 1 to 4. Adding a step to everyChipKind()
  // means raising this start too, or two steps share a number.
  std::int64_t ordinal = 5;
  for (const char* label : more) {
    // The remainder by three rotates the side effects: 5 leaves 2 and is "reversible", 6 leaves 0
    // and is "no_undo", 7 leaves 1 and is "read". "network" appears only on step 4.
    steps.push_back(step(ordinal, label, ordinal % 3 == 0 ? "no_undo" : ordinal % 3 == 1 ? "read" : "reversible"));
    ++ordinal;
  }
  return steps;
}

// A plan of 200 steps: its last numbers take three digits.
std::vector<FlowStep> twoHundredSteps() {
  std::vector<FlowStep> steps;
  for (std::int64_t ordinal = 1; ordinal <= 200; ++ordinal) {
    // Steps 50, 100, 150 and 200 cannot be undone, so the very last row, the one the scrolled card
    // ends on, has the rarer chip.
    steps.push_back(step(ordinal, "Move invoice " + std::to_string(ordinal) + " to the paid folder",
                         ordinal % 50 == 0 ? "no_undo" : "reversible"));
  }
  return steps;
}

// Takes the steps by value so that a caller's temporary list is moved into the state. The primary
// label set here is also the text by which the "hover-primary" card finds its button.
void plan(FlowWindowState& state, std::vector<FlowStep> steps) {
  state.setTitle("Reply to Dana about Thursday");
  state.setSteps(std::move(steps));
  state.setPrimaryLabel("Send reply");
}

void draft(FlowWindowState& state) {
  state.setTitle("Draft a reply to Dana");
  state.setDraftBody(
      "Hi Dana,\n\nThursday at 10:00 works for me. Could you send the agenda beforehand so I can bring the "
      "numbers from the quarterly report?\n\nThanks, Sam");
  state.setSaveEnabled(true);
}

// Size and hash are taken as given, not measured: no file is opened, and each attachment gets the
// same local path. The pictures therefore don't depend on the disk.
FinalPasteLocalAttachment attachment(std::string id, std::string fileName, std::int64_t bytes, std::string sha256) {
  FinalPasteLocalAttachment a;
  a.artifactId = std::move(id);
  a.fileName = std::move(fileName);
  a.mimeType = "text/plain";
  a.sha256 = std::move(sha256);
  a.utf8Bytes = bytes;
  a.localPath = "/tmp/never-shown";
  return a;
}

// Shared by the v1, v2 and twelve-attachment previews, which therefore differ only in destination
// and attachments. An edit here changes the pictures of all three, and of the cards built on them.
const std::string kBody =
    "Hi Dana,\n\nThursday at 10:00 works for me. I have attached the quarterly report and my notes on the "
    "revenue table.\n\nThanks,\nSam";

void previewV1(FlowWindowState& state) { state.showFinalPaste(kBody, "Messages — Dana Whitfield", {}); }

void previewV2(FlowWindowState& state) {
  state.showFinalPaste(
      kBody, "Mail — Re: Thursday planning (dana@example.com)",
      {attachment("a1", "report.md", 1234, "3f7a9c0e12b4d5e6f708192a3b4c5d6e7f8091a2b3c4d5e6f708192a3b4c5d6e"),
       attachment("a2", "revenue notes.txt", 88213,
                  "0b1c2d3e4f5a6b7c8d9e0f1a2b3c4d5e6f7a8b9c0d1e2f3a4b5c6d7e8f9a0b1c")});
}

void overflowingPreview(FlowWindowState& state) {
  std::vector<FinalPasteLocalAttachment> attachments;
  // Twelve attachments with sizes from 1,000 to 12,000 bytes.
  for (int i = 1; i <= 12; ++i) {
    // The hash has the 64 characters of a SHA-256 in hex: 60 equal letters and "0123". The
    // remainder by six keeps the letter within a to f, so attachment 1 gets "b", 5 gets "f" and 6
    // gets "a"; 7 repeats the letter of 1.
    attachments.push_back(attachment("a" + std::to_string(i), "chapter-" + std::to_string(i) + ".md", 1000 * i,
                                     std::string(60, static_cast<char>('a' + i % 6)) + "0123"));
  }
  state.showFinalPaste(kBody, "Documents — Handbook draft", std::move(attachments));
}

// The tallest preview the host may send: a destination of 256 characters, five attachments whose
// names fill a line each, and a body of 39 lines.
void tallPreview(FlowWindowState& state) {
  const std::string destination =
      "Mail \u2014 Re: Quarterly planning for the northern region, reply to all recipients: "
      "dana.whitfield@example.com, sam.okafor@example.com, priya.raman@example.com, "
      "lee.martins@example.com, jo.bergstrom@example.com and the finance review list and the board office.";
  const char* names[] = {
      "Northern region revenue reconciliation, working notes.md",
      "Quarterly planning agenda with the open questions.md", "Headcount and hiring plan for the second half.txt",
      "Vendor contract renewal summary and the risks.md", "Minutes of the Thursday planning review meeting.txt"};
  std::vector<FinalPasteLocalAttachment> attachments;
  int index = 1;
  for (const char* name : names) {
    // The index gives each attachment its own id, size and hash digit: the third is "t3" with
    // 6,144 bytes and 64 times "3". A single digit holds only up to index 9.
    attachments.push_back(
        attachment("t" + std::to_string(index), name, 2048 * index, std::string(64, static_cast<char>('0' + index))));
    ++index;
  }
  std::string body;
  for (int line = 1; line <= 39; ++line) {
    body += "Line " + std::to_string(line) + " of the reviewed reply to the planning thread.\n";
  }
  body.pop_back();
  state.showFinalPaste(body, destination, std::move(attachments));
}

// Paragraphs and a name that wrap at the full width of their scroll views, one of them a single
// long word: the lines stop short of the scroll indicator at the trailing edge.
void wrappedPreview(FlowWindowState& state) {
  std::vector<FinalPasteLocalAttachment> attachments;
  for (int index = 1; index <= 4; ++index) {
    // The names join their words with underscores and contain no spaces, so a wrap has to fall
    // inside the name. The hash letters run from "b" to "e", valid hex digits.
    attachments.push_back(attachment("w" + std::to_string(index),
                                     "Northern_region_revenue_reconciliation_working_notes_final_v" +
                                         std::to_string(index) + "_reviewed_by_the_finance_team.md",
                                     4096 * index, std::string(64, static_cast<char>('a' + index))));
  }
  std::string body;
  for (int paragraph = 1; paragraph <= 8; ++paragraph) {
    body += "Paragraph " + std::to_string(paragraph) +
            ": the northern region's revenue was reconciled against the ledger, and every open item "
            "was traced to its invoice before the board's review on Thursday.\n";
  }
  // The last paragraph above ended with a line break, so this unbroken word starts on a line of
  // its own and ends the body.
  body +=
      "https://example.com/reports/northern-region/2026/quarterly-reconciliation/working-notes/"
      "final-reviewed-by-the-finance-team-and-the-board-office";
  state.showFinalPaste(body, "Mail \u2014 Quarterly planning", std::move(attachments));
}

// Numbered lines of a long draft, `count` at most, each ended by a line break, cut at `bytes`.
std::string numberedLines(int count, std::size_t bytes) {
  std::string body;
  // Whichever limit is met first ends the loop. The size is tested before a line is added, so the
  // text may run past `bytes` by part of one line.
  for (int line = 1; line <= count && body.size() < bytes; ++line) {
    body += "Line " + std::to_string(line) + " of the long draft with some words.\n";
  }
  // Cuts that overrun; the minimum keeps a shorter text from being padded with null characters.
  // With `bytes` at 100, three lines of 42 bytes make 126 and are cut to 100, while a count of 2
  // leaves 84 as it is. The text is plain ASCII, so a cut cannot split a character.
  body.resize(std::min(body.size(), bytes));
  return body;
}

// What the user does to a card before it is drawn.
using UserAction = std::function<void(testsupport::ViewProbe& user)>;

UserAction hovering(std::string label) {
  // The label is captured by value because the action runs later, inside addCard, when the
  // parameter is gone.
  return [label](testsupport::ViewProbe& user) { user.hover(testsupport::By::label, label); };
}

// Every scroll view of the card at the end of its content, the outermost first.
void scrollingToTheEnd(testsupport::ViewProbe& user) {
  constexpr std::int64_t kPastAnyEnd = 1000;
  // Counted once before the loop, which then addresses the areas by index; this relies on
  // scrolling neither adding nor removing one. A card without scroll areas is left as it is.
  const std::size_t count = user.findAll(testsupport::By::role, "AXScrollArea").size();
  for (std::size_t i = 0; i < count; ++i) {
    user.scroll(testsupport::By::role, "AXScrollArea", kPastAnyEnd, i);
  }
}

// One card as the window shows it: laid out at the window's size, after what the user did to it.
void addCard(Gallery& gallery, const std::string& name, Appearance appearance,
             const std::function<void(FlowWindowState&)>& setUp, const std::string& variant = "",
             const UserAction& act = nullptr) {
  // Declared before the panel, whose builder holds a reference to it, so the state outlives the
  // panel.
  FlowWindowState state;
  setUp(state);
  // Only this exact variant text changes the drawing. Any other variant merely becomes part of the
  // file name.
  const bool reduceTransparency = variant == "reduce-transparency";
  testsupport::TestDisplayPreferences display(appearance);
  ViewPanel panel([&](Appearance shown) { return FlowWindowView(state, {}, shown, reduceTransparency); },
                  gallery.loop(), gallery.measurer(), gallery.fonts(), display);
  // The setup has already run, so both the fitting height and the preview flag describe the
  // finished card.
  const Size size = flowWindowPanelSize(panel.fittingSize().height, state.isFinalPastePreview());
  panel.setSize(size);
  // An empty std::function throws when called, so cards without an action must skip this.
  if (act) {
    testsupport::ViewProbe user(panel);
    act(user);
  }
  // The gallery draws the panel as it now stands, with the hover or scroll position the action
  // left.
  gallery.add({"flow", name, appearance, variant}, panel, size);
}

}  // namespace

void addFlowGallery(Gallery& gallery) {
  for (Appearance appearance : kAppearances) {
    addCard(gallery, "plan-every-chip", appearance, [](FlowWindowState& s) { plan(s, everyChipKind()); });
    addCard(
        gallery, "plan-every-chip", appearance, [](FlowWindowState& s) { plan(s, everyChipKind()); },
        "reduce-transparency");
    addCard(gallery, "plan-scrolling", appearance, [](FlowWindowState& s) { plan(s, longPlan()); });
    // The empty variant is spelled out only to reach the action parameter after it, and adds no
    // suffix to the file name.
    addCard(
        gallery, "plan-200-steps-near-the-end", appearance, [](FlowWindowState& s) { plan(s, twoHundredSteps()); }, "",
        scrollingToTheEnd);
    addCard(gallery, "copy-with-save", appearance, draft);
    addCard(gallery, "copy-draft-cut-at-six-lines", appearance, [](FlowWindowState& s) {
      s.setTitle("Draft the weekly update");
      // Ten lines by its own breaks, two of them blank, so the text exceeds six lines even before
      // any line wraps.
      s.setDraftBody(
          "Hi team,\n\nShipped: the new onboarding flow and the billing fixes.\nIn review: the export "
          "dialog.\nBlocked: nothing.\nNext week: the search rewrite and the March report.\nRisks: the vendor "
          "contract is still open.\n\nThanks,\nSam");
    });
    // A title and nothing else: no steps, draft body or primary label are set.
    addCard(gallery, "done", appearance, [](FlowWindowState& s) { s.setTitle("Save this plan for later"); });
    addCard(gallery, "inline-edit-empty", appearance, [](FlowWindowState& s) {
      plan(s, everyChipKind());
      s.beginInlineEdit();
    });
    addCard(gallery, "inline-edit-text", appearance, [](FlowWindowState& s) {
      plan(s, everyChipKind());
      // Editing is opened before the text is set, an order the other cards with edit text keep as
      // well.
      s.beginInlineEdit();
      s.setEditText("Ask for the agenda by Wednesday and mention the revenue table");
    });
    addCard(gallery, "inline-edit-lines-and-tab", appearance, [](FlowWindowState& s) {
      plan(s, everyChipKind());
      s.beginInlineEdit();
      s.setEditText("Ask Dana for the agenda.\n\tBy Wednesday,\tnot Friday.\nMention the revenue table");
    });
    addCard(gallery, "inline-edit-long", appearance, [](FlowWindowState& s) {
      plan(s, everyChipKind());
      s.beginInlineEdit();
      std::string text = "Keep the reply short and friendly.";
      // Starts at 34 characters and grows by 101 a round, so it stops after seven rounds at 741.
      // The closing sentence then makes 759.
      while (text.size() < 700) {
        text += " Mention the revenue table, ask Dana for the agenda by Wednesday, and offer Friday if Thursday slips.";
      }
      s.setEditText(text + " Sign it from Sam.");
    });
    addCard(gallery, "grounding-nudge", appearance, [](FlowWindowState& s) {
      plan(s, everyChipKind());
      // The nudge card sets the flag and gives no name; the card after it does the reverse.
      s.setGrounding(FlowGrounding{true, std::nullopt});
    });
    addCard(gallery, "grounding-name", appearance, [](FlowWindowState& s) {
      draft(s);
      s.setGrounding(FlowGrounding{false, "Dana Whitfield"});
    });
    addCard(gallery, "action-error", appearance, [](FlowWindowState& s) {
      plan(s, everyChipKind());
      s.beginInlineEdit();
      // The error is shown over an inline edit that was opened and left without text.
      s.setActionError("Type what should change.");
    });
    addCard(gallery, "preview-v1", appearance, previewV1);
    addCard(gallery, "preview-v2-attachments", appearance, previewV2);
    addCard(gallery, "preview-awaiting", appearance, [](FlowWindowState& s) {
      previewV2(s);
      // Set on top of the complete v2 preview, so this card differs from "preview-v2-attachments"
      // in the waiting state alone.
      s.setFinalPasteAwaitingPerform(true);
    });
    addCard(gallery, "preview-expired", appearance, [](FlowWindowState& s) {
      previewV1(s);
      s.setActionError("This preview expired. Request a new preview.");
    });
    addCard(gallery, "cut-at-480", appearance, overflowingPreview);
    addCard(gallery, "preview-tall", appearance, tallPreview);
    addCard(gallery, "preview-tall-scrolled-to-end", appearance, tallPreview, "", scrollingToTheEnd);
    addCard(gallery, "preview-wrapped-scrolled-to-end", appearance, wrappedPreview, "", scrollingToTheEnd);
    // A body of 600 lines is drawn whole: at its end, its last words.
    addCard(
        gallery, "preview-long-body-scrolled-to-end", appearance,
        [](FlowWindowState& s) {
          // The 600 lines come to 26,292 bytes, and the marker follows the last line break, on a
          // line of its own.
          s.showFinalPaste(numberedLines(600, kFlowCardMaxDrawnBodyClusters) + "END-MARKER", "Notes — Weekly draft",
                           {});
        },
        "", scrollingToTheEnd);
    // A long body whose first piece is laid out, the rest still coming: no approval yet.
    addCard(gallery, "preview-long-body-laying-out", appearance, [](FlowWindowState& s) {
      s.showFinalPaste(numberedLines(600, kFlowCardMaxDrawnBodyClusters), "Notes — Weekly draft", {});
      s.setFinalPasteBodyPiecesShown(1);
    });
    // A body longer than the card draws says how much of it is not shown, and offers no approval.
    addCard(gallery, "preview-too-long-to-draw", appearance, [](FlowWindowState& s) {
      // With so high a line count it is the byte limit that ends the text, leaving the body
      // exactly 1,234 characters longer than the card draws.
      s.showFinalPaste(numberedLines(1'000'000, kFlowCardMaxDrawnBodyClusters + 1234), "Notes — Weekly draft", {});
    });
    const auto planCard = [](FlowWindowState& s) { plan(s, everyChipKind()); };
    // Must match the label that plan() sets; if one changes, the other has to follow.
    addCard(gallery, "hover-primary", appearance, planCard, "", hovering("Send reply"));
    addCard(gallery, "hover-secondary", appearance, planCard, "", hovering("Edit"));
    addCard(gallery, "hover-ghost", appearance, planCard, "", hovering("Dismiss"));
  }
}

}  // namespace zorvat::gallery
