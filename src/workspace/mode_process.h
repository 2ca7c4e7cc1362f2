#pragma once
// What a one-shot workspace mode needs of the process around it, passed in by the entry (the real
// file system, environment, clock and standard streams) or by a test.

#include "base/environment.h"
#include "platform/clock.h"
#include "platform/file_system.h"
#include "platform/standard_streams.h"
#include "workspace/hash_workers.h"

namespace zorvat::workspace {

struct ModeProcess {
  FileSystem& fileSystem;
  const Environment& environment;
  const Clock& clock;
  StandardStreams& streams;
  HashWorkers hashing{};  // where the modes' scans hash; one thread unless the entry gives a pool
};

// Exit statuses of every mode: 0 once its final line is written, whatever outcome the line
// reports; 2 on any refusal or failure, with nothing further written.
inline constexpr int kExitWritten = 0;
inline constexpr int kExitRefused = 2;

}  // namespace zorvat::workspace
