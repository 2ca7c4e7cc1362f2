#include "ui/text_editor.h"

#include <optional>
#include <utility>
#include <vector>

#include "ui/scroll_view.h"
#include "ui/view_states.h"

namespace zorvat {

namespace {

// The focus ring stands this far outside the editor's box (its centre line), so it surrounds the
// text instead of crossing it.
constexpr double kRingOutset = 1.5;

View fillingTopLeading(View view) {
  return std::move(view).frame(
      FlexibleFrame().maxWidth(kUnbounded).maxHeight(kUnbounded).alignment(Alignment::topLeading()));
}

}  // namespace

View TextEditor(const std::string& text, std::function<void(std::string text)> onEdit, Font font) {
  // As the platform's editor: the box takes all it is offered, the text wraps in it with its line
  // breaks, whole, and a text taller than the box scrolls inside it.
  View shown = Text(text).font(font).frame(FlexibleFrame().maxWidth(kUnbounded).alignment(Alignment::topLeading()));
  View editor(OverlayNode{Alignment::topLeading()}, {fillingTopLeading(ScrollView(std::move(shown))), EmptyView()});
  editor.interaction.role = InteractionInfo::Role::editor;
  editor.interaction.onEdit = std::move(onEdit);
  editor.interaction.applyState = [](View& self, const NodeState& state) {
    if (!state.focused) {
      self.children[1] = EmptyView();
      return;
    }
    std::vector<View> marks;
    if (const std::optional<Rect>& caret = state.caretRect) {
      // Cut by the box: a caret scrolled out of sight is not drawn over what lies around it.
      marks.push_back(fillingTopLeading(
                          ZStack(Alignment::topLeading(),
                                 {Rectangle().fill(AccentColor{}).frame(caret->width, caret->height).padding({caret->y, caret->x, 0, 0})}))
                          .clipShape(Shape::rectangle()));
    }
    marks.push_back(RoundedRectangle(4).stroke(AccentColor{}).padding(-kRingOutset));
    self.children[1] = ZStack(Alignment::topLeading(), std::move(marks));
  };
  editor.accessibility.role = "AXTextArea";
  editor.accessibility.value = text;
  return editor;
}

}  // namespace zorvat
