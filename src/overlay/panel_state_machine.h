#pragma once
// The cursor overlay's record of which request it serves: the state, the inputs that change it and
// the rules that decide which input applies to the active request.

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace zorvat {

struct PanelState {
  struct Thinking {
    std::string requestId;
    bool operator==(const Thinking&) const = default;
  };
  struct Candidates {
    std::string requestId;
    std::vector<std::string> candidates;
    bool operator==(const Candidates&) const = default;
  };
  struct Hidden {
    bool operator==(const Hidden&) const = default;
  };

  std::variant<Thinking, Candidates, Hidden> value = Hidden{};

  bool operator==(const PanelState&) const = default;

  // The request being served, in the thinking or candidates state.
  const std::string* activeRequestId() const {
    if (const auto* thinking = std::get_if<Thinking>(&value)) return &thinking->requestId;
    if (const auto* candidates = std::get_if<Candidates>(&value)) return &candidates->requestId;
    return nullptr;
  }
};

struct PanelInput {
  struct Show {
    std::string requestId;
  };
  struct Delta {
    std::string requestId;
  };
  struct Done {
    std::string requestId;
    std::vector<std::string> candidates;
  };
  struct Error {
    std::string requestId;
  };
  struct Hide {
    std::optional<std::string> requestId;
  };
  struct Reset {};

  std::variant<Show, Delta, Done, Error, Hide, Reset> value;
};

// apply: the input changed or confirmed the state; delta: a streamed delta for the active request;
// ignore: stale or mismatched input, nothing changed.
enum class PanelEffect { apply, delta, ignore };

class PanelStateMachine {
 public:
  // Applies one input to the state and says what it did; inputs are the only way to change it.
  PanelEffect apply(const PanelInput& input);

  const PanelState& state() const { return state_; }

 private:
  PanelState state_;
};

}  // namespace zorvat
