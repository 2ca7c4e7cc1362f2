#pragma once
// Operations whose service is not built yet say so, every time they are called, with an "error"
// log line naming the operation: they never pretend to succeed and never stay silent.

#include <string_view>

#include "wire/event_sink.h"

namespace zorvat {

void reportNotBuilt(EventSink& events, std::string_view operation);

}  // namespace zorvat
