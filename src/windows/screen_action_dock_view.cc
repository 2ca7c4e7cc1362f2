/*
 * Builds the dock's card from what the state holds at the time of the call. ScreenActionDockView
 * packs its arguments into a Context and stacks a header, a body chosen by content and a footer
 * that some phases lack. An open editor comes before the phase: it replaces the body and removes
 * the footer. The buttons change no state themselves but call the handlers in
 * ScreenActionDockActions. Those must be set for every button that can be pressed, since calling
 * an empty std::function throws.
 */
#include "windows/screen_action_dock_view.h"

#include <cctype>
#include <optional>
#include <utility>
#include <vector>

#include "ui/button.h"
#include "ui/glass_card.h"
#include "ui/glass_palette.h"
#include "ui/scroll_view.h"
#include "windows/screen_action_dock_colors.h"
#include "windows/screen_action_dock_editor.h"

namespace zorvat {

namespace {

using Phase = ScreenActionDockPhase;

constexpr Color kReviewTint = Color::rgb(0.49, 0.32, 0.96);
constexpr Color kAccent = TavroActionGlassPalette::accent;

// Lives on the stack of ScreenActionDockView and mostly holds references, so it is good only while
// the card is being built. A button's closure runs later and therefore copies the handlers and the
// candidate it needs instead of capturing this.
struct Context {
  const ScreenActionDockState& state;
  const ScreenActionDockActions& actions;
  Appearance appearance;
  ScreenActionDockColors colors;

  // The phases that wait for the host rather than the user. They get a spinner from status and no
  // footer, so outside the editor the header's cross is the only button on the card.
  bool busy() const {
    const Phase phase = state.phase();
    return phase == Phase::capturing || phase == Phase::understanding || phase == Phase::saving;
  }
  // The phases whose footer offers a task of the user's own.
  bool offersInstruction() const {
    const Phase phase = state.phase();
    return phase == Phase::proposed || phase == Phase::empty || phase == Phase::error;
  }
};

// Keeps every line it holds when the card runs short of height, which the scroll views give up
// instead.
View unshrinking(View view) { return std::move(view).fixedSize(false, true); }

// A text of the host's that may run long: it scrolls rather than push the rest out of the card,
// clear of the scroll indicator at its trailing edge.
View scrolling(View text) {
  // The text takes the whole width offered, so a short one stays at the leading edge instead of
  // being centred.
  return ScrollView(clearOfScrollIndicator(
      std::move(text).frame(FlexibleFrame().maxWidth(kUnbounded).alignment(Alignment::leading()))));
}

// A dot 12 wide centred on a fainter disc 30 wide, which leaves a ring of 9 around it.
View mark() {
  return ZStack(Alignment::center(), {
                                         Circle().fill(kAccent.opacity(0.18)).frame(30, 30),
                                         Circle().fill(kAccent).frame(12, 12),
                                     });
}

// Present in every phase and above an open editor. Its cross calls onDismiss even while editing,
// not onCancelEdit, so it answers for the whole dock. The app's name is held to one line because
// this part of the card does not shrink.
View header(const Context& c) {
  const ScreenActionDockActions& actions = c.actions;
  return HStack(
      Alignment::center(), 10,
      {
          mark(),
          VStack(Alignment::leading(), 2,
                 {
                     Text(screenActionDockTitle(c.state.phase()))
                         .font({15, FontWeight::semibold, FontDesign::rounded})
                         .foregroundColor(c.colors.strongText),
                     Text(c.state.appLabel())
                         .font({11.5, FontWeight::medium})
                         .foregroundColor(c.colors.mutedText)
                         .lineLimit(1),
                 }),
          Spacer(),
          Text(c.state.scopeLabel())
              .font({11, FontWeight::semibold, FontDesign::rounded})
              .foregroundColor(c.colors.labelGreen)
              .padding({5, 9, 5, 9})
              .background(Capsule().fill(kAccent.opacity(0.14))),
          Button(
              Image(Symbol::xmark).font({12, FontWeight::semibold}).foregroundColor(c.colors.mutedText).frame(26, 26),
              [actions] { actions.onDismiss(); })
              .accessibilityLabel("Cancel"),
      });
}

// A status line: a spinner while work runs, else the phase's symbol. A host's message scrolls.
View status(const Context& c, std::string_view title, std::optional<Symbol> icon = std::nullopt,
            bool isMessage = false) {
  // A missing icon also gives the spinner, which keeps the other branch from reading an empty
  // optional. Saved passes a symbol and gets it in the accent colour, error gets its own in
  // orange, and capturing passes none.
  View leading =
      c.busy() || !icon
          ? Spinner(c.colors.mutedText)
          : Image(*icon).font({13}).foregroundColor(c.state.phase() == Phase::error ? c.colors.orange : kAccent);
  View text = Text(title).font({13.5, FontWeight::medium}).foregroundColor(c.colors.strongText);
  return HStack(Alignment::center(), 10,
                {
                    std::move(leading),
                    isMessage ? scrolling(std::move(text)) : std::move(text),
                })
      .padding({16, 0, 16, 0})
      .frame(FlexibleFrame().maxWidth(kUnbounded).alignment(Alignment::leading()));
}

View metadataChip(const Context& c, std::string text) {
  return Text(text)
      .font({10.5, FontWeight::medium})
      .foregroundColor(c.colors.mutedText)
      .padding({3, 7, 3, 7})
      .background(Capsule().fill(c.colors.rowBackground));
}

View evidenceToggle(const Context& c, const ScreenTaskDockCandidate& candidate, const std::string& n, bool expanded) {
  // Worked out while the row is built: an open row sends none, a closed one sends its own id. The
  // state holds a single id, so opening task 2 while task 1 is open replaces the first instead of
  // adding to it.
  std::optional<std::string> next = expanded ? std::nullopt : std::optional<std::string>(candidate.candidateId);
  View label =
      HStack(Alignment::center(), 3, {Text("Why this?"), Image(expanded ? Symbol::chevronUp : Symbol::chevronDown)})
          .font({11.5, FontWeight::medium})
          .foregroundColor(c.colors.mutedText);
  return Button(std::move(label), [onToggle = c.actions.onToggleEvidence, next] { onToggle(next); })
      .accessibilityLabel((expanded ? "Hide evidence for task " : "Show evidence for task ") + n);
}

View candidateRow(const Context& c, const ScreenTaskDockCandidate& candidate, std::size_t index) {
  const std::string n = std::to_string(index + 1);
  // False for every row while no id is set. Candidates that shared an id would open together.
  const bool expanded = c.state.expandedCandidateId() == candidate.candidateId;
  const ScreenActionDockActions& actions = c.actions;
  std::vector<View> lines;
  // The objective stops at three lines, which bounds the height of a line that refuses to shrink.
  // The closures copy the candidate, so a press answers with the task this row was built from even
  // if the state's list has been replaced since.
  lines.push_back(unshrinking(HStack(
      Alignment::top(), 10,
      {
          Text(n)
              .font({11, FontWeight::bold, FontDesign::rounded})
              .foregroundColor(c.colors.labelGreen)
              .frame(22, 22)
              .background(Circle().fill(kAccent.opacity(0.16))),
          Button(Text(candidate.objective)
                     .font({13.5, FontWeight::semibold})
                     .foregroundColor(c.colors.strongText)
                     .lineLimit(3)
                     .frame(FlexibleFrame().maxWidth(kUnbounded).alignment(Alignment::leading())),
                 [actions, candidate] { actions.onSelect(candidate); })
              .accessibilityLabel("Choose task " + n + ": " + candidate.objective)
              .accessibilityHint("Opens this task for review. Nothing runs yet."),
          Button(
              Image(Symbol::pencil).font({12, FontWeight::semibold}).foregroundColor(c.colors.mutedText).frame(24, 24),
              [actions, candidate] { actions.onEdit(candidate); })
              .accessibilityLabel("Edit task " + n),
      })));
  lines.push_back(unshrinking(HStack(Alignment::center(), 6,
                                     {
                                         metadataChip(c, effectChipText(candidate.effectClass)),
                                         metadataChip(c, timeChipText(candidate.estimatedTimeClass)),
                                         metadataChip(c, costChipText(candidate.estimatedCostClass)),
                                         Spacer(),
                                         evidenceToggle(c, candidate, n, expanded),
                                     })));
  if (expanded) {
    // The evidence gives up height before any row does, so every row stays in reach.
    std::vector<View> evidence;
    evidence.push_back(Text(candidate.whyNow).font({12}).foregroundColor(c.colors.mutedText));
    // Only the first missing decision is shown. The check has to come first, because front on an
    // empty vector is undefined.
    if (!candidate.missingDecisions.empty()) {
      evidence.push_back(Text("Needs your answer: " + candidate.missingDecisions.front())
                             .font({12, FontWeight::medium})
                             .foregroundColor(c.colors.orange));
    }
    lines.push_back(scrolling(VStack(Alignment::leading(), 8, std::move(evidence))));
  }
  // The row is identified by its candidate, not by its position, so the ids in one list need to
  // differ.
  return VStack(Alignment::leading(), 8, std::move(lines))
      .padding(11)
      .background(RoundedRectangle(13).fill(c.colors.rowBackground))
      .overlay(RoundedRectangle(13).stroke(c.colors.rowStroke, StrokeStyle{.lineWidth = 0.5}))
      .id(candidate.candidateId);
}

// Draws whatever the state holds and sets no cap of its own; the limit of three is kept by whoever
// fills the list. Rows are numbered from 1 in list order, so index 0 shows as 1.
View candidateList(const Context& c) {
  std::vector<View> rows;
  const std::vector<ScreenTaskDockCandidate>& candidates = c.state.candidates();
  for (std::size_t i = 0; i < candidates.size(); ++i) rows.push_back(candidateRow(c, candidates[i], i));
  return VStack(Alignment::center(), 8, std::move(rows));
}

View emptyState(const Context& c) {
  // The default text stands in only for a message that is not set; one that is set but empty
  // leaves the line blank. The title keeps its height and the message scrolls.
  return VStack(
             Alignment::leading(), 6,
             {
                 unshrinking(
                     Text("No clear task found").font({14, FontWeight::semibold}).foregroundColor(c.colors.strongText)),
                 scrolling(Text(c.state.message().value_or("Tell Zorvat what you want, or try another window."))
                               .font({12.5})
                               .foregroundColor(c.colors.mutedText)),
             })
      .padding({8, 0, 8, 0});
}

View content(const Context& c) {
  // Comes before the switch, so an open editor hides the body of whichever phase the host has
  // moved to. footer makes the same test; the two must agree, or the phase's buttons would appear
  // below the editor.
  if (c.state.isEditing()) return ScreenActionDockEditor(c.state, c.actions, c.colors);
  const std::optional<std::string>& message = c.state.message();
  switch (c.state.phase()) {
    case Phase::capturing:
      return status(c, "Reading this window");
    case Phase::understanding:
      return status(c, "Finding useful tasks");
    case Phase::proposed:
      return candidateList(c);
    case Phase::empty:
      return emptyState(c);
    case Phase::saving:
      return status(c, "Saving your task");
    case Phase::saved:
      // The last argument is true only for a message from the host, whose length is unknown and
      // which therefore scrolls. The built-in text is short and is laid out plainly. Error below
      // works the same way.
      return status(c, message.value_or("Task saved for review"), Symbol::checkmarkCircleFill, message.has_value());
    case Phase::error:
      return status(c, message.value_or("Could not find tasks"), Symbol::exclamationmarkTriangleFill,
                    message.has_value());
  }
  // Each phase returns above. This covers a value outside the enum, which would otherwise run off
  // the end of the function.
  return EmptyView();
}

std::optional<View> footer(const Context& c) {
  if (c.state.isEditing()) return std::nullopt;
  const ScreenActionDockActions& actions = c.actions;
  // Tested before offersInstruction, which is false for saved and would leave it without its two
  // answers, Done and Review task.
  if (c.state.phase() == Phase::saved) {
    return HStack(Alignment::center(), kPlatformDefaultSpacing,
                  {
                      Text("Nothing has run yet").font({10.5}).foregroundColor(c.colors.mutedText),
                      Spacer(),
                      Button("Done", [actions] { actions.onDismiss(); }).foregroundColor(c.colors.mutedText),
                      Button("Review task", [actions] { actions.onReview(); },
                             {ButtonStyle::prominent, kReviewTint, std::nullopt}),
                  })
        .padding({2, 0, 0, 0});
  }
  // Leaves the three busy phases without a footer. The caller then gives the body the full bottom
  // margin.
  if (!c.offersInstruction()) return std::nullopt;
  View label = HStack(Alignment::center(), 5, {Image(Symbol::textCursor), Text("Tell Zorvat what to do")})
                   .font({12.5, FontWeight::medium})
                   .foregroundColor(c.colors.labelGreen);
  return HStack(Alignment::center(), kPlatformDefaultSpacing,
                {
                    Button(std::move(label), [actions] { actions.onInstruction(); })
                        .accessibilityLabel("Tell Zorvat what to do"),
                    Spacer(),
                    Text("Esc to cancel").font({10.5}).foregroundColor(c.colors.mutedText),
                })
      .padding({2, 0, 0, 0});
}

// The first letter of each word upper case, the rest lower case.
std::string capitalized(std::string_view text) {
  // Works on a copy, byte by byte. Only white space starts a new word, so "very low" becomes "Very
  // Low" but "very_low" becomes "Very_low".
  std::string out(text);
  bool wordStart = true;
  for (char& ch : out) {
    // The character functions of <cctype> are undefined for negative values, which a plain char
    // can hold for bytes above 127.
    const auto byte = static_cast<unsigned char>(ch);
    if (std::isspace(byte)) {
      wordStart = true;
      continue;
    }
    ch = static_cast<char>(wordStart ? std::toupper(byte) : std::tolower(byte));
    wordStart = false;
  }
  return out;
}

}  // namespace

// Proposed, empty and error share a title; the body tells them apart. With no default case, a
// compiler that checks switches can point out a phase added without a title.
std::string_view screenActionDockTitle(ScreenActionDockPhase phase) {
  switch (phase) {
    case Phase::capturing:
      return "Reading this window";
    case Phase::understanding:
      return "Understanding the task";
    case Phase::proposed:
    case Phase::empty:
    case Phase::error:
      return "Do a task";
    case Phase::saving:
      return "Saving task";
    case Phase::saved:
      return "Ready";
  }
  return "";
}

// Every value but the exact "draft_only", an empty one included, gets the second label, so a new
// class shows as that until it has a case here.
std::string effectChipText(std::string_view effectClass) {
  return effectClass == "draft_only" ? "Draft only" : "Read only";
}

// Two exact names are known; any other text, an empty one included, reads as Background.
std::string timeChipText(std::string_view estimatedTimeClass) {
  if (estimatedTimeClass == "instant") return "Now";
  if (estimatedTimeClass == "short") return "Short";
  return "Background";
}

// The host's word is shown as it comes, with only its case changed: "low" gives "Low cost". No
// list of known values limits it.
std::string costChipText(std::string_view estimatedCostClass) { return capitalized(estimatedCostClass) + " cost"; }

View ScreenActionDockView(const ScreenActionDockState& state, const ScreenActionDockActions& actions,
                          Appearance appearance, bool reduceTransparency) {
  const Context c{state, actions, appearance, ScreenActionDockColors::of(appearance)};
  // The card takes the height its content asks for and the dock's panel follows it, up to the
  // panel's limit. Past it the header and footer stay whole and clickable: the content gives up
  // height from its scrolling texts, and what still does not fit is cut above the footer. The cut
  // takes in the card's margins and half the gaps beside the content, so that outlines drawn at
  // the content's edges stay whole.
  constexpr double kMargin = 16;
  constexpr double kHalfGap = 6;
  // Built before the body because the body's bottom padding depends on whether there is a footer.
  std::optional<View> bottom = footer(c);
  std::vector<View> parts;
  // Header and body each bring half the gap between them: 6 below the header and 6 above the body
  // make 12.
  parts.push_back(unshrinking(header(c).padding({kMargin, kMargin, kHalfGap, kMargin})));
  // The order matters: the padding is inside the frame that may shrink to nothing, and the clip
  // comes last so that it cuts at that frame. Aligning to the top makes the end of the content go
  // first. The bottom padding is 6 above a footer, else the card's margin of 16.
  parts.push_back(content(c)
                      .padding({kHalfGap, kMargin, bottom ? kHalfGap : kMargin, kMargin})
                      .frame(FlexibleFrame().minHeight(0).alignment(Alignment::topLeading()))
                      .clipShape(Shape::rectangle()));
  if (bottom) parts.push_back(unshrinking(std::move(*bottom).padding({kHalfGap, kMargin, kMargin, kMargin})));
  // The stack adds no spacing, since the gaps are already in the parts' padding. The width is
  // fixed and the height left open: 520 less two margins of 16 leaves 488 for the content.
  View card = VStack(Alignment::leading(), 0, std::move(parts)).frame(520, std::nullopt);
  // The outer padding lies outside the card and counts towards the size of the view, adding 24 to
  // its width and to its height.
  return glassCard(std::move(card), appearance, appearance == Appearance::dark ? 1.1 : 1.6,
                   TavroActionGlassPalette::cornerRadius, reduceTransparency)
      .padding(12);
}

}  // namespace zorvat
