#include "ui/text_editor.h"

#include <utility>

#include "ui/system_colors.h"
#include "ui/view_states.h"

namespace zorvat {

View TextEditor(const std::string& text, std::function<void(std::string text)> onEdit, Font font) {
  View shown = Text(text).font(font).frame(FlexibleFrame().maxWidth(kUnbounded).alignment(Alignment::topLeading()));
  View editor(OverlayNode{}, {std::move(shown).padding(4), EmptyView()});
  editor.interaction.role = InteractionInfo::Role::editor;
  editor.interaction.onEdit = std::move(onEdit);
  editor.interaction.applyState = [](View& self, const NodeState& state) {
    self.children[1] = state.focused ? RoundedRectangle(4).stroke(systemColors(Appearance::light).controlAccent)
                                     : EmptyView();
  };
  editor.accessibility.role = "AXTextArea";
  editor.accessibility.value = text;
  return editor;
}

}  // namespace zorvat
