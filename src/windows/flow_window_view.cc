#include "windows/flow_window_view.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/unicode.h"
#include "platform/accessibility_names.h"
#include "ui/button.h"
#include "ui/glass_card.h"
#include "ui/glass_palette.h"
#include "ui/scroll_view.h"
#include "windows/flow_button.h"
#include "windows/path_extension.h"
#include "windows/side_effect_chip.h"
#include "windows/window_drag_handle.h"

namespace zorvat {

namespace {

constexpr std::size_t kMaxPrimaryLabelGraphemes = 22;
constexpr double kStepListMaxHeight = 230;
constexpr double kStepNumberLeastWidth = 12;
constexpr double kPreviewBodyMaxHeight = 240;
constexpr int kPreviewBodyLeastLines = 3;
constexpr std::size_t kDigestPrefixCharacters = 12;
constexpr int kEditBoxMaxLines = 5;
constexpr std::string_view kEditPlaceholder = "Type a short edit request...";
// An offset past any text's end, which layout brings back in range: the end of the text shows.
constexpr double kScrolledToEnd = 1.0e9;

struct Palette {
  Color primaryText;
  Color secondaryText;
  Color divider;
  Color errorText;
  Color badgeText;
  Color approvalBackgroundColor;
  Color editBoxFill;
  Color editBoxStroke;
  double cardStrokeWidth;
};

Palette paletteFor(Appearance colorScheme) {
  if (colorScheme == Appearance::dark) {
    return {Color::rgb(0.97, 0.97, 0.98),
            Color::rgb(0.66, 0.68, 0.72),
            Color::white(0.1),
            Color::rgb(1.0, 0.55, 0.5),
            Color::rgb(1.0, 0.8, 0.34),
            Color::rgb(0.4, 0.27, 0.05).opacity(0.82),
            Color::white(0.07),
            TavroActionGlassPalette::stroke.opacity(0.82),
            1.1};
  }
  return {Color::rgb(0.08, 0.09, 0.11),
          Color::rgb(0.38, 0.40, 0.44),
          Color::black(0.08),
          Color::rgb(0.7, 0.1, 0.08),
          Color::rgb(0.44, 0.25, 0.0),
          Color::rgb(1.0, 0.91, 0.68),
          Color::black(0.04),
          TavroActionGlassPalette::stroke.opacity(0.72),
          1.6};
}

bool present(const std::optional<std::string>& text) { return text && !text->empty(); }

View filling(View view) {
  return std::move(view).frame(FlexibleFrame().maxWidth(kUnbounded).alignment(Alignment::leading()));
}

// Keeps every line of its texts wherever it stands: a stack that runs short of height takes it
// from the scroll views instead.
View unshrinking(View view) { return std::move(view).fixedSize(false, true); }

// The preview is titled by its first attachment, without the extension; the host's title is
// shown as it came, blanks and all.
std::string displayTitle(const FlowWindowState& state) {
  if (state.isFinalPastePreview()) {
    const auto& attachments = state.finalPasteAttachments();
    const std::string name = attachments.empty() ? "" : deletingPathExtension(attachments.front().fileName);
    return name.empty() ? "Ready to paste" : "Ready to paste: " + name;
  }
  return state.title().empty() ? "Run this action" : state.title();
}

std::string primaryButtonLabel(const FlowWindowState& state) {
  switch (state.primaryMode()) {
    case FlowWindowState::PrimaryMode::copy:
      return "Copy";
    case FlowWindowState::PrimaryMode::done:
      return "Done";
    case FlowWindowState::PrimaryMode::execute:
      break;
  }
  const std::string_view trimmed = trimBlank(state.primaryLabel(), BlankSet::host);
  const std::size_t length = graphemeCount(trimmed);
  return length >= 1 && length <= kMaxPrimaryLabelGraphemes ? std::string(trimmed) : "Execute";
}

std::optional<std::string> groundingLine(const FlowWindowState& state) {
  const std::optional<FlowGrounding>& grounding = state.grounding();
  if (!grounding) {
    return std::nullopt;
  }
  if (present(grounding->groundedName)) {
    return "Based on your relationship with " + *grounding->groundedName;
  }
  if (grounding->nudge) {
    return "Your Pensa is still learning.";
  }
  return std::nullopt;
}

// What the card draws of a final-paste body: all of it, or its first kFlowCardMaxDrawnBodyClusters clusters
// and how many more it holds.
struct DrawnBody {
  std::string text;
  std::size_t notShown = 0;
};

DrawnBody drawnBody(const std::string& body) {
  // A cluster takes at least one byte: a body of no more bytes than the most drawn needs no count.
  if (body.size() <= kFlowCardMaxDrawnBodyClusters) {
    return {body, 0};
  }
  DrawnBody drawn{graphemePrefix(body, kFlowCardMaxDrawnBodyClusters), 0};
  if (drawn.text.size() < body.size()) {
    drawn.notShown = graphemeCount(std::string_view(body).substr(drawn.text.size()));
  }
  return drawn;
}

// The start of `text` that holds its first kPreviewBodyLeastLines lines at any width: as many
// paragraphs, and of a longer paragraph more clusters than those lines can hold.
std::string firstLines(std::string_view text) {
  constexpr std::size_t kClustersEnough = 4096;
  std::size_t end = 0;
  for (int paragraph = 0; paragraph < kPreviewBodyLeastLines && end < text.size(); ++paragraph) {
    const std::size_t next = text.find('\n', end);
    end = next == std::string_view::npos ? text.size() : next + 1;
  }
  return graphemePrefix(text.substr(0, end), kClustersEnough);
}

std::string notShownNote(std::size_t clusters) {
  return std::to_string(clusters) + (clusters == 1 ? " more character not shown" : " more characters not shown");
}

std::vector<std::string_view> bodyPieces(std::string_view drawn) {
  std::vector<std::string_view> pieces;
  while (!drawn.empty()) {
    if (drawn.size() <= kFinalPasteBodyPieceBytes) {
      pieces.push_back(drawn);
      break;
    }
    std::string_view window = drawn.substr(0, kFinalPasteBodyPieceBytes);
    // Back to the start of the character the limit falls in.
    while (!window.empty() && (static_cast<unsigned char>(drawn[window.size()]) & 0xC0) == 0x80) {
      window.remove_suffix(1);
    }
    if (window.empty()) window = drawn.substr(0, kFinalPasteBodyPieceBytes);  // no character starts in it
    std::size_t end = 0;                                                      // where the piece ends
    std::size_t next = 0;                                                     // where the next one starts
    if (const std::size_t newline = window.rfind('\n'); newline != std::string_view::npos) {
      end = newline;
      next = newline + 1;
      if (end > 0 && window[end - 1] == '\r') --end;
    } else if (const std::size_t space = window.rfind(' '); space != std::string_view::npos && space > 0) {
      end = next = space + 1;
    } else {
      // Every cluster of the window but its last, which may go on past it.
      const std::size_t clusters = graphemeCount(window);
      end = next = clusters > 1 ? graphemePrefix(window, clusters - 1).size() : window.size();
    }
    pieces.push_back(drawn.substr(0, end));
    drawn.remove_prefix(next);
  }
  return pieces;
}

bool showsApprovalBadge(const FlowWindowState& state) {
  return state.isFinalPastePreview() || state.primaryMode() == FlowWindowState::PrimaryMode::execute;
}

class Card {
 public:
  Card(const FlowWindowState& state, const FlowWindowActions& actions, Appearance colorScheme)
      : state_(state),
        actions_(actions),
        scheme_(colorScheme),
        palette_(paletteFor(colorScheme)),
        body_(state.isFinalPastePreview() ? drawnBody(state.finalPasteBody()) : DrawnBody{}),
        pieces_(bodyPieces(body_.text)) {}
  Card(const Card&) = delete;  // the pieces point into the body
  Card& operator=(const Card&) = delete;

  // The footer stands outside what may be cut: a card taller than the window keeps its buttons whole
  // and clickable and loses the bottom of its content instead.
  View build(bool reduceTransparency) const {
    std::vector<View> slots;
    slots.push_back(content());
    slots.push_back(divider());
    slots.push_back(buttonBar().padding(EdgeInsets::symmetric(16, 12)));
    return glassCard(VStack(Alignment::leading(), 0, std::move(slots)), scheme_, palette_.cardStrokeWidth,
                     TavroActionGlassPalette::cornerRadius, reduceTransparency);
  }

 private:
  // Everything above the footer. Only the scroll views give up height; the rest keeps its lines,
  // and what still does not fit is cut at the bottom.
  View content() const {
    std::vector<View> slots;
    slots.push_back(unshrinking(header().padding({16, 18, 14, 18})));
    slots.push_back(divider());
    slots.push_back(body().padding(EdgeInsets::symmetric(18, 14)));
    if (present(state_.actionError())) {
      slots.push_back(divider());
      slots.push_back(unshrinking(filling(Text(*state_.actionError())
                                              .font({10, FontWeight::semibold})
                                              .foregroundColor(palette_.errorText)
                                              .lineLimit(2))
                                      .padding(EdgeInsets::symmetric(18, 9))));
    }
    if (std::optional<std::string> line = groundingLine(state_); line && !state_.isFinalPastePreview()) {
      slots.push_back(divider());
      slots.push_back(unshrinking(groundingRow(*line)));
    }
    return VStack(Alignment::leading(), 0, std::move(slots))
        .frame(FlexibleFrame().minHeight(0).alignment(Alignment::topLeading()))
        .clipShape(Shape::rectangle());
  }

  View divider() const { return Divider(palette_.divider); }

  View header() const {
    View mark =
        state_.finalPasteAwaitingPerform()
            ? Spinner(TavroActionGlassPalette::accent)
            : Image(Symbol::sparkles).font({13, FontWeight::semibold}).foregroundColor(TavroActionGlassPalette::accent);
    std::vector<View> rows;
    rows.push_back(HStack(
        Alignment::center(), 8,
        {
            Text("Zorvat").font({14, FontWeight::bold, FontDesign::rounded}).foregroundColor(palette_.primaryText),
            Spacer(8),
            std::move(mark),
        }));
    rows.push_back(Text(displayTitle(state_))
                       .font({20, FontWeight::semibold, FontDesign::rounded})
                       .foregroundColor(palette_.primaryText)
                       .lineLimit(3));
    if (showsApprovalBadge(state_)) {
      rows.push_back(badge());
    }
    return VStack(Alignment::leading(), 10, std::move(rows));
  }

  View badge() const {
    return HStack(Alignment::center(), 6,
                  {
                      Image(Symbol::exclamationmarkCircleFill).font({12, FontWeight::semibold}),
                      Text("Needs your approval").font({12, FontWeight::semibold, FontDesign::rounded}),
                  })
        .foregroundColor(palette_.badgeText)
        .padding(EdgeInsets::symmetric(9, 6))
        .background(Capsule().fill(palette_.approvalBackgroundColor));
  }

  View body() const {
    if (state_.isFinalPastePreview()) {
      return finalPasteBodyView();
    }
    if (state_.isEditing()) {
      return inlineEditView();
    }
    switch (state_.primaryMode()) {
      case FlowWindowState::PrimaryMode::execute:
        return stepList();
      case FlowWindowState::PrimaryMode::copy:
        return draftBodyView();
      case FlowWindowState::PrimaryMode::done:
        break;
    }
    return unshrinking(filling(Text("Saved — nothing to run.").font({11}).foregroundColor(palette_.secondaryText)));
  }

  View stepList() const {
    const std::vector<FlowStep>& steps = state_.steps();
    // The digits are monospaced: the number with the most characters is the widest.
    std::string widest;
    for (const FlowStep& step : steps) {
      std::string number = std::to_string(step.ordinal);
      if (number.size() > widest.size()) widest = std::move(number);
    }
    std::vector<View> rows;
    for (const FlowStep& step : steps) {
      rows.push_back(HStack(Alignment::topLeading(), 7,
                            movedViews(stepNumber(std::to_string(step.ordinal), widest).padding({1, 0, 0, 0}),
                                       filling(Text(step.label).font({11}).foregroundColor(palette_.primaryText)),
                                       SideEffectChip(step.sideEffect, scheme_)))
                         .id(std::to_string(step.ordinal)));
    }
    return ScrollView(VStack(Alignment::leading(), 7, std::move(rows)))
        .frame(FlexibleFrame().maxHeight(kStepListMaxHeight));
  }

  // A step's number at the trailing edge of a column as wide as the list's widest number, and at
  // least kStepNumberLeastWidth: every number whole, every label in line. The widest number sizes
  // the column unseen.
  View stepNumber(const std::string& number, const std::string& widest) const {
    const Font font{10, FontWeight::bold, FontDesign::monospaced};
    return Text(widest)
        .font(font)
        .opacity(0)
        .accessibilityHidden()
        .overlay(Text(number).font(font).foregroundColor(palette_.secondaryText).fixedSize(true, false),
                 Alignment::trailing())
        .frame(FlexibleFrame().minWidth(kStepNumberLeastWidth).alignment(Alignment::trailing()))
        .fixedSize(true, false);  // never wraps, never gives up width in its row
  }

  View draftBodyView() const {
    return unshrinking(filling(Text(state_.draftBody().value_or(""))
                                   .font({11})
                                   .foregroundColor(palette_.primaryText)
                                   .lineLimit(6)
                                   .textSelection(true)));
  }

  View finalPasteBodyView() const {
    std::vector<View> parts;
    parts.push_back(smallHeading("Destination"));
    // The user approves this destination: all of it is shown, however many lines it takes.
    parts.push_back(unshrinking(Text(state_.finalPasteDestinationLabel())
                                    .font({11, FontWeight::semibold})
                                    .foregroundColor(palette_.primaryText)));
    parts.push_back(divider());
    if (!state_.finalPasteAttachments().empty()) {
      parts.push_back(smallHeading("Attachments"));
      std::vector<View> entries;
      for (const FinalPasteLocalAttachment& attachment : state_.finalPasteAttachments()) {
        entries.push_back(attachmentEntry(attachment));
      }
      // Served before the body, which is left the least it keeps: once the body is down to that,
      // the list gives up height and scrolls.
      parts.push_back(
          ScrollView(clearOfScrollIndicator(VStack(Alignment::leading(), 8, std::move(entries)))).layoutPriority(1));
      parts.push_back(divider());
    }
    parts.push_back(previewBody());
    return VStack(Alignment::leading(), 8, std::move(parts));
  }

  // The user approves what is pasted, so some of it is always in sight: however tall the rest of
  // the card, the body keeps its first lines (all of it when shorter) and scrolls for the others.
  // It is drawn whole; a body too long to draw says how much of it is not shown, under the body
  // and in its value, and is not offered for approval.
  View previewBody() const {
    const auto bodyText = [this] {
      if (pieces_.size() > 1) {
        return clearOfScrollIndicator(filling(piecesText()));
      }
      View text = WholeText(body_.text).font({11}).foregroundColor(palette_.primaryText);
      if (body_.notShown > 0) {
        text = std::move(text).accessibilityValue(body_.text + "\n" + notShownNote(body_.notShown));
      }
      return clearOfScrollIndicator(filling(std::move(text)));
    };
    // Sizes the least the body takes, drawn by the scroll view over it: only the body's first lines
    // are laid out for it, so a long body is not shaped a second time for three lines.
    View leastShown =
        unshrinking(clearOfScrollIndicator(
                        filling(WholeText(firstLines(body_.text)).font({11})).lineLimit(kPreviewBodyLeastLines)))
            .opacity(0);
    View scroll = ScrollView(bodyText().textSelection(true)).frame(FlexibleFrame().maxHeight(kPreviewBodyMaxHeight));
    View body = ZStack(Alignment::topLeading(), movedViews(std::move(leastShown), std::move(scroll)));
    if (body_.notShown == 0) {
      return body;
    }
    return VStack(Alignment::leading(), 8,
                  movedViews(std::move(body), unshrinking(filling(Text(notShownNote(body_.notShown))
                                                                      .font({10, FontWeight::semibold})
                                                                      .foregroundColor(palette_.errorText)))));
  }

  // A body of several pieces: those laid out so far, one under the other, read as one text.
  View piecesText() const {
    std::vector<View> shown;
    const std::size_t count = std::min(state_.finalPasteBodyPiecesShown(), pieces_.size());
    for (std::size_t i = 0; i < count; ++i) {
      shown.push_back(
          filling(WholeText(pieces_[i]).font({11}).foregroundColor(palette_.primaryText)).accessibilityHidden());
    }
    View text = VStack(Alignment::leading(), 0, std::move(shown));
    text.accessibility.role = AXRole::kStaticText;
    text.accessibility.value = body_.notShown > 0 ? body_.text + "\n" + notShownNote(body_.notShown) : body_.text;
    return text;
  }

  View attachmentEntry(const FinalPasteLocalAttachment& attachment) const {
    const std::string metadata = std::to_string(attachment.utf8Bytes) + " bytes · SHA-256 " +
                                 graphemePrefix(attachment.sha256, kDigestPrefixCharacters) + "…";
    return unshrinking(
               filling(VStack(
                   Alignment::leading(), 2,
                   {
                       Text(attachment.fileName).font({11, FontWeight::semibold}).foregroundColor(palette_.primaryText),
                       Text(metadata)
                           .font({9, FontWeight::regular, FontDesign::monospaced})
                           .foregroundColor(palette_.secondaryText),
                   })))
        .id(attachment.artifactId);
  }

  View inlineEditView() const {
    return unshrinking(VStack(Alignment::leading(), 6, {smallHeading("What should change?"), editBox()}));
  }

  // A display of the edit text, which the controller's key monitor alone writes: typing lands at
  // the end, so once the text runs past five lines the box shows its last five.
  View editBox() const {
    constexpr double kInset = 8;
    const bool empty = state_.editText().empty();
    const std::string shown = empty ? std::string(kEditPlaceholder) : state_.editText();
    const Color color = empty ? palette_.secondaryText : palette_.primaryText;
    // Sizes the box: the text's height, five lines at most.
    View sizing = filling(Text(shown).font({11}).lineLimit(kEditBoxMaxLines)).opacity(0);
    View scrolledToEnd(ScrollNode{kScrolledToEnd},
                       {filling(Text(shown).font({11}).foregroundColor(color)).accessibilityHidden()});
    View box = std::move(sizing)
                   .overlay(std::move(scrolledToEnd), Alignment::topLeading())
                   .frame(FlexibleFrame().maxWidth(kUnbounded).minHeight(46).alignment(Alignment::topLeading()))
                   .padding(kInset)
                   .background(RoundedRectangle(8).fill(palette_.editBoxFill))
                   .overlay(RoundedRectangle(8).stroke(palette_.editBoxStroke, StrokeStyle{.lineWidth = 1}));
    // One element, where the box is drawn, reading what it shows.
    box.accessibility.role = AXRole::kStaticText;
    return std::move(box).accessibilityValue(shown);
  }

  View groundingRow(const std::string& line) const {
    std::vector<View> parts;
    parts.push_back(filling(Text(line).font({10}).foregroundColor(palette_.secondaryText).lineLimit(2)));
    if (state_.grounding()->nudge) {
      parts.push_back(Text("Connect").font({10, FontWeight::semibold}).foregroundColor(palette_.secondaryText));
    }
    return HStack(Alignment::center(), 5, std::move(parts)).padding(EdgeInsets::symmetric(18, 9));
  }

  View smallHeading(std::string_view text) const {
    return Text(text).font({10, FontWeight::semibold}).foregroundColor(palette_.secondaryText);
  }

  View button(std::string_view title, FlowButtonKind kind, std::string_view shortcut, std::string_view action) const {
    return FlowButton(title, kind, shortcut, scheme_, [onAction = actions_.onAction, action = std::string(action)] {
      if (onAction) {
        onAction(action);
      }
    });
  }

  // The primary button reads the mode when it is clicked, not when the card was built.
  View primaryButton() const {
    return FlowButton(primaryButtonLabel(state_), FlowButtonKind::primary, "↩", scheme_,
                      [onAction = actions_.onAction, &state = state_] {
                        if (onAction) {
                          onAction(std::string(FlowWindowState::rawValue(state.primaryMode())));
                        }
                      });
  }

  // Each row is its own element, so a button's hover does not pass to the one that replaces it.
  View buttonBar() const {
    std::vector<View> items;
    std::string row;
    if (state_.isFinalPastePreview()) {
      items.push_back(button("Dismiss", FlowButtonKind::ghost, "Esc", FlowWindowAction::kDismiss));
      items.push_back(Spacer(0));
      if (state_.finalPasteAwaitingPerform()) {
        row = "awaiting";
        items.push_back(
            Text("Approved — validating…").font({10, FontWeight::semibold}).foregroundColor(palette_.secondaryText));
      } else if (body_.notShown > 0) {
        row = "too-long";  // what is not shown cannot be approved
      } else if (!bodyDrawnWhole()) {
        row = "laying-out";  // nor what is not drawn yet
        items.push_back(
            Text("Showing the whole text…").font({10, FontWeight::semibold}).foregroundColor(palette_.secondaryText));
      } else {
        row = "preview";
        items.push_back(
            button("Approve paste", FlowButtonKind::primary, "Click", FlowWindowAction::kFinalPasteApprove));
      }
    } else if (state_.isEditing()) {
      row = "editing";
      items.push_back(button("Cancel", FlowButtonKind::ghost, "Esc", FlowWindowAction::kEditCancel));
      items.push_back(Spacer(0));
      items.push_back(button("Regenerate", FlowButtonKind::primary, "↩", FlowWindowAction::kEditSubmit));
    } else {
      row = "answer";
      items.push_back(button("Dismiss", FlowButtonKind::ghost, "Esc", FlowWindowAction::kDismiss));
      items.push_back(Spacer(0));
      items.push_back(state_.showsSaveButton()
                          ? button("Save", FlowButtonKind::secondary, "S", FlowWindowAction::kSave)
                          : button("Edit", FlowButtonKind::secondary, "E", FlowWindowAction::kEdit));
      items.push_back(primaryButton());
    }
    return HStack(Alignment::center(), 6, std::move(items)).id(row);
  }

  const FlowWindowState& state_;
  const FlowWindowActions& actions_;
  Appearance scheme_;
  Palette palette_;
  // Whether every piece of the final-paste body is laid out and drawn.
  bool bodyDrawnWhole() const { return state_.finalPasteBodyPiecesShown() >= pieces_.size(); }

  DrawnBody body_;                        // of a final-paste preview
  std::vector<std::string_view> pieces_;  // of body_.text
};

}  // namespace

std::vector<std::string_view> finalPasteBodyPieces(std::string_view drawn) { return bodyPieces(drawn); }

std::size_t finalPasteBodyPieceCount(const FlowWindowState& state) {
  return bodyPieces(drawnBody(state.finalPasteBody()).text).size();
}

Size flowWindowPanelSize(double fittingHeight, bool isFinalPastePreview) {
  const double width = isFinalPastePreview ? kFlowCardPreviewWidth : kFlowCardWidth;
  const double height = std::isnan(fittingHeight) ? kFlowCardMinHeight
                                                  : std::clamp(fittingHeight, kFlowCardMinHeight, kFlowCardMaxHeight);
  return {width, height};
}

View FlowWindowView(const FlowWindowState& state, const FlowWindowActions& actions, Appearance colorScheme,
                    bool reduceTransparency) {
  const double width = state.isFinalPastePreview() ? kFlowCardPreviewWidth : kFlowCardWidth;
  return Card(state, actions, colorScheme)
      .build(reduceTransparency)
      .frame(width, std::nullopt)
      .frame(FlexibleFrame().maxHeight(kFlowCardMaxHeight).alignment(Alignment::topLeading()))
      .clipShape(Shape::rectangle())
      .background(WindowDragHandle());
}

}  // namespace zorvat
