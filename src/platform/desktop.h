#pragma once
// The process-wide platform ports. main() wires the real or simulated implementations in before
// the overlay process starts; tests wire fakes. Subsystems reach the platform only through these.

#include <map>
#include <string>

namespace zorvat {

class MainLoop;
class PermissionsPort;

using Environment = std::map<std::string, std::string>;

struct Desktop {
  MainLoop* loop = nullptr;
  PermissionsPort* permissions = nullptr;
  Environment environment;
  std::string executablePath;  // the first process argument
};

// The one instance. Main thread only, apart from what each port says of itself.
Desktop& desktop();

}  // namespace zorvat
