// The executable: wires the platform's real services and the simulated desktop into the ports,
// then hands over to the helper's entry.

#include <signal.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/desktop.h"
#include "platform/linux/real_clock.h"
#include "platform/linux/real_main_loop.h"
#include "platform/sim/sim_permissions.h"
#include "shell/zorvat_overlay_helper_main.h"

namespace {

zorvat::Environment processEnvironment() {
  zorvat::Environment environment;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string text(*entry);
    const std::size_t equals = text.find('=');
    if (equals != std::string::npos) {
      // The first of duplicate names wins, as getenv() sees it.
      environment.emplace(text.substr(0, equals), text.substr(equals + 1));
    }
  }
  return environment;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace zorvat;
  static RealClock clock;
  static RealMainLoop loop(clock);
  static SimPermissions permissions;

  const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  Desktop& wired = desktop();
  wired.loop = &loop;
  wired.permissions = &permissions;
  wired.environment = processEnvironment();
  wired.executablePath = argc > 0 ? argv[0] : "";

  ZorvatOverlayHelperMain::ProcessWiring wiring;
  wiring.routeTerminationSignals = [](std::function<void()> onSignal) {
    loop.watchSignals({SIGTERM, SIGINT}, [onSignal = std::move(onSignal)](int) { onSignal(); });
  };
  ZorvatOverlayHelperMain::main(arguments, wired.environment, wiring);
}
