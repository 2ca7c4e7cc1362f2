/*
 * Turns a task's stage list into the view tree of a floating progress panel. body() chooses by the
 * model's collapsed flag between a small chip with one summary bar and a card with header, rows
 * and remainder line. Both take what they show from the same item list through the static rules at
 * the end: the chip uses summaryProgress(), the card statusTitle(), visibleItems() and
 * hiddenCount(). Nothing is kept between calls, and clicks leave through the callbacks.
 */
#include "windows/progress_hud_view.h"

#include <algorithm>
#include <utility>

#include "ui/brand_mark.h"
#include "ui/button.h"
#include "ui/glass_card.h"
#include "ui/glass_palette.h"
#include "ui/symbol.h"
#include "windows/progress_hud_control_icon.h"
#include "windows/progress_hud_row.h"
#include "windows/progress_hud_stage.h"

namespace zorvat {

namespace {

using Palette = TavroActionGlassPalette;

constexpr std::string_view kSummaryBarLabel = "Current task progress";

// The chip's insets and gaps, and the card's around its rows.
constexpr double kChipHorizontalPadding = 9;
constexpr double kChipVerticalPadding = 8;
constexpr double kChipSpacing = 8;
constexpr double kChipMarkSide = 18;
constexpr double kChipChevronFontSize = 10;
constexpr double kRowsHorizontalPadding = 14;
constexpr double kRowHorizontalPadding = 12;

bool isDark(Appearance appearance) { return appearance == Appearance::dark; }

// The summary bar takes what the chip's mark and chevron leave of its width.
constexpr double kChipBarWidth() {
  // Besides the padding, one mark and two gaps come off: 140 - 18 - 18 - 16 leaves 88 points,
  // which the bar still shares with the chevron.
  return ProgressHudView::collapsedChipWidth - 2 * kChipHorizontalPadding - kChipMarkSide - 2 * kChipSpacing;
}

View collapsedProgressBar(double progress, Appearance appearance) {
  // Without taking off the chevron's side here, mark, gaps, bar and chevron would add up to more
  // than the chip's fixed width.
  const double width = kChipBarWidth() - symbolSide(kChipChevronFontSize);
  const Color track = isDark(appearance) ? Color::white(0.22) : Color::black(0.18);
  return progressCapsules(width, progress, track)
      .frame(FlexibleFrame().minWidth(48).maxWidth(kUnbounded))
      .frame(std::nullopt, 5)
      .accessibilityLabel(std::string(kSummaryBarLabel))
      .accessibilityValue(percentAccessibilityValue(progress));
}

View collapsedChip(const ProgressHudModel& model, const ProgressHudCallbacks& callbacks, Appearance appearance,
                   bool reduceTransparency) {
  const Color chevronInk = isDark(appearance) ? Color::rgb(0.64, 0.66, 0.70) : Color::rgb(0.40, 0.42, 0.46);
  View expand =
      Button(Image(Symbol::chevronUp).font({kChipChevronFontSize, FontWeight::bold}).foregroundColor(chevronInk),
             callbacks.onToggleCollapse);
  View chip = HStack(Alignment::center(), kChipSpacing,
                     {
                         ZorvatProgressBrandMark(appearance, kChipMarkSide),
                         collapsedProgressBar(ProgressHudView::summaryProgress(model.items()), appearance),
                         std::move(expand),
                     })
                  .padding(EdgeInsets::symmetric(kChipHorizontalPadding, 0))
                  .padding(EdgeInsets::symmetric(0, kChipVerticalPadding))
                  .frame(ProgressHudView::collapsedChipWidth, std::nullopt);
  return glassCard(std::move(chip), appearance, isDark(appearance) ? 0.7 : 1.0, Palette::cornerRadius,
                   reduceTransparency);
}

View header(const ProgressHudModel& model, const ProgressHudCallbacks& callbacks, Appearance appearance) {
  const Color titleInk = isDark(appearance) ? Color::rgb(0.96, 0.96, 0.98) : Color::rgb(0.10, 0.11, 0.13);
  return HStack(Alignment::center(), 9,
                {
                    ZorvatProgressBrandMark(appearance, 26),
                    Text(ProgressHudView::statusTitle(model.items()))
                        .font({18, FontWeight::bold, FontDesign::rounded})
                        .uppercased()
                        .foregroundColor(titleInk),
                    Spacer(8),
                    ControlIcon(model.pinned() ? Symbol::pinFill : Symbol::pin, appearance, callbacks.onTogglePin),
                    ControlIcon(Symbol::chevronDown, appearance, callbacks.onToggleCollapse),
                    ControlIcon(Symbol::xmark, appearance, callbacks.onDismiss),
                })
      .padding(EdgeInsets{.top = 14, .leading = 16, .bottom = 10, .trailing = 16});
}

View rows(const ProgressHudModel& model, const ProgressHudCallbacks& callbacks, Appearance appearance, int hidden) {
  // Both insets count twice, left and right: 390 - 28 - 24 gives 338 points, which fits only while
  // the card has its full width.
  constexpr double barWidth =
      ProgressHudView::kExpandedCardWidth - 2 * kRowsHorizontalPadding - 2 * kRowHorizontalPadding;
  std::vector<View> list;
  for (const FlowProgressItem& item : ProgressHudView::visibleItems(model.items(), ProgressHudModel::visibleCap)) {
    // The id is copied into the closure because item refers into a list that lives only as long as
    // this loop, while the click comes later. The callback is tested first, since calling an empty
    // std::function throws.
    list.push_back(ProgressRow(
        item, appearance, barWidth,
        [onDismissItem = callbacks.onDismissItem, id = item.id] {
          if (onDismissItem) onDismissItem(id);
        },
        callbacks.onOpen));
  }
  // The gap below the rows is 6 points when the "+N more" line follows, which brings its own 12,
  // and 14 when the rows end the card.
  return VStack(Alignment::center(), 8, std::move(list))
      .padding(EdgeInsets::symmetric(kRowsHorizontalPadding, 0))
      .padding(EdgeInsets{.bottom = hidden > 0 ? 6.0 : 14.0});
}

View moreLine(int hidden, Appearance appearance) {
  const Color ink = isDark(appearance) ? Color::rgb(0.64, 0.66, 0.70) : Color::rgb(0.40, 0.42, 0.46);
  return Text("+" + std::to_string(hidden) + " more")
      .font({11, FontWeight::medium})
      .foregroundColor(ink)
      .padding(EdgeInsets::symmetric(16, 0))
      .padding(EdgeInsets{.bottom = 12});
}

View expandedCard(const ProgressHudModel& model, const ProgressHudCallbacks& callbacks, Appearance appearance,
                  bool reduceTransparency) {
  // Counted once and used for both the spacing under the rows and the extra line, so the two agree
  // on whether anything was left out.
  const int hidden = ProgressHudView::hiddenCount(model.items(), ProgressHudModel::visibleCap);
  std::vector<View> parts;
  parts.push_back(header(model, callbacks, appearance));
  parts.push_back(rows(model, callbacks, appearance, hidden));
  if (hidden > 0) parts.push_back(moreLine(hidden, appearance));
  return glassCard(VStack(Alignment::leading(), 0, std::move(parts)), appearance, isDark(appearance) ? 1.25 : 1.75,
                   Palette::cornerRadius, reduceTransparency);
}

bool anyIn(const std::vector<FlowProgressItem>& items, bool (*test)(const FlowProgressItem&)) {
  return std::any_of(items.begin(), items.end(), test);
}

bool anyInState(const std::vector<FlowProgressItem>& items, std::string_view state) {
  return std::any_of(items.begin(), items.end(), [state](const FlowProgressItem& item) { return item.state == state; });
}

}  // namespace

View ProgressHudView::body(const ProgressHudModel& model, const ProgressHudCallbacks& callbacks, Appearance appearance,
                           bool reduceTransparency) {
  View form = model.collapsed() ? collapsedChip(model, callbacks, appearance, reduceTransparency)
                                : expandedCard(model, callbacks, appearance, reduceTransparency);
  return VStack(Alignment::trailing(), 0, movedViews(std::move(form)))
      .frame(FlexibleFrame().maxWidth(kUnbounded).maxHeight(kUnbounded).alignment(Alignment::topTrailing()));
}

// The order of the tests is the rule: one failed stage outranks everything else, and a stage ready
// for review outranks running ones. An awaiting stage that is not reviewable is active and so
// reads "Running". An empty list meets no test and reads "Done".
std::string ProgressHudView::statusTitle(const std::vector<FlowProgressItem>& items) {
  if (anyInState(items, FlowProgressState::kFailed)) return "Failed";
  if (anyIn(items, isReviewableStage)) return "Ready";
  if (anyIn(items, isActiveStage)) return "Running";
  if (anyInState(items, FlowProgressState::kQueued)) return "Queued";
  return "Done";
}

double ProgressHudView::summaryProgress(const std::vector<FlowProgressItem>& items) {
  if (items.empty()) return 1;
  const auto running = std::find_if(items.begin(), items.end(), [](const FlowProgressItem& item) {
    return item.state == FlowProgressState::kRunning;
  });
  // A running stage without a number gets a short bar of 0.12 rather than an empty one. Later
  // running stages do not count.
  if (running != items.end()) return running->progress ? clampedProgress(*running->progress) : 0.12;
  if (anyIn(items, isReviewableStage)) return 1;
  if (anyInState(items, FlowProgressState::kAwaiting)) return 0.85;
  // Reached only with nothing running or awaiting: one succeeded and one queued stage give 0, and
  // so does a single failed one.
  const bool allSucceeded = std::all_of(items.begin(), items.end(), [](const FlowProgressItem& item) {
    return item.state == FlowProgressState::kSucceeded;
  });
  return allSucceeded ? 1 : 0;
}

std::vector<FlowProgressItem> ProgressHudView::visibleItems(const std::vector<FlowProgressItem>& items,
                                                            int visibleCap) {
  // A negative cap would become a huge size_t below. A cap of at least 1 also means a full list
  // has a last element to replace.
  if (visibleCap <= 0) return {};
  const std::size_t cap = static_cast<std::size_t>(visibleCap);
  std::vector<FlowProgressItem> visible(items.begin(),
                                        items.begin() + static_cast<std::ptrdiff_t>(std::min(cap, items.size())));
  const auto reviewable = std::find_if(items.begin(), items.end(), isReviewableStage);
  if (reviewable == items.end()) return visible;
  const bool shown = std::any_of(visible.begin(), visible.end(),
                                 [&](const FlowProgressItem& item) { return item.id == reviewable->id; });
  if (shown) return visible;
  if (visible.size() < cap) {
    visible.push_back(*reviewable);
  } else {
    // The last of the leading stages gives up its row: with a cap of 4 and six stages of which
    // only the sixth is reviewable, the rows are 1, 2, 3 and 6.
    visible.back() = *reviewable;
  }
  return visible;
}

// Counts from what visibleItems() really returns, not from the cap: six stages with a cap of 4
// give 2, three stages give 0, and a cap of 0 hides them all.
int ProgressHudView::hiddenCount(const std::vector<FlowProgressItem>& items, int visibleCap) {
  const auto shown = static_cast<std::ptrdiff_t>(visibleItems(items, visibleCap).size());
  return static_cast<int>(std::max<std::ptrdiff_t>(0, static_cast<std::ptrdiff_t>(items.size()) - shown));
}

}  // namespace zorvat
