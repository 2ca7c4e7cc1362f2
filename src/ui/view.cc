/*
 * Builds and modifies the value tree that layout and drawing work from. The free functions make
 * leaves and stacks. Modifiers are called on expiring views and pass the subtree along by moving
 * it, in one of three ways: wrapping it in a new node that becomes the outermost, setting a field
 * on the current outermost node, or walking down to restyle leaves. Order in a chain therefore
 * matters: a property set before a wrapper stays on the inner node, while one set after it belongs
 * to the wrapper.
 */
#include "ui/view.h"

#include <utility>

#include "ui/display_text.h"

namespace zorvat {

namespace {

// Applies `apply` to this view when it is a T, else to every T below it that `unset` says has
// no value of its own.
template <class T, class Unset, class Apply>
void styleLeaves(View& view, Unset unset, Apply apply, bool explicitOnRoot) {
  if (T* leaf = std::get_if<T>(&view.content)) {
    // The root flag is true only for the view the modifier was called on, so there the latest call
    // wins: a text given font A and then font B ends with B. Inside a stack, or once padded, the
    // same text is reached with the flag false and keeps A.
    if (explicitOnRoot || unset(*leaf)) {
      apply(*leaf);
    }
    return;
  }
  // Every child is visited, so the second child of a background or overlay is styled along with
  // the content.
  for (View& child : view.children) {
    styleLeaves<T>(child, unset, apply, false);
  }
}

}  // namespace

View::View(Content content_, std::vector<View> children_)
    : content(std::move(content_)), children(std::move(children_)) {}

// A modifier keeps the layout priority of the view it wraps, so the stack around it still sees it.
View View::around(Content wrapper, std::vector<View> children) {
  // Read before the children are moved away; the list must not be empty. Only the priority is
  // copied out: key, accessibility and interaction stay on the wrapped view.
  const double kept = children.front().priority;
  View outer(std::move(wrapper), std::move(children));
  outer.priority = kept;
  return outer;
}

// Moving this view into a one-element list spares a copy of the whole subtree.
View View::wrapped(Content wrapper) && { return around(std::move(wrapper), movedViews(std::move(*this))); }

View View::padding(EdgeInsets insets) && { return std::move(*this).wrapped(PaddingNode{insets}); }
View View::padding(double all) && { return std::move(*this).padding(EdgeInsets::all(all)); }

View View::frame(std::optional<double> width, std::optional<double> height, Alignment alignment) && {
  return std::move(*this).wrapped(FrameNode{width, height, alignment});
}

View View::frame(const FlexibleFrame& frame) && { return std::move(*this).wrapped(frame.node()); }

View View::fixedSize(bool horizontal, bool vertical) && {
  return std::move(*this).wrapped(FixedSizeNode{horizontal, vertical});
}

// The content has to go first, since the wrapper takes its priority from the first child, not from
// the view behind.
View View::background(View behind, Alignment alignment) && {
  return around(BackgroundNode{alignment}, movedViews(std::move(*this), std::move(behind)));
}

View View::overlay(View above, Alignment alignment) && {
  return around(OverlayNode{alignment}, movedViews(std::move(*this), std::move(above)));
}

View View::clipShape(Shape shape) && { return std::move(*this).wrapped(ClipNode{std::move(shape)}); }
View View::opacity(double opacity) && { return std::move(*this).wrapped(OpacityNode{opacity}); }

View View::shadow(Color color, double radius, double x, double y) && {
  return std::move(*this).wrapped(ShadowNode{color, radius, x, y});
}

View View::compositingGroup() && { return std::move(*this).wrapped(CompositingGroupNode{}); }

// The key lands on the outermost node at this point: with id("r") followed by padding(4), the
// padding node has no key and the inner view keeps "r".
View View::id(std::string identity) && {
  key = std::move(identity);
  return std::move(*this);
}

// Replaces the priority carried up by earlier wrappers on this node alone; the views inside keep
// theirs.
View View::layoutPriority(double value) && {
  priority = value;
  return std::move(*this);
}

View View::accessibilityLabel(std::string label) && {
  accessibility.label = std::move(label);
  return std::move(*this);
}

View View::accessibilityIdentifier(std::string identifier) && {
  accessibility.identifier = std::move(identifier);
  return std::move(*this);
}

View View::accessibilityHint(std::string hint) && {
  accessibility.hint = std::move(hint);
  return std::move(*this);
}

View View::accessibilityValue(std::string value) && {
  accessibility.value = std::move(value);
  return std::move(*this);
}

View View::accessibilityHidden(bool hidden) && {
  accessibility.hidden = hidden;
  return std::move(*this);
}

View View::allowsHitTesting(bool allows) && {
  interaction.allowsHitTesting = allows;
  return std::move(*this);
}

View View::disabled(bool isDisabled) && {
  interaction.disabled = isDisabled;
  return std::move(*this);
}

View View::help(std::string tooltip) && {
  interaction.help = std::move(tooltip);
  return std::move(*this);
}

// A second handler on the same node replaces the first; with a wrapper in between, each node holds
// its own.
View View::onHover(std::function<void(bool inside)> handler) && {
  interaction.onHover = std::move(handler);
  return std::move(*this);
}

// A node has one role, so this displaces a button or editor role set on it earlier.
View View::windowDragArea() && {
  interaction.role = InteractionInfo::Role::dragArea;
  return std::move(*this);
}

// One pass per leaf type, because a node's content is either a text or a symbol. The lambdas
// capture the font by reference, which holds because both passes finish before this returns.
View View::font(Font font) && {
  styleLeaves<TextNode>(
      *this, [](const TextNode& t) { return !t.font; }, [&](TextNode& t) { t.font = font; }, true);
  styleLeaves<SymbolNode>(
      *this, [](const SymbolNode& s) { return !s.font; }, [&](SymbolNode& s) { s.font = font; }, true);
  return std::move(*this);
}

View View::foregroundColor(Color color) && {
  styleLeaves<TextNode>(
      *this, [](const TextNode& t) { return !t.color; }, [&](TextNode& t) { t.color = color; }, true);
  styleLeaves<SymbolNode>(
      *this, [](const SymbolNode& s) { return !s.color; }, [&](SymbolNode& s) { s.color = color; }, true);
  return std::move(*this);
}

View View::lineLimit(int lines) && {
  styleLeaves<TextNode>(
      *this, [](const TextNode& t) { return !t.lineLimit; }, [&](TextNode& t) { t.lineLimit = lines; }, true);
  return std::move(*this);
}

// The alignment is not optional, so a chosen value can't be told from the default; each text below
// is overwritten, and the outermost call wins.
View View::multilineTextAlignment(HorizontalAlignment alignment) && {
  styleLeaves<TextNode>(
      *this, [](const TextNode&) { return true; }, [&](TextNode& t) { t.lineAlignment = alignment; }, true);
  return std::move(*this);
}

View View::textSelection(bool selectable) && {
  styleLeaves<TextNode>(
      *this, [](const TextNode&) { return true; }, [&](TextNode& t) { t.selectable = selectable; }, true);
  return std::move(*this);
}

// Rewrites the stored strings at once, so it affects only texts already in the tree.
View View::uppercased() && {
  styleLeaves<TextNode>(
      *this, [](const TextNode&) { return true; }, [](TextNode& t) { t.text = uppercaseForDisplay(t.text); }, true);
  return std::move(*this);
}

// Does not descend: on anything but a shape it changes nothing, so fill comes before wrappers such
// as padding.
View View::fill(Paint paint) && {
  if (auto* shape = std::get_if<ShapeNode>(&content)) {
    shape->fill = std::move(paint);
  }
  return std::move(*this);
}

View View::stroke(Paint paint, StrokeStyle style) && {
  if (auto* shape = std::get_if<ShapeNode>(&content)) {
    shape->stroke = std::move(paint);
    shape->strokeStyle = style;
  }
  return std::move(*this);
}

View EmptyView() { return View(EmptyNode{}); }

View VStack(Alignment alignment, double spacing, std::vector<View> children) {
  return View(StackNode{StackNode::Kind::vertical, alignment, spacing}, std::move(children));
}

View HStack(Alignment alignment, double spacing, std::vector<View> children) {
  return View(StackNode{StackNode::Kind::horizontal, alignment, spacing}, std::move(children));
}

View ZStack(Alignment alignment, std::vector<View> children) {
  return View(StackNode{StackNode::Kind::layered, alignment, 0}, std::move(children));
}

View Spacer(double minLength) { return View(SpacerNode{minLength}); }
View Divider(Color color) { return View(DividerNode{color}); }

View Text(std::string_view text) {
  TextNode node;
  node.text = displayText(text);
  return View(std::move(node));
}

View WholeText(std::string_view text) {
  TextNode node;
  node.text = wholeDisplayText(text);
  return View(std::move(node));
}

// Font and colour start empty so that a modifier on an enclosing view can still supply them.
View Image(Symbol symbol) { return View(SymbolNode{symbol, std::nullopt, std::nullopt}); }
View ShapeView(Shape shape) { return View(ShapeNode{std::move(shape), std::nullopt, std::nullopt, {}}); }
View Rectangle() { return ShapeView(Shape::rectangle()); }
View RoundedRectangle(double cornerRadius) { return ShapeView(Shape::roundedRectangle(cornerRadius)); }
View Capsule() { return ShapeView(Shape::capsule()); }
View Circle() { return ShapeView(Shape::circle()); }
View PathView(Path path) { return ShapeView(Shape::custom(std::move(path))); }
View ColorView(Color color) { return Rectangle().fill(color); }

}  // namespace zorvat
