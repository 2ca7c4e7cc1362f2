#pragma once
// Trigger captures answered by the test: a screenshot or none, a conversation capture (run on the
// worker like the real one), an input composition, a paste-destination snapshot and a semantic
// snapshot, with the arguments each was called with.

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/main_loop.h"
#include "shell/trigger_captures.h"

namespace zorvat::testsupport {

class ScriptedTriggerCaptures final : public TriggerCaptures {
 public:
  explicit ScriptedTriggerCaptures(MainLoop& loop) : loop_(loop) {}

  std::optional<MacActiveWindowScreenshot> screenshot;
  // None: the capture ran out of time.
  std::function<std::optional<AXContextReader::ContextCapture>()> conversation = [] {
    return std::optional<AXContextReader::ContextCapture>(AXContextReader::ContextCapture{});
  };
  bool composing = false;
  AXContextReader::FinalPasteSnapshot snapshot;
  std::optional<AXActiveWindowSemanticCapture> semantic;
  // When set, each screenshot's done is kept here for the test to call instead of being answered.
  bool holdScreenshots = false;
  std::vector<ScreenshotDone> heldScreenshots;

  struct SemanticCall {
    Pid pid;
    std::string bundleId;
    std::int64_t maxElements, maxTextCharacters, maxCaptureDurationMs;
  };
  std::vector<SemanticCall> semanticCalls;
  std::vector<std::int64_t> snapshotMaxChars;
  std::atomic<int> screenshotCalls{0};
  std::atomic<std::int64_t> conversationMaxChars{0};
  std::atomic<std::int64_t> conversationDeadline{0};

  void captureScreenshot(Pid, const std::string&, std::int64_t, ScreenshotDone done) override {
    ++screenshotCalls;
    if (holdScreenshots) {
      heldScreenshots.push_back(std::move(done));
      return;
    }
    loop_.post([done = std::move(done), shot = screenshot] { done(shot); });
  }
  std::optional<AXContextReader::ContextCapture> contextCaptureForApp(Pid, std::int64_t maxChars,
                                                                      std::int64_t deadlineNanos) override {
    conversationMaxChars = maxChars;
    conversationDeadline = deadlineNanos;
    return conversation();
  }
  bool hasActiveInputComposition(Pid) override { return composing; }
  AXContextReader::FinalPasteSnapshot finalPasteSnapshotForApp(Pid, const std::string&, std::int64_t maxChars,
                                                               std::int64_t) override {
    snapshotMaxChars.push_back(maxChars);
    return snapshot;
  }
  std::optional<AXActiveWindowSemanticCapture> captureActiveWindow(Pid pid, const std::string& bundleId,
                                                                   std::int64_t maxElements,
                                                                   std::int64_t maxTextCharacters,
                                                                   std::int64_t maxCaptureDurationMs) override {
    semanticCalls.push_back({pid, bundleId, maxElements, maxTextCharacters, maxCaptureDurationMs});
    return semantic;
  }

 private:
  MainLoop& loop_;
};

}  // namespace zorvat::testsupport
