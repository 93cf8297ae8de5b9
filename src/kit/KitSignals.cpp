/*
 * Lets a stop signal end the process without leaving half-written temporary files.
 * InstallStopSignals blocks the stop signals and starts a thread that waits for them; it has to
 * run before other threads start, because they inherit the mask. The registry's lock makes
 * creating, renaming and cleaning up temporaries exclude one another, and its closed flag turns
 * new work away after a stop.
 */
#include "kit/KitSignals.hpp"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <mutex>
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

std::atomic<int> stopSignal{0};

sigset_t StopSet() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  return set;
}

// Runs on its own thread, so it may lock and call functions that an ordinary signal handler may
// not.
void TakeSignals(sigset_t set) {
  for (;;) {
    int signal = 0;
    if (::sigwait(&set, &signal) != 0) continue;
    std::function<void(int)> handler;
    {
      Registry& registry = TheRegistry();
      const std::lock_guard<std::mutex> guard(registry.lock);
      for (const std::string& path : registry.temporaries) ::unlink(path.c_str());
      registry.temporaries.clear();
      registry.closed = true;
      int none = 0;
      // Only the first signal finds 0 here and stores itself. A second one, or a first with no
      // handler set, ends the process at once, with status 130 for SIGINT (128 + 2).
      const bool first = stopSignal.compare_exchange_strong(none, signal);
      // Ends under the lock, so no rename can follow the clean-up.
      if (!first || !registry.handler) ::_exit(128 + signal);
      handler = registry.handler;
    }
    // Called with the lock released, so the handler can use this file's functions without
    // deadlock.
    handler(signal);
  }
}

}  // namespace

void InstallStopSignals() {
  ::signal(SIGPIPE, SIG_IGN);
  ::signal(SIGXFSZ, SIG_IGN);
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

// Runs make under the lock, so no signal can fall between creating the file and recording it. For
// the same reason make must not call back into functions that take the lock.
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

// Runs finish under the lock, so a stop comes wholly before or wholly after it. An empty path is
// allowed and matches no entry, as MakeTemporary records no empty one.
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

void ForgetTemporary(const std::string& path) {
  Registry& registry = TheRegistry();
  const std::lock_guard<std::mutex> guard(registry.lock);
  ::unlink(path.c_str());
  auto& list = registry.temporaries;
  list.erase(std::remove(list.begin(), list.end(), path), list.end());
}

// Blocked and ignored signals both survive exec, so a child needs this empty mask and these
// defaults to react to signals normally.
void ChildSignalState(sigset_t& mask, sigset_t& defaults) {
  sigemptyset(&mask);
  defaults = StopSet();
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGXFSZ);
}

}  // namespace rigport
