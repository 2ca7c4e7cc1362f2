/*
 * Builds the review card's view tree from the overlay state, one review and a set of callbacks.
 * DraftReviewCard picks the colours once, then stacks the header, a row per candidate and, under a
 * valid selection, the footer; each part reads the state directly as it is built. What they show
 * therefore stays as it was until the next build, and only a row's click handler goes back to the
 * live state. Nothing here writes to the state: clicks and typing leave through the callbacks, and
 * the change they cause shows when the owner builds the card again.
 */
#include "overlay/draft_review_card.h"

#include <utility>
#include <vector>

#include "base/unicode.h"
#include "platform/accessibility_names.h"
#include "ui/button.h"
#include "ui/glass_card.h"
#include "ui/glass_palette.h"
#include "ui/system_colors.h"
#include "ui/text_editor.h"

namespace zorvat {

namespace {

constexpr Color kAccent = TavroActionGlassPalette::accent;
// Shared by a row's fill and its outline, so the stroke follows the edge of the fill.
constexpr double kRowRadius = 12;

// Wraps a callback for a button. The copy lets the button outlive the actions struct, which
// OverlayContent::body builds as a local and drops once the card is made. The test makes an unset
// callback a click that does nothing; calling an empty std::function would throw.
std::function<void()> guarded(const std::function<void()>& action) {
  return [action] {
    if (action) {
      action();
    }
  };
}

// Review input is refused while an action is with the host or an approved paste is pending.
bool locked(const OverlayState& state) { return state.busy() || state.approvedPastePending(); }

View header(const OverlayState& state, const DraftReview& review, const DraftReviewCardActions& actions,
            const DraftReviewCardColors& colors) {
  View titles = VStack(Alignment::leading(), 4,
                       {
                           Text("Choose how to reply")
                               .font({15, FontWeight::bold, FontDesign::rounded})
                               .foregroundColor(colors.primaryText),
                           Text(review.situationSummary)
                               .font({10})
                               .foregroundColor(colors.secondaryText)
                               .lineLimit(2)
                               .fixedSize(false, true),
                       });
  // Colour and disabling both come from locked() at build time, so they agree with each other. The
  // controller's regenerateReview tests busy and pending again when the click arrives.
  View regenerate = Button(Image(Symbol::arrowClockwise).font({12, FontWeight::semibold}).frame(24, 24),
                           guarded(actions.onRegenerate))
                        .foregroundColor(locked(state) ? colors.secondaryText : kAccent)
                        .disabled(locked(state))
                        .help("Generate three new approaches");
  // Unlike regenerate, close is not tied to locked(): the card can be dismissed while an action is
  // with the host or a paste is pending.
  View close = Button(Image(Symbol::xmark).font({10, FontWeight::semibold}).frame(24, 24), guarded(actions.onClose))
                   .foregroundColor(colors.secondaryText)
                   .help("Close");
  return HStack(Alignment::top(), 12,
                {
                    Image(Symbol::sparkles)
                        .font({15, FontWeight::semibold})
                        .foregroundColor(kAccent)
                        .frame(24, 24)
                        .padding(EdgeInsets{1, 0, 0, 0}),
                    std::move(titles),
                    Spacer(8),
                    std::move(regenerate),
                    std::move(close),
                })
      .padding(EdgeInsets::symmetric(16, 14));
}

// Made for the selected row alone, so one view in the card carries the identifier. The
// controller's read-back depends on that, as it takes the first node that matches.
View editor(const OverlayState& state, const DraftReviewCandidate& candidate, const DraftReviewCardActions& actions,
            const DraftReviewCardColors& colors) {
  // The text comes from the state and not from candidate.text, so a rebuild in the middle of an
  // edit shows what was typed, provided onEditText has stored it. The candidate supplies only the
  // label.
  View editor = TextEditor(state.editedText(), actions.onEditText, Font{12})
                    .accessibilityLabel("Edit " + candidate.label + " reply")
                    .accessibilityIdentifier(std::string(kReviewEditorIdentifier));
  // The editor fills its 48 points; a taller text scrolls inside them.
  return std::move(editor)
      .foregroundColor(colors.selectedInk)
      .frame(std::nullopt, 48, Alignment::topLeading())
      .padding(EdgeInsets{0, 2, 0, 2})
      .background(ColorView(Color::clear()));
}

// Draws one row in three looks: plain, selected, and selected with the editor open. Editing
// implies selected; choice passes no other combination, and the editor would otherwise show the
// selected reply's text in another row.
View choiceSurface(const OverlayState& state, const DraftReviewCandidate& candidate, bool selected, bool editing,
                   const DraftReviewCardActions& actions, const DraftReviewCardColors& colors) {
  std::vector<View> parts;
  parts.push_back(Text(candidate.label)
                      .font({11, FontWeight::bold, FontDesign::rounded})
                      .foregroundColor(selected ? Color::black() : kAccent)
                      .padding(EdgeInsets::symmetric(9, 5))
                      .background(Capsule().fill(selected ? kAccent : kAccent.opacity(0.13))));
  if (editing) {
    parts.push_back(editor(state, candidate, actions, colors));
  } else {
    // A selected row shows the edited text, so a changed reply stays visible after its editor
    // closes. Rows that are not selected show the candidate as the host sent it.
    parts.push_back(Text(selected ? state.editedText() : candidate.text)
                        .font({12})
                        .foregroundColor(selected ? colors.selectedInk : colors.primaryText)
                        .lineLimit(5)
                        .fixedSize(false, true)
                        .frame(FlexibleFrame().maxWidth(kUnbounded).alignment(Alignment::leading())));
  }
  parts.push_back(Spacer(0));
  if (selected) {
    parts.push_back(Image(Symbol::checkmarkCircleFill).foregroundColor(kAccent));
  }
  return HStack(Alignment::top(), 10, std::move(parts))
      .padding(11)
      .frame(FlexibleFrame().maxWidth(kUnbounded).alignment(Alignment::leading()))
      .background(RoundedRectangle(kRowRadius).fill(selected ? colors.selectedBackground : colors.rowFill))
      .overlay(RoundedRectangle(kRowRadius)
                   .stroke(selected ? kAccent.opacity(0.78) : colors.rowOutline,
                           StrokeStyle{.lineWidth = selected ? 1.4 : 1.0}));
}

View choice(const OverlayState& state, const DraftReviewCandidate& candidate, const DraftReviewCardActions& actions,
            const DraftReviewCardColors& colors) {
  // Candidate ids must differ within a review: the selection, the click and the row's view
  // identity all go by them.
  const bool selected = state.selectedCandidateId() == candidate.candidateId;
  if (selected && state.isEditing()) {
    // Not a button: clicks inside edit the text. One group, its editor reachable inside it.
    View group = choiceSurface(state, candidate, true, true, actions, colors);
    group.accessibility.role = AXRole::kGroup;
    // The same id as on the button below, so the row keeps its identity when it changes between
    // button and editor.
    return std::move(group).id(candidate.candidateId);
  }
  // The flags are read again at the click: a rebuild may not have run since they changed.
  auto select = [&state, onSelect = actions.onSelect, id = candidate.candidateId] {
    // The state is captured by reference and must outlive the row. The callback and the id are
    // copies, because the review they came with may be replaced before the click.
    if (!locked(state) && onSelect) {
      onSelect(id);
    }
  };
  return Button(choiceSurface(state, candidate, selected, false, actions, colors), std::move(select))
      .disabled(locked(state))
      .accessibilityLabel(candidate.label)
      .id(candidate.candidateId);
}

View footer(const OverlayState& state, const DraftReviewCardActions& actions, const DraftReviewCardColors& colors,
            Color refusalInk) {
  std::vector<View> parts;
  // Busy alone does not hide the button; the controller's beginReviewEdit turns the click down in
  // that case.
  if (!state.isEditing() && !state.approvedPastePending()) {
    parts.push_back(Button("Edit", guarded(actions.onBeginEdit), {ButtonStyle::borderless, std::nullopt, std::nullopt})
                        .foregroundColor(colors.secondaryText));
  }
  // At most one of the two lines appears, and a refusal wins, since it tells what happened to the
  // approval just tried.
  if (state.approvalRefusal()) {
    parts.push_back(
        Text(*state.approvalRefusal()).font({11, FontWeight::medium}).foregroundColor(refusalInk).lineLimit(1));
  } else if (state.approvalUnavailable()) {
    // Said before the user approves: Approve cannot send this reply anywhere.
    parts.push_back(Text(std::string(kApprovalUnavailableNote))
                        .font({11, FontWeight::medium})
                        .foregroundColor(colors.secondaryText)
                        .lineLimit(1));
  }
  parts.push_back(Spacer(0));
  std::vector<View> label;
  if (state.busy()) {
    label.push_back(Spinner(Color::black()));
  }
  label.push_back(Text(approveLabel(state.busy(), state.approvedPastePending())).font({12, FontWeight::bold}));
  // locked() would be wrong here. With busy false and a paste pending, the rows and regenerate are
  // disabled, but this button reads "Retry paste" and has to stay live, as it is the way to try
  // again. Blank text disables it in either case.
  View approve = Button(HStack(Alignment::center(), 6, std::move(label))
                            .padding(EdgeInsets::symmetric(15, 8))
                            .foregroundColor(Color::black())
                            .background(Capsule().fill(kAccent)),
                        guarded(actions.onApprove))
                     .disabled(state.busy() || isBlank(state.editedText(), BlankSet::host));
  parts.push_back(std::move(approve));
  return HStack(Alignment::center(), 8, std::move(parts)).padding(EdgeInsets::symmetric(16, 12));
}

}  // namespace

DraftReviewCardColors DraftReviewCardColors::of(Appearance appearance) {
  const Color activeStage = TavroActionGlassPalette::activeStage;
  const Color selectedInk = Color::rgb(0.06, 0.12, 0.12);
  // The values are matched to the fields by position, and every field is a Color, so a swapped
  // pair still compiles. Keep the order of the struct: primary text, secondary text, divider, row
  // fill, row outline, selected background, selected ink.
  if (appearance == Appearance::dark) {
    return {Color::white(0.96), Color::white(0.62),        Color::white(0.10), Color::black(0.24),
            Color::white(0.14), activeStage.opacity(0.72), selectedInk};
  }
  return {Color::black(0.88), Color::black(0.56),        Color::black(0.10), Color::white(0.34),
          Color::black(0.13), activeStage.opacity(0.68), selectedInk};
}

// Returns views of string literals, so the result stays valid. An approval whose paste fails runs
// through all four texts: "Approve", then "Saving…" once busy, "Pasting…" when the host's commit
// has set the paste pending, and "Retry paste" when the failure clears busy.
std::string_view approveLabel(bool busy, bool approvedPastePending) {
  if (busy) {
    return approvedPastePending ? "Pasting\u2026" : "Saving\u2026";
  }
  return approvedPastePending ? "Retry paste" : "Approve";
}

View DraftReviewCard(const OverlayState& state, const DraftReview& review, const DraftReviewCardActions& actions,
                     Appearance appearance, bool reduceTransparency) {
  const DraftReviewCardColors colors = DraftReviewCardColors::of(appearance);
  std::vector<View> rows;
  rows.reserve(review.candidates.size());
  for (const DraftReviewCandidate& candidate : review.candidates) {
    rows.push_back(choice(state, candidate, actions, colors));
  }
  std::vector<View> parts;
  parts.push_back(header(state, review, actions, colors));
  parts.push_back(Divider(colors.dividerTint));
  parts.push_back(VStack(Alignment::center(), 8, std::move(rows)).padding(12));
  // The id is looked up in this review, so a selection that is not among its candidates gives no
  // footer, and Approve is not offered for a reply the card does not show.
  if (findCandidate(review, state.selectedCandidateId()) != nullptr) {
    parts.push_back(Divider(colors.dividerTint));
    parts.push_back(footer(state, actions, colors, systemColors(appearance).red));
  }
  const bool dark = appearance == Appearance::dark;
  // The clip uses the card's own corner radius, so the contents are cut along the same curve as
  // the glass.
  return glassCard(VStack(Alignment::leading(), 0, std::move(parts)), appearance, dark ? 1.25 : 1.75,
                   TavroActionGlassPalette::cornerRadius, reduceTransparency)
      .clipShape(Shape::roundedRectangle(TavroActionGlassPalette::cornerRadius));
}

}  // namespace zorvat
