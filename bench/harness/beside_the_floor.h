#pragma once
// A panel's frame timed beside its drawing floor (drawing_floor.h) in one process: rounds of a
// number of frames each, the toolkit and the floor taking turns to go first, and, as counters, the
// min / median / max of the two frames in milliseconds and the ratio of their medians (toolkit over
// floor). The case's own time is the toolkit's median frame.
//
// Both frames allocate their picture afresh, megabytes at scale 2. glibc's malloc may hand that
// memory back to the kernel at each free, and every frame then pays the page faults of fresh
// memory, more than its drawing on a virtual machine and depending on the heap's history; so the
// rotation first has freed memory kept in the process, as a long-running panel's heap settles,
// and both are timed drawing, not faulting. The setting holds for the rest of the process: a
// benchmark registers these cases after its others.
//
// ZORVAT_BENCH_FLOOR_PNG names a folder to write the two pictures into, once, as
// <name>-toolkit.png and <name>-floor.png, so a person can check that the floor draws the same.

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "harness/drawing_floor.h"
#include "harness/side_by_side.h"
#include "platform/png_encoder.h"

namespace zorvat::benchsupport {

inline constexpr int kFloorRounds = 15;
inline constexpr int kFramesPerRound = 20;

inline void writePicture(const std::string& path, const PixelImage& image) {
  const auto png = encodePng(image.view());
  std::FILE* file = png.ok() ? std::fopen(path.c_str(), "wb") : nullptr;
  if (file == nullptr || std::fwrite(png.value().data(), 1, png.value().size(), file) != png.value().size()) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    std::exit(1);
  }
  std::fclose(file);
}

// Freed memory stays with the process: nothing is trimmed or unmapped below these sizes.
inline void keepFreedMemory() {
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  mallopt(M_MMAP_THRESHOLD, 32 << 20);  // glibc's largest
}

// `toolkit` lays out and draws one frame and answers its picture; `name` names the pictures.
// Run the case with Iterations(1) and UseManualTime().
template <class Toolkit>
void timeBesideTheFloor(benchmark::State& state, const std::string& name, Toolkit toolkit, const DrawingFloor& floor) {
  keepFreedMemory();
  // Warm: both draw once before timing, fonts loaded and glyphs cached.
  const PixelImage ours = toolkit();
  const PixelImage theirs = floor.draw();
  if (const char* folder = std::getenv("ZORVAT_BENCH_FLOOR_PNG"); folder != nullptr && *folder != '\0') {
    writePicture(std::string(folder) + "/" + name + "-toolkit.png", ours);
    writePicture(std::string(folder) + "/" + name + "-floor.png", theirs);
  }
  const auto drawFloor = [&floor] { return floor.draw(); };
  Figures toolkitFrames;
  Figures floorFrames;
  for (auto _ : state) {
    for (int round = 0; round < kFloorRounds; ++round) {
      if (round % 2 == 0) {
        toolkitFrames.runs.push_back(frameMilliseconds(kFramesPerRound, toolkit));
        floorFrames.runs.push_back(frameMilliseconds(kFramesPerRound, drawFloor));
      } else {
        floorFrames.runs.push_back(frameMilliseconds(kFramesPerRound, drawFloor));
        toolkitFrames.runs.push_back(frameMilliseconds(kFramesPerRound, toolkit));
      }
    }
    state.SetIterationTime(toolkitFrames.median() / 1000);
  }
  reportFigures(state, "helper", toolkitFrames);
  reportFigures(state, "floor", floorFrames);
  state.counters["ratio"] = toolkitFrames.median() / floorFrames.median();
}

}  // namespace zorvat::benchsupport
