#pragma once
// Signals taken on a thread of their own: the signals are blocked in the calling thread, and so in
// every thread started after it (threads inherit the mask), and one thread waits for them with
// sigwait. A signal is therefore handled at once even while the main thread is held up in a call
// that does not return for a long time (a hanging application, a full pipe).

#include <functional>
#include <initializer_list>

namespace zorvat {

// Call before any other thread starts, so that no thread ever takes the signals' default action.
// The handler runs on the signal thread, once per signal received; the thread lives as long as the
// process (the process ends with _exit).
void startSignalThread(std::initializer_list<int> signalNumbers, std::function<void(int signalNumber)> handler);

}  // namespace zorvat
