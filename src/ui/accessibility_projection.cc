/*
 * Turns a placed view tree into the tree of elements accessibility reports, and flattens such a
 * tree into a bounded list. The projector walks depth first and builds an element for each view
 * that has a role; a view without one adds nothing itself, and its children move up to the nearest
 * element above. Two things travel down the walk: the disabled flag, passed by value so that it
 * reaches descendants but not siblings, and one shared identity string that is matched against the
 * focused editor's.
 */
#include "ui/accessibility_projection.h"

#include <deque>

#include "platform/accessibility_names.h"
#include "ui/symbol.h"
#include "ui/view_identity.h"

namespace zorvat {

namespace {

// A role set on the view wins over the one its kind implies. No role means the view is layout
// only.
std::optional<std::string> roleOf(const View& view) {
  if (view.accessibility.role) {
    return view.accessibility.role;
  }
  if (view.as<TextNode>() != nullptr) {
    return std::string(AXRole::kStaticText);
  }
  if (view.as<SymbolNode>() != nullptr) {
    return std::string(AXRole::kImage);
  }
  if (view.accessibility.label || view.accessibility.identifier) {
    return std::string(AXRole::kGroup);
  }
  return std::nullopt;
}

// What a control without a label of its own is called: its first text, or its first symbol's name.
std::string innerName(const View& view) {
  if (const auto* text = view.as<TextNode>()) {
    return text->text;
  }
  if (const auto* symbol = view.as<SymbolNode>()) {
    return std::string(symbolName(symbol->symbol));
  }
  // The first non-empty name in depth-first order wins, so an empty text does not end the search.
  for (const View& child : view.children) {
    std::string name = innerName(child);
    if (!name.empty()) {
      return name;
    }
  }
  return "";
}

// The negated comparison makes a NaN opacity count as invisible, along with zero and negative
// ones. The view's whole subtree goes with it.
bool leftOut(const View& view) {
  const auto* opacity = view.as<OpacityNode>();
  return view.accessibility.hidden || (opacity != nullptr && !(opacity->opacity > 0));
}

// The system symbol an image shows, or the first one a control shows; empty for none.
std::string symbolShown(const View& view) {
  if (const auto* symbol = view.as<SymbolNode>()) {
    return std::string(symbolName(symbol->symbol));
  }
  for (const View& child : view.children) {
    if (leftOut(child)) {
      continue;
    }
    std::string name = symbolShown(child);
    if (!name.empty()) {
      return name;
    }
  }
  return "";
}

class Projector {
 public:
  explicit Projector(const std::optional<std::string>& focused) : focused_(focused) {}

  void visit(const PlacedView& node, std::string& identity, bool disabled, std::vector<PanelAccessibilityNode>& out) {
    const View& view = *node.view;
    if (leftOut(view)) {
      return;
    }
    // Inherited: a view below a disabled one cannot enable itself again.
    disabled = disabled || view.interaction.disabled;
    const std::optional<std::string> role = roleOf(view);
    if (!role) {
      visitChildren(node, identity, disabled, out);
      return;
    }
    PanelAccessibilityNode element;
    element.role = *role;
    element.label = view.accessibility.label.value_or("");
    // Only a missing label is filled in; one set to the empty string stays empty.
    if (element.label.empty() && view.accessibility.label == std::nullopt &&
        (view.interaction.role == InteractionInfo::Role::button || view.as<SymbolNode>() != nullptr)) {
      element.label = innerName(view);
    }
    element.identifier = view.accessibility.identifier.value_or("");
    element.help = view.interaction.help.value_or(view.accessibility.hint.value_or(""));
    if (view.as<SymbolNode>() != nullptr || view.interaction.role == InteractionInfo::Role::button) {
      element.symbol = symbolShown(view);
    }
    element.frame = node.frame;
    element.enabled = !disabled;
    element.focused = focused_ && *focused_ == identity;
    // For a text, an explicit accessibility value replaces the text shown; for an editor, the text
    // being edited wins over it.
    if (const auto* text = view.as<TextNode>()) {
      element.value = view.accessibility.value.value_or(text->text);
    } else if (const std::optional<EditorModel>& editor = view.interaction.editor) {
      element.value = editor->text;
    } else {
      element.value = view.accessibility.value;
    }
    // A control is one element; a group holds what is significant inside it.
    if (view.interaction.role == InteractionInfo::Role::none) {
      visitChildren(node, identity, disabled, element.children);
    }
    out.push_back(std::move(element));
  }

 private:
  void visitChildren(const PlacedView& node, std::string& identity, bool disabled,
                     std::vector<PanelAccessibilityNode>& out) {
    const std::size_t length = identity.size();
    for (std::size_t i = 0; i < node.children.size(); ++i) {
      // The index counts all children, left-out ones included, so hiding a sibling does not shift
      // it.
      appendIdentityStep(identity, *node.children[i].view, i);
      visit(node.children[i], identity, disabled, out);
      // Cuts the string back to the parent's identity, so that the next child does not build on
      // this one's step.
      identity.resize(length);
    }
  }

  // Refers to the caller's value, which must outlive the projector.
  const std::optional<std::string>& focused_;
};

}  // namespace

std::vector<PanelAccessibilityNode> accessibilityProjection(const PlacedView& root,
                                                            const std::optional<std::string>& focusedEditor) {
  std::vector<PanelAccessibilityNode> out;
  std::string identity;
  Projector(focusedEditor).visit(root, identity, false, out);
  return out;
}

// With roots A and B, where A holds C, a limit of 2 gives A and B: C is queued but never taken. A
// limit of 0 gives an empty list.
std::vector<PanelAccessibilityNode> breadthFirst(const std::vector<PanelAccessibilityNode>& roots, std::size_t limit) {
  std::vector<PanelAccessibilityNode> out;
  std::deque<const PanelAccessibilityNode*> queue;
  for (const PanelAccessibilityNode& root : roots) {
    queue.push_back(&root);
  }
  while (!queue.empty() && out.size() < limit) {
    const PanelAccessibilityNode* node = queue.front();
    queue.pop_front();
    for (const PanelAccessibilityNode& child : node->children) {
      queue.push_back(&child);
    }
    PanelAccessibilityNode flat = *node;
    // Each entry stands alone; its children follow as entries of their own as far as the limit
    // allows.
    flat.children.clear();
    out.push_back(std::move(flat));
  }
  return out;
}

}  // namespace zorvat
