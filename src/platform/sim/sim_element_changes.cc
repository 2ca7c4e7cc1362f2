/*
 * Edits an application's tree in the model as if the application had done it. Each function does
 * its lookup and its edit inside one withModel call, and answers none on success or a short reason
 * on failure. Elements are flagged and stay in the map.
 */
#include "platform/sim/sim_element_changes.h"

#include <vector>

namespace zorvat {
namespace {

constexpr std::string_view kNotRunning = "application not running";
constexpr std::string_view kNoElement = "element not found";

}  // namespace

std::optional<std::string> simSetAttribute(SimWorld& world, Pid pid, std::uint64_t node, const std::string& attribute,
                                           const AXValue& value) {
  return world.withModel([&](SimDesktopModel& model) -> std::optional<std::string> {
    SimApplication* app = model.application(pid);
    if (app == nullptr) return std::string(kNotRunning);
    auto element = app->elements.find(node);
    if (element == app->elements.end() || element->second.removed) return std::string(kNoElement);
    // Creates the attribute when the element did not have it yet, with no check against the
    // settable names.
    element->second.attributes[attribute] = value;
    element->second.changed = true;
    return std::nullopt;
  });
}

std::optional<std::string> simRemoveElement(SimWorld& world, Pid pid, std::uint64_t node) {
  return world.withModel([&](SimDesktopModel& model) -> std::optional<std::string> {
    SimApplication* app = model.application(pid);
    if (app == nullptr) return std::string(kNotRunning);
    auto element = app->elements.find(node);
    // The application element itself cannot go; quitting is the way to lose it.
    if (node == 0 || element == app->elements.end() || element->second.removed) return std::string(kNoElement);
    // Walks the subtree with an explicit stack. With node 1 holding children 2 and 3, it flags 1,
    // then 3, then 2. The parent's child list is left as it is.
    std::vector<std::uint64_t> pending{node};
    while (!pending.empty()) {
      const std::uint64_t current = pending.back();
      pending.pop_back();
      auto found = app->elements.find(current);
      // A node listed twice or in a cycle is handled once, which guarantees that the walk ends.
      if (found == app->elements.end() || found->second.removed) continue;
      found->second.removed = true;
      // Node 0 stands for no focus, so the focus is cleared and does not move to a neighbour.
      if (app->focusedElement == current) app->focusedElement = 0;
      if (app->focusedWindow == current) app->focusedWindow = 0;
      pending.insert(pending.end(), found->second.children.begin(), found->second.children.end());
    }
    return std::nullopt;
  });
}

std::optional<std::string> simQuit(SimWorld& world, Pid pid) {
  return world.withModel([&](SimDesktopModel& model) -> std::optional<std::string> {
    SimApplication* app = model.application(pid);
    if (app == nullptr) return std::string(kNotRunning);
    app->running = false;
    // Another application that is in front keeps its place.
    if (model.frontmost == pid) model.frontmost.reset();
    return std::nullopt;
  });
}

}  // namespace zorvat
