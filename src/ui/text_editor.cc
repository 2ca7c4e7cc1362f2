#include "ui/text_editor.h"

#include <optional>
#include <utility>
#include <vector>

#include "platform/accessibility_names.h"
#include "ui/display_text.h"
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

// Rectangles of the editor's own frame, drawn cut by its box: a caret or a selection scrolled out
// of sight is not drawn over what lies around it.
View marksInBox(const std::vector<Rect>& rects, Paint paint) {
  std::vector<View> marks;
  for (const Rect& rect : rects) {
    marks.push_back(Rectangle().fill(paint).frame(rect.width, rect.height).padding({rect.y, rect.x, 0, 0}));
  }
  return fillingTopLeading(ZStack(Alignment::topLeading(), std::move(marks))).clipShape(Shape::rectangle());
}

}  // namespace

View TextEditor(const std::string& text, std::function<void(std::string text)> onEdit, Font font) {
  // As the platform's editor: the box takes all it is offered, the text wraps in it with its line
  // breaks, whole, and a text taller than the box scrolls inside it. Each paragraph stands by its
  // own direction, and the text keeps clear of the scroll indicator at the trailing edge.
  TextNode node;
  node.text = wholeDisplayText(text);
  node.fillsWidth = true;
  View shown = clearOfScrollIndicator(
      View(std::move(node)).font(font).frame(FlexibleFrame().maxWidth(kUnbounded).alignment(Alignment::topLeading())));
  // The selection lies behind the text, the caret and the focus ring over it.
  View editor = View(OverlayNode{Alignment::topLeading()},
                     movedViews(fillingTopLeading(ScrollView(std::move(shown))), EmptyView()))
                    .background(EmptyView(), Alignment::topLeading());
  editor.interaction.role = InteractionInfo::Role::editor;
  editor.interaction.onEdit = std::move(onEdit);
  editor.interaction.applyState = [](View& self, const NodeState& state) {
    View& marks = self.children[0].children[1];
    // Outside the key window the editor keeps its caret's place but draws no caret, selection
    // highlight or ring, as the platform's editor of a window that is not key.
    if (!state.focused || !state.inKeyWindow) {
      marks = EmptyView();
      self.children[1] = EmptyView();
      return;
    }
    self.children[1] =
        state.selectionRects.empty() ? EmptyView() : marksInBox(state.selectionRects, SelectedTextBackgroundColor{});
    std::vector<View> above;
    if (const std::optional<Rect>& caret = state.caretRect) {
      above.push_back(marksInBox({*caret}, AccentColor{}));
    }
    above.push_back(RoundedRectangle(4).stroke(AccentColor{}).padding(-kRingOutset));
    marks = ZStack(Alignment::topLeading(), std::move(above));
  };
  editor.accessibility.role = AXRole::kTextArea;
  editor.accessibility.value = text;
  return editor;
}

}  // namespace zorvat
