#pragma once
// Pass-through wrappers: each forwards every call to another implementation of its port, so a test
// overrides the one call it cares about and keeps the rest. (file_system.h has FileSystemWrapper.)

#include "platform/clock.h"
#include "platform/main_loop.h"
#include "platform/permissions_port.h"

namespace zorvat {

class ClockWrapper : public Clock {
 public:
  explicit ClockWrapper(const Clock& target) : target_(target) {}
  std::int64_t uptimeNanos() const override { return target_.uptimeNanos(); }
  std::int64_t wallMillis() const override { return target_.wallMillis(); }

 private:
  const Clock& target_;
};

class MainLoopWrapper : public MainLoop {
 public:
  explicit MainLoopWrapper(MainLoop& target) : target_(target) {}
  void post(Task task) override { target_.post(std::move(task)); }
  TimerId after(std::int64_t delayMillis, Task task) override { return target_.after(delayMillis, std::move(task)); }
  TimerId every(std::int64_t intervalMillis, Task task) override {
    return target_.every(intervalMillis, std::move(task));
  }
  void cancel(TimerId id) override { target_.cancel(id); }
  int run() override { return target_.run(); }
  void terminate(int status) override { target_.terminate(status); }
  const Clock& clock() const override { return target_.clock(); }

 private:
  MainLoop& target_;
};

class PermissionsPortWrapper : public PermissionsPort {
 public:
  explicit PermissionsPortWrapper(PermissionsPort& target) : target_(target) {}
  bool isAccessibilityTrusted() override { return target_.isAccessibilityTrusted(); }
  bool requestAccessibilityWithPrompt() override { return target_.requestAccessibilityWithPrompt(); }
  bool isInputMonitoringGranted() override { return target_.isInputMonitoringGranted(); }
  bool isScreenCapturePreflightGranted() override { return target_.isScreenCapturePreflightGranted(); }

 private:
  PermissionsPort& target_;
};

}  // namespace zorvat
