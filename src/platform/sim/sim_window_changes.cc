/*
 * Reads a window change from a scene step and later applies it to the simulated desktop. Decoding
 * checks the pid, the window id and the one key the change needs, and picks the matching
 * alternative of the variant. Applying runs wholly under the world's lock: it finds the window by
 * node, or else by scene id, then edits the window list and the window's element together. The
 * names table ties both halves to the variant, since the position of a name is the index of its
 * alternative.
 */
#include "platform/sim/sim_window_changes.h"

#include <algorithm>

#include "base/overloaded.h"
#include "platform/accessibility_names.h"

namespace zorvat {
namespace {

// In the order of the change's alternatives.
constexpr std::string_view kNames[] = {"move_window", "resize_window", "retitle_window", "replace_window"};

}  // namespace

std::span<const std::string_view> simWindowChangeNames() { return kNames; }

bool isWindowChangeName(std::string_view name) { return std::ranges::find(kNames, name) != std::end(kNames); }

// Fills out field by field, so after a reported problem it may already hold the pid and the window
// id. The node is not set here.
void decodeWindowChange(SimSceneReader& reader, std::string_view name, const Json& value, const std::string& path,
                        SimWindowChange& out) {
  // The single key allowed besides pid and window. The fallback "title" also lands here for
  // replace_window, but the empty span passed below keeps that key out of what the reader is told
  // to accept.
  const std::string_view extra[] = {name == "move_window" ? "origin" : name == "resize_window" ? "size" : "title"};
  const bool replace = name == "replace_window";
  if (!reader.object(value, path, {"pid", "window"}, replace ? std::span<const std::string_view>() : extra)) return;
  const Json* pid = findKey(value, "pid");
  // A boolean is turned away before the integer conversion, so true is refused whatever exactInt64
  // would make of it.
  const std::optional<std::int64_t> pidValue = pid != nullptr && !pid->is_boolean() ? exactInt64(*pid) : std::nullopt;
  // The range is checked on the 64-bit value before the cast to Pid: 0, negatives and anything
  // above the largest signed 32-bit integer are refused.
  if (!pidValue || *pidValue < 1 || *pidValue > 2'147'483'647)
    return reader.fail(path, "pid must be an application's pid");
  out.pid = static_cast<Pid>(*pidValue);
  const std::string* window = stringValue(findKey(value, "window"));
  if (window == nullptr) return reader.fail(path, "window must name a window id");
  out.windowId = *window;
  // Read for every change, but only move and resize look at the result; for a retitle the key
  // holds a text and the pair is ignored.
  const auto pair = SimSceneReader::finiteNumbers(findKey(value, extra[0]), 2);
  if (name == "move_window") {
    if (!pair) return reader.fail(path, "origin must be [x, y] of finite numbers");
    out.change = SimWindowChange::Move{Point{(*pair)[0], (*pair)[1]}};
  } else if (name == "resize_window") {
    if (!pair || (*pair)[0] <= 0 || (*pair)[1] <= 0)
      return reader.fail(path, "size must be [width, height], both above 0");
    out.change = SimWindowChange::Resize{(*pair)[0], (*pair)[1]};
  } else if (name == "retitle_window") {
    // The pointer tells a missing title from a null one: missing is an error, while null decodes
    // to an empty optional, which later removes the title.
    const Json* title = findKey(value, "title");
    const std::string* text = stringValue(title);
    if (title == nullptr || (!title->is_null() && text == nullptr))
      return reader.fail(path, "title must be a text or null");
    out.change = SimWindowChange::Retitle{text == nullptr ? std::nullopt : std::optional<std::string>(*text)};
  } else {
    out.change = SimWindowChange::Replace{};
  }
}

// Relies on kNames following the order of the variant's alternatives. The entries view string
// literals, so data() is null-terminated and lives as long as the program.
const char* simWindowChangeName(const SimWindowChange& change) { return kNames[change.change.index()].data(); }

std::optional<std::string> applyWindowChange(SimWorld& world, const SimWindowChange& change,
                                             std::uint64_t* replacedBy) {
  // Lookup and edit share one hold of the lock, so no other thread sees the window list and the
  // element disagree. Nothing inside may call the world's own locking methods, as the mutex is not
  // recursive.
  return world.withModel([&](SimDesktopModel& model) -> std::optional<std::string> {
    SimApplication* app = model.application(change.pid);
    if (app == nullptr || !app->running) return std::string("application not running");
    auto window = std::find_if(app->windows.begin(), app->windows.end(),
                               [&](const SimWindow& candidate) { return candidate.node == change.node; });
    // A window replaced since the scene was built is found again by its scene id.
    if (window == app->windows.end() && !change.windowId.empty()) {
      // Removed elements are skipped because a replaced one keeps its scene id: after a
      // replacement both the old and the new element carry it, and only the new one is live.
      window = std::find_if(app->windows.begin(), app->windows.end(), [&](const SimWindow& candidate) {
        auto found = app->elements.find(candidate.node);
        return found != app->elements.end() && !found->second.removed && found->second.sceneId == change.windowId;
      });
    }
    // The node really found, which differs from change.node after a search by scene id. The
    // replacement below uses it to fix the parent's children and the focus.
    const std::uint64_t node = window == app->windows.end() ? change.node : window->node;
    auto element = app->elements.find(node);
    if (window == app->windows.end() || element == app->elements.end() || element->second.removed) {
      return std::string("window not found");
    }
    SimElement& windowElement = element->second;
    return std::visit(Overloaded{
                          [&](const SimWindowChange::Move& move) -> std::optional<std::string> {
                            window->bounds.x = move.origin.x;
                            window->bounds.y = move.origin.y;
                            // The frame is copied from the full bounds, so a move keeps the size:
                            // an 800 by 600 window moved to (50, 40) gets the frame 50, 40, 800,
                            // 600.
                            windowElement.attributes[std::string(AXAttribute::kFrame)] = window->bounds;
                            return std::nullopt;
                          },
                          [&](const SimWindowChange::Resize& resize) -> std::optional<std::string> {
                            window->bounds.width = resize.width;
                            window->bounds.height = resize.height;
                            windowElement.attributes[std::string(AXAttribute::kFrame)] = window->bounds;
                            return std::nullopt;
                          },
                          [&](const SimWindowChange::Retitle& retitle) -> std::optional<std::string> {
                            if (retitle.title) {
                              windowElement.attributes[std::string(AXAttribute::kTitle)] = *retitle.title;
                            } else {
                              windowElement.attributes.erase(std::string(AXAttribute::kTitle));
                            }
                            return std::nullopt;
                          },
                          [&](const SimWindowChange::Replace&) -> std::optional<std::string> {
                            // The content moves to a new element; the old identity answers as a removed one.
                            SimElement fresh = windowElement;
                            // With node 7 replaced and nextNode at 12, the copy becomes 12, the
                            // children's parent becomes 12, a parent's list 3, 7, 9 becomes 3, 12,
                            // 9, and a focused window of 7 becomes 12.
                            fresh.node = app->nextNode++;
                            for (std::uint64_t child : fresh.children) app->elements.at(child).parent = fresh.node;
                            auto parent = app->elements.find(windowElement.parent);
                            if (parent != app->elements.end()) {
                              // Swapping the number in place keeps the window's position among its
                              // siblings.
                              std::replace(parent->second.children.begin(), parent->second.children.end(), node,
                                           fresh.node);
                            }
                            // The old element stays in the map, marked as removed, so its node can
                            // still be looked up. Its children are cleared because they now belong
                            // to the copy.
                            windowElement.removed = true;
                            windowElement.children.clear();
                            // Saved before the element is moved into the map, since the steps
                            // below still need the number.
                            const std::uint64_t newNode = fresh.node;
                            app->elements.emplace(newNode, std::move(fresh));
                            window->node = newNode;
                            if (app->focusedWindow == node) app->focusedWindow = newNode;
                            if (replacedBy != nullptr) *replacedBy = newNode;
                            return std::nullopt;
                          },
                      },
                      change.change);
  });
}

}  // namespace zorvat
