// A key typed into the review card's editor as the panel takes it: the edit, the card built again
// from the state, laid out, the caret placed, and the frame painted at backing scale 2. The text is
// one word of 1,000 letters with no space (the hardest case for line wrapping) or 1,000 letters of
// ordinary words; keys alternate a typed letter and Delete, so the text keeps its length. Its
// median should stay under the 8 ms goal, half of a 16.7 ms frame.
//
// Each case reports its median over repetitions and, as counters, its share of the 8 ms goal and of
// a 60 Hz frame (1.0 = all of it). As the goal and the frame are yardsticks, the key into the words
// is also timed beside its drawing floor: the card's picture with the focused editor drawn straight
// with Cairo and PangoCairo at the positions the layout gave, in rotated rounds, reporting both
// frames' min / median / max and the ratio of the medians (bench/harness/beside_the_floor.h). The
// one word has no floor: Pango wraps it between letters with hyphens of its own, another picture
// than the editor's, and much slower.
//
// BM_ReviewEditorKeyAtTheEndOfALongEdit types the same keys at the end of 30,000 characters of
// words (a long paste), which the editor shows whole, beside the same keys at the end of 1,000, in
// turns in one run: the figures to read are the ratio of the medians, for how the cost grows with
// the text, and the long edit's median against the 8 ms goal. As the keys take turns, the two texts
// they leave are laid out once and kept; BM_ReviewEditorNewLetterAtTheEndOfALongEdit types a letter
// after another, each key leaving a text never laid out before, which is what the first key after a
// paste costs.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "harness/beside_the_floor.h"
#include "harness/drawing_floor.h"
#include "harness/frame_goal.h"
#include "overlay/draft_review_card.h"
#include "overlay/face_size.h"
#include "overlay/overlay_state.h"
#include "platform/key_codes.h"
#include "platform/sim/manual_main_loop.h"
#include "probe/draft_review_samples.h"
#include "probe/test_display_preferences.h"
#include "ui/pango_text_measurer.h"
#include "ui/renderer.h"
#include "ui/view_panel.h"

namespace {

using namespace zorvat;
using zorvat::bench::timeFrameShares;
using zorvat::testsupport::reviewCandidate;

constexpr double kScale = 2;

std::string letters(bool oneWord, std::size_t count) {
  std::string text;
  while (text.size() < count) {
    text += oneWord || text.size() % 8 != 7 ? 'a' : ' ';
  }
  return text;
}

// The card's editor focused on a text of `count` letters, one word (`oneWord`) or words, the caret
// at its end, drawn once.
struct ReviewEditor {
  explicit ReviewEditor(bool oneWord, std::size_t count = 1000)
      : text(letters(oneWord, count)),
        shown{"cycle-1",
              1,
              "Maya asks whether the launch can move to Thursday.",
              {reviewCandidate("a", "direct", text), reviewCandidate("b", "warm", "Sure."),
               reviewCandidate("c", "careful", "Let me check.")}} {
    model.setKind(OverlayState::Kind::review(shown));
    model.selectReviewCandidate("a", shown);
    model.setIsEditing(true);
    actions.onEditText = [this](std::string edited) { model.setEditedText(std::move(edited)); };
    panel.emplace([this](Appearance appearance) { return DraftReviewCard(model, shown, actions, appearance, false); },
                  loop, measurer, fonts, display);
    panel->setSize(kReviewFaceSize);
    focused = panel->editors().focusFirstEditor();
    benchmark::DoNotOptimize(panel->render(kScale));
  }

  // One key as the panel takes it, a typed letter and Delete in turns, and the frame it shows.
  PixelImage key() {
    const bool typing = keys++ % 2 == 0;
    panel->keyDown(typing ? KeyEvent{0, 0, "b", "b"} : KeyEvent{KeyCode::kDelete, 0, "\x7f", "\x7f"});
    return panel->render(kScale);
  }

  // The last letter typed, if any, taken back; false when the keys did not edit the text.
  bool edited() {
    if (keys % 2 == 1) {
      key();
    }
    return model.editedText() == text;
  }

  ManualMainLoop loop;
  FontLibrary fonts;
  PangoTextMeasurer measurer{fonts};
  const std::string text;
  const DraftReview shown;
  OverlayState model;
  DraftReviewCardActions actions;
  testsupport::TestDisplayPreferences display{Appearance::dark};
  std::optional<ViewPanel> panel;
  bool focused = false;
  int keys = 0;
};

// Times the keys typed into `editor`, each with the frame it shows.
void timeKeys(benchmark::State& state, ReviewEditor& editor) {
  if (!editor.focused) {
    state.SkipWithError("the card shows no editor");
    return;
  }
  timeFrameShares(state, [&] { benchmark::DoNotOptimize(editor.key()); });
  if (!editor.edited()) {
    state.SkipWithError("the keys did not edit the text");
  }
}

// state.range(0): 1 for one word without spaces, 0 for words.
void BM_ReviewEditorKeyScale2(benchmark::State& state) {
  ReviewEditor editor(state.range(0) == 1);
  timeKeys(state, editor);
}
BENCHMARK(BM_ReviewEditorKeyScale2)
    ->ArgName("one_word")
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->DisplayAggregatesOnly(true);

// Keys at the end of 30,000 characters beside the same keys at the end of 1,000, in turns within
// one run (which goes first alternates), so the ratio holds on a busy machine: each key with the
// frame it shows. `newLetters`: every key a new letter, so each leaves a text never laid out
// before; else a letter and Delete in turns, whose two texts are laid out once and kept.
void timeLongBesideShort(benchmark::State& state, bool newLetters) {
  ReviewEditor shortEdit(false, 1'000);
  ReviewEditor longEdit(false, 30'000);
  if (!shortEdit.focused || !longEdit.focused) {
    state.SkipWithError("the card shows no editor");
    return;
  }
  const auto press = [newLetters](ReviewEditor& editor) {
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    if (newLetters) {
      editor.panel->keyDown(KeyEvent{0, 0, "b", "b"});
      benchmark::DoNotOptimize(editor.panel->render(kScale));
    } else {
      benchmark::DoNotOptimize(editor.key());
    }
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  };
  std::vector<double> shortMs;
  std::vector<double> longMs;
  bool longFirst = false;
  for (auto _ : state) {
    if (longFirst) longMs.push_back(press(longEdit));
    shortMs.push_back(press(shortEdit));
    if (!longFirst) longMs.push_back(press(longEdit));
    longFirst = !longFirst;
  }
  const auto median = [](std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
  };
  state.counters["median_ms_1000"] = median(shortMs);
  state.counters["median_ms_30000"] = median(longMs);
  state.counters["ratio_30000_over_1000"] = median(longMs) / median(shortMs);
  state.counters["of_8ms_goal_30000"] = median(longMs) / 8.0;
}

void BM_ReviewEditorKeyAtTheEndOfALongEdit(benchmark::State& state) { timeLongBesideShort(state, false); }
BENCHMARK(BM_ReviewEditorKeyAtTheEndOfALongEdit)->Unit(benchmark::kMillisecond)->Iterations(40);

void BM_ReviewEditorNewLetterAtTheEndOfALongEdit(benchmark::State& state) { timeLongBesideShort(state, true); }
BENCHMARK(BM_ReviewEditorNewLetterAtTheEndOfALongEdit)->Unit(benchmark::kMillisecond)->Iterations(20);

// The key into the words of BM_ReviewEditorKeyScale2 beside the floor of the card it shows, in
// turns. Registered last: it keeps freed memory in the process (beside_the_floor.h).
void BM_ReviewEditorKeyBesideTheFloor(benchmark::State& state) {
  ReviewEditor editor(false);
  if (!editor.focused) {
    state.SkipWithError("the card shows no editor");
    return;
  }
  RenderOptions options;
  options.scale = kScale;
  options.appearance = editor.panel->appearance();
  const zorvat::benchsupport::DrawingFloor floor(editor.panel->placed(), options, editor.fonts);
  zorvat::benchsupport::timeBesideTheFloor(
      state, "review-editor-words", [&] { return editor.key(); }, floor);
  if (!editor.edited()) {
    state.SkipWithError("the keys did not edit the text");
  }
}
BENCHMARK(BM_ReviewEditorKeyBesideTheFloor)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
