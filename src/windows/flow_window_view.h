#pragma once
// The flow window's card, a pure function of its state: a header (brand row, title, approval
// badge), one of five bodies (the plan's steps, a draft, the saved note, the final-paste preview,
// the inline edit), an optional action-error line, an optional grounding row and a button bar, on
// the glass card, over a handle that drags the window. The card changes nothing itself: buttons
// hand their action strings to the controller, and the edit box only shows the text the
// controller's key monitor types.
//
//   FlowWindowView(state, {onAction}, appearance, preferences.shouldReduceTransparency())

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/geometry.h"
#include "ui/color.h"
#include "ui/view.h"
#include "windows/flow_window_state.h"

namespace zorvat {

// The action strings of the card's buttons; the primary button sends the raw value of the
// state's primary mode as it is when clicked.
namespace FlowWindowAction {
inline constexpr std::string_view kDismiss = "dismiss";
inline constexpr std::string_view kFinalPasteApprove = "final_paste_approve";
inline constexpr std::string_view kEditCancel = "edit_cancel";
inline constexpr std::string_view kEditSubmit = "edit_submit";
inline constexpr std::string_view kSave = "save";
inline constexpr std::string_view kEdit = "edit";
}  // namespace FlowWindowAction

struct FlowWindowActions {
  std::function<void(const std::string& action)> onAction;
};

inline constexpr double kFlowCardWidth = 390;
inline constexpr double kFlowCardPreviewWidth = 430;
inline constexpr double kFlowCardMinHeight = 120;
inline constexpr double kFlowCardMaxHeight = 480;
// The most of a final-paste body the card draws, in grapheme clusters. The user approves what is
// pasted, so a body is drawn whole up to it: its lines, a cluster at least each, then stay inside
// the heights text layout can place (about two million points), and the time to show it grows in
// step with the body. A longer body says how much of it is not shown and is not offered for
// approval.
inline constexpr std::size_t kFlowCardMaxDrawnBodyClusters = 131'072;

// A final-paste body is laid out a piece at a time, each piece on a turn of the main loop of its
// own, so that showing a long body never holds the loop for long: a piece is at most this many
// bytes.
inline constexpr std::size_t kFinalPasteBodyPieceBytes = 2048;
// The pieces of the body a card draws (`drawn`, kFlowCardMaxDrawnBodyClusters at most): whole
// paragraphs gathered up to kFinalPasteBodyPieceBytes, a longer paragraph cut after a space (else
// between clusters). The line break between two pieces belongs to neither, as each is drawn as
// paragraphs of its own; none for an empty body.
std::vector<std::string_view> finalPasteBodyPieces(std::string_view drawn);
// How many pieces the card draws of the final-paste body of `state`.
std::size_t finalPasteBodyPieceCount(const FlowWindowState& state);

// The window's size for the card's fitting height: 430 points wide for a preview, else 390; the
// height clamped to 120 ... 480.
Size flowWindowPanelSize(double fittingHeight, bool isFinalPastePreview);

// `reduceTransparency`: the card's display preferences (accessibility_display_preferences.h).
View FlowWindowView(const FlowWindowState& state, const FlowWindowActions& actions, Appearance colorScheme,
                    bool reduceTransparency);

}  // namespace zorvat
