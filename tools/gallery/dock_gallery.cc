#include "gallery/gallery_entries.h"

#include <functional>
#include <string>
#include <vector>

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

std::vector<ScreenTaskDockCandidate> sampleCandidates() {
  return {
      {"c-1", "Draft a reply to Dana confirming Thursday's design review", "Dana asked twice whether the review still stands.",
       "draft_only", "short", "low", {}},
      {"c-2", "Summarise the open questions in this thread into a checklist for the team before the review starts",
       "Three people raised questions that nobody has answered yet; a checklist keeps them from being lost.",
       "read_only", "instant", "medium", {"Which team should receive the checklist?", "Include resolved items?"}},
      {"c-3", "Collect every attachment mentioned in the thread", "Files were shared across several messages.",
       "read_only", "background", "high", {}},
  };
}

// A dock state for one picture: `edit` sets it further.
void addState(Gallery& gallery, const std::string& state, ScreenActionDockPhase phase,
              const std::optional<std::string>& message, const std::function<void(ScreenActionDockState&)>& edit = {}) {
  for (Appearance appearance : kAppearances) {
    for (bool reduce : {false, true}) {
      // Reduced transparency only for the busiest card: every other state shows the same fill.
      if (reduce && state != "proposed-evidence") continue;
      ScreenActionDockState dock;
      dock.setPhase(phase);
      dock.setAppLabel("Messages");
      dock.setMessage(message);
      if (phase == ScreenActionDockPhase::proposed) dock.setCandidates(sampleCandidates());
      if (edit) edit(dock);
      const ScreenActionDockActions actions{[](const ScreenTaskDockCandidate&) {},
                                            [](const ScreenTaskDockCandidate&) {},
                                            [] {}, [] {}, [] {}, [] {}, [] {},
                                            [](std::optional<std::string>) {}};
      gallery.add({"dock", state, appearance, reduce ? "reduce-transparency" : ""},
                  [&] { return ScreenActionDockView(dock, actions, appearance, reduce); });
    }
  }
}

}  // namespace

void addDockGallery(Gallery& gallery) {
  for (ScreenActionDockPhase phase : kPhases) {
    const std::string name(rawValue(phase));
    addState(gallery, name, phase, std::nullopt);
    addState(gallery, name + "-message", phase, "We found nothing to do in this window yet.");
  }
  addState(gallery, "proposed-evidence", ScreenActionDockPhase::proposed, std::nullopt,
           [](ScreenActionDockState& dock) { dock.setExpandedCandidateId("c-2"); });
  addState(gallery, "proposed-evidence-no-decisions", ScreenActionDockPhase::proposed, std::nullopt,
           [](ScreenActionDockState& dock) { dock.setExpandedCandidateId("c-1"); });
  const auto editing = [](std::optional<std::string> target, std::string text, std::optional<std::string> message) {
    return [=](ScreenActionDockState& dock) {
      dock.setEditorCandidateId(target);
      dock.setEditorText(text);
      dock.setMessage(message);
    };
  };
  const std::string sentinel(kScreenInstructionSentinel);
  const std::string longTask =
      "Find the invoice Dana mentioned, check the amount against the purchase order in the shared folder, "
      "and draft a short note to accounting that lists any difference. Keep the tone friendly and mention "
      "that the review on Thursday depends on it. Add the order number and the date it was placed.";
  addState(gallery, "editor-custom-empty", ScreenActionDockPhase::empty, std::nullopt, editing(sentinel, "", std::nullopt));
  addState(gallery, "editor-custom-text", ScreenActionDockPhase::empty, std::nullopt,
           editing(sentinel, "Draft a polite reminder about the invoice", std::nullopt));
  addState(gallery, "editor-custom-long", ScreenActionDockPhase::error, std::nullopt, editing(sentinel, longTask, std::nullopt));
  addState(gallery, "editor-custom-refused", ScreenActionDockPhase::empty, std::nullopt,
           editing(sentinel, "", "Type the task first."));
  addState(gallery, "editor-candidate-empty", ScreenActionDockPhase::proposed, std::nullopt,
           editing("c-1", "", std::nullopt));
  addState(gallery, "editor-candidate-text", ScreenActionDockPhase::proposed, std::nullopt,
           editing("c-1", "Draft a reply to Dana confirming Thursday's design review", std::nullopt));
}

}  // namespace zorvat::gallery
