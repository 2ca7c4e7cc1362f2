#include "ui/text_editor.h"

#include <optional>
#include <utility>
#include <vector>

#include "ui/view_states.h"

namespace zorvat {

View TextEditor(const std::string& text, std::function<void(std::string text)> onEdit, Font font) {
  View shown = Text(text).font(font).frame(FlexibleFrame().maxWidth(kUnbounded).alignment(Alignment::topLeading()));
  View editor(OverlayNode{}, {std::move(shown).padding(4), EmptyView()});
  editor.interaction.role = InteractionInfo::Role::editor;
  editor.interaction.onEdit = std::move(onEdit);
  editor.interaction.applyState = [](View& self, const NodeState& state) {
    if (!state.focused) {
      self.children[1] = EmptyView();
      return;
    }
    std::vector<View> marks;
    marks.push_back(RoundedRectangle(4).stroke(AccentColor{}));
    if (const std::optional<Rect>& caret = state.caretRect) {
      marks.push_back(Rectangle().fill(AccentColor{}).frame(caret->width, caret->height).padding({caret->y, caret->x, 0, 0}));
    }
    self.children[1] = ZStack(Alignment::topLeading(), std::move(marks));
  };
  editor.accessibility.role = "AXTextArea";
  editor.accessibility.value = text;
  return editor;
}

}  // namespace zorvat
