#pragma once
// The retained view tree. A panel's view is a pure function of its state that builds a tree of
// View values: leaves (text, symbols, shapes, spacers, dividers), stacks, and modifiers, each of
// which wraps the view it is applied to, as a declarative view framework does:
//
//   VStack(Alignment::leading(), 4, {
//       Text("Choose how to reply").font({15, FontWeight::bold, FontDesign::rounded}),
//       Text(summary).font({10}).lineLimit(2),
//   }).padding(EdgeInsets::symmetric(16, 14)).background(RoundedRectangle(14).fill(tint));
//
// Layout (layout.h) measures and places the tree, the renderer (renderer.h) draws it.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "ui/color.h"
#include "ui/font.h"
#include "ui/layout_geometry.h"
#include "ui/shape.h"
#include "ui/symbol.h"

namespace zorvat {

struct StackNode {
  enum class Kind { vertical, horizontal, layered };
  Kind kind = Kind::vertical;
  Alignment alignment;  // a vertical stack reads the horizontal part, a horizontal one the vertical
  double spacing = 0;
};

struct SpacerNode {
  double minLength = 0;
};

struct DividerNode {
  Color color = Color::black(0.1);
};

struct TextNode {
  std::string text;  // valid UTF-8; capped for display (display_text.h) unless shown whole (WholeText)
  std::optional<Font> font;
  std::optional<Color> color;
  std::optional<int> lineLimit;  // lines past the limit are cut, the last one ends in an ellipsis
  HorizontalAlignment lineAlignment = HorizontalAlignment::leading;
  bool selectable = false;
  // Laid out at the whole width it is offered, as an editor's text container is, however short its
  // lines: each paragraph then stands by its own direction (a right-to-left one at the right).
  bool fillsWidth = false;
};

struct SymbolNode {
  Symbol symbol = Symbol::xmark;
  std::optional<Font> font;
  std::optional<Color> color;
};

struct ShapeNode {
  Shape shape;
  std::optional<Paint> fill;
  std::optional<Paint> stroke;
  StrokeStyle strokeStyle;
};

struct PaddingNode {
  EdgeInsets insets;
};

// A frame of fixed width and/or height; an axis left open takes the child's size.
struct FrameNode {
  std::optional<double> width;
  std::optional<double> height;
  Alignment alignment;
};

// A frame that clamps what its child is offered and its own size between a minimum and a maximum.
struct FlexibleFrameNode {
  std::optional<double> minWidth;
  std::optional<double> idealWidth;
  std::optional<double> maxWidth;
  std::optional<double> minHeight;
  std::optional<double> idealHeight;
  std::optional<double> maxHeight;
  Alignment alignment;
};

// Chained setters for a flexible frame:
//   view.frame(FlexibleFrame().maxWidth(kUnbounded).alignment(Alignment::leading()))
class FlexibleFrame {
 public:
  FlexibleFrame& minWidth(double v) { return set(node_.minWidth, v); }
  FlexibleFrame& idealWidth(double v) { return set(node_.idealWidth, v); }
  FlexibleFrame& maxWidth(double v) { return set(node_.maxWidth, v); }
  FlexibleFrame& minHeight(double v) { return set(node_.minHeight, v); }
  FlexibleFrame& idealHeight(double v) { return set(node_.idealHeight, v); }
  FlexibleFrame& maxHeight(double v) { return set(node_.maxHeight, v); }
  FlexibleFrame& alignment(Alignment a) {
    node_.alignment = a;
    return *this;
  }
  const FlexibleFrameNode& node() const { return node_; }

 private:
  FlexibleFrame& set(std::optional<double>& field, double v) {
    field = v;
    return *this;
  }
  FlexibleFrameNode node_;
};

// Offers the child no size on the chosen axes, so it takes its ideal size and refuses compression.
struct FixedSizeNode {
  bool horizontal = true;
  bool vertical = true;
};

// children[0] is the content, children[1] the view laid out at the content's size behind it.
struct BackgroundNode {
  Alignment alignment;
};

// children[0] is the content, children[1] the view laid out at the content's size over it.
struct OverlayNode {
  Alignment alignment;
};

struct ClipNode {
  Shape shape;
};

struct OpacityNode {
  double opacity = 1;
};

// A blurred copy of the content's alpha, painted in `color` under it and offset by (x, y).
struct ShadowNode {
  Color color;
  double radius = 0;
  double x = 0;
  double y = 0;
};

// A vertical scroll view: the content takes its ideal height, the scroll view at most the height it
// is offered (so in a stack it gives up height first), and `offset` points of the content are
// scrolled out above it, kept between 0 and what the content overhangs. What lies outside is cut.
// With indicators, a content taller than the view shows an overlay knob at the trailing edge.
struct ScrollNode {
  double offset = 0;
  bool showsIndicators = false;
};

// Draws the content into one layer first, so opacity and shadow apply to the whole.
struct CompositingGroupNode {};

struct EmptyNode {};

struct AccessibilityInfo {
  std::optional<std::string> role;  // the platform's role ("AXButton"); none: from the view's content
  std::optional<std::string> label;
  std::optional<std::string> identifier;
  std::optional<std::string> hint;
  std::optional<std::string> value;
  bool hidden = false;
  bool operator==(const AccessibilityInfo&) const = default;
};

struct NodeState;
class View;

// An editor's own model (text_editor.h): the text it edits, the font it lays that text out in and
// the binding its edits go to. The editor's parts and its accessibility value are built from it;
// its caret, selection and undo history outlive a rebuild, so they are the editor's kept state
// (view_states.h).
struct EditorModel {
  std::string text;  // valid UTF-8
  Font font;
  std::function<void(std::string text)> onEdit;  // the owner stores the new text and builds the view again
};

// What a view does with the pointer and the keyboard. Views with a role take clicks, and so does
// selectable text (to start a selection); every other view lets them through to what lies below.
struct InteractionInfo {
  enum class Role { none, button, editor, dragArea };
  Role role = Role::none;
  std::function<void()> action;              // a button's click
  std::optional<EditorModel> editor;         // an editor's model
  std::function<void(bool inside)> onHover;  // the pointer entered (true) or left (false)
  // Restyles the view from the state it keeps across rebuilds (hover, focus, caret).
  std::function<void(View& self, const NodeState& state)> applyState;
  bool allowsHitTesting = true;         // false: the view and everything in it pass clicks through
  bool disabled = false;                // the view and everything in it refuse clicks and swallow them
  std::optional<std::string> help;      // the tooltip
  std::optional<std::string> shortcut;  // the key equivalent shown for a button ("⌘S")
};

class View {
 public:
  using Content = std::variant<EmptyNode, StackNode, SpacerNode, DividerNode, TextNode, SymbolNode, ShapeNode,
                               PaddingNode, FrameNode, FlexibleFrameNode, FixedSizeNode, BackgroundNode, OverlayNode,
                               ClipNode, OpacityNode, ShadowNode, CompositingGroupNode, ScrollNode>;

  View() = default;
  View(Content content, std::vector<View> children = {});

  Content content;
  std::vector<View> children;
  std::optional<std::string> key;  // identity among siblings (a row's id)
  // The layout priority: a stack serves its children of higher priority first, leaving the others
  // the least they take. The modifiers applied after it keep it.
  double priority = 0;
  AccessibilityInfo accessibility;
  InteractionInfo interaction;

  template <class T>
  const T* as() const {
    return std::get_if<T>(&content);
  }

  // Modifiers: each wraps this view and answers the wrapper.
  View padding(EdgeInsets insets) &&;
  View padding(double all) &&;
  View frame(std::optional<double> width, std::optional<double> height, Alignment alignment = {}) &&;
  View frame(const FlexibleFrame& frame) &&;
  View fixedSize(bool horizontal = true, bool vertical = true) &&;
  View background(View behind, Alignment alignment = {}) &&;
  View overlay(View above, Alignment alignment = {}) &&;
  View clipShape(Shape shape) &&;
  View opacity(double opacity) &&;
  View shadow(Color color, double radius, double x = 0, double y = 0) &&;
  View compositingGroup() &&;

  // Properties of this view, no wrapper.
  View id(std::string key) &&;
  View layoutPriority(double priority) &&;
  View accessibilityLabel(std::string label) &&;
  View accessibilityIdentifier(std::string identifier) &&;
  View accessibilityHint(std::string hint) &&;
  View accessibilityValue(std::string value) &&;
  View accessibilityHidden(bool hidden = true) &&;

  // Interaction properties of this view, no wrapper.
  View allowsHitTesting(bool allows) &&;
  View disabled(bool disabled = true) &&;
  View help(std::string tooltip) &&;
  View onHover(std::function<void(bool inside)> handler) &&;
  // A click here drags the panel that shows it.
  View windowDragArea() &&;

  // Text and symbol styling: set on this view when it is a text or symbol, else on every text and
  // symbol below it that has none of its own (as an environment value would be).
  View font(Font font) &&;
  View foregroundColor(Color color) &&;
  View lineLimit(int lines) &&;
  View multilineTextAlignment(HorizontalAlignment alignment) &&;
  View textSelection(bool selectable) &&;
  // Upper-cases the texts at and below this view (root locale, full mapping).
  View uppercased() &&;

  // Shape drawing: set on a shape view.
  View fill(Paint paint) &&;
  View stroke(Paint paint, StrokeStyle style = {}) &&;

 private:
  // A wrapper of `children`, the first of which is this view's content.
  static View around(Content wrapper, std::vector<View> children);
  View wrapped(Content wrapper) &&;
};

// The views moved into a list of children. A braced list `{a, b}` copies each view, a whole subtree
// at a time, since its elements are const: a list that holds a large subtree is made with this.
template <class... Views>
std::vector<View> movedViews(Views&&... views) {
  static_assert((!std::is_lvalue_reference_v<Views> && ...), "pass views with std::move");
  std::vector<View> children;
  children.reserve(sizeof...(views));
  (children.push_back(std::move(views)), ...);
  return children;
}

// The platform's spacing between two controls in a row when none is given.
inline constexpr double kPlatformDefaultSpacing = 8;

View EmptyView();
View VStack(Alignment alignment, double spacing, std::vector<View> children);
View HStack(Alignment alignment, double spacing, std::vector<View> children);
View ZStack(Alignment alignment, std::vector<View> children);
View Spacer(double minLength = 0);
View Divider(Color color);
// A text the user only reads (a label, a title, a host's message), capped for display
// (display_text.h).
View Text(std::string_view text);
// A text the user approves or edits, shown whole however long it is.
View WholeText(std::string_view text);
View Image(Symbol symbol);
View ShapeView(Shape shape);
View Rectangle();
View RoundedRectangle(double cornerRadius);
View Capsule();
View Circle();
View PathView(Path path);
// A rectangle filled with a colour, as a colour used as a view is.
View ColorView(Color color);

}  // namespace zorvat
