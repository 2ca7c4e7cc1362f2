#pragma once
// The cursor overlay: one controller beside the mouse pointer for one Tavro Cursor or Tavro Action
// request (thinking bubble, reply pills or review card, error bubble), and the record of which
// request it serves. Main thread only.

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/geometry.h"

namespace zorvat {

struct DraftReview;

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
  PanelState state;

  PanelEffect apply(const PanelInput& input) {
    const std::string* active = state.activeRequestId();
    const auto isActive = [active](const std::string& id) { return active != nullptr && *active == id; };
    if (const auto* show = std::get_if<PanelInput::Show>(&input.value)) {
      state.value = PanelState::Thinking{show->requestId};
      return PanelEffect::apply;
    }
    if (const auto* delta = std::get_if<PanelInput::Delta>(&input.value)) {
      return isActive(delta->requestId) ? PanelEffect::delta : PanelEffect::ignore;
    }
    if (const auto* done = std::get_if<PanelInput::Done>(&input.value)) {
      if (!isActive(done->requestId)) return PanelEffect::ignore;
      state.value = PanelState::Candidates{done->requestId, done->candidates};
      return PanelEffect::apply;
    }
    if (const auto* error = std::get_if<PanelInput::Error>(&input.value)) {
      if (!isActive(error->requestId)) return PanelEffect::ignore;
      state.value = PanelState::Hidden{};
      return PanelEffect::apply;
    }
    if (const auto* hide = std::get_if<PanelInput::Hide>(&input.value)) {
      // Without an id a hide never closes an active request; it only confirms that none is open.
      if (!hide->requestId) return active == nullptr ? PanelEffect::apply : PanelEffect::ignore;
      if (!isActive(*hide->requestId)) return PanelEffect::ignore;
      state.value = PanelState::Hidden{};
      return PanelEffect::apply;
    }
    state.value = PanelState::Hidden{};  // reset
    return PanelEffect::apply;
  }
};

class OverlayPanel {
 public:
  // Created on first use.
  static OverlayPanel& shared() {
    static OverlayPanel instance;
    return instance;
  }

  OverlayPanel(const OverlayPanel&) = delete;
  OverlayPanel& operator=(const OverlayPanel&) = delete;

  PanelStateMachine machine;

  // Opens the overlay for a new request at the point (screen points, origin at the top-left of the
  // main screen, y growing downwards); action is true for Tavro Action requests.
  void showThinking(Point /*at*/, const std::string& /*requestId*/, bool /*action*/) {}
  // The host's one to three candidates, with an optional review cycle, for the active request.
  void showCandidates(const std::string& /*requestId*/, const std::vector<std::string>& /*candidates*/,
                      const DraftReview* /*review*/) {}
  // The host's confirmation of an approved review reply.
  void commitReview(const std::string& /*requestId*/, const std::string& /*cycleId*/,
                    const std::string& /*candidateId*/, const std::string& /*finalText*/,
                    const std::string& /*pasteToken*/) {}
  void draftErrored(const std::string& /*requestId*/, const std::string& /*errorCode*/,
                    const std::string& /*message*/) {}
  // Closes the overlay and, if it was visible, reports the dismissal. Callers set machine.state to
  // hidden first.
  void renderDismiss(const std::string& /*reason*/) {}
  // A choice of the first candidate made by the host.
  void synthesizeSelectFirstCandidate() {}

 private:
  OverlayPanel() = default;
};

}  // namespace zorvat
