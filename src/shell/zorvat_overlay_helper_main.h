#pragma once
// The executable's entry: picks a one-shot workspace mode from the first argument, or starts the
// long-running overlay process in its fixed order and runs it until the application terminates.

#include <functional>
#include <string>
#include <vector>

#include "base/environment.h"
#include "platform/file_system.h"
#include "platform/key_store.h"
#include "platform/platform_ports.h"
#include "platform/standard_streams.h"
#include "workspace/hash_workers.h"

namespace zorvat {
class OverlayProcess;
}  // namespace zorvat

namespace zorvat::ZorvatOverlayHelperMain {

// What the helper needs of the process around it; the executable's main wires it.
struct ProcessWiring {
  // Builds the overlay process's ports. Called only when no workspace mode is picked, so a mode
  // never starts with a main loop's descriptors among its inherited ones.
  std::function<PlatformPorts()> overlayPorts;
  // Routes SIGTERM, SIGINT and SIGHUP to onSignal on a thread of their own, so that a main thread held up
  // in a call never holds back the end. Called before any thread of the helper starts, so that no
  // thread ever takes the signals' default action.
  std::function<void(std::function<void()> onSignal)> routeTerminationSignals;
  // The path the executable was started from (the first process argument; empty when none).
  std::string executablePath;
  // The folder the running executable lies in, where what ships with it lies too.
  std::string executableFolder;
};

// What the one-shot workspace modes run on: the real file system and standard streams.
struct WorkspaceWiring {
  FileSystem& fileSystem;
  StandardStreams& streams;
  const Clock& clock;
  const KeyStore& keyStore;          // where the V2 session's receipt key is read
  workspace::HashWorkers hashing{};  // where the modes' scans hash file contents
};

// arguments: the process arguments without the program path. A workspace mode ends the process
// with the mode's status; the overlay process ends with status 0 after the events handed to the
// writer are flushed. Never returns.
[[noreturn]] void main(const std::vector<std::string>& arguments, const Environment& environment,
                       const WorkspaceWiring& workspace, const ProcessWiring& wiring);

// The overlay process's start-up and run (every argument list that names no workspace mode).
// files: what the overlay process reads attachments through (the same file system as the modes);
// streams: what the host link reads commands from and writes events to (the modes' streams).
[[noreturn]] void runOverlay(const Environment& environment, PlatformPorts ports, FileSystem& files,
                             StandardStreams& streams, const ProcessWiring& wiring);

// The start-up steps after "ready", in their order: the normal way of running arms the permission
// steps, the key tap and the focus observer; the evidence mode arms nothing.
void startUp(OverlayProcess& process, bool evidenceMode);

// On only for exactly "1".
bool isEvidenceModeOn(const Environment& environment);

}  // namespace zorvat::ZorvatOverlayHelperMain
