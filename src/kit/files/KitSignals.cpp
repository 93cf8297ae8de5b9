/*
 * Keeps a locked list of temporary paths and a detached thread that waits for stop signals. A stop
 * removes what is on the list and closes the registry, so MakeTemporary and FinishTemporary refuse
 * until AllowFilesAfterStop; then the process ends or the handler runs. The callbacks given to
 * those two run with the lock held, and the lock is not recursive, so they must not call anything
 * here that takes it.
 */
#include "kit/files/KitSignals.hpp"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <mutex>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace rigport {
namespace {

struct Registry {
  std::mutex lock;
  std::vector<std::string> temporaries;
  bool closed = false;
  std::function<void(int)> handler;
};

// Never destroyed: the signal thread may outlive main's static objects.
Registry& TheRegistry() {
  static Registry* const registry = new Registry;
  return *registry;
}

// Holds the first signal only; atomic, so that StopSignal needs no lock.
std::atomic<int> stopSignal{0};

// A temporary file, or a temporary folder of files (batch's run folders).
void RemoveTemporary(const std::string& path) {
  // Linux says EISDIR for a folder, POSIX allows EPERM.
  if (::unlink(path.c_str()) == 0 || (errno != EISDIR && errno != EPERM)) return;
  // Goes one level deep: a folder inside is not removed, and the rmdir below then fails.
  if (DIR* dir = ::opendir(path.c_str())) {
    while (const dirent* entry = ::readdir(dir)) {
      const std::string_view name = entry->d_name;
      if (name != "." && name != "..") ::unlinkat(::dirfd(dir), entry->d_name, 0);
    }
    ::closedir(dir);
  }
  ::rmdir(path.c_str());
}

sigset_t StopSet() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  return set;
}

void TakeSignals(sigset_t set) {
  for (;;) {
    int signal = 0;
    if (::sigwait(&set, &signal) != 0) continue;
    std::function<void(int)> handler;
    {
      Registry& registry = TheRegistry();
      const std::lock_guard<std::mutex> guard(registry.lock);
      for (const std::string& path : registry.temporaries) RemoveTemporary(path);
      registry.temporaries.clear();
      registry.closed = true;
      int none = 0;
      // Succeeds only while the value is 0: a first SIGINT stores 2, and a later SIGTERM finds 2,
      // fails and ends the process with 128 + 15 = 143.
      const bool first = stopSignal.compare_exchange_strong(none, signal);
      // Ends under the lock, so no rename can follow the clean-up.
      if (!first || !registry.handler) ::_exit(128 + signal);
      // Copied so that it can run without the lock, which SetStopHandler and the temporaries'
      // functions need.
      handler = registry.handler;
    }
    // The next stop signal is not taken until this returns, so a handler that blocks delays the
    // exit it would cause.
    handler(signal);
  }
}

}  // namespace

void InstallStopSignals() {
  ::signal(SIGPIPE, SIG_IGN);
  ::signal(SIGXFSZ, SIG_IGN);
  // Blocked before the thread starts, which inherits the mask; unblocked, a stop signal would take
  // its default action instead of waiting for sigwait.
  sigset_t set = StopSet();
  ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
  std::thread(TakeSignals, set).detach();
}

int StopSignal() {
  return stopSignal.load();
}

void SetStopHandler(std::function<void(int)> handler) {
  Registry& registry = TheRegistry();
  const std::lock_guard<std::mutex> guard(registry.lock);
  registry.handler = std::move(handler);
}

void AllowFilesAfterStop() {
  Registry& registry = TheRegistry();
  const std::lock_guard<std::mutex> guard(registry.lock);
  registry.closed = false;
}

std::string MakeTemporary(const std::function<std::string()>& make) {
  Registry& registry = TheRegistry();
  const std::lock_guard<std::mutex> guard(registry.lock);
  if (registry.closed) {
    errno = EINTR;
    return std::string();
  }
  std::string path = make();
  if (!path.empty()) registry.temporaries.push_back(path);
  return path;
}

bool FinishTemporary(const std::string& path, const std::function<bool()>& finish) {
  Registry& registry = TheRegistry();
  const std::lock_guard<std::mutex> guard(registry.lock);
  if (registry.closed) {
    errno = EINTR;
    return false;
  }
  if (!finish()) return false;  // still recorded: the caller forgets it
  auto& list = registry.temporaries;
  list.erase(std::remove(list.begin(), list.end(), path), list.end());
  return true;
}

// Works after a stop too: unlink then fails with ENOENT and only the list is touched. It can
// change errno, so a caller that still needs it saves it first.
void ForgetTemporary(const std::string& path) {
  Registry& registry = TheRegistry();
  const std::lock_guard<std::mutex> guard(registry.lock);
  RemoveTemporary(path);
  auto& list = registry.temporaries;
  list.erase(std::remove(list.begin(), list.end(), path), list.end());
}

void ChildSignalState(sigset_t& mask, sigset_t& defaults) {
  sigemptyset(&mask);
  defaults = StopSet();
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGXFSZ);
}

}  // namespace rigport
