#pragma once
// Fontconfig, which Pango and Cairo load once per process, keeps its configuration through
// offsets the leak checker cannot follow, so its caches are reported as leaked at exit. A test
// binary that draws text includes this header, and the leak checker leaves fontconfig's
// allocations alone (and nothing else).

extern "C" __attribute__((used, visibility("default"))) inline const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n";
}
