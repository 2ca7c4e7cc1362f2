#include <functional>
#include <string>
#include <vector>

#include "gallery/gallery_entries.h"
#include "overlay/draft_review_card.h"
#include "overlay/face_size.h"
#include "overlay/overlay_content.h"
#include "overlay/overlay_state.h"
#include "platform/key_codes.h"
#include "probe/draft_review_samples.h"
#include "probe/test_display_preferences.h"
#include "probe/view_probe.h"
#include "ui/view_panel.h"

namespace zorvat::gallery {

namespace {

using testsupport::By;
using testsupport::reviewCandidate;
using testsupport::ViewProbe;

constexpr Appearance kAppearances[] = {Appearance::dark, Appearance::light};

DraftReview sampleReview() {
  return {"cycle-1",
          1,
          "Maya asks whether the launch can move to Thursday; the team is waiting on your answer.",
          {reviewCandidate("c-direct", "direct",
                           "Yes, Thursday works. I'll update the plan and tell the team this afternoon."),
           reviewCandidate("c-warm", "warm",
                           "Thanks for checking, Maya! Thursday is fine by me; I'll share the new timeline shortly."),
           reviewCandidate(
               "c-careful", "careful",
               "Thursday could work, but I want to confirm the QA window first. Can I get back to you by noon?")}};
}

DraftReview overflowingReview() {
  const std::string longText =
      "Thanks for the detailed write-up. Before we commit to Thursday I would like to walk through the open items one "
      "by one: the migration script still needs a dry run on the staging copy, the release notes are waiting on "
      "legal, support has not seen the new onboarding flow yet, and two of the dashboards still point at the old "
      "event names. If all of that lands by Wednesday noon, Thursday is fine; otherwise Monday is the safer call.";
  return {"cycle-2",
          3,
          "Maya asks whether the launch can move to Thursday. Three teams are blocked on the answer, the QA window is "
          "not confirmed, legal still reviews the notes and the customer call on Friday depends on the date chosen.",
          {reviewCandidate("c-direct", "direct", longText), reviewCandidate("c-warm", "warm", longText),
           reviewCandidate("c-careful", "careful", longText)}};
}

using Setup = std::function<void(OverlayState&)>;
using Act = std::function<void(ViewProbe&)>;

// Draws the overlay's root view as its panel shows it, after `act` has hovered or clicked; in a
// panel that is not the key window when `keyWindow` is false.
void shot(Gallery& gallery, const Shot& name, Size size, const Setup& setup, const Act& act = {},
          bool keyWindow = true) {
  // The settings a picture is drawn with; they never change while it is drawn.
  testsupport::TestDisplayPreferences preferences(
      DisplayPreferences{name.appearance == Appearance::dark, name.variant == "reduce-transparency"});
  OverlayState state;
  setup(state);
  OverlayActions actions;
  actions.onReviewEditText = [&state](std::string text) { state.setEditedText(std::move(text)); };
  OverlayContent content(state, actions, preferences);
  ViewPanel panel([&](Appearance appearance) { return content.body(appearance); }, gallery.loop(), gallery.measurer(),
                  gallery.fonts(), preferences);
  panel.setSize(size);
  if (act) {
    ViewProbe probe(panel);
    act(probe);
  }
  panel.keyStatusChanged(keyWindow);
  gallery.add(name, panel, size);
}

void addThinking(Gallery& gallery, Appearance appearance) {
  for (const char* variant : {"", "reduce-transparency"}) {
    for (bool action : {false, true}) {
      shot(gallery, {"overlay-thinking", action ? "action" : "reply", appearance, variant}, kThinkingFaceSize,
           [action](OverlayState& s) {
             s.setIsAction(action);
             s.setKind(OverlayState::Kind::thinking());
           });
    }
  }
}

void addPills(Gallery& gallery, Appearance appearance) {
  const std::vector<std::string> three = {"Sounds good, see you then!", "Can we do 3 pm instead?", "Let me check."};
  for (std::size_t count = 1; count <= three.size(); ++count) {
    const std::vector<std::string> list(three.begin(), three.begin() + static_cast<std::ptrdiff_t>(count));
    shot(gallery, {"overlay-pills", std::to_string(count), appearance, ""}, candidatesFaceSize(count),
         [list](OverlayState& s) { s.setKind(OverlayState::Kind::candidates(list)); });
  }
  shot(
      gallery, {"overlay-pills", "hovered", appearance, ""}, candidatesFaceSize(3),
      [three](OverlayState& s) { s.setKind(OverlayState::Kind::candidates(three)); },
      [&three](ViewProbe& probe) { probe.hover(By::label, three[1]); });
  const std::vector<std::string> truncated = {
      "I'm in a meeting until four, but after that I can go through the whole proposal with you", "Sure!"};
  shot(gallery, {"overlay-pills", "truncated", appearance, ""}, candidatesFaceSize(truncated.size()),
       [truncated](OverlayState& s) { s.setKind(OverlayState::Kind::candidates(truncated)); });
}

void addErrors(Gallery& gallery, Appearance appearance) {
  const std::vector<std::pair<std::string, std::string>> errors = {
      {"voice-profile", "Voice profile is still training"},
      {"tier-exceeded", "Daily Tavro Cursor limit reached"},
      {"generic", "Could not generate a reply"},
      {"two-lines",
       "Could not generate a reply because the drafting service did not answer in time; nothing was "
       "sent and you can try again in a moment."},
  };
  for (const auto& [state, message] : errors) {
    shot(gallery, {"overlay-error", state, appearance, ""}, kErrorFaceSize,
         [message](OverlayState& s) { s.setKind(OverlayState::Kind::error(message)); });
  }
}

void addReviewCard(Gallery& gallery, Appearance appearance) {
  const DraftReview review = sampleReview();
  const auto reviewing = [review](const Setup& then) {
    return [review, then](OverlayState& s) {
      s.setKind(OverlayState::Kind::review(review));
      if (then) {
        then(s);
      }
    };
  };
  const auto select = [review](OverlayState& s) { s.selectReviewCandidate("c-warm", review); };
  for (const char* variant : {"", "reduce-transparency"}) {
    shot(gallery, {"overlay-review", "none-selected", appearance, variant}, kReviewFaceSize, reviewing({}));
  }
  shot(gallery, {"overlay-review", "selected", appearance, ""}, kReviewFaceSize, reviewing(select));
  shot(gallery, {"overlay-review", "editing", appearance, ""}, kReviewFaceSize, reviewing([select](OverlayState& s) {
         select(s);
         s.setIsEditing(true);
       }),
       [](ViewProbe& probe) { probe.click(By::identifier, kReviewEditorIdentifier); });
  // The review editor after another of the helper's panels took the keyboard: the typed text stays,
  // with no caret and no focus ring.
  shot(
      gallery, {"overlay-review", "editing-not-key", appearance, ""}, kReviewFaceSize,
      reviewing([select](OverlayState& s) {
        select(s);
        s.setIsEditing(true);
      }),
      [](ViewProbe& probe) {
        probe.click(By::identifier, kReviewEditorIdentifier);
        probe.type(" See you then.");
      },
      false);
  // What the user types, as the editor shows it: each line on its own, and a reply longer than the
  // box scrolled to where the typing goes on.
  shot(gallery, {"overlay-review", "editing-lines", appearance, ""}, kReviewFaceSize,
       reviewing([select](OverlayState& s) {
         select(s);
         s.setIsEditing(true);
         s.setEditedText("Still on.");
       }),
       [](ViewProbe& probe) {
         probe.click(By::identifier, kReviewEditorIdentifier);
         for (const char* line : {"Second line", "Third line", "Fourth"}) {
           probe.press(KeyCode::kReturn);
           probe.type(line);
         }
       });
  shot(gallery, {"overlay-review", "editing-long", appearance, ""}, kReviewFaceSize,
       reviewing([select](OverlayState& s) {
         select(s);
         s.setIsEditing(true);
       }),
       [](ViewProbe& probe) {
         probe.click(By::identifier, kReviewEditorIdentifier);
         probe.type(
             " I'll also move the design review to the afternoon and tell QA before noon, so nobody on the "
             "team is caught out by the change.");
       });
  // A right-to-left reply typed in place of the approach, its end (the time, "at 10") selected with
  // Shift-Option-Right pressed twice (Right goes back through right-to-left text): the selection
  // lies under those words where they are drawn.
  shot(gallery, {"overlay-review", "editing-rtl-selection", appearance, ""}, kReviewFaceSize,
       reviewing([select](OverlayState& s) {
         select(s);
         s.setIsEditing(true);
         s.setEditedText("");
       }),
       [](ViewProbe& probe) {
         probe.click(By::identifier, kReviewEditorIdentifier);
         probe.type(
             "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D \xD7\xA2\xD7\x95\xD7\x9C\xD7\x9D, "
             "\xD7\xA0\xD7\xAA\xD7\xA8\xD7\x90\xD7\x94 \xD7\x9E\xD7\x97\xD7\xA8 \xD7\x91-10");
         probe.press(KeyCode::kRightArrow, EventFlag::kShift | EventFlag::kAlternate);
         probe.press(KeyCode::kRightArrow, EventFlag::kShift | EventFlag::kAlternate);
       });
  // A paste of 30,000 characters, shown whole: Command-Down brings its end into the box, where the
  // caret stands after what the user typed next.
  shot(gallery, {"overlay-review", "editing-long-paste-end", appearance, ""}, kReviewFaceSize,
       reviewing([select](OverlayState& s) {
         select(s);
         s.setIsEditing(true);
         std::string pasted;
         for (int line = 1; pasted.size() < 30'000; ++line) {
           pasted += "Line " + std::to_string(line) + " of the pasted text. ";
         }
         pasted.resize(30'000);
         s.setEditedText(pasted);
       }),
       [](ViewProbe& probe) {
         probe.click(By::identifier, kReviewEditorIdentifier);
         probe.press(KeyCode::kDownArrow, EventFlag::kCommand);
         probe.type(" Thanks!");
       });
  // A left-to-right selection over three lines, from the end of the first to the end of the third,
  // made with Shift-Up pressed twice from the end of the third line.
  shot(gallery, {"overlay-review", "editing-ltr-selection-lines", appearance, ""}, kReviewFaceSize,
       reviewing([select](OverlayState& s) {
         select(s);
         s.setIsEditing(true);
         s.setEditedText("Still on for ten.");
       }),
       [](ViewProbe& probe) {
         probe.click(By::identifier, kReviewEditorIdentifier);
         for (const char* line : {"Bring the slides", "and the Q3 numbers."}) {
           probe.press(KeyCode::kReturn);
           probe.type(line);
         }
         probe.press(KeyCode::kUpArrow, EventFlag::kShift);
         probe.press(KeyCode::kUpArrow, EventFlag::kShift);
       });
  // An approval the destination check refused: the editor keeps what the user typed, open to copy,
  // and the footer says why nothing was sent.
  shot(gallery, {"overlay-review", "approval-refused", appearance, ""}, kReviewFaceSize,
       reviewing([select](OverlayState& s) {
         select(s);
         s.setIsEditing(true);
         s.setApprovalRefusal("Not sent: the chat changed. Copy your reply to keep it.");
       }),
       [](ViewProbe& probe) {
         probe.click(By::identifier, kReviewEditorIdentifier);
         probe.type(" I will be there at 10.");
       });
  // The longest refusal line: another application came to the front before the approval.
  shot(gallery, {"overlay-review", "approval-refused-app-changed", appearance, ""}, kReviewFaceSize,
       reviewing([select](OverlayState& s) {
         select(s);
         s.setApprovalRefusal("Not sent: another app is in front. Copy your reply to keep it.");
       }));
  // A request with nothing to paste into (an action request): the footer says so before Approve.
  shot(gallery, {"overlay-review", "approval-unavailable", appearance, ""}, kReviewFaceSize,
       reviewing([select](OverlayState& s) {
         select(s);
         s.setApprovalUnavailable(true);
       }));
  struct Flags {
    const char* state;
    bool busy;
    bool pending;
  };
  for (const Flags& flags :
       {Flags{"saving", true, false}, Flags{"pasting", true, true}, Flags{"retry-paste", false, true}}) {
    shot(gallery, {"overlay-review", flags.state, appearance, ""}, kReviewFaceSize,
         reviewing([select, flags](OverlayState& s) {
           select(s);
           s.setBusy(flags.busy);
           s.setApprovedPastePending(flags.pending);
         }));
  }
  const DraftReview overflowing = overflowingReview();
  shot(gallery, {"overlay-review", "overflowing", appearance, ""}, kReviewFaceSize, [overflowing](OverlayState& s) {
    s.setKind(OverlayState::Kind::review(overflowing));
    s.selectReviewCandidate("c-warm", overflowing);
  });
}

}  // namespace

void addOverlayGallery(Gallery& gallery) {
  for (Appearance appearance : kAppearances) {
    addThinking(gallery, appearance);
    addPills(gallery, appearance);
    addErrors(gallery, appearance);
    addReviewCard(gallery, appearance);
  }
}

}  // namespace zorvat::gallery
