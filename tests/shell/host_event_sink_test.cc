// The host link's event sink: one compact line per event, serialisation failures on standard error
// only, events from many threads whole, observations stamped with the clock's time.

#include "shell/host_event_sink.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/sim/manual_main_loop.h"
#include "wire/overlay_event.h"

namespace zorvat {
namespace {

constexpr Point kPoint{10, 20};

// Builds a shot whose fields can all be serialised, so a case that spoils one of them, such as the
// infinite scale below, fails for that field alone.
MacActiveWindowScreenshot screenshot() {
  MacActiveWindowScreenshot shot;
  shot.imageDataUrl = "data:image/png;base64,AAAA";
  shot.mimeType = "image/png";
  shot.scaleFactor = 2.0;
  shot.capturedAt = "2024-05-01T10:00:00.000Z";
  return shot;
}

// Each test gets a clock of its own that moves by hand, so an expected timestamp can be written
// out as a literal.
class HostEventSinkTest : public testing::Test {
 protected:
  ManualClock clock_;
};

// Redirects standard error into a temporary file for the life of the object.
class StandardErrorCapture {
 public:
  // saved_ keeps a second descriptor for the real standard error. The flush comes before the
  // redirection, so text buffered earlier goes to the old target and not into the file.
  StandardErrorCapture() : file_(tmpfile()), saved_(dup(STDERR_FILENO)) {
    fflush(stderr);
    dup2(fileno(file_), STDERR_FILENO);
  }
  // Descriptor 2 has to be put back before the file is closed. If text() has already done so,
  // restore() returns at once.
  ~StandardErrorCapture() {
    restore();
    fclose(file_);
  }
  // Reading ends the capture: later writes go to the real standard error again. The rewind is
  // needed because descriptor 2 shared the file's offset, which therefore stands at the end of the
  // captured text.
  std::string text() {
    restore();
    std::string out;
    rewind(file_);
    char buffer[256];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, file_)) > 0) out.append(buffer, n);
    return out;
  }

 private:
  void restore() {
    if (saved_ < 0) return;
    // Flushed while descriptor 2 still points at the file, so that buffered text lands in the
    // capture.
    fflush(stderr);
    dup2(saved_, STDERR_FILENO);
    close(saved_);
    // The value -1 marks the redirection as undone, which lets text() and the destructor both call
    // restore().
    saved_ = -1;
  }
  FILE* file_;
  int saved_;
};

// Collects what the sink hands to its write callback. The callback may run on several threads, so
// the lines are guarded by a mutex. The mutex also keeps the object from being copied or moved, so
// the captured this stays valid.
class CapturingWriter {
 public:
  explicit CapturingWriter(const Clock& clock)
      : sink(
            clock,
            [this](std::string bytes) {
              std::lock_guard<std::mutex> lock(mutex_);
              lines_.push_back(std::move(bytes));
            },
            nullptr) {}
  HostEventSink sink;
  std::vector<std::string> lines() {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

// The third constructor argument turns a semantic capture into an observation. It records the time
// it is given and answers an empty object, which must then appear in the line as
// workspace_observation.
TEST_F(HostEventSinkTest, ObservationIsStampedWithTheClocksTimeOfWriting) {
  clock_.setWallMillis(1'714'557'600'123);
  std::vector<std::string> stamps;
  std::vector<std::string> lines;
  HostEventSink sink(
      clock_, [&lines](std::string line) { lines.push_back(std::move(line)); },
      [&stamps](const AXActiveWindowSemanticCapture&, const std::string&, const std::string& capturedAt) {
        stamps.push_back(capturedAt);
        return std::optional<Json>(Json::object());
      });
  sink.emit(
      OverlayEvent::ActionTrigger{{"r9", "b", 1, kPoint, 0, {}, {}}, {}, {}, {}, AXActiveWindowSemanticCapture{}});
  EXPECT_EQ(stamps, std::vector<std::string>{"2024-05-01T10:00:00.123Z"});
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("\"workspace_observation\":{}"), std::string::npos) << lines[0];
}

TEST_F(HostEventSinkTest, EmitWritesOneCompactObject) {
  CapturingWriter writer(clock_);
  writer.sink.emit(OverlayEvent::Log{LogLevel::info, "path a/b\nnext"});
  writer.sink.emit(OverlayEvent::PillSelected{"r", 1, "x"});
  const std::vector<std::string> lines = writer.lines();
  ASSERT_EQ(lines.size(), 2u);
  // The keys stand in alphabetical order, the slash is unescaped, and the line break is the two
  // characters backslash and n, so the event stays on one line.
  EXPECT_EQ(lines[0], R"({"level":"info","msg":"path a/b\nnext","type":"log"})");
  const JsonReadResult parsed = readJson(lines[1]);
  ASSERT_TRUE(parsed);
  EXPECT_TRUE(parsed->at("candidate_index").is_number_integer());
}

TEST_F(HostEventSinkTest, UnserialisableEventsGoToStandardErrorOnly) {
  struct Case {
    const char* name;
    OverlayEvent event;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  MacActiveWindowScreenshot badScale = screenshot();
  badScale.scaleFactor = inf;
  // The cases put the bad value at different depths: a number in a point or a screenshot, a text
  // field, and a string inside an embedded JSON object. The bytes e2 82 begin a three-byte
  // sequence that is cut short, and c0 af is an overlong form that UTF-8 forbids.
  const std::vector<Case> cases = {
      {"NaN in a point", OverlayEvent::MouseEvent{{"r", "b", 1, {nan, 0}, 0, {}, {}}, {}}},
      {"infinite scale", OverlayEvent::VisualDraftTrigger{{"r", "b", 1, kPoint, 0, {}, {}}, badScale}},
      {"invalid UTF-8 in a text", OverlayEvent::Log{LogLevel::warn, "bad \xff byte"}},
      {"truncated sequence in a title", OverlayEvent::FocusEvent{"b", 1, "AX\xe2\x82"}},
      {"invalid UTF-8 inside an observation",
       OverlayEvent::ScreenTaskLocalOcrCaptured{"r", {}, Json::object({{"text", "\xc0\xaf"}}), {}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CapturingWriter writer(clock_);
    std::string errors;
    {
      StandardErrorCapture capture;
      writer.sink.emit(c.event);
      errors = capture.text();
    }
    EXPECT_TRUE(writer.lines().empty());
    // The prefix at position 0, a single newline and that newline at the end together mean exactly
    // one line of error text.
    EXPECT_EQ(errors.rfind("emit serialize failure: ", 0), 0u) << errors;
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1);
    EXPECT_EQ(errors.back(), '\n');
    // The failure loses that one event only.
    writer.sink.emit(OverlayEvent::PanelDismissed{"escape"});
    EXPECT_EQ(writer.lines().size(), 1u);
  }
}

// Threads may interleave freely, but each must find its own events in the order it emitted them.
// The total is 8 * 200 = 1600 lines.
TEST_F(HostEventSinkTest, EventsFromSeveralThreadsArriveWholeAndInOrderPerThread) {
  CapturingWriter writer(clock_);
  constexpr int kThreads = 8;
  constexpr int kPerThread = 200;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&writer, t] {
      for (int i = 0; i < kPerThread; ++i) {
        writer.sink.emit(OverlayEvent::PillSelected{"thread-" + std::to_string(t), i, std::string(100, 'x')});
      }
    });
  }
  for (std::thread& thread : threads) thread.join();

  const std::vector<std::string> lines = writer.lines();
  ASSERT_EQ(lines.size(), static_cast<size_t>(kThreads * kPerThread));
  std::map<std::string, std::int64_t> nextIndex;
  for (const std::string& line : lines) {
    const JsonReadResult parsed = readJson(line);
    ASSERT_TRUE(parsed) << line;
    const auto thread = parsed->at("request_id").get<std::string>();
    // A new thread name starts at 0 in the map, so its first line must carry index 0 and each
    // later one the previous index plus 1. A lost, repeated or swapped line breaks the chain.
    EXPECT_EQ(parsed->at("candidate_index"), nextIndex[thread]) << thread;
    nextIndex[thread] = parsed->at("candidate_index").get<std::int64_t>() + 1;
  }
  EXPECT_EQ(nextIndex.size(), static_cast<size_t>(kThreads));
}

}  // namespace
}  // namespace zorvat
