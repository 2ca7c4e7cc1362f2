#pragma once
// Accessibility values as JSON, the way scenes write them and the trace reports them:
// a text, a number, a boolean, null, or one of {"point":[x,y]}, {"size":[w,h]}, {"rect":[x,y,w,h]},
// {"range":[location,length]}, {"attributed":"text"}, {"error":code}, {"element":[pid,node]} and
// {"list":[...]}. (Scenes name elements by id; the decoder resolves those itself.)

#include "base/json.h"
#include "platform/accessibility_value.h"

namespace zorvat {

Json axValueJson(const AXValue& value);

}  // namespace zorvat
