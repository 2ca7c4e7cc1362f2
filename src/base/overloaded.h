#pragma once
// One callable out of several lambdas, for std::visit over a variant.

namespace zorvat {

template <class... Ts>
struct Overloaded : Ts... {
  using Ts::operator()...;
};
// C++20 deduces this for aggregates, but clang 14 does not implement that deduction yet.
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

}  // namespace zorvat
