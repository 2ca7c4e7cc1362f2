// The whole local OCR path of the helper (semantic capture before and after, the window image, the
// warm recogniser, the blocks) on a simulated mail window, side by side with what a user would do
// instead: take the same window image as a PNG file and run the `tesseract` command on it with the
// same settings (English LSTM model, automatic page segmentation, 72 pixels per inch, one thread).
// Both must find the text painted only in the window's pixels. The ratio is printed at the end.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

#include "observation/mac_active_window_local_ocr_capture.h"
#include "platform/linux/tesseract_text_recognizer.h"
#include "platform/png_encoder.h"
#include "platform/sim/sim_desktop.h"
#include "platform/sim/sim_scene.h"

namespace zorvat {
namespace {

constexpr const char* kCli = "/usr/bin/tesseract";
constexpr const char* kPainted = "Invoice 2024-0117 attached";

const char* kScene = R"({"scene": "zorvat-simulated-desktop/v1",
  "permissions": {"accessibility": true, "screen_recording": true},
  "screens": [{"frame": [0, 0, 1440, 900], "backing_scale": 2.0}],
  "applications": [{"pid": 812, "bundle_id": "com.example.mail", "name": "Mail", "focused_window": "main",
    "windows": [{"id": "main", "number": 4711, "bounds": [100, 50, 900, 600], "title": "Inbox",
      "children": [
        {"role": "AXStaticText", "value": "From: Alice Martin", "frame": [120, 70, 500, 30]},
        {"role": "AXStaticText", "value": "Subject: Quarterly review on Thursday", "frame": [120, 110, 700, 30]},
        {"repeat": 8, "role": "AXStaticText", "value": "Line %d of the message body about the budget",
         "frame": [120, 160, 700, 28], "step": [0, 34]}],
      "paint": [{"text": "Invoice 2024-0117 attached", "frame": [120, 460, 600, 40]}]}]}],
  "frontmost": 812})";

struct Fixture {
  SimDesktop desktop;
  TesseractTextRecognizer recognizer;
  ActiveWindowLocalOcrCommand command;
  std::string pngPath;
  double ours = 0;
  double theirs = 0;
  int rounds = 0;
  bool parity = true;

  Fixture() {
    buildScene(decodeScene(kScene).value(), desktop.services);
    const auto semantic = AXWorkspaceObservationReader::captureActiveWindow(
        AXWorkspaceObservationReader::SemanticCapturePorts::of(desktop.ports()), 812, "com.example.mail", 96, 12000,
        250);
    command.requestId = "bench";
    command.grantId = "grant";
    command.appId = "com.example.mail";
    command.processId = 812;
    command.windowRef = semantic->windowRef;
    command.surfaceVersion = semantic->fingerprint;
    command.surfaceBounds = semantic->windowBounds;
    command.titleLabel = semantic->title;
    command.sourceObservation = Json::object();
    command.grantedAt = 0;
    command.expiresAt = INT64_MAX;
    char folder[] = "/tmp/zorvat-ocr-bench-XXXXXX";
    pngPath = std::string(mkdtemp(folder)) + "/window.png";
  }
  ~Fixture() {
    std::remove(pngPath.c_str());
    rmdir(pngPath.substr(0, pngPath.rfind('/')).c_str());
  }

  MacActiveWindowLocalOcrCapture::Ports ports() {
    return MacActiveWindowLocalOcrCapture::Ports::of(desktop.services.ports(
        desktop.loop, desktop.loop.clock(), desktop.workers, desktop.sleeper, desktop.random, recognizer));
  }

  // The helper's path; true when the painted text was found.
  bool runOurs() {
    std::optional<MacActiveWindowLocalOcrCaptureResult> result;
    MacActiveWindowLocalOcrCapture::Captures captures(ports());
    captures.capture(
        command, [] { return std::int64_t{1}; },
        [&](MacActiveWindowLocalOcrCaptureResult answer) { result = std::move(answer); });
    for (int i = 0; i < 4 && !result; ++i) {
      desktop.loop.runUntilIdle();
      desktop.workers.runPending();
    }
    if (!result || result->failureCode) return false;
    for (const auto& block : result->blocks) {
      if (block.text.find("Invoice 2024-0117") != std::string::npos) return true;
    }
    return false;
  }

  // The user's path: the same image as a PNG file, then the command-line tool.
  bool runTheirs() {
    const CaptureConfiguration configuration =
        MacActiveWindowLocalOcrCapture::screenshotConfiguration(command.surfaceBounds);
    auto image = desktop.services.screenCapture.windowScreenshot(4711, configuration);
    if (!image) return false;
    auto png = encodePng(image->view());
    if (!png) return false;
    std::ofstream(pngPath, std::ios::binary)
        .write(reinterpret_cast<const char*>(png->data()), static_cast<std::streamsize>(png->size()));
    const std::string line = std::string("OMP_THREAD_LIMIT=1 ") + kCli + " " + pngPath +
                             " stdout -l eng --oem 1 --psm 3 --dpi 72 2>/dev/null";
    FILE* pipe = popen(line.c_str(), "r");
    if (pipe == nullptr) return false;
    std::string text;
    char buffer[4096];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, got);
    return pclose(pipe) == 0 && text.find("Invoice 2024-0117") != std::string::npos;
  }
};

Fixture* gFixture = nullptr;

double timed(bool (Fixture::*run)(), bool& ok) {
  const auto start = std::chrono::steady_clock::now();
  ok = (gFixture->*run)() && ok;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Both in every iteration, taking turns at going first; the reported time is the helper's.
void BM_LocalOcrPathVsScreenshotAndTesseractCli(benchmark::State& state) {
  for (auto _ : state) {
    bool ok = true;
    const bool oursFirst = gFixture->rounds % 2 == 0;
    const double a = timed(oursFirst ? &Fixture::runOurs : &Fixture::runTheirs, ok);
    const double b = timed(oursFirst ? &Fixture::runTheirs : &Fixture::runOurs, ok);
    const double ours = oursFirst ? a : b;
    const double theirs = oursFirst ? b : a;
    gFixture->parity = gFixture->parity && ok;
    gFixture->ours += ours;
    gFixture->theirs += theirs;
    ++gFixture->rounds;
    state.SetIterationTime(ours);
  }
  state.counters["helper_over_cli"] = gFixture->ours / gFixture->theirs;
}
BENCHMARK(BM_LocalOcrPathVsScreenshotAndTesseractCli)->Iterations(8)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zorvat

int main(int argc, char** argv) {
  if (access(zorvat::kCli, X_OK) != 0) {
    std::fprintf(stderr, "the tesseract command is missing (scripts/setup.sh installs it)\n");
    return 1;
  }
  zorvat::Fixture fixture;
  zorvat::gFixture = &fixture;
  if (!fixture.runOurs()) {  // warms the recogniser and checks the path before timing
    std::fprintf(stderr, "the helper's local OCR did not find \"%s\"\n", zorvat::kPainted);
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::printf("local OCR path (warm): helper %.1f ms, screenshot + tesseract %.1f ms, helper / tesseract = %.2f%s\n",
              fixture.ours / fixture.rounds * 1000, fixture.theirs / fixture.rounds * 1000,
              fixture.ours / fixture.theirs,
              fixture.parity ? "" : " (PARITY FAILED: one side missed the painted text)");
  return fixture.parity ? 0 : 1;
}
