#pragma once
// Review cycles for the cursor overlay's tests, gallery and benchmarks: candidates with only the
// fields the overlay shows.

#include <string>

#include "wire/overlay_command_items.h"

namespace zorvat::testsupport {

inline DraftReviewCandidate reviewCandidate(std::string id, std::string label, std::string text) {
  DraftReviewCandidate candidate;
  candidate.candidateId = std::move(id);
  candidate.label = std::move(label);
  candidate.text = std::move(text);
  return candidate;
}

}  // namespace zorvat::testsupport
