#pragma once
// Synthetic key events posted into the user's session, as if typed on the keyboard: they go to the
// frontmost application's focused element. Codes and flags are the platform's (key_codes.h).

#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/result.h"
#include "platform/key_codes.h"

namespace zorvat {

struct KeyEventOut {
  std::int64_t keyCode = 0;  // KeyCode
  bool down = true;          // key down, or key up
  std::uint64_t flags = 0;   // EventFlag masks the event carries; 0 for none
  bool operator==(const KeyEventOut&) const = default;
};

struct KeyPostError {
  enum class Stage {
    creating,  // an event could not be made: nothing was posted
    posting,   // posting stopped part way: the first `posted` events went out
  };
  Stage stage = Stage::creating;
  std::size_t posted = 0;
  bool operator==(const KeyPostError&) const = default;
};

class KeyEventsOutPort {
 public:
  virtual ~KeyEventsOutPort() = default;
  // Makes every event first, then posts them in order, one right after the other. When any event
  // cannot be made, none is posted.
  virtual Result<void, KeyPostError> post(const std::vector<KeyEventOut>& events) = 0;
};

}  // namespace zorvat
