#pragma once
// A click-through panel that is never shown: made through the panel host on first use (hidden,
// without shadow, never key, letting every click pass), kept for the life of its owner, and
// ordered out and emptied whenever its owner tidies up. Main thread only.

#include <memory>
#include <string>

#include "platform/geometry.h"
#include "platform/panel_host.h"

namespace zorvat {

class AuxiliaryPanel {
 public:
  AuxiliaryPanel(PanelHostPort& host, std::string name, Size size, int level)
      : host_(host), name_(std::move(name)), size_(size), level_(level) {}
  AuxiliaryPanel(const AuxiliaryPanel&) = delete;
  AuxiliaryPanel& operator=(const AuxiliaryPanel&) = delete;

  // Hides the panel and drops its content, creating it first if it does not exist yet.
  void orderOutAndEmpty();

 private:
  Panel& panel();

  PanelHostPort& host_;
  std::string name_;
  Size size_;
  int level_;
  std::unique_ptr<Panel> panel_;
};

}  // namespace zorvat
