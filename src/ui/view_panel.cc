#include "ui/view_panel.h"

#include <algorithm>
#include <string>
#include <utility>

#include "base/unicode.h"
#include "platform/key_codes.h"
#include "ui/accessibility_display_preferences.h"
#include "ui/accessibility_projection.h"
#include "ui/layout.h"
#include "ui/renderer.h"
#include "ui/scroll_view.h"
#include "ui/view_identity.h"

namespace zorvat {

namespace {

// Width of the caret mark, in points.
constexpr double kCaretWidth = 1.5;

// Where an editor's text lies: the text itself, the width it wraps at (its frame's), and the
// scroll view it scrolls in, if any, with that view's identity below the editor's.
struct EditorText {
  const PlacedView* text = nullptr;
  double wrapWidth = 0;
  Font font;
  const PlacedView* scroll = nullptr;
  std::string scrollIdentity;
};

std::optional<EditorText> editorText(const PlacedView& editor) {
  EditorText found;
  std::string identity;
  const PlacedView* parent = &editor;
  while (!parent->children.empty()) {
    const PlacedView& child = parent->children.front();
    appendIdentityStep(identity, *child.view, 0);
    if (child.view->as<ScrollNode>() != nullptr && found.scroll == nullptr) {
      found.scroll = &child;
      found.scrollIdentity = identity;
    }
    if (const auto* text = child.view->as<TextNode>()) {
      found.text = &child;
      found.wrapWidth = parent->frame.width;
      found.font = text->font.value_or(Font{});
      return found;
    }
    parent = &child;
  }
  return std::nullopt;
}

// Scrolls the editor's text the least that shows the caret's line (its top `lineTop` in the text)
// whole in the box, and answers how far the text moved down.
double scrollToShow(const EditorText& shown, double lineTop, double lineHeight, NodeState& scrollState) {
  const Rect& box = shown.scroll->frame;
  const Rect& content = shown.scroll->children.front().frame;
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

ViewPanel::ViewPanel(Body body, MainLoop& loop, TextMeasurer& measurer, FontLibrary& fonts,
                     DisplayPreferencesPort& display, ViewPanelOptions options)
    : body_(std::move(body)),
      measurer_(measurer),
      fonts_(fonts),
      display_(display),
      options_(std::move(options)),
      tasks_(loop),
      displayObserver_(display_.addObserver([this] { invalidate(); })) {
  rebuild();
}

ViewPanel::~ViewPanel() { display_.removeObserver(displayObserver_); }

void ViewPanel::invalidate() {
  if (rebuildPosted_) {
    return;
  }
  rebuildPosted_ = true;
  tasks_.post([this] { rebuildPending(); });
}

void ViewPanel::rebuildPending() {
  if (!rebuildPosted_) {
    return;  // an input, a read or a direct rebuild built it already
  }
  rebuild();
}

void ViewPanel::follow(Observable& state) {
  followed_.push_back(state.observe([this] { invalidate(); }));
}

void ViewPanel::rebuild() {
  rebuildPosted_ = false;  // this build answers a pending one too
  ++buildCount_;
  appearance_ = currentAppearance(display_);
  tree_ = body_(appearance_);
  restyle();
}

void ViewPanel::restyle() {
  states_.applyTo(tree_);
  if (focused_ && states_.find(*focused_) == nullptr) {
    focused_.reset();  // the focused editor is gone
  }
  layout();
  changed();
}

void ViewPanel::layout() {
  layoutOnce();
  if (updateCaret()) {
    states_.applyTo(tree_);
    layoutOnce();
  }
}

void ViewPanel::layoutOnce() {
  const ProposedSize proposal = size_ ? ProposedSize{size_->width, size_->height} : ProposedSize{};
  placed_ = layoutView(tree_, proposal, measurer_);
  if (size_) {
    placed_.frame.width = size_->width;
    placed_.frame.height = size_->height;
  }
}

void ViewPanel::changed() {
  if (options_.needsDisplay) {
    options_.needsDisplay();
  }
}

Size ViewPanel::fittingSize() { return measureView(tree_, {}, measurer_); }

void ViewPanel::setSize(Size size) {
  size_ = size;
  layout();
  changed();
}

PixelImage ViewPanel::render(double scale) {
  rebuildPending();
  ++renderCount_;
  RenderOptions render;
  render.scale = scale;
  render.appearance = appearance_;
  render.background = options_.background;
  PixelImage image = renderView(placed_, render, fonts_);
  if (options_.drawOver) {
    options_.drawOver(image, scale, placed_, appearance_);
  }
  return image;
}

PanelMouseDownResponse ViewPanel::mouseDown(Point location) {
  const PanelMouseDownResponse response = press(location);
  pressedDragArea_ = response == PanelMouseDownResponse::kDragWindow;
  if (pressedDragArea_ || !options_.clickMakesKey) {
    return response;
  }
  return PanelMouseDownResponse::kMakeKey;
}

PanelMouseDownResponse ViewPanel::press(Point location) {
  rebuildPending();
  if (!hitTest(placed_, location, hit_)) {
    return PanelMouseDownResponse::kNone;
  }
  if (hit_.disabled()) {
    return PanelMouseDownResponse::kHandled;
  }
  const InteractionInfo& target = hit_.target().view->interaction;
  switch (target.role) {
    case InteractionInfo::Role::editor: {
      const std::string identity = identityOf(hit_.nodes);
      const PlacedView& editor = hit_.target();
      const std::string& text = editor.view->accessibility.value.value_or("");
      std::size_t caret = text.size();
      if (const std::optional<EditorText> shown = editorText(editor)) {
        const Point inText{location.x - shown->text->frame.x, location.y - shown->text->frame.y};
        caret = clampCaret(text, measurer_.caretOffset(text, shown->font, shown->wrapWidth, inText));
      }
      if (focused_ != identity) {
        resignFocus();
        focused_ = identity;
      }
      NodeState& state = states_.at(identity);
      state.focused = true;
      state.caret = caret;
      revealCaret_ = true;
      restyle();
      return PanelMouseDownResponse::kMakeKey;
    }
    case InteractionInfo::Role::dragArea:
      return PanelMouseDownResponse::kDragWindow;
    case InteractionInfo::Role::button:
    case InteractionInfo::Role::none:
      break;
  }
  // A copy: the action may change state that rebuilds the tree holding it.
  const std::function<void()> action = target.action;
  if (target.role == InteractionInfo::Role::button) {
    pressed_ = identityOf(hit_.nodes);
    states_.at(*pressed_).pressed = true;
    restyle();
  }
  if (action) {
    action();
  }
  return PanelMouseDownResponse::kHandled;
}

void ViewPanel::mouseUp(Point) {
  if (pressed_) {
    const std::string identity = std::move(*pressed_);
    pressed_.reset();
    if (states_.find(identity) != nullptr) {  // the button may be gone after its action
      states_.at(identity).pressed = false;
      restyle();
    }
  }
  if (std::exchange(pressedDragArea_, false) && options_.makeKeyOnDragAreaRelease) {
    options_.makeKeyOnDragAreaRelease();
  }
}

void ViewPanel::pointerMoved(std::optional<Point> location) {
  rebuildPending();
  if (hover_.moved(placed_, location, states_)) {
    restyle();
  }
}

bool ViewPanel::keyDown(const KeyEvent& event) {
  rebuildPending();
  if (focusedNode() == nullptr) {
    return false;
  }
  if ((event.flags & EventFlag::kCommand) != 0) {
    if (event.keyCode != KeyCode::kV || !options_.readPlainText) {
      return false;
    }
    const std::optional<std::string> text = options_.readPlainText();
    return text && paste(*text);
  }
  if ((event.flags & EventFlag::kControl) != 0) {
    return false;
  }
  switch (event.keyCode) {
    case KeyCode::kDelete:
      return edit([](const std::string& text, std::size_t caret) { return deleteBackward(text, caret); });
    case KeyCode::kForwardDelete:
      return edit([](const std::string& text, std::size_t caret) { return deleteForward(text, caret); });
    case KeyCode::kLeftArrow:
      return edit([](const std::string& text, std::size_t caret) { return TextEdit{text, caretBack(text, caret)}; });
    case KeyCode::kRightArrow:
      return edit([](const std::string& text, std::size_t caret) { return TextEdit{text, caretForward(text, caret)}; });
    case KeyCode::kReturn:
    case KeyCode::kKeypadEnter:
      return paste("\n");
    default:
      break;
  }
  return typesText(event.characters) && paste(event.characters);
}

bool ViewPanel::paste(std::string_view inserted) {
  return edit([&](const std::string& text, std::size_t caret) { return insertText(text, caret, inserted); });
}

bool ViewPanel::edit(const std::function<TextEdit(const std::string& text, std::size_t caret)>& change) {
  const PlacedView* node = focusedNode();
  if (node == nullptr) {
    return false;
  }
  const std::string& text = node->view->accessibility.value.value_or("");
  NodeState& state = states_.at(*focused_);
  const TextEdit result = change(text, state.caret);
  state.caret = result.caret;
  revealCaret_ = true;
  if (result.text != text) {
    // A copy: the binding writes state that rebuilds the tree holding it.
    const std::function<void(std::string)> onEdit = node->view->interaction.onEdit;
    if (onEdit) {
      onEdit(result.text);
    }
    // Built now, so the next key edits the new text even before the main loop turns.
    rebuild();
  } else {
    restyle();  // the caret moved
  }
  return true;
}

bool ViewPanel::scrollWheel(Point location, double steps) {
  rebuildPending();
  const std::optional<WheelTarget> target = scrollByWheel(placed_, location, steps);
  if (!target) {
    return false;
  }
  states_.at(target->identity).scrollOffset = target->offset;
  restyle();
  return true;
}

void ViewPanel::resignFocus() {
  if (!focused_) {
    return;
  }
  NodeState& state = states_.at(*focused_);
  state.focused = false;
  state.caretRect.reset();
  focused_.reset();
  restyle();
}

const PlacedView* ViewPanel::firstEnabledEditor() const {
  std::string identity;
  return firstEditor(placed_, identity);
}

bool ViewPanel::focusFirstEditor() {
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
  state.caret = editor->view->accessibility.value.value_or("").size();
  revealCaret_ = true;
  restyle();
  return true;
}

bool ViewPanel::updateCaret() {
  const bool reveal = std::exchange(revealCaret_, false);
  const PlacedView* editor = focusedNode();
  const std::optional<EditorText> shown = editor != nullptr ? editorText(*editor) : std::nullopt;
  if (!shown) {
    return false;
  }
  NodeState& state = states_.at(*focused_);
  const std::string& text = editor->view->accessibility.value.value_or("");
  const Point at = measurer_.caretPosition(text, shown->font, shown->wrapWidth, state.caret);
  const double lineHeight = measurer_.measure("x", shown->font, std::nullopt, 0).lineHeight;
  // Typing, a click or a new focus brings the caret into sight; a wheel may take it out again.
  const double shift = reveal && shown->scroll != nullptr
                           ? scrollToShow(*shown, at.y, lineHeight, states_.at(*focused_ + shown->scrollIdentity))
                           : 0;
  // A caret after a line that fills the width stays in the box, as the platform draws it.
  const double x = std::clamp(at.x, 0.0, std::max(0.0, shown->wrapWidth - kCaretWidth));
  const Rect caret{shown->text->frame.x - editor->frame.x + x,
                   shown->text->frame.y - editor->frame.y + at.y + shift, kCaretWidth, lineHeight};
  if (state.caretRect == caret && shift == 0) {
    return false;
  }
  state.caretRect = caret;
  return true;
}

const PlacedView* ViewPanel::focusedNode() const {
  if (!focused_) {
    return nullptr;
  }
  const PlacedView* node = findByIdentity(placed_, *focused_);
  return node != nullptr && node->view->interaction.role == InteractionInfo::Role::editor ? node : nullptr;
}

std::vector<PanelAccessibilityNode> ViewPanel::accessibilityNodes() {
  rebuildPending();
  return accessibilityProjection(placed_, focused_);
}

}  // namespace zorvat
