#pragma once
// Black-box runs of the helper's one-shot workspace modes, as the host starts them: a chosen
// argument list and environment, chosen folders open on inherited descriptors (3, 4, 5), bytes on
// standard input; everything the child writes is collected, and every run is bounded by a
// time-out (a child still running then is killed and the run reports the time-out).
//
// Also an independent picture of a folder tree (lstat and readdir, never following a link), so a
// test can tell what a mode changed without asking the code under test.
//
//   WorkspaceModeRun run;
//   run.arguments = {"--do-a-task-workspace-materialize"};
//   run.environment = {{"ZORVAT_NATIVE_WORKSPACE_MATERIALIZE", "1"}, {"ZORVAT_NATIVE_WORKSPACE_ROOT_FDS", "3,4"}};
//   run.folders = {{3, workspace}, {4, stage}};
//   WorkspaceModeResult result = runWorkspaceMode(ZORVAT_HELPER_PATH, run);

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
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

// --- The tree, seen from outside ---

struct TreeNode {
  char type = '?';         // 'd' folder, 'f' regular file, 'l' symbolic link, '?' anything else
  mode_t permissions = 0;  // mode & 07777
  ino_t inode = 0;
  nlink_t links = 0;
  std::string content;  // a file's bytes, a link's target
  bool operator==(const TreeNode&) const = default;
};

// Relative path ("a/b") to node; the root itself is not listed.
using TreeSnapshot = std::map<std::string, TreeNode>;

inline void snapshotInto(const std::string& root, const std::string& relative, TreeSnapshot& into) {
  const std::string folder = relative.empty() ? root : root + "/" + relative;
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) throw std::runtime_error("opendir " + folder);
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(dir);
  for (const std::string& name : names) {
    const std::string path = relative.empty() ? name : relative + "/" + name;
    const std::string full = root + "/" + path;
    struct stat status {};
    if (::lstat(full.c_str(), &status) != 0) throw std::runtime_error("lstat " + full);
    TreeNode node;
    node.permissions = status.st_mode & 07777;
    node.inode = status.st_ino;
    node.links = status.st_nlink;
    if (S_ISDIR(status.st_mode)) {
      node.type = 'd';
      node.links = 0;  // a folder's count changes with its subfolders, which are listed themselves
    } else if (S_ISREG(status.st_mode)) {
      node.type = 'f';
      const int fd = ::open(full.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
      if (fd < 0) throw std::runtime_error("open " + full);
      char buffer[65536];
      for (ssize_t count; (count = ::read(fd, buffer, sizeof buffer)) > 0;) {
        node.content.append(buffer, static_cast<std::size_t>(count));
      }
      ::close(fd);
    } else if (S_ISLNK(status.st_mode)) {
      node.type = 'l';
      char target[4096];
      const ssize_t length = ::readlink(full.c_str(), target, sizeof target);
      if (length > 0) node.content.assign(target, static_cast<std::size_t>(length));
    }
    into[path] = node;
    if (node.type == 'd') snapshotInto(root, path, into);
  }
}

inline TreeSnapshot snapshotTree(const std::string& root) {
  TreeSnapshot snapshot;
  snapshotInto(root, "", snapshot);
  return snapshot;
}

// --- A run of the executable ---

struct WorkspaceModeRun {
  std::vector<std::string> arguments;              // without the program path
  std::map<std::string, std::string> environment;  // the only ZORVAT_ variables the child sees
  std::map<int, std::string> folders;              // inherited descriptor number -> folder opened read-only
  std::string input;                               // written to standard input, which is then closed
  int timeoutMillis = 60'000;
};

struct WorkspaceModeResult {
  std::optional<int> status;  // exit status, 128 + signal; none when the run timed out
  std::string output;         // standard output
  std::string errors;         // standard error
  long peakMemoryKib = 0;     // the child's largest resident set (ru_maxrss)
};

namespace detail {

// Above every number the child is given, so that no source is overwritten by an earlier dup2.
inline constexpr int kHighDescriptor = 100;

inline int movedHigh(int fd) {
  const int high = ::fcntl(fd, F_DUPFD_CLOEXEC, kHighDescriptor);
  ::close(fd);
  if (high < 0) throw std::runtime_error("F_DUPFD_CLOEXEC");
  return high;
}

inline std::vector<std::string> childEnvironment(const std::map<std::string, std::string>& added) {
  std::map<std::string, std::string> merged;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string text(*entry);
    const std::size_t equals = text.find('=');
    if (equals != std::string::npos && text.rfind("ZORVAT_", 0) != 0) {
      merged.emplace(text.substr(0, equals), text.substr(equals + 1));
    }
  }
  for (const auto& [name, value] : added) merged[name] = value;
  std::vector<std::string> entries;
  for (const auto& [name, value] : merged) entries.push_back(name + "=" + value);
  return entries;
}

inline std::vector<char*> pointersTo(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace detail

inline WorkspaceModeResult runWorkspaceMode(const std::string& program, const WorkspaceModeRun& run) {
  // A child that ends before reading its input must not take the test down.
  ::signal(SIGPIPE, SIG_IGN);
  std::map<int, int> inherited;  // child number -> our descriptor
  for (const auto& [number, path] : run.folders) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) throw std::runtime_error("open " + path);
    inherited[number] = detail::movedHigh(fd);
  }
  int in[2], out[2], err[2];
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe2");
  }
  for (int* end : {&in[0], &in[1], &out[0], &out[1], &err[0], &err[1]}) *end = detail::movedHigh(*end);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  // Only the chosen folders reach the child; any other low number is closed.
  for (int number = 3; number <= 9; ++number) {
    const auto chosen = inherited.find(number);
    if (chosen != inherited.end()) {
      posix_spawn_file_actions_adddup2(&actions, chosen->second, number);
    } else {
      posix_spawn_file_actions_addclose(&actions, number);
    }
  }
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<std::string> argv{program};
  argv.insert(argv.end(), run.arguments.begin(), run.arguments.end());
  std::vector<std::string> envp = detail::childEnvironment(run.environment);
  std::vector<char*> argvPointers = detail::pointersTo(argv);
  std::vector<char*> envPointers = detail::pointersTo(envp);
  pid_t pid = -1;
  const int failed =
      ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argvPointers.data(), envPointers.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  for (const auto& [number, fd] : inherited) ::close(fd);
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  if (failed != 0) {
    for (int fd : {in[1], out[0], err[0]}) ::close(fd);
    throw std::runtime_error("posix_spawn " + program);
  }

  WorkspaceModeResult result;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(run.timeoutMillis);
  std::string_view pending = run.input;
  int input = in[1];
  ::fcntl(input, F_SETFL, O_NONBLOCK);
  if (pending.empty()) {
    ::close(input);
    input = -1;
  }
  int streams[2] = {out[0], err[0]};
  std::string* sinks[2] = {&result.output, &result.errors};
  bool timedOut = false;
  while (input >= 0 || streams[0] >= 0 || streams[1] >= 0) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) {
      timedOut = true;
      break;
    }
    pollfd fds[3] = {{input, POLLOUT, 0}, {streams[0], POLLIN, 0}, {streams[1], POLLIN, 0}};
    if (::poll(fds, 3, static_cast<int>(left)) <= 0) continue;
    if (input >= 0 && fds[0].revents != 0) {
      const ssize_t count = ::write(input, pending.data(), pending.size());
      if (count > 0) pending.remove_prefix(static_cast<std::size_t>(count));
      if ((count < 0 && errno != EAGAIN && errno != EINTR) || pending.empty()) {
        ::close(input);
        input = -1;
      }
    }
    for (int i = 0; i < 2; ++i) {
      if (streams[i] < 0 || fds[i + 1].revents == 0) continue;
      char chunk[65536];
      const ssize_t count = ::read(streams[i], chunk, sizeof chunk);
      if (count > 0) {
        sinks[i]->append(chunk, static_cast<std::size_t>(count));
      } else if (count == 0 || errno != EINTR) {
        ::close(streams[i]);
        streams[i] = -1;
      }
    }
  }
  for (int fd : {input, streams[0], streams[1]}) {
    if (fd >= 0) ::close(fd);
  }
  int status = 0;
  if (timedOut) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    return result;
  }
  // Both outputs ended; the exit follows at once, but the wait is bounded all the same.
  const int pidFd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (pidFd >= 0) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    pollfd fd{pidFd, POLLIN, 0};
    const int ready = ::poll(&fd, 1, static_cast<int>(left > 0 ? left : 0));
    ::close(pidFd);
    if (ready <= 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return result;
    }
  }
  struct rusage usage {};
  while (::wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  result.peakMemoryKib = usage.ru_maxrss;
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

}  // namespace zorvat::testsupport
