#pragma once
// A file-system seam for tests that sits in front of a real one and can
//   - fail a chosen call with an errno (the N-th call overall, or the N-th call of one operation,
//     optionally only on objects whose path contains a text);
//   - run a callback just before or just after a chosen call, so that a test can play another
//     process that edits, links, swaps or chmods files between two steps of the engine;
//   - stop at a chosen call without making it (throws FaultStop, or calls a hook that may _exit a
//     forked child to play a crash);
//   - keep an effect log of every mutating call (create, rename, mkdir, unlink, fchmod, fsync,
//     write) with the path of the object, so a test can check what was synced before what.
//
//   FaultFileSystem fs(posixFileSystem());
//   fs.failOperation(FsOp::write, ENOSPC);
//   fs.beforeOperation(FsOp::read, [&] { appendTo(file); }, 2);
//
// Paths come from /proc/self/fd, so they are the kernel's view at the time of the call. Callbacks
// may use this file system again: their calls pass straight through, unnumbered and unlogged.
// Calls from several threads (a scan hashing on a worker pool) are taken one at a time.

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/file_system.h"

namespace zorvat::testsupport {

enum class FsOp {
  openAt,
  close,
  duplicate,
  fstat,
  fstatAt,
  realPath,
  renameAt,
  mkdirAt,
  unlinkAt,
  fchmod,
  fsync,
  read,
  write,
  listDirectory,
  flock,
};

inline std::string_view fsOpName(FsOp op) {
  switch (op) {
    case FsOp::openAt:
      return "openat";
    case FsOp::close:
      return "close";
    case FsOp::duplicate:
      return "fcntl";
    case FsOp::fstat:
      return "fstat";
    case FsOp::fstatAt:
      return "fstatat";
    case FsOp::realPath:
      return "realpath";
    case FsOp::renameAt:
      return "renameat2";
    case FsOp::mkdirAt:
      return "mkdirat";
    case FsOp::unlinkAt:
      return "unlinkat";
    case FsOp::fchmod:
      return "fchmod";
    case FsOp::fsync:
      return "fsync";
    case FsOp::read:
      return "read";
    case FsOp::write:
      return "write";
    case FsOp::listDirectory:
      return "listdir";
    case FsOp::flock:
      return "flock";
  }
  return "?";
}

// One mutating call, in call order.
struct FsEffect {
  std::size_t call = 0;  // the call's number, from 1
  FsOp op = FsOp::openAt;
  std::string path;       // the object: the descriptor's path, or the folder's path, "/" and the name
  std::string toPath;     // renameat2's destination
  int flags = 0;          // open, rename or unlink flags
  mode_t mode = 0;        // create, mkdir or fchmod mode
  std::size_t bytes = 0;  // bytes written
  int error = 0;          // 0 when the call succeeded
};

// What a stop point throws when it has no hook (or its hook returns).
struct FaultStop {
  std::size_t call = 0;
};

// Which calls a rule applies to: call number `call` overall; or the `occurrence`-th call of `op`
// whose path contains `pathContains` (every one from then on when `repeat`).
struct FsCallMatch {
  std::optional<std::size_t> call;
  std::optional<FsOp> op;
  std::string pathContains;
  std::size_t occurrence = 1;
  bool repeat = false;

  static FsCallMatch number(std::size_t call) {
    FsCallMatch match;
    match.call = call;
    return match;
  }
  static FsCallMatch operation(FsOp op, std::size_t occurrence = 1, std::string pathContains = {}) {
    FsCallMatch match;
    match.op = op;
    match.occurrence = occurrence;
    match.pathContains = std::move(pathContains);
    return match;
  }
  // The occurrence-th matching call and every one after it.
  FsCallMatch andLater() && {
    repeat = true;
    return std::move(*this);
  }
};

// The effect recorder of calls that change nothing.
struct FsNoEffect {
  template <class Answer>
  void operator()(FsEffect&, const Answer&) const {}
};

class FaultFileSystem : public FileSystemWrapper {
 public:
  using Hook = std::function<void()>;

  explicit FaultFileSystem(FileSystem& target) : FileSystemWrapper(target) {}

  // --- Rules ---
  void fail(FsCallMatch match, int error) { add(std::move(match), Action::fail, error, {}); }
  void before(FsCallMatch match, Hook hook) { add(std::move(match), Action::before, 0, std::move(hook)); }
  void after(FsCallMatch match, Hook hook) { add(std::move(match), Action::after, 0, std::move(hook)); }
  // The call is not made. Without a hook, or when the hook returns, FaultStop is thrown.
  void stopAt(FsCallMatch match, Hook hook = {}) { add(std::move(match), Action::stop, 0, std::move(hook)); }

  // Shorthands.
  void failCall(std::size_t call, int error) { fail(FsCallMatch::number(call), error); }
  void failOperation(FsOp op, int error, std::size_t occurrence = 1, std::string pathContains = {}) {
    fail(FsCallMatch::operation(op, occurrence, std::move(pathContains)), error);
  }
  void beforeCall(std::size_t call, Hook hook) { before(FsCallMatch::number(call), std::move(hook)); }
  void afterCall(std::size_t call, Hook hook) { after(FsCallMatch::number(call), std::move(hook)); }
  void beforeOperation(FsOp op, Hook hook, std::size_t occurrence = 1, std::string pathContains = {}) {
    before(FsCallMatch::operation(op, occurrence, std::move(pathContains)), std::move(hook));
  }
  void afterOperation(FsOp op, Hook hook, std::size_t occurrence = 1, std::string pathContains = {}) {
    after(FsCallMatch::operation(op, occurrence, std::move(pathContains)), std::move(hook));
  }
  void stopAtCall(std::size_t call, Hook hook = {}) { stopAt(FsCallMatch::number(call), std::move(hook)); }

  void clearRules() { rules_.clear(); }

  // --- What happened ---
  std::size_t callCount() const { return calls_.size(); }
  // Every numbered call: its operation, in order (calls_[0] is call 1).
  const std::vector<FsOp>& calls() const { return calls_; }
  const std::vector<FsEffect>& effects() const { return effects_; }
  std::size_t countOf(FsOp op) const {
    std::size_t count = 0;
    for (FsOp seen : calls_) count += seen == op ? 1 : 0;
    return count;
  }
  // The index in effects() of the first effect of `op` whose path contains the text, or npos.
  std::size_t firstEffect(FsOp op, std::string_view pathContains = {}) const {
    for (std::size_t i = 0; i < effects_.size(); ++i) {
      if (effects_[i].op == op && effects_[i].path.find(pathContains) != std::string::npos) return i;
    }
    return npos;
  }
  static constexpr std::size_t npos = static_cast<std::size_t>(-1);

  // The kernel's path of an open descriptor ("" when unknown).
  static std::string descriptorPath(int fd) {
    if (fd == AT_FDCWD) {
      char buffer[PATH_MAX];
      return ::getcwd(buffer, sizeof buffer) != nullptr ? std::string(buffer) : std::string();
    }
    char buffer[PATH_MAX];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t length = ::readlink(link.c_str(), buffer, sizeof buffer);
    return length > 0 ? std::string(buffer, static_cast<std::size_t>(length)) : std::string();
  }
  static std::string namePath(int dirFd, const std::string& name) {
    if (!name.empty() && name.front() == '/') return name;
    return descriptorPath(dirFd) + "/" + name;
  }

  // --- The seam ---
  SysResult<int> openAt(int dirFd, const std::string& name, int flags, mode_t mode) override {
    const bool creates = (flags & O_CREAT) != 0;
    return intercept(
        FsOp::openAt, creates, [&] { return namePath(dirFd, name); },
        [&] { return target().openAt(dirFd, name, flags, mode); },
        [&](FsEffect& effect, const SysResult<int>&) {
          effect.flags = flags;
          effect.mode = mode;
        });
  }
  SysStatus close(int fd) override {
    return intercept(
        FsOp::close, false, [&] { return descriptorPath(fd); }, [&] { return target().close(fd); }, FsNoEffect{});
  }
  SysResult<int> duplicate(int fd) override {
    return intercept(
        FsOp::duplicate, false, [&] { return descriptorPath(fd); }, [&] { return target().duplicate(fd); },
        FsNoEffect{});
  }
  SysResult<struct stat> fstat(int fd) override {
    return intercept(
        FsOp::fstat, false, [&] { return descriptorPath(fd); }, [&] { return target().fstat(fd); }, FsNoEffect{});
  }
  SysResult<struct stat> fstatAt(int dirFd, const std::string& name, int flags) override {
    return intercept(
        FsOp::fstatAt, false, [&] { return namePath(dirFd, name); },
        [&] { return target().fstatAt(dirFd, name, flags); }, FsNoEffect{});
  }
  SysResult<std::string> realPath(const std::string& path) override {
    return intercept(
        FsOp::realPath, false, [&] { return path; }, [&] { return target().realPath(path); }, FsNoEffect{});
  }
  SysStatus renameAt(int fromDir, const std::string& from, int toDir, const std::string& to, unsigned flags) override {
    const std::string toPath = namePath(toDir, to);
    return intercept(
        FsOp::renameAt, true, [&] { return namePath(fromDir, from); },
        [&] { return target().renameAt(fromDir, from, toDir, to, flags); },
        [&](FsEffect& effect, const SysStatus&) {
          effect.toPath = toPath;
          effect.flags = static_cast<int>(flags);
        });
  }
  SysStatus mkdirAt(int dirFd, const std::string& name, mode_t mode) override {
    return intercept(
        FsOp::mkdirAt, true, [&] { return namePath(dirFd, name); }, [&] { return target().mkdirAt(dirFd, name, mode); },
        [&](FsEffect& effect, const SysStatus&) { effect.mode = mode; });
  }
  SysStatus unlinkAt(int dirFd, const std::string& name, int flags) override {
    return intercept(
        FsOp::unlinkAt, true, [&] { return namePath(dirFd, name); },
        [&] { return target().unlinkAt(dirFd, name, flags); },
        [&](FsEffect& effect, const SysStatus&) { effect.flags = flags; });
  }
  SysStatus fchmod(int fd, mode_t mode) override {
    return intercept(
        FsOp::fchmod, true, [&] { return descriptorPath(fd); }, [&] { return target().fchmod(fd, mode); },
        [&](FsEffect& effect, const SysStatus&) { effect.mode = mode; });
  }
  SysStatus fsync(int fd) override {
    return intercept(
        FsOp::fsync, true, [&] { return descriptorPath(fd); }, [&] { return target().fsync(fd); }, FsNoEffect{});
  }
  SysResult<std::size_t> read(int fd, std::span<std::byte> buffer) override {
    return intercept(
        FsOp::read, false, [&] { return descriptorPath(fd); }, [&] { return target().read(fd, buffer); }, FsNoEffect{});
  }
  SysResult<std::size_t> write(int fd, std::span<const std::byte> bytes) override {
    return intercept(
        FsOp::write, true, [&] { return descriptorPath(fd); }, [&] { return target().write(fd, bytes); },
        [](FsEffect& effect, const SysResult<std::size_t>& answer) { effect.bytes = answer ? *answer : 0; });
  }
  SysResult<std::vector<DirectoryEntry>> listDirectory(int dirFd) override {
    return intercept(
        FsOp::listDirectory, false, [&] { return descriptorPath(dirFd); },
        [&] { return target().listDirectory(dirFd); }, FsNoEffect{});
  }
  SysStatus flock(int fd, int operation) override {
    return intercept(
        FsOp::flock, false, [&] { return descriptorPath(fd); }, [&] { return target().flock(fd, operation); },
        FsNoEffect{});
  }

 private:
  enum class Action { fail, before, after, stop };
  struct Rule {
    FsCallMatch match;
    Action action;
    int error;
    Hook hook;
    std::size_t seen;  // matching calls so far
  };

  template <class R>
  static int errorOf(const R& answer) {
    return answer ? 0 : answer.error().code;
  }

  // Numbers the call, applies the rules that match it, makes it, and logs its effect.
  template <class PathOf, class Perform, class Record>
  auto intercept(FsOp op, bool mutating, PathOf pathOf, Perform perform, Record record) -> decltype(perform()) {
    using Answer = decltype(perform());
    std::lock_guard lock(mutex_);  // recursive: a hook's own calls come back on the same thread
    if (inHook_) return perform();
    calls_.push_back(op);
    const std::size_t number = calls_.size();
    std::optional<std::string> path;
    auto subject = [&]() -> const std::string& {
      if (!path) path = pathOf();
      return *path;
    };

    // Held by value: a hook may add or clear rules while these run.
    std::vector<std::shared_ptr<Rule>> matched;
    for (const auto& rule : rules_) {
      if (matches(*rule, op, number, subject)) matched.push_back(rule);
    }
    for (const auto& rule : matched) {
      if (rule->action != Action::stop) continue;
      if (rule->hook) runHook(rule->hook);
      throw FaultStop{number};
    }
    for (const auto& rule : matched) {
      if (rule->action == Action::before) runHook(rule->hook);
    }
    // The path is taken before the call, while the object still has it (unlink, rename).
    FsEffect effect;
    effect.call = number;
    effect.op = op;
    if (mutating) effect.path = subject();
    Answer answer = [&]() -> Answer {
      for (const auto& rule : matched) {
        if (rule->action == Action::fail) return Failure(SystemError{std::string(fsOpName(op)), rule->error});
      }
      return perform();
    }();
    if (mutating) {
      record(effect, answer);
      effect.error = errorOf(answer);
      effects_.push_back(std::move(effect));
    }
    for (const auto& rule : matched) {
      if (rule->action == Action::after) runHook(rule->hook);
    }
    return answer;
  }

  void add(FsCallMatch match, Action action, int error, Hook hook) {
    rules_.push_back(std::make_shared<Rule>(Rule{std::move(match), action, error, std::move(hook), 0}));
  }

  template <class Subject>
  static bool matches(Rule& rule, FsOp op, std::size_t number, Subject& subject) {
    const FsCallMatch& match = rule.match;
    if (match.call) return *match.call == number;
    if (match.op && *match.op != op) return false;
    if (!match.pathContains.empty() && subject().find(match.pathContains) == std::string::npos) return false;
    ++rule.seen;
    return match.repeat ? rule.seen >= match.occurrence : rule.seen == match.occurrence;
  }

  void runHook(const Hook& hook) {
    inHook_ = true;
    try {
      hook();
    } catch (...) {
      inHook_ = false;
      throw;
    }
    inHook_ = false;
  }

  std::vector<std::shared_ptr<Rule>> rules_;
  std::vector<FsOp> calls_;
  std::vector<FsEffect> effects_;
  bool inHook_ = false;
  std::recursive_mutex mutex_;
};

}  // namespace zorvat::testsupport
