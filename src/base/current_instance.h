#pragma once
// The instance of a service that the running process context owns, for the few names that reach
// a service without being handed it (OverlayPanel::shared(), DictationInserter::coordinator()).
// The context constructs each service once; the newest live instance is the current one, so a test
// that builds a fresh context gets fresh services and needs no reset. Main thread only.
//
//   class OverlayPanel : public CurrentInstance<OverlayPanel> { ... };
//   OverlayPanel& panel = OverlayPanel::current();

#include <cstdio>
#include <cstdlib>

namespace zorvat {

template <class T>
class CurrentInstance {
 public:
  CurrentInstance(const CurrentInstance&) = delete;
  CurrentInstance& operator=(const CurrentInstance&) = delete;

  static bool exists() { return slot() != nullptr; }
  // Only while an instance lives: reaching a service before its context exists is a bug in the
  // program, never a state of the user's desktop, so it ends the process with a clear line.
  static T& current() {
    if (slot() == nullptr) {
      std::fputs("internal error: a service was used with no process context\n", stderr);
      std::abort();
    }
    return *slot();
  }

 protected:
  // A context built while another lives (a test's second process) takes over and gives back.
  CurrentInstance() : previous_(slot()) { slot() = static_cast<T*>(this); }
  ~CurrentInstance() {
    if (slot() == static_cast<T*>(this)) slot() = previous_;
  }

 private:
  static T*& slot() {
    static T* instance = nullptr;
    return instance;
  }
  T* previous_;
};

}  // namespace zorvat
