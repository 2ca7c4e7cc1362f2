#pragma once
// A panel host that passes every call to another and counts the writes of the panels' click-through
// flag (Panel::setIgnoresMouse), changed or not, so a test or benchmark sees a write the desktop
// itself would let pass unnoticed.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/port_wrappers.h"

namespace zorvat::testsupport {

class IgnoresMouseCounter final : public PanelHostPortWrapper {
 public:
  explicit IgnoresMouseCounter(PanelHostPort& inner) : PanelHostPortWrapper(inner) {}

  // Writes of the flag by every panel this host made.
  std::int64_t writes = 0;

  std::unique_ptr<Panel> createPanel(const std::string& name, Rect contentRect, PanelStyle style) override {
    return std::make_unique<CountingPanel>(PanelHostPortWrapper::createPanel(name, contentRect, style), writes);
  }

 private:
  class CountingPanel final : public Panel {
   public:
    CountingPanel(std::unique_ptr<Panel> inner, std::int64_t& writes) : inner_(std::move(inner)), writes_(writes) {}
    Rect frame() override { return inner_->frame(); }
    void setFrame(Rect frame, std::optional<PanelAnimation> animation) override { inner_->setFrame(frame, animation); }
    int level() override { return inner_->level(); }
    void orderFrontRegardless() override { inner_->orderFrontRegardless(); }
    void orderOut() override { inner_->orderOut(); }
    bool isVisible() override { return inner_->isVisible(); }
    void makeKey() override { inner_->makeKey(); }
    void resignKey() override { inner_->resignKey(); }
    bool isKey() override { return inner_->isKey(); }
    void setIgnoresMouse(bool ignores) override {
      ++writes_;
      inner_->setIgnoresMouse(ignores);
    }
    bool ignoresMouse() override { return inner_->ignoresMouse(); }
    void setContent(PanelContent* content) override { inner_->setContent(content); }
    void setNeedsDisplay() override { inner_->setNeedsDisplay(); }

   private:
    std::unique_ptr<Panel> inner_;
    std::int64_t& writes_;
  };
};

}  // namespace zorvat::testsupport
