/*
 * Turns panel records and their accessibility trees into JSON, and keeps a copy of such a state
 * behind a mutex. Building the JSON takes no lock and calls into the panels' contents, so it
 * belongs on the thread that owns them; the guarded copy is replaced and read as a whole value,
 * which spares another thread from touching the live records.
 */
#include "platform/sim/sim_panel_state.h"

#include <utility>
#include <vector>

namespace zorvat {

namespace {

// Usual values are left out, so an enabled, unfocused node without texts shows just its role and
// frame. The value is tested for presence, so an empty one is still written.
Json nodesJson(const std::vector<PanelAccessibilityNode>& nodes) {
  Json out = Json::array();
  for (const PanelAccessibilityNode& node : nodes) {
    Json item = {{"role", node.role}, {"frame", rectJson(node.frame)}};
    if (!node.label.empty()) item["label"] = node.label;
    if (!node.identifier.empty()) item["identifier"] = node.identifier;
    if (node.value) item["text"] = *node.value;
    if (!node.help.empty()) item["tooltip"] = node.help;
    if (!node.symbol.empty()) item["symbol"] = node.symbol;
    if (!node.enabled) item["enabled"] = false;
    if (node.focused) item["focused"] = true;
    if (!node.children.empty()) item["children"] = nodesJson(node.children);
    out.push_back(std::move(item));
  }
  return out;
}

}  // namespace

Json rectJson(const Rect& rect) { return Json::array({rect.x, rect.y, rect.width, rect.height}); }

Json simPanelStateJson(const SimPanelRecords& panels) {
  Json out = Json::array();
  for (const auto& [id, panel] : panels) {
    Json item = {{"panel", panel.name},        {"frame", rectJson(panel.frame)},
                 {"level", panel.style.level}, {"visible", panel.visible},
                 {"key", panel.key},           {"ignores_mouse", panel.style.ignoresMouse}};
    item["accessibility"] = panel.content != nullptr ? nodesJson(panel.content->accessibilityNodes()) : Json::array();
    out.push_back(std::move(item));
  }
  return out;
}

void SimPublishedPanelState::set(Json state) {
  std::lock_guard lock(mutex_);
  state_ = std::move(state);
}

Json SimPublishedPanelState::get() {
  std::lock_guard lock(mutex_);
  return state_;
}

}  // namespace zorvat
