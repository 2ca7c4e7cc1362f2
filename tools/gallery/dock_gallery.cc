/*
 * Adds the screen action dock's pictures to the gallery. addDockGallery names the states, and
 * addState turns each one into a filled ScreenActionDockState and a view built from it, once per
 * appearance. Ordinary cards go to the gallery as a view builder; cards that may outgrow the dock
 * go through a ViewPanel first, so their height can be measured and capped. Callers shape a state
 * through an edit callback, which runs after the defaults are set and therefore wins over them.
 */
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "gallery/gallery_entries.h"
#include "probe/test_display_preferences.h"
#include "ui/view_panel.h"
#include "windows/screen_action_dock_state.h"
#include "windows/screen_action_dock_view.h"

namespace zorvat::gallery {

namespace {

constexpr Appearance kAppearances[] = {Appearance::dark, Appearance::light};
constexpr ScreenActionDockPhase kPhases[] = {
    ScreenActionDockPhase::capturing, ScreenActionDockPhase::understanding, ScreenActionDockPhase::proposed,
    ScreenActionDockPhase::empty,     ScreenActionDockPhase::saving,        ScreenActionDockPhase::saved,
    ScreenActionDockPhase::error,
};

// The ids are used further down to expand a card or open its editor. Only c-2 carries open
// questions, two of them, so expanding c-1 instead gives the evidence without decisions.
std::vector<ScreenTaskDockCandidate> sampleCandidates() {
  return {
      {"c-1",
       "Draft a reply to Dana confirming Thursday's design review",
       "Dana asked twice whether the review still stands.",
       "draft_only",
       "short",
       "low",
       {}},
      {"c-2",
       "Summarise the open questions in this thread into a checklist for the team before the review starts",
       "Three people raised questions that nobody has answered yet; a checklist keeps them from being lost.",
       "read_only",
       "instant",
       "medium",
       {"Which team should receive the checklist?", "Include resolved items?"}},
      {"c-3",
       "Collect every attachment mentioned in the thread",
       "Files were shared across several messages.",
       "read_only",
       "background",
       "high",
       {}},
  };
}

// A dock state for one picture: `edit` sets it further. A height-limited picture is drawn at the
// height the dock's panel gives a card that tall.
void addState(Gallery& gallery, const std::string& state, ScreenActionDockPhase phase,
              const std::optional<std::string>& message, const std::function<void(ScreenActionDockState&)>& edit = {},
              bool heightLimited = false) {
  // A state yields two pictures, dark and light; "proposed-evidence" yields four, because it alone
  // passes the check on `reduce` below. Renaming that state would silently drop its reduced
  // transparency pictures.
  for (Appearance appearance : kAppearances) {
    for (bool reduce : {false, true}) {
      // Reduced transparency only for the busiest card: every other state shows the same fill.
      if (reduce && state != "proposed-evidence") continue;
      ScreenActionDockState dock;
      dock.setPhase(phase);
      dock.setAppLabel("Messages");
      dock.setMessage(message);
      // Only the proposed phase gets candidates, so an edit that names a candidate id needs that
      // phase to find it.
      if (phase == ScreenActionDockPhase::proposed) dock.setCandidates(sampleCandidates());
      // Runs last, so an edit can replace the message or the candidates set above.
      if (edit) edit(dock);
      // The handlers do nothing: the view needs a full set of actions, but a picture never
      // triggers one.
      const ScreenActionDockActions actions{[](const ScreenTaskDockCandidate&) {},
                                            [](const ScreenTaskDockCandidate&) {},
                                            [] {},
                                            [] {},
                                            [] {},
                                            [] {},
                                            [] {},
                                            [](std::optional<std::string>) {}};
      const Shot shot{"dock", state, appearance, reduce ? "reduce-transparency" : ""};
      // Captures this pass's locals by reference, so it must not be called once the pass is over.
      const auto body = [&] { return ScreenActionDockView(dock, actions, appearance, reduce); };
      if (!heightLimited) {
        gallery.add(shot, body);
        continue;
      }
      // The panel's callback ignores the appearance it is handed and uses the loop's, which is the
      // same one given to `display` here.
      testsupport::TestDisplayPreferences display(appearance);
      ViewPanel panel([&](Appearance) { return body(); }, gallery.loop(), gallery.measurer(), gallery.fonts(), display);
      // The content is built before it is measured, since the fitting size below decides the
      // picture's height.
      panel.rebuild();
      const Size fitting = panel.fittingSize();
      // Only the height is capped: a card shorter than kScreenActionDockMaxHeight keeps its own
      // height, a taller one is drawn at the maximum, and the width stays as measured.
      gallery.add(shot, panel, {fitting.width, std::min(fitting.height, kScreenActionDockMaxHeight)});
    }
  }
}

// Joins the copies with single spaces and none at the end: "ab" three times gives "ab ab ab". Zero
// or fewer times gives an empty string.
std::string repeated(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += (i == 0 ? "" : " ") + text;
  return out;
}

// Cards taller than the dock may grow: the footer and every row stay, the long texts scroll.
void addTallStates(Gallery& gallery) {
  const std::string invoice = "The thread mentions the invoice, the due date and the attachments several times.";
  addState(
      gallery, "tall-evidence", ScreenActionDockPhase::proposed, std::nullopt,
      [&](ScreenActionDockState& dock) {
        // Changes a fresh copy of the samples and sets the whole list again; index 0 is c-1, the
        // card expanded below.
        std::vector<ScreenTaskDockCandidate> candidates = sampleCandidates();
        candidates[0].whyNow = repeated(invoice, 25);
        dock.setCandidates(candidates);
        dock.setExpandedCandidateId("c-1");
      },
      true);
  // Long, with a line break, a word longer than the line and other scripts.
  const std::string message = repeated("Saved with every detail of the thread, ready for your review.", 20) + "\n" +
                              std::string(120, 'W') + "\n" + repeated("請求書と期日について何度も触れています。", 6) +
                              "\n" + repeated("ذكرت الرسالة الفاتورة وتاريخ الاستحقاق عدة مرات.", 6) + "\n" +
                              repeated("ข้อความกล่าวถึงใบแจ้งหนี้หลายครั้ง", 6);
  // The empty edit is skipped by addState, so the long message is the only thing that makes this
  // card tall.
  addState(gallery, "tall-message", ScreenActionDockPhase::saved, message, {}, true);
  addState(
      gallery, "tall-candidates", ScreenActionDockPhase::proposed, std::nullopt,
      [&](ScreenActionDockState& dock) {
        std::vector<ScreenTaskDockCandidate> candidates = sampleCandidates();
        // All three cards grow, not just the expanded one. Assigning missingDecisions replaces the
        // list, so c-2 goes from two questions to one long one.
        for (ScreenTaskDockCandidate& candidate : candidates) {
          candidate.objective = repeated(candidate.objective, 4);
          candidate.whyNow = repeated(invoice, 12);
          candidate.missingDecisions = {repeated("Which of the three invoices should the reply name first?", 4)};
        }
        dock.setCandidates(candidates);
        dock.setExpandedCandidateId("c-3");
      },
      true);
}

}  // namespace

void addDockGallery(Gallery& gallery) {
  // Each phase is drawn without and with a message, named after its raw value, such as the raw
  // value followed by "-message".
  for (ScreenActionDockPhase phase : kPhases) {
    const std::string name(rawValue(phase));
    addState(gallery, name, phase, std::nullopt);
    addState(gallery, name + "-message", phase, "We found nothing to do in this window yet.");
  }
  addState(gallery, "proposed-evidence", ScreenActionDockPhase::proposed, std::nullopt,
           [](ScreenActionDockState& dock) { dock.setExpandedCandidateId("c-2"); });
  addState(gallery, "proposed-evidence-no-decisions", ScreenActionDockPhase::proposed, std::nullopt,
           [](ScreenActionDockState& dock) { dock.setExpandedCandidateId("c-1"); });
  addTallStates(gallery);
  // Returns an edit for addState that copies its arguments, as they are gone by the time the edit
  // runs. It also sets the message, overwriting the one passed to addState, so a message for an
  // editor picture has to be given here.
  const auto editing = [](std::optional<std::string> target, std::string text, std::optional<std::string> message) {
    return [=](ScreenActionDockState& dock) {
      dock.setEditorCandidateId(target);
      dock.setEditorText(text);
      dock.setMessage(message);
    };
  };
  // Takes the place of a candidate id in the custom editor states, which is why those can use
  // phases that have no candidates.
  const std::string sentinel(kScreenInstructionSentinel);
  const std::string longTask =
      "Find the invoice Dana mentioned, check the amount against the purchase order in the shared folder, "
      "and draft a short note to accounting that lists any difference. Keep the tone friendly and mention "
      "that the review on Thursday depends on it. Add the order number and the date it was placed.";
  addState(gallery, "editor-custom-empty", ScreenActionDockPhase::empty, std::nullopt,
           editing(sentinel, "", std::nullopt));
  addState(gallery, "editor-custom-text", ScreenActionDockPhase::empty, std::nullopt,
           editing(sentinel, "Draft a polite reminder about the invoice", std::nullopt));
  addState(gallery, "editor-custom-long", ScreenActionDockPhase::error, std::nullopt,
           editing(sentinel, longTask, std::nullopt));
  // The refusal text reaches the dock through the edit; the nullopt given to addState is
  // overwritten by it.
  addState(gallery, "editor-custom-refused", ScreenActionDockPhase::empty, std::nullopt,
           editing(sentinel, "", "Type the task first."));
  // Editing c-1 needs the proposed phase, where addState has loaded the sample candidates.
  addState(gallery, "editor-candidate-empty", ScreenActionDockPhase::proposed, std::nullopt,
           editing("c-1", "", std::nullopt));
  addState(gallery, "editor-candidate-text", ScreenActionDockPhase::proposed, std::nullopt,
           editing("c-1", "Draft a reply to Dana confirming Thursday's design review", std::nullopt));
}

}  // namespace zorvat::gallery
