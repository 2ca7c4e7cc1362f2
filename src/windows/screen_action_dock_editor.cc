#include "windows/screen_action_dock_editor.h"

#include <utility>
#include <vector>

#include "platform/accessibility_names.h"
#include "ui/button.h"
#include "ui/glass_palette.h"

namespace zorvat {

namespace {

// Scrolled past any text's end, which layout brings back in range: the box shows the end of a
// text taller than itself, where the typing happens, and the top of a shorter one.
constexpr double kScrolledToEnd = 1.0e9;
// Where the text stands inside the box, as the platform's editor insets it.
constexpr EdgeInsets kTextInsets{8, 5, 8, 5};

View textBox(const ScreenActionDockState& state, const ScreenActionDockColors& colors) {
  const bool custom = state.isCustomEditing();
  View shown = Text(state.editorText())
                   .font({13})
                   .foregroundColor(colors.strongText)
                   .padding(kTextInsets)
                   .frame(FlexibleFrame().maxWidth(kUnbounded).alignment(Alignment::topLeading()));
  // The platform's editor takes all the height it is given: the box is as tall whatever the text.
  View editor = View(ScrollNode{kScrolledToEnd}, movedViews(std::move(shown)))
                    .frame(std::nullopt, kScreenActionDockEditorHeight, Alignment::topLeading())
                    .frame(FlexibleFrame().maxWidth(kUnbounded).alignment(Alignment::topLeading()));
  editor.accessibility.role = AXRole::kTextArea;
  editor = std::move(editor)
               .accessibilityLabel(custom ? "Custom task" : "Edited task")
               .accessibilityHint("Enter no more than 4,000 characters.")
               .accessibilityValue(state.editorText());
  std::vector<View> layers;
  layers.push_back(std::move(editor));
  if (state.editorText().empty()) {
    layers.push_back(Text("Type your task\xE2\x80\xA6")
                         .font({13})
                         .foregroundColor(colors.mutedText)
                         .padding(kTextInsets)
                         .allowsHitTesting(false)
                         .accessibilityHidden());
  }
  return ZStack(Alignment::topLeading(), std::move(layers))
      .padding(10)
      .background(RoundedRectangle(10).fill(colors.rowBackground))
      .overlay(RoundedRectangle(10).stroke(TavroActionGlassPalette::accent.opacity(0.62), StrokeStyle{.lineWidth = 1}));
}

View buttonRow(const ScreenActionDockState& state, const ScreenActionDockActions& actions,
               const ScreenActionDockColors& colors) {
  return HStack(Alignment::center(), kPlatformDefaultSpacing,
                {
                    Text("Return to continue \xC2\xB7 Esc to cancel").font({10.5}).foregroundColor(colors.mutedText),
                    Spacer(),
                    Button("Cancel", [actions] { actions.onCancelEdit(); }).foregroundColor(colors.mutedText),
                    Button(state.isCustomEditing() ? "Find tasks" : "Save task", [actions] { actions.onCommitEdit(); },
                           {ButtonStyle::prominent, TavroActionGlassPalette::accentStrong, std::nullopt}),
                });
}

}  // namespace

View ScreenActionDockEditor(const ScreenActionDockState& state, const ScreenActionDockActions& actions,
                            const ScreenActionDockColors& colors) {
  std::vector<View> parts;
  parts.push_back(Text(state.isCustomEditing() ? "Tell Zorvat what to do" : "Edit this task")
                      .font({13, FontWeight::semibold})
                      .foregroundColor(colors.strongText));
  parts.push_back(textBox(state, colors));
  // A submission the controller refused says why here, while the editor stays open.
  if (const std::optional<std::string>& message = state.message()) {
    parts.push_back(Text(*message).font({12, FontWeight::medium}).foregroundColor(colors.orange));
  }
  parts.push_back(buttonRow(state, actions, colors));
  return VStack(Alignment::leading(), 9, std::move(parts));
}

}  // namespace zorvat
