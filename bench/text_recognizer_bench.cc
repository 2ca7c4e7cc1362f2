// The helper's text recogniser reading a realistic window (1280 x 800 pixels of interface text,
// drawn with Cairo and Pango), side by side with what a user would run instead: the `tesseract`
// command on a PNG of the same pixels with the same settings (English LSTM model, --psm 3, the
// same resolution, OMP_THREAD_LIMIT=1).
//
// cold: the helper's first recognition in a process that has not loaded the module yet (a fork of
// this one, before it ever loads it): module load, model set-up, recognition.
// warm: later recognitions in a process that keeps the module and model.
// Each iteration runs both tools, taking turns, and reports their times and ratio. Before any
// timing, a parity check demands that both find the same lines.

#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/tesseract_text_recognizer.h"
#include "platform/png_encoder.h"
#include "support/rendered_text_image.h"
#include "support/subprocess.h"

namespace {

using zorvat::PixelImage;
using zorvat::TesseractTextRecognizer;
using zorvat::testsupport::TextLineToDraw;

constexpr int kWidth = 1280;
constexpr int kHeight = 800;
// One pixel per point on a screen of 72 points per inch.
constexpr int kPixelsPerInch = 72;
constexpr const char* kCli = "/usr/bin/tesseract";
const std::string kDataPath = zorvat::TesseractTextRecognizerOptions{}.dataPath;

// A mail client's window: title, a folder list, a message list and an open message.
std::vector<TextLineToDraw> windowText() {
  std::vector<TextLineToDraw> lines{{"Inbox - Mail", 560, 8, 14}};
  const char* folders[] = {"Inbox", "Drafts", "Sent", "Archive", "Receipts", "Travel", "Projects", "Trash"};
  for (int i = 0; i < 8; ++i) lines.push_back({folders[i], 20, 60.0 + 30 * i, 15});
  const char* senders[] = {"Maria Lopez", "Build Server", "Tom Becker", "Finance Team", "Ana Silva", "Calendar"};
  const char* subjects[] = {"Quarterly review moved to Thursday", "Nightly build 4821 passed",
                            "Lunch on Friday near the station",   "Invoice 2024-117 is due next week",
                            "Photos from the workshop in Porto",  "Reminder: design sync at 10:30"};
  for (int i = 0; i < 6; ++i) {
    lines.push_back({senders[i], 200, 60.0 + 56 * i, 15});
    lines.push_back({subjects[i], 200, 80.0 + 56 * i, 13});
  }
  const char* body[] = {
      "Hello team,",
      "the quarterly review has moved from Wednesday to Thursday at two in the afternoon.",
      "Please bring the updated figures for the northern region and the notes from the",
      "customer interviews we held last month. We will start with the delivery schedule,",
      "then go through the open risks and finish with the hiring plan for the autumn.",
      "If you cannot attend, send your slides to Maria before noon on Wednesday so that",
      "she can present them for you. The meeting room on the third floor is booked and",
      "the call link stays the same as last time.",
      "Thanks and see you on Thursday,",
      "Maria",
  };
  for (int i = 0; i < 10; ++i) lines.push_back({body[i], 560, 60.0 + 28 * i, 15});
  lines.push_back({"Reply     Forward     Archive     Delete", 560, 380, 14});
  return lines;
}

struct Fixture {
  PixelImage image;
  std::string pngPath;
  std::string modulePath;
};
Fixture* gFixture = nullptr;

struct Measure {
  double seconds = 0;
  std::int64_t runs = 0;
  double mean() const { return runs == 0 ? 0 : seconds / static_cast<double>(runs); }
};
Measure gCold, gColdCli, gWarm, gWarmCli;

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::vector<std::string> linesOf(
    const zorvat::Result<std::vector<zorvat::RecognizedTextLine>, zorvat::TextRecognitionError>& lines) {
  std::vector<std::string> texts;
  if (lines) {
    for (const auto& line : *lines) {
      if (!line.text.empty()) texts.push_back(line.text);
    }
  }
  return texts;
}

// The command-line tool's text lines (it separates paragraphs with empty lines).
std::optional<std::vector<std::string>> runCli() {
  zorvat::testsupport::Subprocess cli(
      kCli, {.arguments = {gFixture->pngPath, "stdout", "-l", "eng", "--oem", "1", "--psm", "3", "--dpi",
                           std::to_string(kPixelsPerInch), "--tessdata-dir", kDataPath},
             .environment = {{"OMP_THREAD_LIMIT", "1"}},
             .stdoutClosedBeforeStart = false,
             .stdinClosedAtStart = false});
  cli.closeStdin();
  std::vector<std::string> lines;
  while (auto line = cli.readLine(60'000)) {
    if (!line->empty()) lines.push_back(*line);
  }
  if (cli.waitForExit(60'000) != 0) return std::nullopt;
  return lines;
}

// A fork that has never loaded the module recognises the image once and writes the lines back.
std::optional<std::vector<std::string>> runColdChild() {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return std::nullopt;
  const pid_t child = fork();
  if (child == 0) {
    close(pipeFds[0]);
    if (dlopen(gFixture->modulePath.c_str(), RTLD_LAZY | RTLD_NOLOAD) != nullptr) _exit(3);
    TesseractTextRecognizer recognizer;
    const auto lines = recognizer.recognizeTextLines(gFixture->image.view(), kPixelsPerInch);
    std::string out;
    for (const std::string& text : linesOf(lines)) out += text + "\n";
    for (std::size_t at = 0; at < out.size();) {
      const ssize_t written = write(pipeFds[1], out.data() + at, out.size() - at);
      if (written <= 0) _exit(2);
      at += static_cast<std::size_t>(written);
    }
    _exit(lines ? 0 : 1);
  }
  close(pipeFds[1]);
  std::string text;
  char buffer[4096];
  for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
  close(pipeFds[0]);
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return std::nullopt;
  }
  std::vector<std::string> lines;
  for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  return lines;
}

// Never destroyed: at exit the module's own statics would go before it.
TesseractTextRecognizer& warmRecognizer() {
  static TesseractTextRecognizer& recognizer = *new TesseractTextRecognizer;
  return recognizer;
}

template <class Run>
bool timed(Measure& measure, Run run) {
  const auto start = std::chrono::steady_clock::now();
  const bool ok = run();
  if (ok) {
    measure.seconds += secondsSince(start);
    ++measure.runs;
  }
  return ok;
}

void report(benchmark::State& state, const Measure& ours, const Measure& cli) {
  state.counters["helper_ms"] = ours.mean() * 1000;
  state.counters["cli_ms"] = cli.mean() * 1000;
  state.counters["helper_per_cli"] = cli.mean() > 0 ? ours.mean() / cli.mean() : 0;
}

// Both tools in every iteration, taking turns, so a change in the machine's load falls on both.
template <class Ours>
void sideBySide(benchmark::State& state, Measure& ours, Measure& cli, Ours runOurs) {
  bool oursFirst = true;
  for (auto _ : state) {
    const double before = ours.seconds;
    bool ok = oursFirst || timed(cli, [] { return runCli().has_value(); });
    ok = ok && timed(ours, runOurs);
    ok = ok && (!oursFirst || timed(cli, [] { return runCli().has_value(); }));
    if (!ok) {
      state.SkipWithError("a recognition failed (or the module was already loaded for a cold run)");
      return;
    }
    state.SetIterationTime(ours.seconds - before);
    oursFirst = !oursFirst;
  }
  report(state, ours, cli);
}

// Registered first: it must run before anything in this process loads the module.
void BM_ColdRecognitionVsCli(benchmark::State& state) {
  sideBySide(state, gCold, gColdCli, [] { return runColdChild().has_value(); });
}
BENCHMARK(BM_ColdRecognitionVsCli)->Iterations(6)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_WarmRecognitionVsCli(benchmark::State& state) {
  if (!warmRecognizer().recognizeTextLines(gFixture->image.view(), kPixelsPerInch)) {
    state.SkipWithError("the recogniser could not be loaded");
    return;
  }
  sideBySide(state, gWarm, gWarmCli, [] {
    auto lines = warmRecognizer().recognizeTextLines(gFixture->image.view(), kPixelsPerInch);
    benchmark::DoNotOptimize(lines);
    return lines.ok();
  });
}
BENCHMARK(BM_WarmRecognitionVsCli)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);

bool writeFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

void printLines(const char* who, const std::vector<std::string>& lines) {
  std::printf("%s (%zu lines):\n", who, lines.size());
  for (const std::string& line : lines) std::printf("  | %s\n", line.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  if (access(kCli, X_OK) != 0) {
    std::fprintf(stderr, "the tesseract command is missing (scripts/setup.sh installs it)\n");
    return 1;
  }
  const char* tmp = std::getenv("TMPDIR");
  std::string folder = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/zorvat-ocr-bench-XXXXXX";
  if (mkdtemp(folder.data()) == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  Fixture fixture;
  fixture.image = zorvat::testsupport::renderTextImage(kWidth, kHeight, windowText()).image;
  fixture.pngPath = folder + "/window.png";
  // Where the recogniser looks for its module: beside this executable.
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  fixture.modulePath = self.substr(0, self.rfind('/') + 1) + std::string(TesseractTextRecognizer::kModuleFileName);
  gFixture = &fixture;
  auto png = zorvat::encodePng(fixture.image.view());
  const bool written = png && writeFile(fixture.pngPath, *png);

  // Parity: the helper (in a cold fork, so this process stays unloaded) and the tool find the
  // same lines in the same order.
  const auto ours = written ? runColdChild() : std::nullopt;
  const auto theirs = written ? runCli() : std::nullopt;
  int status = 0;
  if (!ours || !theirs || ours->empty() || *ours != *theirs) {
    std::fprintf(stderr, "parity check failed: the helper and the tesseract command disagree\n");
    if (ours) printLines("helper", *ours);
    if (theirs) printLines("tesseract", *theirs);
    status = 1;
  } else {
    std::printf("parity: both find the same %zu lines\n", ours->size());
    benchmark::RunSpecifiedBenchmarks();
    if (gCold.runs > 0 && gWarm.runs > 0) {
      std::printf("cold: helper %.1f ms, tesseract %.1f ms, helper / tesseract = %.2f (goal at most 1.00)\n",
                  gCold.mean() * 1000, gColdCli.mean() * 1000, gCold.mean() / gColdCli.mean());
      std::printf("warm: helper %.1f ms, tesseract %.1f ms, helper / tesseract = %.2f (goal below 1.00)\n",
                  gWarm.mean() * 1000, gWarmCli.mean() * 1000, gWarm.mean() / gWarmCli.mean());
    }
  }
  benchmark::Shutdown();
  std::remove(fixture.pngPath.c_str());
  rmdir(folder.c_str());
  return status;
}
