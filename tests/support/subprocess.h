#pragma once
// A child process with pipes on its standard input, output and error, for black-box tests of the
// helper executable. Every wait is bounded (poll with a time-out); nothing sleeps.

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

extern char** environ;

namespace zorvat::testsupport {

class Subprocess {
 public:
  // Far above any wait a loaded machine (or a sanitizer build) makes of a healthy child: the bound
  // only ends a test whose child hangs.
  static constexpr int kDefaultTimeoutMillis = 60'000;

  struct Options {
    std::vector<std::string> arguments;              // without the program path
    std::map<std::string, std::string> environment;  // added to (or replacing) the test's own
    bool stdoutClosedBeforeStart = false;            // the child's first write finds no reader
    bool stdinClosedAtStart = false;                 // the child starts with descriptor 0 closed
  };

  Subprocess(const std::string& path, const Options& options) {
    // A child that exits while we write must not take the test down.
    signal(SIGPIPE, SIG_IGN);
    int in[2], out[2], err[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
      throw std::runtime_error("pipe2");
    }
    if (options.stdoutClosedBeforeStart) {
      close(out[0]);
      out[0] = -1;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (options.stdinClosedAtStart) {
      posix_spawn_file_actions_addclose(&actions, 0);
    } else {
      posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    }
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGTERM);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGHUP);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::vector<std::string> argv{path};
    argv.insert(argv.end(), options.arguments.begin(), options.arguments.end());
    std::vector<std::string> envp = environmentFor(options.environment);
    std::vector<char*> argvPointers = pointersTo(argv);
    std::vector<char*> envPointers = pointersTo(envp);
    const int failed = posix_spawn(&pid_, path.c_str(), &actions, &attributes, argvPointers.data(), envPointers.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    close(in[0]);
    close(out[1]);
    close(err[1]);
    if (failed != 0) {
      throw std::runtime_error("posix_spawn " + path);
    }
    stdin_ = in[1];
    stdout_ = out[0];
    stderr_ = err[0];
  }

  Subprocess(const Subprocess&) = delete;
  Subprocess& operator=(const Subprocess&) = delete;

  ~Subprocess() {
    if (!reaped_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    for (int fd : {stdin_, stdout_, stderr_}) {
      if (fd >= 0) {
        close(fd);
      }
    }
  }

  pid_t pid() const { return pid_; }

  // Writes all bytes; false when the child no longer reads (it ended).
  bool write(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t count = ::write(stdin_, bytes.data(), bytes.size());
      if (count < 0) {
        if (errno == EINTR) {
          continue;
        }
        return false;
      }
      bytes.remove_prefix(static_cast<std::size_t>(count));
    }
    return true;
  }
  bool writeLine(std::string_view line) { return write(std::string(line) + "\n"); }

  void closeStdin() { closeFd(stdin_); }
  void closeStdout() { closeFd(stdout_); }

  // The next line of standard output without its newline; none at end of output or time-out
  // (endOfOutput() tells which).
  std::optional<std::string> readLine(int timeoutMillis = kDefaultTimeoutMillis) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMillis);
    for (;;) {
      const std::size_t newline = buffer_.find('\n');
      if (newline != std::string::npos) {
        std::string line = buffer_.substr(0, newline);
        buffer_.erase(0, newline + 1);
        return line;
      }
      if (eof_ || stdout_ < 0) {
        return std::nullopt;
      }
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) {
        return std::nullopt;
      }
      pollfd fd{stdout_, POLLIN, 0};
      if (poll(&fd, 1, static_cast<int>(left.count())) <= 0) {
        continue;
      }
      char chunk[65536];
      const ssize_t count = read(stdout_, chunk, sizeof chunk);
      if (count > 0) {
        buffer_.append(chunk, static_cast<std::size_t>(count));
      } else if (count == 0 || errno != EINTR) {
        eof_ = true;
      }
    }
  }

  // True once standard output has ended (and every complete line was read).
  bool endOfOutput() const { return eof_ && buffer_.find('\n') == std::string::npos; }
  // Bytes after the last newline when output ended.
  const std::string& unterminatedTail() const { return buffer_; }

  // Everything the child wrote to standard error, once it has closed it.
  std::string readAllStderr(int timeoutMillis = kDefaultTimeoutMillis) {
    std::string all;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMillis);
    while (stderr_ >= 0) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      pollfd fd{stderr_, POLLIN, 0};
      if (left.count() <= 0 || poll(&fd, 1, static_cast<int>(left.count())) <= 0) {
        break;
      }
      char chunk[4096];
      const ssize_t count = read(stderr_, chunk, sizeof chunk);
      if (count <= 0) {
        break;
      }
      all.append(chunk, static_cast<std::size_t>(count));
    }
    return all;
  }

  void sendSignal(int number) { kill(pid_, number); }

  // The exit status; 128 + the signal number when a signal ended it; none on time-out.
  std::optional<int> waitForExit(int timeoutMillis = kDefaultTimeoutMillis) {
    if (!reaped_) {
      const int pidFd = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
      if (pidFd >= 0) {
        pollfd fd{pidFd, POLLIN, 0};
        const int ready = poll(&fd, 1, timeoutMillis);
        close(pidFd);
        if (ready <= 0) {
          return std::nullopt;
        }
      }
      int status = 0;
      while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
      }
      reaped_ = true;
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    return status_;
  }

 private:
  static std::vector<std::string> environmentFor(const std::map<std::string, std::string>& added) {
    std::map<std::string, std::string> merged;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
      const std::string text(*entry);
      const std::size_t equals = text.find('=');
      // The helper's own switches come only from the test.
      if (equals != std::string::npos && text.rfind("ZORVAT_", 0) != 0) {
        merged.emplace(text.substr(0, equals), text.substr(equals + 1));
      }
    }
    for (const auto& [name, value] : added) {
      merged[name] = value;
    }
    std::vector<std::string> entries;
    for (const auto& [name, value] : merged) {
      entries.push_back(name + "=" + value);
    }
    return entries;
  }

  static std::vector<char*> pointersTo(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (std::string& text : texts) {
      pointers.push_back(text.data());
    }
    pointers.push_back(nullptr);
    return pointers;
  }

  static void closeFd(int& fd) {
    if (fd >= 0) {
      close(fd);
      fd = -1;
    }
  }

  pid_t pid_ = -1;
  int stdin_ = -1;
  int stdout_ = -1;
  int stderr_ = -1;
  std::string buffer_;
  bool eof_ = false;
  bool reaped_ = false;
  int status_ = -1;
};

}  // namespace zorvat::testsupport
