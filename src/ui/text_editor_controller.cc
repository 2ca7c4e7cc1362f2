#include "ui/text_editor_controller.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "base/unicode.h"
#include "platform/key_codes.h"
#include "ui/font.h"
#include "ui/hit_test.h"
#include "ui/text_editor.h"
#include "ui/view.h"
#include "ui/view_identity.h"

namespace zorvat {

namespace {

// Width of the caret mark, in points.
constexpr double kCaretWidth = 1.5;

// Scrolls the editor's text the least that shows the caret's line (its top `lineTop` in the text)
// whole in the box, and answers how far the text moved down.
double scrollToShow(const PlacedEditorParts& shown, double lineTop, double lineHeight, NodeState& scrollState) {
  const Rect& box = shown.scroll->frame;
  const Rect& content = shown.scrolled->frame;
  const double offset = box.y - content.y;
  const double top = shown.text->frame.y - content.y + lineTop;  // in the content
  double wanted = offset;
  if (top + lineHeight > offset + box.height) {
    wanted = top + lineHeight - box.height;
  }
  if (top < wanted) {
    wanted = top;
  }
  wanted = std::clamp(wanted, 0.0, std::max(0.0, content.height - box.height));
  if (wanted == offset) {
    return 0;
  }
  scrollState.scrollOffset = wanted;
  return offset - wanted;
}

// The editor's text, as its model holds it.
std::string_view textOf(const PlacedView& editor) {
  const std::optional<EditorModel>& model = editor.view->interaction.editor;
  return model ? std::string_view(model->text) : std::string_view();
}

// The width the editor's caret and selection are placed at. The renderer lays the text out at its
// own frame's width, where a right-to-left paragraph stands against the frame's right edge; the
// caret must be placed on that layout to stand where Pango puts the glyphs. Left-to-right lines
// stand alike in the layout the text was measured with, at the width it wraps at, which is kept:
// a key then shapes no layout more than the measure and the drawing do.
double caretLayoutWidth(const PlacedEditorParts& shown, std::string_view text) {
  return hasRightToLeftScalar(text) ? shown.text->frame.width : shown.wrapWidth;
}

std::optional<EditorTextLayout> layoutOf(const PlacedView& editor, TextMeasurer& measurer) {
  const std::optional<EditorModel>& model = editor.view->interaction.editor;
  const std::optional<PlacedEditorParts> shown = placedEditorParts(editor);
  if (!model || !shown) {
    return std::nullopt;
  }
  return EditorTextLayout(measurer, model->text, model->font, caretLayoutWidth(*shown, model->text));
}

// Whether a key's characters are text to insert: not a control character, nor a function key's
// private-use character.
bool typesText(const std::string& characters) {
  if (characters.empty()) {
    return false;
  }
  for (char32_t scalar : toUtf32(characters)) {
    if (scalar < 0x20 || scalar == 0x7f || isFunctionKeyScalar(scalar)) {
      return false;
    }
  }
  return true;
}

// The first enabled editor under `node`, depth first in child order; `identity` is the node's on
// the way in and the editor's when one is found.
const PlacedView* firstEditor(const PlacedView& node, std::string& identity) {
  if (node.view->interaction.disabled) {
    return nullptr;  // a disabled view refuses everything in it
  }
  if (node.view->interaction.role == InteractionInfo::Role::editor) {
    return &node;
  }
  for (std::size_t i = 0; i < node.children.size(); ++i) {
    const std::size_t length = identity.size();
    appendIdentityStep(identity, *node.children[i].view, i);
    if (const PlacedView* editor = firstEditor(node.children[i], identity)) {
      return editor;
    }
    identity.resize(length);
  }
  return nullptr;
}

}  // namespace

TextEditorController::TextEditorController(ViewStates& states, const PlacedView& placed, TextMeasurer& measurer,
                                           Panel panel)
    : states_(states), placed_(placed), measurer_(measurer), panel_(std::move(panel)) {}

void TextEditorController::dropFocusIfGone() {
  if (focused_ && states_.find(*focused_) == nullptr) {
    focused_.reset();  // the focused editor is gone
  }
}

void TextEditorController::press(const std::string& identity, const PlacedView& editor, Point location,
                                 const MouseDownDetails& details) {
  const std::string_view text = textOf(editor);
  std::size_t caret = text.size();
  std::pair<std::size_t, std::size_t> word{caret, caret};
  if (const std::optional<EditorTextLayout> layout = layoutOf(editor, measurer_)) {
    const Rect& frame = placedEditorParts(editor)->text->frame;
    caret = layout->offsetAt({location.x - frame.x, location.y - frame.y});
    word = details.clickCount >= 2 ? layout->wordAt(caret) : std::pair{caret, caret};
  }
  if (details.clickCount >= 3) {
    word = {0, text.size()};
  }
  // Read the press wholly before resigning another editor's focus, which lays the panel out again.
  const bool extend = focused_ == identity && (details.flags & EventFlag::kShift) != 0;
  if (focused_ != identity) {
    resignFocus();
    focused_ = identity;
  }
  NodeState& state = states_.at(identity);
  state.focused = true;
  if (extend) {
    state.caret = caret;
  } else {
    state.anchor = word.first;
    state.caret = word.second;
  }
  pressedWord_ = extend ? std::pair{state.anchor, state.anchor} : word;
  state.goalX.reset();
  state.history.endRun();
  selecting_ = true;
  revealCaret_ = true;
  panel_.restyle();
}

void TextEditorController::dragTo(Point location) {
  const PlacedView* editor = focusedNode();
  const std::optional<EditorTextLayout> layout = editor != nullptr ? layoutOf(*editor, measurer_) : std::nullopt;
  if (!layout) {
    return;
  }
  const Rect& frame = placedEditorParts(*editor)->text->frame;
  const std::size_t at = layout->offsetAt({location.x - frame.x, location.y - frame.y});
  NodeState& state = states_.at(*focused_);
  // A drag from a double click selects whole words, the pressed one always among them.
  const auto [first, last] = pressedWord_;
  const std::pair<std::size_t, std::size_t> word = first != last ? layout->wordAt(at) : std::pair{at, at};
  if (at < first) {
    state.anchor = last;
    state.caret = word.first;
  } else {
    state.anchor = first;
    state.caret = std::max(last, word.second);
  }
  revealCaret_ = true;
  panel_.restyle();
}

bool TextEditorController::keyDown(const KeyEvent& event) {
  if (focusedNode() == nullptr) {
    return false;
  }
  if ((event.flags & EventFlag::kCommand) != 0) {
    return commandKey(event);
  }
  if ((event.flags & EventFlag::kControl) != 0) {
    return false;
  }
  const bool shift = (event.flags & EventFlag::kShift) != 0;
  const bool option = (event.flags & EventFlag::kAlternate) != 0;
  switch (event.keyCode) {
    case KeyCode::kDelete:
    case KeyCode::kForwardDelete: {
      const bool forward = event.keyCode == KeyCode::kForwardDelete;
      if (option) {
        return deleteTo(
            [forward](const EditorTextLayout& layout, std::size_t caret) { return layout.wordEdge(caret, forward); });
      }
      return deleteKey(forward);
    }
    case KeyCode::kLeftArrow:
    case KeyCode::kRightArrow: {
      const bool right = event.keyCode == KeyCode::kRightArrow;
      if (option) {
        return moveCaret(
            [right](const EditorTextLayout& layout, std::size_t caret) { return layout.movedByWord(caret, right); },
            shift, right);
      }
      // A selection collapses to its side; the caret steps only when there is none.
      const NodeState& state = states_.at(*focused_);
      if (!shift && state.anchor != state.caret) {
        return moveCaret([](const EditorTextLayout&, std::size_t caret) { return caret; }, false, right);
      }
      return moveCaret(
          [right](const EditorTextLayout& layout, std::size_t caret) { return layout.movedVisually(caret, right); },
          shift, right);
    }
    case KeyCode::kUpArrow:
    case KeyCode::kDownArrow: {
      const int lines = event.keyCode == KeyCode::kDownArrow ? 1 : -1;
      const std::optional<double> goal = states_.at(*focused_).goalX;
      return moveCaret(
          [lines, goal](const EditorTextLayout& layout, std::size_t caret) {
            return layout.movedVertically(caret, goal.value_or(layout.caretPlace(caret).x), lines);
          },
          shift, lines > 0, true);
    }
    case KeyCode::kHome:
    case KeyCode::kEnd:
      return scrollEditorTo(event.keyCode == KeyCode::kEnd);
    case KeyCode::kReturn:
    case KeyCode::kKeypadEnter:
      return edit([](const std::string& text, std::size_t anchor,
                     std::size_t caret) { return replaceText(text, anchor, caret, "\n"); },
                  EditHistory::Kind::typing);
    case KeyCode::kTab:
      if (shift) {
        return false;  // the platform's editor moves the focus back with it, and types nothing
      }
      return edit([](const std::string& text, std::size_t anchor,
                     std::size_t caret) { return replaceText(text, anchor, caret, "\t"); },
                  EditHistory::Kind::typing);
    default:
      break;
  }
  if (!typesText(event.characters)) {
    return false;
  }
  return edit([&](const std::string& text, std::size_t anchor,
                  std::size_t caret) { return replaceText(text, anchor, caret, event.characters); },
              EditHistory::Kind::typing);
}

bool TextEditorController::commandKey(const KeyEvent& event) {
  const bool shift = (event.flags & EventFlag::kShift) != 0;
  if ((event.flags & (EventFlag::kControl | EventFlag::kAlternate)) != 0) {
    return false;
  }
  switch (event.keyCode) {
    case KeyCode::kA: {
      const PlacedView* node = focusedNode();
      if (node == nullptr) {
        return false;
      }
      NodeState& state = states_.at(*focused_);
      state.anchor = 0;
      state.caret = textOf(*node).size();
      state.goalX.reset();
      state.history.endRun();
      panel_.restyle();
      return true;
    }
    case KeyCode::kC:
    case KeyCode::kX:
      return copySelection(event.keyCode == KeyCode::kX);
    case KeyCode::kV: {
      if (!panel_.pasteboard.readPlainText) {
        return false;
      }
      const std::optional<std::string> text = panel_.pasteboard.readPlainText();
      return !text || paste(*text);  // an empty pasteboard pastes nothing, as the platform does
    }
    case KeyCode::kZ:
      return undo(shift);
    case KeyCode::kDelete:
      // To the line's start; at its start, the line break before it, as the platform's editor does.
      return deleteTo([](const EditorTextLayout& layout, std::size_t caret) {
        const std::size_t start = layout.lineStart(caret);
        return start == caret ? caretBack(layout.text(), caret) : start;
      });
    case KeyCode::kLeftArrow:
    case KeyCode::kRightArrow: {
      const bool right = event.keyCode == KeyCode::kRightArrow;
      return moveCaret(
          [right](const EditorTextLayout& layout, std::size_t caret) { return layout.lineEnd(caret, right); }, shift,
          right);
    }
    case KeyCode::kUpArrow:
    case KeyCode::kDownArrow: {
      const bool down = event.keyCode == KeyCode::kDownArrow;
      return moveCaret(
          [down](const EditorTextLayout& layout, std::size_t) { return down ? layout.text().size() : std::size_t{0}; },
          shift, down);
    }
    default:
      return false;
  }
}

bool TextEditorController::moveCaret(
    const std::function<std::size_t(const EditorTextLayout& layout, std::size_t caret)>& to, bool extend,
    bool towardEnd, bool vertical) {
  const PlacedView* node = focusedNode();
  const std::optional<EditorTextLayout> layout = node != nullptr ? layoutOf(*node, measurer_) : std::nullopt;
  if (!layout) {
    return node != nullptr;
  }
  NodeState& state = states_.at(*focused_);
  std::size_t from = clampCaret(layout->text(), state.caret);
  if (!extend && state.anchor != state.caret) {
    const std::size_t anchor = clampCaret(layout->text(), state.anchor);
    from = towardEnd ? std::max(anchor, from) : std::min(anchor, from);
  }
  if (vertical) {
    state.goalX = state.goalX.value_or(layout->caretPlace(from).x);
  } else {
    state.goalX.reset();
  }
  state.caret = to(*layout, from);
  if (!extend) {
    state.anchor = state.caret;
  }
  state.history.endRun();
  revealCaret_ = true;
  panel_.restyle();
  return true;
}

bool TextEditorController::deleteKey(bool forward) {
  const NodeState& state = states_.at(*focused_);
  if (state.anchor != state.caret) {
    return edit([](const std::string& text, std::size_t anchor,
                   std::size_t caret) { return replaceText(text, anchor, caret, ""); },
                EditHistory::Kind::deleting);
  }
  return edit(
      [forward](const std::string& text, std::size_t, std::size_t caret) {
        return forward ? deleteForward(text, caret) : deleteBackward(text, caret);
      },
      EditHistory::Kind::deleting);
}

bool TextEditorController::deleteTo(
    const std::function<std::size_t(const EditorTextLayout& layout, std::size_t caret)>& to) {
  const NodeState& state = states_.at(*focused_);
  const PlacedView* node = focusedNode();
  const std::optional<EditorTextLayout> layout = node != nullptr ? layoutOf(*node, measurer_) : std::nullopt;
  if (state.anchor != state.caret || !layout) {
    return deleteKey(false);
  }
  const std::size_t end = to(*layout, clampCaret(layout->text(), state.caret));
  return edit(
      [end](const std::string& text, std::size_t, std::size_t caret) { return replaceText(text, end, caret, ""); },
      EditHistory::Kind::deleting);
}

bool TextEditorController::copySelection(bool cut) {
  const PlacedView* node = focusedNode();
  if (node == nullptr) {
    return false;
  }
  const NodeState& state = states_.at(*focused_);
  const std::string_view text = textOf(*node);
  const std::size_t start = clampCaret(text, std::min(state.anchor, state.caret));
  const std::size_t end = clampCaret(text, std::max(state.anchor, state.caret));
  if (start == end || !panel_.pasteboard.writePlainText) {
    return false;  // as the platform's Copy and Cut, unavailable without a selection
  }
  if (!panel_.pasteboard.writePlainText(std::string(text.substr(start, end - start))) || !cut) {
    return true;
  }
  return edit(
      [](const std::string& all, std::size_t anchor, std::size_t caret) { return replaceText(all, anchor, caret, ""); },
      EditHistory::Kind::other);
}

bool TextEditorController::undo(bool redo) {
  const PlacedView* node = focusedNode();
  if (node == nullptr) {
    return false;
  }
  NodeState& state = states_.at(*focused_);
  const EditorContent now{std::string(textOf(*node)), state.anchor, state.caret};
  const std::optional<EditorContent> back = redo ? state.history.redo(now) : state.history.undo(now);
  if (back) {
    show(*node, *back);
  }
  return true;
}

bool TextEditorController::scrollEditorTo(bool end) {
  const PlacedView* node = focusedNode();
  const std::optional<PlacedEditorParts> shown = node != nullptr ? placedEditorParts(*node) : std::nullopt;
  if (!shown || shown->scroll == nullptr) {
    return node != nullptr;
  }
  const double overflow = shown->scrolled->frame.height - shown->scroll->frame.height;
  states_.at(*focused_ + shown->scrollIdentity).scrollOffset = end ? std::max(0.0, overflow) : 0;
  panel_.restyle();
  return true;
}

bool TextEditorController::paste(std::string_view inserted) {
  return edit([&](const std::string& text, std::size_t anchor,
                  std::size_t caret) { return replaceText(text, anchor, caret, inserted); },
              EditHistory::Kind::other);
}

bool TextEditorController::edit(
    const std::function<TextEdit(const std::string& text, std::size_t anchor, std::size_t caret)>& change,
    EditHistory::Kind kind) {
  const PlacedView* node = focusedNode();
  if (node == nullptr) {
    return false;
  }
  const std::string text(textOf(*node));
  NodeState& state = states_.at(*focused_);
  const TextEdit result = change(text, state.anchor, state.caret);
  if (result.text != text) {
    state.history.willEdit({text, state.anchor, state.caret}, kind);
  }
  show(*node, {result.text, result.caret, result.caret});
  return true;
}

void TextEditorController::show(const PlacedView& node, const EditorContent& content) {
  NodeState& state = states_.at(*focused_);
  state.anchor = content.anchor;
  state.caret = content.caret;
  state.goalX.reset();
  state.history.didEdit(content.text);
  revealCaret_ = true;
  if (content.text != textOf(node)) {
    // A copy: the binding writes state that rebuilds the tree holding it.
    const std::function<void(std::string)> onEdit = node.view->interaction.editor->onEdit;
    if (onEdit) {
      onEdit(content.text);
    }
    // Built now, so the next key edits the new text even before the main loop turns.
    panel_.rebuild();
  } else {
    panel_.restyle();  // the caret moved
  }
}

void TextEditorController::resignFocus() {
  if (!focused_) {
    return;
  }
  NodeState& state = states_.at(*focused_);
  state.focused = false;
  state.caretRect.reset();
  state.selectionRects.clear();
  focused_.reset();
  panel_.restyle();
}

const PlacedView* TextEditorController::firstEnabledEditor() const {
  std::string identity;
  return firstEditor(placed_, identity);
}

bool TextEditorController::focusFirstEditor() {
  std::string identity;
  const PlacedView* editor = firstEditor(placed_, identity);
  if (editor == nullptr) {
    return false;
  }
  if (focused_ != identity) {
    resignFocus();
    focused_ = identity;
  }
  NodeState& state = states_.at(identity);
  state.focused = true;
  state.caret = textOf(*editor).size();
  state.anchor = state.caret;
  revealCaret_ = true;
  panel_.restyle();
  return true;
}

bool TextEditorController::updateCaret() {
  const bool reveal = std::exchange(revealCaret_, false);
  const PlacedView* editor = focusedNode();
  const std::optional<PlacedEditorParts> shown = editor != nullptr ? placedEditorParts(*editor) : std::nullopt;
  if (!shown) {
    return false;
  }
  NodeState& state = states_.at(*focused_);
  const EditorModel& model = *editor->view->interaction.editor;
  const std::string_view text = model.text;
  const double width = caretLayoutWidth(*shown, text);
  const Point at = measurer_.caretPosition(text, model.font, width, state.caret);
  const double lineHeight = measurer_.measure("x", model.font, std::nullopt, 0).lineHeight;
  // Typing, a click or a new focus brings the caret into sight; a wheel may take it out again.
  const double shift = reveal && shown->scroll != nullptr
                           ? scrollToShow(*shown, at.y, lineHeight, states_.at(*focused_ + shown->scrollIdentity))
                           : 0;
  // From the text's corner to the editor's, the text scrolled as it is about to be.
  const Point origin{shown->text->frame.x - editor->frame.x, shown->text->frame.y - editor->frame.y + shift};
  std::optional<Rect> caret;
  std::vector<Rect> selection;
  const std::size_t start = std::min(state.anchor, state.caret);
  const std::size_t end = std::max(state.anchor, state.caret);
  if (start != end) {
    // As on the platform, a selection shows instead of the caret.
    for (Rect rect : measurer_.selectionRects(text, model.font, width, start, end)) {
      rect.x += origin.x;
      rect.y += origin.y;
      selection.push_back(rect);
    }
  } else {
    // A caret after a line that fills the width stays in the box, as the platform draws it.
    const double x = std::clamp(at.x, 0.0, std::max(0.0, shown->wrapWidth - kCaretWidth));
    caret = Rect{origin.x + x, origin.y + at.y, kCaretWidth, lineHeight};
  }
  if (state.caretRect == caret && state.selectionRects == selection && shift == 0) {
    return false;
  }
  state.caretRect = caret;
  state.selectionRects = std::move(selection);
  return true;
}

const PlacedView* TextEditorController::focusedNode() const {
  if (!focused_) {
    return nullptr;
  }
  const PlacedView* node = findByIdentity(placed_, *focused_);
  const bool editor = node != nullptr && node->view->interaction.role == InteractionInfo::Role::editor &&
                      node->view->interaction.editor;
  return editor ? node : nullptr;
}

}  // namespace zorvat
