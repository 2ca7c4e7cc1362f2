/*
 * Decodes a scene's panel steps into action values and runs them against the panels and the
 * display settings. Decoding picks the variant's alternative by the step's name; problems go to
 * the reader while defaults fill the gaps, so a decoded action means something only when the
 * reader noted no failure. Running visits the variant, resolves a place to a global point, fills
 * in the trace fields and acts. Name tables indexed by position link the scene's words to the
 * variant and to the target kinds.
 */
#include "platform/sim/sim_panel_steps.h"

#include "base/overloaded.h"

namespace zorvat {

namespace {

// Looked up by the variant's index, so the order must be that of the alternatives in
// SimPanelAction: index 3 is Scroll and "scroll". The entries come from string literals, whose
// closing null lets simPanelActionName() hand out data() as a C string.
constexpr std::string_view kNames[] = {"click", "hover", "move_pointer", "scroll", "type", "drag", "set_display"};
// Wheel steps a scroll step may turn either way: far past any list a panel shows.
constexpr std::int64_t kMaxScrollSteps = 10000;
// The order must be that of SimPanelTarget::By: decodeTarget() casts the position to the
// enumerator, and runPanelAction() casts it back to find the word for the trace.
constexpr std::string_view kTargetKinds[] = {"identifier", "label", "text", "symbol", "tooltip"};

SimPanelTarget decodeTarget(SimSceneReader& reader, const Json& value, const std::string& path) {
  SimPanelTarget out;
  if (!reader.object(value, path, {"identifier", "label", "text", "symbol", "tooltip", "index"})) return out;
  int kinds = 0;
  for (std::size_t i = 0; i < std::size(kTargetKinds); ++i) {
    if (const Json* found = findKey(value, kTargetKinds[i])) {
      ++kinds;
      out.by = static_cast<SimPanelTarget::By>(i);
      out.value = reader.text(found, SimSceneReader::at(path, kTargetKinds[i])).value_or("");
    }
  }
  // None and several both fail. With several, the last in table order stays in the result, so a
  // label beside a tooltip leaves the tooltip.
  if (kinds != 1) reader.fail(path, "names one of identifier, label, text, symbol and tooltip");
  // Counts from 0 among the matching elements, so a target without an index means the first match.
  out.index = reader.integer(findKey(value, "index"), SimSceneReader::at(path, "index"), 0, INT32_MAX).value_or(0);
  return out;
}

// {"panel": name, "target": {...}} or {"point": [x, y]}; extra names the action's own keys.
SimPointerPlace decodePlace(SimSceneReader& reader, const Json& value, const std::string& path,
                            std::initializer_list<std::string_view> extra, bool needsPanel) {
  SimPointerPlace out;
  static constexpr std::string_view kPlaceKeys[] = {"panel", "target", "point"};
  if (!reader.object(value, path, extra, kPlaceKeys)) return out;
  const Json* panel = findKey(value, "panel");
  const Json* point = findKey(value, "point");
  if (needsPanel && panel == nullptr) {
    reader.required(value, path, "panel");
    return out;
  }
  // The two tests are equal when both or neither are given. An action that needs a panel skips
  // this check: a drag names its panel and may add a point, which then says where the button goes
  // down.
  if ((panel == nullptr) == (point == nullptr) && !needsPanel) {
    reader.fail(path, "names a panel or a point, not both");
    return out;
  }
  if (panel != nullptr) out.panel = reader.text(panel, SimSceneReader::at(path, "panel")).value_or("");
  if (point != nullptr) out.point = reader.point(point, SimSceneReader::at(path, "point"));
  if (const Json* target = findKey(value, "target")) {
    if (point != nullptr) reader.fail(path, "names a target or a point, not both");
    if (panel == nullptr) reader.fail(SimSceneReader::at(path, "target"), "goes with a panel");
    out.target = decodeTarget(reader, *target, SimSceneReader::at(path, "target"));
  }
  return out;
}

}  // namespace

const char* simPanelActionName(const SimPanelAction& action) { return kNames[action.action.index()].data(); }

std::span<const std::string_view> simPanelActionNames() { return kNames; }

// A name that fits no branch leaves out as it was and reports nothing, so the caller has to take
// the name from simPanelActionNames().
void decodePanelAction(SimSceneReader& reader, std::string_view name, const Json& value, const std::string& path,
                       SimPanelAction& out) {
  if (name == "click") {
    out.action = SimPanelAction::Click{decodePlace(reader, value, path, {}, false)};
  } else if (name == "hover") {
    out.action = SimPanelAction::Hover{decodePlace(reader, value, path, {}, false)};
  } else if (name == "move_pointer") {
    SimPanelAction::MovePointer move;
    if (reader.object(value, path, {"point"})) {
      move.point =
          reader.point(reader.required(value, path, "point"), SimSceneReader::at(path, "point")).value_or(Point{});
    }
    out.action = move;
  } else if (name == "scroll") {
    SimPanelAction::Scroll scroll;
    scroll.place = decodePlace(reader, value, path, {"steps"}, false);
    // The limit holds in both directions, and a count that cannot be read becomes 0.
    scroll.steps = reader
                       .integer(reader.required(value, path, "steps"), SimSceneReader::at(path, "steps"),
                                -kMaxScrollSteps, kMaxScrollSteps)
                       .value_or(0);
    out.action = scroll;
  } else if (name == "type") {
    SimPanelAction::Type typing;
    if (reader.object(value, path, {"text"})) {
      typing.text = reader.text(reader.required(value, path, "text"), SimSceneReader::at(path, "text")).value_or("");
    }
    out.action = typing;
  } else if (name == "drag") {
    SimPanelAction::Drag drag;
    // The place and the offset share one object, so "by" is passed along as a key of the action's
    // own.
    drag.place = decodePlace(reader, value, path, {"by"}, true);
    drag.by = reader.point(reader.required(value, path, "by"), SimSceneReader::at(path, "by")).value_or(Point{});
    out.action = drag;
  } else if (name == "set_display") {
    SimPanelAction::SetDisplay set;
    if (reader.object(value, path, {"appearance", "reduce_transparency", "reduce_motion", "increase_contrast"})) {
      set.change = decodeDisplayChange(reader, value, path);
    }
    out.action = set;
  }
}

std::optional<std::string> runPanelAction(SimPanels& panels, SimDisplayPreferences& display,
                                          const SimPanelAction& action, Json& fields) {
  // Writes the place as the scene gave it before looking it up, so the trace shows what was asked
  // for also when locate() fails.
  auto placed = [&](const SimPointerPlace& place) {
    if (!place.panel.empty()) fields["panel"] = place.panel;
    if (place.point) fields["point"] = {place.point->x, place.point->y};
    if (place.target) {
      // The target as the scene wrote it, so a reader can tell two equal labels apart.
      const SimPanelTarget& target = *place.target;
      fields["target"] = {{kTargetKinds[static_cast<std::size_t>(target.by)], target.value}, {"index", target.index}};
    }
    return panels.locate(place);
  };
  return std::visit(Overloaded{
                        [&](const SimPanelAction::Click& click) -> std::optional<std::string> {
                          auto at = placed(click.place);
                          if (!at) return at.error();
                          panels.click(*at, fields);
                          return std::nullopt;
                        },
                        [&](const SimPanelAction::Hover& hover) -> std::optional<std::string> {
                          auto at = placed(hover.place);
                          if (!at) return at.error();
                          // The resolved point, which tells where a step given by panel or target
                          // really went.
                          fields["point"] = {at->x, at->y};
                          panels.movePointer(*at);
                          return std::nullopt;
                        },
                        [&](const SimPanelAction::MovePointer& move) -> std::optional<std::string> {
                          fields["point"] = {move.point.x, move.point.y};
                          panels.movePointer(move.point);
                          return std::nullopt;
                        },
                        [&](const SimPanelAction::Scroll& scroll) -> std::optional<std::string> {
                          auto at = placed(scroll.place);
                          if (!at) return at.error();
                          fields["point"] = {at->x, at->y};
                          fields["steps"] = scroll.steps;
                          panels.scroll(*at, static_cast<double>(scroll.steps), fields);
                          return std::nullopt;
                        },
                        [&](const SimPanelAction::Type& typing) -> std::optional<std::string> {
                          fields["text"] = typing.text;
                          // The keys are queued one by one and routed later, so this step succeeds
                          // whoever receives them; where a key ended up is told by its own trace
                          // event.
                          panels.type(typing.text);
                          return std::nullopt;
                        },
                        [&](const SimPanelAction::Drag& drag) -> std::optional<std::string> {
                          auto at = placed(drag.place);
                          if (!at) return at.error();
                          fields["by"] = {drag.by.x, drag.by.y};
                          // locate() does not look at what lies on top. The drag itself compares
                          // the panel under the point with the named one, so a covered panel is
                          // refused here.
                          return panels.drag(drag.place.panel, *at, drag.by);
                        },
                        [&](const SimPanelAction::SetDisplay& set) -> std::optional<std::string> {
                          display.change(set.change);
                          return std::nullopt;
                        },
                    },
                    action.action);
}

}  // namespace zorvat
