#pragma once
// A panel content for tests of panel hosts: regions that answer a mouse down as told, each with an
// accessibility node, flags saying whether its editor takes keys and a scroll view the wheel, and
// one journal that records every call the host made (shared with monitors and taps, so a test sees
// the order of a chain).

#include <string>
#include <vector>

#include "platform/panel_content.h"
#include "platform/rect_geometry.h"

namespace zorvat::testsupport {

class TestPanelContent final : public PanelContent {
 public:
  struct Region {
    PanelAccessibilityNode node;  // its frame is the region
    PanelMouseDownResponse response = PanelMouseDownResponse::kHandled;
  };

  TestPanelContent(std::string name, std::vector<std::string>& journal) : name_(std::move(name)), journal_(journal) {}

  std::vector<Region> regions;
  bool takesKeys = true;
  bool scrolls = true;  // whether a scroll view takes the wheel
  Size size;

  Size fittingSize() override { return {100, 50}; }
  void setSize(Size newSize) override { size = newSize; }
  PixelImage render(double scale) override {
    PixelImage image;
    image.width = std::max(1, static_cast<int>(size.width * scale));
    image.height = std::max(1, static_cast<int>(size.height * scale));
    image.stride = static_cast<std::size_t>(image.width) * 4;
    image.bytes.assign(image.stride * static_cast<std::size_t>(image.height), 0x80);
    return image;
  }
  PanelMouseDownResponse mouseDown(Point at, const MouseDownDetails& = {}) override {
    journal_.push_back(name_ + " down " + point(at));
    for (const Region& region : regions) {
      if (rectContainsPoint(region.node.frame, at)) return region.response;
    }
    return PanelMouseDownResponse::kNone;
  }
  void mouseUp(Point at) override { journal_.push_back(name_ + " up " + point(at)); }
  void mouseDragged(Point at) override { journal_.push_back(name_ + " dragged " + point(at)); }
  void pointerMoved(std::optional<Point> at) override {
    journal_.push_back(name_ + (at ? " move " + point(*at) : std::string(" leave")));
  }
  bool scrollWheel(Point at, double steps) override {
    journal_.push_back(name_ + " scroll " + point(at) + " " + std::to_string(static_cast<int>(steps)));
    return scrolls;
  }
  bool keyDown(const KeyEvent& event) override {
    journal_.push_back(name_ + " key " + event.characters);
    return takesKeys;
  }
  std::vector<PanelAccessibilityNode> accessibilityNodes() override {
    std::vector<PanelAccessibilityNode> nodes;
    for (const Region& region : regions) nodes.push_back(region.node);
    return nodes;
  }

 private:
  static std::string point(Point at) {
    return std::to_string(static_cast<int>(at.x)) + "," + std::to_string(static_cast<int>(at.y));
  }

  std::string name_;
  std::vector<std::string>& journal_;
};

}  // namespace zorvat::testsupport
