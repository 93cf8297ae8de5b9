#include "kit/batch/RigportProcess.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <set>

#include "kit/files/KitSignals.hpp"

extern char** environ;

namespace rigport {
namespace {

// The children being waited for, so that a stop can end them.
struct Children {
  std::mutex lock;
  std::set<pid_t> running;
  bool ended = false;
};

Children& TheChildren() {
  static Children* const children = new Children;  // the signal thread may outlive main
  return *children;
}

// Recorded before anything else can happen to it; ended at once when the
// stop came first.
void AddChild(pid_t pid) {
  Children& children = TheChildren();
  const std::lock_guard<std::mutex> guard(children.lock);
  children.running.insert(pid);
  if (children.ended) ::kill(-pid, SIGKILL);
}

// Waits for the child's end without reaping it, then forgets and reaps it
// under the lock, so that a kill never meets its pid reused. False with
// errno set when it cannot be waited for.
bool ReapChild(pid_t pid, int& status) {
  siginfo_t info{};
  int waited;
  while ((waited = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT)) < 0 &&
         errno == EINTR) {
  }
  const int waitError = errno;
  Children& children = TheChildren();
  const std::lock_guard<std::mutex> guard(children.lock);
  children.running.erase(pid);
  if (waited < 0) {
    errno = waitError;
    return false;
  }
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

bool IsExecutableFile(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// Both pipes read to their end together, so a child that fills one while
// the other is waited on cannot stall.
void Drain(int outFd, int errFd, std::string& out, std::string& err) {
  pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
  std::string* sinks[2] = {&out, &err};
  int open = 2;
  char buffer[1 << 15];
  while (open > 0) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int k = 0; k < 2; ++k) {
      if (fds[k].fd < 0 || fds[k].revents == 0) continue;
      const ssize_t n = ::read(fds[k].fd, buffer, sizeof buffer);
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (n <= 0) {
        fds[k].fd = -1;
        --open;
        continue;
      }
      sinks[k]->append(buffer, static_cast<std::size_t>(n));
    }
  }
}

}  // namespace

ProcessResult RunInDirectory(const std::string& program, const std::vector<std::string>& args,
                             const std::string& directory, const std::function<void()>& meanwhile) {
  ProcessResult result;
  int outPipe[2];
  int errPipe[2];
  // Close-on-exec, so that children started by other threads meanwhile do
  // not hold these pipes open; the dup2 below clears it for this child.
  if (::pipe2(outPipe, O_CLOEXEC) != 0) {
    result.error = std::string("cannot make a pipe: ") + std::strerror(errno);
    return result;
  }
  if (::pipe2(errPipe, O_CLOEXEC) != 0) {
    result.error = std::string("cannot make a pipe: ") + std::strerror(errno);
    ::close(outPipe[0]);
    ::close(outPipe[1]);
    return result;
  }
  std::vector<std::string> strings{program};
  strings.insert(strings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& s : strings) argv.push_back(s.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
  posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
  // rigkit blocks its stop signals and ignores SIGPIPE and SIGXFSZ; the
  // child starts as any program would.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t mask;
  sigset_t defaults;
  ChildSignalState(mask, defaults);
  posix_spawnattr_setsigmask(&attributes, &mask);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setflags(&attributes,
                           POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
  pid_t pid = 0;
  const int spawned =
      ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  ::close(outPipe[1]);
  ::close(errPipe[1]);
  if (spawned != 0) {
    result.error = "cannot start \"" + program + "\": " + std::strerror(spawned);
    ::close(outPipe[0]);
    ::close(errPipe[0]);
    return result;
  }
  AddChild(pid);
  result.started = true;
  if (meanwhile) meanwhile();  // what rigport writes meanwhile waits in the pipes
  Drain(outPipe[0], errPipe[0], result.out, result.err);
  ::close(outPipe[0]);
  ::close(errPipe[0]);
  int status = 0;
  if (!ReapChild(pid, status)) {
    result.error = std::string("cannot wait for rigport: ") + std::strerror(errno);
    return result;
  }
  if (WIFEXITED(status)) {
    result.exitStatus = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.signal = WTERMSIG(status);
  }
  return result;
}

void EndChildren() {
  Children& children = TheChildren();
  const std::lock_guard<std::mutex> guard(children.lock);
  children.ended = true;
  for (const pid_t pid : children.running) ::kill(-pid, SIGKILL);
}

std::string RigportVersion(const std::string& program, const std::string& directory) {
  const ProcessResult result = RunInDirectory(program, {"?"}, directory);
  const std::string_view help = result.err;
  const std::size_t end = help.find_first_of(":\n");
  if (end == std::string_view::npos || help.compare(0, 8, "rigport ") != 0) return std::string();
  return std::string(help.substr(0, end));
}

std::string FindRigport(const std::string& path, std::string& error) {
  if (IsExecutableFile(path)) return std::filesystem::absolute(path).string();
  error = "\"" + path + "\" is no executable file";
  return std::string();
}

}  // namespace rigport
