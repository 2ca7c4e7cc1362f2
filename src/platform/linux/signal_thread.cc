#include "platform/linux/signal_thread.h"

#include <pthread.h>
#include <signal.h>

#include <system_error>
#include <thread>
#include <utility>

namespace zorvat {

void startSignalThread(std::initializer_list<int> signalNumbers, std::function<void(int signalNumber)> handler) {
  sigset_t set;
  sigemptyset(&set);
  for (const int number : signalNumbers) {
    sigaddset(&set, number);
  }
  if (const int error = pthread_sigmask(SIG_BLOCK, &set, nullptr); error != 0) {
    throw std::system_error(error, std::generic_category(), "pthread_sigmask");
  }
  // Started after the mask is set, so the waiting thread holds the signals blocked too: sigwait
  // takes them from the pending set, and no thread runs a default action meanwhile.
  std::thread([set, handler = std::move(handler)] {
    for (;;) {
      int number = 0;
      if (sigwait(&set, &number) == 0) {
        handler(number);
      }
    }
  }).detach();
}

}  // namespace zorvat
