// The cursor overlay's record of which request it serves: which inputs apply to the active
// request, and what every input does to each state.

#include "overlay/panel_state_machine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zorvat {
namespace {

using S = PanelState;
using I = PanelInput;

const S kHidden{S::Hidden{}};
// The active request is "r1" in both open states, so "r2" in a case stands for another request.
const S kThinking{S::Thinking{"r1"}};
const S kCandidates{S::Candidates{"r1", {"a", "b"}}};

// A machine brought into a state through its inputs.
PanelStateMachine machineIn(const S& state) {
  // A new machine is already hidden, so that state needs no input; the check below confirms it.
  PanelStateMachine machine;
  // Candidates need both inputs in this order, because a done is ignored unless its request is
  // already the active one.
  if (state == kThinking || state == kCandidates) machine.apply(I{I::Show{"r1"}});
  if (state == kCandidates) machine.apply(I{I::Done{"r1", {"a", "b"}}});
  // An EXPECT, since a gtest ASSERT cannot be used in a function that returns a value.
  EXPECT_EQ(machine.state(), state);
  return machine;
}

struct Case {
  const char* name;
  S from;
  I input;
  PanelEffect effect;
  S to;
};

// Ids decide most rows: an input for "r1" applies while "r1" is open and is ignored when it names
// "r2" or nothing is open. A show takes over from any request, and a hide without an id applies
// only when already hidden.
TEST(PanelStateMachineTest, EachInputInEachState) {
  const std::vector<Case> cases = {
      {"show opens a request", kHidden, I{I::Show{"r2"}}, PanelEffect::apply, S{S::Thinking{"r2"}}},
      {"show replaces the active request", kCandidates, I{I::Show{"r2"}}, PanelEffect::apply, S{S::Thinking{"r2"}}},
      {"a delta of the active request", kThinking, I{I::Delta{"r1"}}, PanelEffect::delta, kThinking},
      {"a delta of another request", kThinking, I{I::Delta{"r2"}}, PanelEffect::ignore, kThinking},
      {"a delta with nothing open", kHidden, I{I::Delta{"r1"}}, PanelEffect::ignore, kHidden},
      {"done for the active request", kThinking, I{I::Done{"r1", {"a", "b"}}}, PanelEffect::apply, kCandidates},
      {"done for another request", kThinking, I{I::Done{"r2", {"x"}}}, PanelEffect::ignore, kThinking},
      {"done after the close", kHidden, I{I::Done{"r1", {"x"}}}, PanelEffect::ignore, kHidden},
      {"an error of the active request", kCandidates, I{I::Error{"r1"}}, PanelEffect::apply, kHidden},
      {"an error of another request", kCandidates, I{I::Error{"r2"}}, PanelEffect::ignore, kCandidates},
      {"a hide of the active request", kThinking, I{I::Hide{"r1"}}, PanelEffect::apply, kHidden},
      {"a hide of another request", kThinking, I{I::Hide{"r2"}}, PanelEffect::ignore, kThinking},
      {"a hide without an id keeps the request", kCandidates, I{I::Hide{}}, PanelEffect::ignore, kCandidates},
      {"a hide without an id confirms the close", kHidden, I{I::Hide{}}, PanelEffect::apply, kHidden},
      {"a reset closes whatever is open", kCandidates, I{I::Reset{}}, PanelEffect::apply, kHidden},
  };
  for (const Case& c : cases) {
    // Each row gets its own machine, so no row depends on the state an earlier one left.
    PanelStateMachine machine = machineIn(c.from);
    EXPECT_EQ(machine.apply(c.input), c.effect) << c.name;
    // Checked apart from the effect, because a delta is passed on and a hide can apply without the
    // state changing.
    EXPECT_EQ(machine.state(), c.to) << c.name;
  }
}

}  // namespace
}  // namespace zorvat
