// Loaded into a program with LD_PRELOAD by the memory benchmarks: when ZORVAT_HEAP_PROBE_LOG names a
// file, a thread of its own appends one line to it every 200 ms with what the program holds,
//   <milliseconds since the probe started> <resident KiB> <anonymous resident KiB> <live heap bytes>
//   <heap arena bytes>
// where the anonymous part leaves out the pages of files (code, data files) and the live heap is what
// the allocator has handed out and not taken back (the arenas' chunks in use and the mapped ones), and
// the arenas are what it holds from the system besides its mappings. The program itself is left as it
// is.

#include <fcntl.h>
#include <malloc.h>
#include <pthread.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace {

long long millisSince(const timespec& start) {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (now.tv_sec - start.tv_sec) * 1000LL + (now.tv_nsec - start.tv_nsec) / 1'000'000;
}

struct Resident {
  long long kib = -1;
  long long anonymousKiB = -1;
};

Resident resident() {
  const int fd = open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  char text[128] = {};
  const ssize_t got = read(fd, text, sizeof text - 1);
  close(fd);
  if (got <= 0) return {};
  long long size = 0;
  long long pages = 0;
  long long filePages = 0;
  if (std::sscanf(text, "%lld %lld %lld", &size, &pages, &filePages) != 3) return {};
  const long long pageKiB = sysconf(_SC_PAGESIZE) / 1024;
  return {pages * pageKiB, (pages - filePages) * pageKiB};
}

void* sample(void* argument) {
  const int fd = static_cast<int>(reinterpret_cast<long>(argument));
  timespec start{};
  clock_gettime(CLOCK_MONOTONIC, &start);
  for (;;) {
    const struct mallinfo2 heap = mallinfo2();
    const Resident now = resident();
    char line[160];
    const int length = std::snprintf(line, sizeof line, "%lld %lld %lld %zu %zu\n", millisSince(start), now.kib,
                                     now.anonymousKiB, heap.uordblks + heap.hblkhd, heap.arena);
    if (length > 0 && write(fd, line, static_cast<std::size_t>(length)) < 0) return nullptr;
    const timespec pause{0, 200'000'000};
    nanosleep(&pause, nullptr);
  }
}

__attribute__((constructor)) void startProbe() {
  const char* path = std::getenv("ZORVAT_HEAP_PROBE_LOG");
  if (path == nullptr || *path == '\0') return;
  const int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return;
  pthread_t thread;
  if (pthread_create(&thread, nullptr, sample, reinterpret_cast<void*>(static_cast<long>(fd))) == 0) {
    pthread_detach(thread);
  }
}

}  // namespace
