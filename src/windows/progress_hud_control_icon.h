#pragma once
// The small square controls of the progress heads-up panel (pin, collapse, close, and a stage's
// dismiss): a symbol in an 18-point square whose ink brightens, and whose background lights up,
// while the pointer is over it. It keeps that hover flag itself, across rebuilds.

#include <functional>

#include "ui/color.h"
#include "ui/symbol.h"
#include "ui/view.h"

namespace zorvat {

View ControlIcon(Symbol symbol, Appearance appearance, std::function<void()> action);

}  // namespace zorvat
