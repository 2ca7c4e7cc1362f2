/*
 * Turns an accessibility value into JSON by visiting its variant: plain alternatives become bare
 * JSON values, the others an object whose one key names the kind. Lists go through the same
 * function again, so nested values take these forms at whatever depth they sit.
 */
#include "platform/sim/sim_value_json.h"

#include <cmath>

namespace zorvat {

namespace {

// A non-finite number has no JSON form; the trace says so instead of failing the line.
Json number(double value) { return std::isfinite(value) ? Json(value) : Json("non-finite"); }

}  // namespace

Json axValueJson(const AXValue& value) {
  struct Visitor {
    Json operator()(AXValue::Null) const { return nullptr; }
    Json operator()(bool flag) const { return flag; }
    Json operator()(std::int64_t integer) const { return integer; }
    Json operator()(double real) const { return number(real); }
    Json operator()(const std::string& text) const { return text; }
    Json operator()(const AXAttributedText& text) const { return {{"attributed", text.text}}; }
    Json operator()(const Point& point) const { return {{"point", {number(point.x), number(point.y)}}}; }
    Json operator()(const AXSize& size) const { return {{"size", {number(size.width), number(size.height)}}}; }
    // Each coordinate passes through number() by itself, so one bad value leaves the rest
    // readable: an infinite width gives {"rect":[0,0,"non-finite",20]}.
    Json operator()(const Rect& rect) const {
      return {{"rect", {number(rect.x), number(rect.y), number(rect.width), number(rect.height)}}};
    }
    Json operator()(const AXTextRange& range) const { return {{"range", {range.location, range.length}}}; }
    Json operator()(const AXElement& element) const { return {{"element", {element.pid, element.node}}}; }
    Json operator()(const AXValue::List& list) const {
      // Starts as an explicit array so that an empty list still comes out as {"list":[]}.
      Json items = Json::array();
      for (const AXValue& item : list) items.push_back(axValueJson(item));
      return {{"list", std::move(items)}};
    }
    Json operator()(AXError error) const { return {{"error", axErrorCode(error)}}; }
  };
  return std::visit(Visitor{}, value.data);
}

}  // namespace zorvat
