#pragma once
// Where a scan hashes the contents of its files. With one thread (the default) every file is read
// on the calling thread, in walk order, so each file-system call keeps its place in the sequence;
// with more, up to `threads` files are read at once as jobs of the worker pool, while the calling
// thread walks on and then merges the results in walk order.

#include <cstddef>

#include "platform/worker_pool.h"

namespace zorvat::workspace {

// At most this many hashing threads are worth having: past it the disk, not SHA-256, sets the pace.
inline constexpr std::size_t kMaxHashThreads = 8;

struct HashWorkers {
  WorkerPool* pool = nullptr;  // null: hash on the calling thread
  std::size_t threads = 1;

  bool parallel() const { return pool != nullptr && threads > 1; }
};

}  // namespace zorvat::workspace
