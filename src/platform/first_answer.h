#pragma once
// "First answer wins, on the loop": work on any thread (a worker, a stream's queue) offers an
// answer, an optional deadline stands in with a fallback, and the continuation runs once, on the
// main loop, with whichever came first; later answers are dropped. Destroying the owner cancels
// the race: its continuation never runs afterwards. An owner with several races at once holds
// them in FirstAnswers.
//
// The owner lives on the main thread; answerers are copied to the threads that answer. An answer
// offered before the continuation is given is kept and handed over as soon as it is.

#include <atomic>
#include <cstdint>
#include <functional>
#include <iterator>
#include <limits>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "platform/main_loop.h"

namespace zorvat {

template <typename T>
class FirstAnswer {
 public:
  using Continuation = std::function<void(T)>;
  using Fallback = std::function<T()>;

 private:
  struct State {
    std::mutex mutex;
    MainLoop* loop = nullptr;          // given with the continuation
    Continuation continuation;         // until it is taken
    std::optional<T> early;            // an answer that came before the continuation
    std::atomic<bool> settled{false};  // an answer won or the race was cancelled
    std::int64_t deadlineNanos = std::numeric_limits<std::int64_t>::max();
    MainLoop::TimerId timer = 0;  // main thread only
    bool cancelled = false;       // main thread only
  };

 public:
  // The answering side; copy it to any thread. It keeps nothing of the owner alive but the race.
  class Answerer {
   public:
    // Offers an answer, made at the loop clock's uptime atNanos (read now when not given). It wins
    // while nothing else has and the deadline has not passed by then: in virtual time a slow
    // application moves the clock on the worker before the loop's timer can fire, so the order in
    // which the two sides arrive does not say which was first; the clock does. True when it won.
    bool offer(T value, std::optional<std::int64_t> atNanos = std::nullopt) const {
      Continuation continuation;
      MainLoop* loop = nullptr;
      {
        std::lock_guard lock(state_->mutex);
        if (state_->settled) return false;
        if (state_->loop == nullptr) {
          state_->early = std::move(value);
          state_->settled = true;
          return true;
        }
        const std::int64_t now = atNanos ? *atNanos : state_->loop->clock().uptimeNanos();
        if (now >= state_->deadlineNanos) return false;
        state_->settled = true;
        continuation = std::exchange(state_->continuation, nullptr);
        loop = state_->loop;
      }
      deliver(*loop, state_, std::move(continuation), std::move(value));
      return true;
    }
    // Whether the race is decided (or cancelled): work that answers now is wasted.
    bool settled() const { return state_->settled; }
    const std::atomic<bool>& settledFlag() const { return state_->settled; }

   private:
    friend class FirstAnswer;
    explicit Answerer(std::shared_ptr<State> state) : state_(std::move(state)) {}
    std::shared_ptr<State> state_;
  };

  FirstAnswer() = default;
  ~FirstAnswer() { cancel(); }
  FirstAnswer(FirstAnswer&& other) noexcept : state_(std::exchange(other.state_, nullptr)) {}
  FirstAnswer& operator=(FirstAnswer&& other) noexcept {
    if (this != &other) {
      cancel();
      state_ = std::exchange(other.state_, nullptr);
    }
    return *this;
  }
  FirstAnswer(const FirstAnswer&) = delete;
  FirstAnswer& operator=(const FirstAnswer&) = delete;

  Answerer answerer() const { return Answerer(state_); }

  // Main thread, once. The continuation runs on the loop with the first answer (one already
  // offered runs on the next turn).
  void then(MainLoop& loop, Continuation continuation) { start(loop, std::move(continuation), std::nullopt, {}); }
  // The same with a deadline: when deadlineMillis have passed by the loop's clock and no answer
  // came before, the continuation runs with fallback() instead, from the timer.
  void then(MainLoop& loop, std::int64_t deadlineMillis, Fallback fallback, Continuation continuation) {
    start(loop, std::move(continuation), deadlineMillis, std::move(fallback));
  }

  // Main thread: the continuation does not run after this returns, whatever is offered or due.
  void cancel() {
    if (!state_) return;
    MainLoop* loop = nullptr;
    Continuation dropped;
    {
      std::lock_guard lock(state_->mutex);
      state_->settled = true;
      dropped = std::exchange(state_->continuation, nullptr);
      loop = state_->loop;
    }
    state_->cancelled = true;
    if (loop != nullptr && state_->timer != 0) loop->cancel(std::exchange(state_->timer, 0));
    state_.reset();
  }

 private:
  static std::int64_t deadlineAfter(std::int64_t nowNanos, std::int64_t millis) {
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    if (millis <= 0) return nowNanos;
    if (millis > (kMax - nowNanos) / 1'000'000) return kMax;
    return nowNanos + millis * 1'000'000;
  }

  static void deliver(MainLoop& loop, const std::shared_ptr<State>& state, Continuation continuation, T value) {
    if (!continuation) return;
    loop.post([state, continuation = std::move(continuation), value = std::move(value)]() mutable {
      if (state->cancelled) return;
      if (state->timer != 0) state->loop->cancel(std::exchange(state->timer, 0));
      continuation(std::move(value));
    });
  }

  void start(MainLoop& loop, Continuation continuation, std::optional<std::int64_t> deadlineMillis, Fallback fallback) {
    std::optional<T> early;
    {
      std::lock_guard lock(state_->mutex);
      state_->loop = &loop;
      if (state_->settled) {
        early = std::exchange(state_->early, std::nullopt);
      } else {
        state_->continuation = std::move(continuation);
        if (deadlineMillis) state_->deadlineNanos = deadlineAfter(loop.clock().uptimeNanos(), *deadlineMillis);
      }
    }
    if (early) {
      deliver(loop, state_, std::move(continuation), std::move(*early));
      return;
    }
    if (!deadlineMillis) return;
    state_->timer = loop.after(*deadlineMillis, [state = state_, fallback = std::move(fallback)] {
      state->timer = 0;
      Continuation waiting;
      {
        std::lock_guard lock(state->mutex);
        if (state->settled) return;
        state->settled = true;
        waiting = std::exchange(state->continuation, nullptr);
      }
      if (waiting && !state->cancelled) waiting(fallback());
    });
  }

  std::shared_ptr<State> state_ = std::make_shared<State>();
};

// The races an object starts on its own behalf, any number at once: a race leaves the set when its
// continuation has run, and destroying the set cancels every race still running. A worker still
// answering a cancelled race finds it settled: its answer is dropped, and what it holds goes when
// it returns; nobody waits for it. Main thread only.
template <typename T>
class FirstAnswers {
 public:
  using Answerer = typename FirstAnswer<T>::Answerer;

  explicit FirstAnswers(MainLoop& loop) : loop_(loop) {}
  FirstAnswers(const FirstAnswers&) = delete;
  FirstAnswers& operator=(const FirstAnswers&) = delete;

  MainLoop& loop() const { return loop_; }

  // Starts a race with a deadline (FirstAnswer::then) held here; answer it through the answerer.
  Answerer start(std::int64_t deadlineMillis, typename FirstAnswer<T>::Fallback fallback,
                 typename FirstAnswer<T>::Continuation continuation) {
    races_.emplace_back();
    const auto race = std::prev(races_.end());
    Answerer answerer = race->answerer();
    race->then(loop_, deadlineMillis, std::move(fallback),
               [this, race, continuation = std::move(continuation)](T answer) {
                 // Gone from the set first: the continuation may start another race or end the owner.
                 races_.erase(race);
                 continuation(std::move(answer));
               });
    return answerer;
  }

  // Races whose continuation has not run yet.
  std::size_t running() const { return races_.size(); }

 private:
  MainLoop& loop_;
  std::list<FirstAnswer<T>> races_;
};

}  // namespace zorvat
