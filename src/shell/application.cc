#include "shell/application.h"

#include <utility>

namespace zorvat::Application {

namespace {

std::function<void()>& installedTerminator() {
  static std::function<void()> terminator;
  return terminator;
}

}  // namespace

void setTerminator(std::function<void()> terminator) { installedTerminator() = std::move(terminator); }

void terminate() {
  if (installedTerminator()) {
    installedTerminator()();
  }
}

}  // namespace zorvat::Application
