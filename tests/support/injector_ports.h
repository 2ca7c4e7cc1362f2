#pragma once
// The injector's ports from the simulated desktop's record, with the loop its restores run on (the
// desktop's own, or a wrapper that meters its tasks) and the file system its attachments are
// checked in.

#include "delivery/injector.h"
#include "platform/platform_ports.h"

namespace zorvat::testsupport {

inline Injector::Ports injectorPorts(const PlatformPorts& ports, MainLoop& loop, FileSystem& fileSystem) {
  return {
      .accessibility = ports.accessibility,
      .permissions = ports.permissions,
      .secureInput = ports.secureInput,
      .pasteboard = ports.pasteboard,
      .keyEvents = ports.keyEventsOut,
      .loop = loop,
      .clock = ports.clock,
      .fileSystem = fileSystem,
  };
}

}  // namespace zorvat::testsupport
