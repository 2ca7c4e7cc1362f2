#include "ui/hosted_view_panel.h"

#include <utility>

namespace zorvat {

namespace {

ViewPanelOptions drawingTo(ViewPanelOptions options, std::function<void()> needsDisplay) {
  options.needsDisplay = std::move(needsDisplay);
  return options;
}

}  // namespace

HostedViewPanel::HostedViewPanel(const PanelServices& services, const std::string& name, Rect contentRect,
                                 PanelStyle style, ViewPanel::Body body, Observable& state, ViewPanelOptions options)
    : view_(std::move(body), services.loop, services.measurer, services.fonts, services.displayPreferences,
            drawingTo(std::move(options), [this] { needsDisplay(); })) {
  view_.follow(state);
  panel_ = services.panelHost.createPanel(name, contentRect, std::move(style));
  panel_->setContent(&view_);
}

// The panel goes first: the platform may still ask its content for a picture until it is closed.
HostedViewPanel::~HostedViewPanel() { panel_.reset(); }

void HostedViewPanel::needsDisplay() {
  if (panel_) panel_->setNeedsDisplay();
}

}  // namespace zorvat
