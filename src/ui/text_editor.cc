#include "ui/text_editor.h"

#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/accessibility_names.h"
#include "ui/display_text.h"
#include "ui/scroll_view.h"
#include "ui/view_identity.h"
#include "ui/view_states.h"

namespace zorvat {

namespace {

// The focus ring stands this far outside the editor's box (its centre line), so it surrounds the
// text instead of crossing it.
constexpr double kRingOutset = 1.5;

// The editor's parts carry these keys, so the restyle and the controller find them by name
// whatever frames wrap them.
constexpr std::string_view kTextPart = "editor-text";
constexpr std::string_view kScrollPart = "editor-scroll";
constexpr std::string_view kScrolledPart = "editor-scrolled";
constexpr std::string_view kSelectionPart = "editor-selection";
constexpr std::string_view kMarksPart = "editor-marks";

View named(View part, std::string_view name) { return std::move(part).id(std::string(name)); }

View* partNamed(View& view, std::string_view name) {
  if (view.key == name) {
    return &view;
  }
  for (View& child : view.children) {
    if (View* found = partNamed(child, name)) {
      return found;
    }
  }
  return nullptr;
}

// Fills `parts` from the placed views below `node`, whose identity below the editor's is `identity`.
void findPlacedParts(const PlacedView& node, std::string& identity, PlacedEditorParts& parts) {
  for (std::size_t i = 0; i < node.children.size(); ++i) {
    const PlacedView& child = node.children[i];
    const std::size_t length = identity.size();
    appendIdentityStep(identity, *child.view, i);
    if (child.view->key == kScrollPart) {
      parts.scroll = &child;
      parts.scrollIdentity = identity;
    } else if (child.view->key == kScrolledPart) {
      parts.scrolled = &child;
    } else if (child.view->key == kTextPart) {
      parts.text = &child;
      parts.wrapWidth = node.frame.width;
    }
    findPlacedParts(child, identity, parts);
    identity.resize(length);
  }
}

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
  View shown =
      named(clearOfScrollIndicator(named(View(std::move(node)).font(font), kTextPart)
                                       .frame(FlexibleFrame().maxWidth(kUnbounded).alignment(Alignment::topLeading()))),
            kScrolledPart);
  // The selection lies behind the text, the caret and the focus ring over it.
  View editor = View(OverlayNode{Alignment::topLeading()},
                     movedViews(fillingTopLeading(named(ScrollView(std::move(shown)), kScrollPart)),
                                named(EmptyView(), kMarksPart)))
                    .background(named(EmptyView(), kSelectionPart), Alignment::topLeading());
  editor.interaction.role = InteractionInfo::Role::editor;
  editor.interaction.editor = EditorModel{text, font, std::move(onEdit)};
  editor.interaction.applyState = [](View& self, const NodeState& state) {
    View* marks = partNamed(self, kMarksPart);
    View* selection = partNamed(self, kSelectionPart);
    if (marks == nullptr || selection == nullptr) {
      return;
    }
    // Outside the key window the editor keeps its caret's place but draws no caret, selection
    // highlight or ring, as the platform's editor of a window that is not key.
    if (!state.focused || !state.inKeyWindow) {
      *marks = named(EmptyView(), kMarksPart);
      *selection = named(EmptyView(), kSelectionPart);
      return;
    }
    *selection = named(
        state.selectionRects.empty() ? EmptyView() : marksInBox(state.selectionRects, SelectedTextBackgroundColor{}),
        kSelectionPart);
    std::vector<View> above;
    if (const std::optional<Rect>& caret = state.caretRect) {
      above.push_back(marksInBox({*caret}, AccentColor{}));
    }
    above.push_back(RoundedRectangle(4).stroke(AccentColor{}).padding(-kRingOutset));
    *marks = named(ZStack(Alignment::topLeading(), std::move(above)), kMarksPart);
  };
  editor.accessibility.role = AXRole::kTextArea;
  return editor;
}

std::optional<PlacedEditorParts> placedEditorParts(const PlacedView& editor) {
  PlacedEditorParts parts;
  std::string identity;
  findPlacedParts(editor, identity, parts);
  if (parts.text == nullptr || (parts.scroll != nullptr && parts.scrolled == nullptr)) {
    return std::nullopt;
  }
  return parts;
}

}  // namespace zorvat
