/*
 * Emits one error-level log event whose text is "not built yet: " followed by the operation.
 */
#include "wire/not_built.h"

#include <string>

#include "wire/overlay_event.h"

namespace zorvat {

void reportNotBuilt(EventSink& events, std::string_view operation) {
  std::string message = "not built yet: ";
  message += operation;
  events.emit(OverlayEvent::Log{LogLevel::error, std::move(message)});
}

}  // namespace zorvat
