#include "base/result.h"

#include <errno.h>
#include <string.h>

namespace zorvat {

std::string SystemError::message() const {
  char buffer[256];
  // The GNU strerror_r answers a pointer that may or may not be the buffer.
  const char* text = strerror_r(code, buffer, sizeof buffer);
  return operation + ": " + text;
}

SystemError lastSystemError(std::string operation) { return SystemError{std::move(operation), errno}; }

}  // namespace zorvat
