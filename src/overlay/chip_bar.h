#pragma once
// The overlay's reply pills: one pill a candidate on a rounded bar, and a close button in the
// top-trailing corner that shows only while the pointer is over the bar or its margin. The hovered
// pill and the bar's hover are the views' own kept state: they start over whenever a new bar is
// shown and follow the pointer, the last hover event deciding.

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "ui/color.h"
#include "ui/view.h"

namespace zorvat {

struct ChipBarActions {
  std::function<void(std::size_t index, const std::string& text)> onSelect;  // a pill, with its whole text
  std::function<void()> onClose;
};

// The fill of one pill.
Color pillBackground(bool isHovered, Appearance appearance);

View ChipBar(const std::vector<std::string>& candidates, const ChipBarActions& actions, Appearance appearance);

}  // namespace zorvat
