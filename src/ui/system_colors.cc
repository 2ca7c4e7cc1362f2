/*
 * Keeps one constant colour set for dark and one for light, and hands out the set that matches an
 * appearance. Both have static storage, so the returned reference stays valid and nothing is
 * copied.
 */
#include "ui/system_colors.h"

namespace zorvat {

namespace {

// Designated initializers must stay in the order SystemColors declares its fields, here and in
// kLight.
constexpr SystemColors kDark{
    .label = Color::white(0.85),
    .secondaryLabel = Color::white(0.55),
    .controlAccent = Color::rgb(0.04, 0.52, 1.0),
    .red = Color::rgb(1.0, 0.27, 0.23),
    .orange = Color::rgb(1.0, 0.62, 0.04),
    .windowBackground = Color::rgb(0.196, 0.196, 0.196),
    .selectedTextBackground = Color::rgb(0.247, 0.388, 0.545),
    .hudMaterial = {0.11, 0.11, 0.12, 0.82},
    .scrollIndicator = Color::white(0.42),
};

constexpr SystemColors kLight{
    .label = Color::black(0.85),
    .secondaryLabel = Color::black(0.5),
    .controlAccent = Color::rgb(0.0, 0.48, 1.0),
    .red = Color::rgb(1.0, 0.23, 0.19),
    .orange = Color::rgb(1.0, 0.58, 0.0),
    .windowBackground = Color::rgb(0.925, 0.925, 0.925),
    .selectedTextBackground = Color::rgb(0.702, 0.843, 1.0),
    .hudMaterial = {0.96, 0.96, 0.97, 0.82},
    .scrollIndicator = Color::black(0.38),
};

}  // namespace

// An appearance other than dark gets the light set.
const SystemColors& systemColors(Appearance appearance) { return appearance == Appearance::dark ? kDark : kLight; }

}  // namespace zorvat
