#pragma once
// Drives a panel's content as a user would and reads it as the platform's accessibility tree shows
// it: finds elements by identifier, label, text, symbol or role, clicks, hovers and scrolls at their
// centres, types and presses keys, dumps the tree as text for goldens and draws it to PNG. Works on
// any PanelContent, so a test needs no desktop around the panel.

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/panel_content.h"
#include "platform/panel_user.h"
#include "platform/png_encoder.h"
#include "ui/renderer.h"

namespace zorvat::testsupport {

enum class By { identifier, label, text, symbol, role };

class ViewProbe {
 public:
  explicit ViewProbe(PanelContent& content) : content_(content) {}

  // Every element, depth first as the desktop's user counts them (panel_user.h), without their
  // children.
  std::vector<PanelAccessibilityNode> elements() {
    const std::vector<PanelAccessibilityNode> roots = content_.accessibilityNodes();
    std::vector<PanelAccessibilityNode> out;
    for (const PanelAccessibilityNode* node : elementsDepthFirst(roots)) {
      PanelAccessibilityNode flat = *node;
      flat.children.clear();
      out.push_back(std::move(flat));
    }
    return out;
  }

  // The first element, depth first, that matches; a text matches what the element shows
  // (panel_user.h), a symbol the symbol it shows (an image's, or a control's first).
  std::optional<PanelAccessibilityNode> find(By by, std::string_view value) {
    for (PanelAccessibilityNode& element : elements()) {
      if (matches(element, by, value)) {
        return element;
      }
    }
    return std::nullopt;
  }
  std::vector<PanelAccessibilityNode> findAll(By by, std::string_view value) {
    std::vector<PanelAccessibilityNode> found;
    for (PanelAccessibilityNode& element : elements()) {
      if (matches(element, by, value)) {
        found.push_back(std::move(element));
      }
    }
    return found;
  }

  // Moves the pointer to the centre of the element, presses and releases there, as the desktop's
  // user clicks (the pointer stays; a click never drags, so even a press on a drag area ends in a
  // release); index picks among the matching ones, depth first from 0. None when there is no such
  // element.
  std::optional<PanelMouseDownResponse> click(By by, std::string_view value, std::size_t index = 0) {
    const std::vector<PanelAccessibilityNode> found = findAll(by, value);
    if (index >= found.size()) {
      return std::nullopt;
    }
    const Point at = centre(found[index].frame);
    content_.pointerMoved(at);
    const PanelMouseDownResponse response = content_.mouseDown(at);
    content_.mouseUp(at);
    return response;
  }
  bool hover(By by, std::string_view value) {
    const std::optional<PanelAccessibilityNode> element = find(by, value);
    if (element) {
      content_.pointerMoved(centre(element->frame));
    }
    return element.has_value();
  }
  void leave() { content_.pointerMoved(std::nullopt); }
  // Moves the pointer to the centre of the element and turns the wheel there by `steps`, as the
  // desktop's user scrolls; answers whether a scroll view took it, none when there is no such element.
  std::optional<bool> scroll(By by, std::string_view value, std::int64_t steps, std::size_t index = 0) {
    const std::vector<PanelAccessibilityNode> found = findAll(by, value);
    if (index >= found.size()) {
      return std::nullopt;
    }
    const Point at = centre(found[index].frame);
    content_.pointerMoved(at);
    return content_.scrollWheel(at, static_cast<double>(steps));
  }

  // Types the text with the keys the desktop's user presses for it (panel_user.h); answers
  // whether every key was taken.
  bool type(std::string_view text) {
    bool taken = true;
    for (const KeyEvent& key : keysTyping(text)) {
      taken = content_.keyDown(key) && taken;
    }
    return taken;
  }
  bool press(std::int64_t keyCode, std::uint64_t flags = 0, std::string characters = "") {
    return content_.keyDown({keyCode, flags, characters, characters});
  }

  // One line per element, indented by depth: role, "label", #identifier, value, help, frame.
  std::string dump() { return dumpTree(content_.accessibilityNodes()); }
  static std::string dumpTree(const std::vector<PanelAccessibilityNode>& nodes) {
    std::string out;
    for (const PanelAccessibilityNode& node : nodes) {
      dumpNode(node, 0, out);
    }
    return out;
  }

  // The content drawn at `scale` as a PNG.
  std::vector<std::uint8_t> png(double scale = 2) { return pngOf(content_.render(scale)); }

  // Any laid-out tree as a PNG.
  static std::vector<std::uint8_t> png(const PlacedView& tree, FontLibrary& fonts, double scale = 2) {
    RenderOptions options;
    options.scale = scale;
    return pngOf(renderView(tree, options, fonts));
  }

  static Point centre(const Rect& frame) { return {frame.x + frame.width / 2, frame.y + frame.height / 2}; }

 private:
  static bool matches(const PanelAccessibilityNode& element, By by, std::string_view value) {
    switch (by) {
      case By::identifier:
        return element.identifier == value;
      case By::label:
        return element.label == value;
      case By::text:
        return elementShowsText(element, value);
      case By::symbol:
        return element.symbol == value;
      case By::role:
        return element.role == value;
    }
    return false;
  }

  static void dumpNode(const PanelAccessibilityNode& node, int depth, std::string& out) {
    out.append(static_cast<std::size_t>(depth) * 2, ' ');
    out += node.role;
    if (!node.label.empty()) {
      out += " \"" + node.label + "\"";
    }
    if (!node.identifier.empty()) {
      out += " #" + node.identifier;
    }
    if (node.value) {
      out += " value=\"" + *node.value + "\"";
    }
    if (!node.help.empty()) {
      out += " help=\"" + node.help + "\"";
    }
    if (!node.enabled) {
      out += " disabled";
    }
    if (node.focused) {
      out += " focused";
    }
    out += " (" + number(node.frame.x) + " " + number(node.frame.y) + " " + number(node.frame.width) + " " +
           number(node.frame.height) + ")\n";
    for (const PanelAccessibilityNode& child : node.children) {
      dumpNode(child, depth + 1, out);
    }
  }

  static std::string number(double v) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%g", v);
    return buffer;
  }

  static std::vector<std::uint8_t> pngOf(const PixelImage& image) {
    auto encoded = encodePng(image.view());
    return encoded.ok() ? std::move(encoded).value() : std::vector<std::uint8_t>{};
  }

  PanelContent& content_;
};

}  // namespace zorvat::testsupport
