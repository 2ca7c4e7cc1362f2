#pragma once
// A panel and the view panel it shows, made together: the view is built from the body and follows
// the controller's state, the panel draws it again whenever the view's drawing changes, and the
// panel is destroyed before the view, so it never draws or dispatches into a view that is gone.
// A controller holds one from the first time it shows its panel, and the panel's frame, order and
// key state stay its own. Main loop only.

#include <memory>
#include <string>

#include "platform/geometry.h"
#include "platform/panel_host.h"
#include "ui/observable.h"
#include "ui/panel_services.h"
#include "ui/view_panel.h"

namespace zorvat {

class HostedViewPanel {
 public:
  // A hidden panel named `name` at `contentRect`, showing the view of `body` that is built again
  // whenever `state` changes. `options.needsDisplay` is this host's own: it tells the panel.
  HostedViewPanel(const PanelServices& services, const std::string& name, Rect contentRect, PanelStyle style,
                  ViewPanel::Body body, Observable& state, ViewPanelOptions options = {});
  ~HostedViewPanel();
  HostedViewPanel(const HostedViewPanel&) = delete;
  HostedViewPanel& operator=(const HostedViewPanel&) = delete;

  Panel& panel() { return *panel_; }
  const Panel& panel() const { return *panel_; }
  ViewPanel& view() { return view_; }
  const ViewPanel& view() const { return view_; }

 private:
  // Tells the panel the drawing changed; nothing while the panel is being made or let go of.
  void needsDisplay();

  // Null until the view is built, which already asks for drawing; let go of first on destruction.
  std::unique_ptr<Panel> panel_;
  ViewPanel view_;
};

}  // namespace zorvat
