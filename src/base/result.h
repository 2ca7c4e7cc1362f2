#pragma once
// The project's one way for an operation to answer a value or an error: Result<T, E>. Base,
// platform and the workspace engine return errors as values; a failed system call is a SystemError
// carrying the operation and errno.
//
//   Result<int, SystemError> opened = fs.openAt(dir, name, flags, 0600);
//   if (!opened) return Failure(opened.error());
//   use(*opened);

#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace zorvat {

// Wraps an error so that it converts to any Result with that error type, also when T and E are
// the same type.
template <class E>
struct Failure {
  E error;
  explicit Failure(E e) : error(std::move(e)) {}
};
template <class E>
Failure(E) -> Failure<E>;

template <class T, class E>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}  // NOLINT: implicit by design
  template <class F>
  requires std::is_convertible_v<F, E> Result(Failure<F> failure)
      : state_(std::in_place_index<1>, std::move(failure.error)) {}  // NOLINT

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  // Only when ok().
  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  // Only when !ok().
  const E& error() const { return std::get<1>(state_); }

  T valueOr(T fallback) const& { return ok() ? value() : std::move(fallback); }

 private:
  std::variant<T, E> state_;
};

// An operation with nothing to answer but success or an error.
template <class E>
class [[nodiscard]] Result<void, E> {
 public:
  Result() = default;
  template <class F>
  requires std::is_convertible_v<F, E> Result(Failure<F> failure) : error_(std::move(failure.error)) {}  // NOLINT

  bool ok() const { return !error_.has_value(); }
  explicit operator bool() const { return ok(); }
  // Only when !ok().
  const E& error() const { return *error_; }

 private:
  std::optional<E> error_;
};

// A failed system call: what was called and the errno it left.
struct SystemError {
  std::string operation;
  int code = 0;

  // "operation: strerror text"
  std::string message() const;
  bool operator==(const SystemError&) const = default;
};

// The SystemError for the errno the call just left.
SystemError lastSystemError(std::string operation);

}  // namespace zorvat
