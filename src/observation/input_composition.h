#pragma once
// Whether the user is in the middle of composing input in an application: marked text of an input
// method, or a selection in a text control. A capture taken then would act on half-typed text.
// Synchronous on the caller's thread.

#include "observation/reader_ports.h"

namespace zorvat::AXContextReader {

// False when the helper is not trusted for accessibility or the application has no focused element.
bool hasActiveInputComposition(const ReaderPorts& ports, Pid pid);

}  // namespace zorvat::AXContextReader
