// What rigkit does when it is told to stop (SIGINT, SIGTERM, SIGHUP): every
// temporary file it made is removed and no new file gets a final name.
// A write past the file-size limit or into a closed pipe is an error that
// the writer reports (EFBIG, EPIPE), never a silent end: SIGXFSZ and SIGPIPE
// are ignored.
//
// The stop signals are taken by a thread of their own (sigwait), so the
// clean-up is ordinary code, under the same lock as the file operations it
// must not interleave with.
#pragma once

#include <signal.h>

#include <functional>
#include <string>

namespace rigport {

// Blocks the stop signals in the calling thread (and so in every thread it
// starts later), ignores SIGPIPE and SIGXFSZ, and starts the thread that
// takes the stop signals. Call first in main, before any other thread.
void InstallStopSignals();

// The first stop signal that came, or 0.
int StopSignal();

// Runs on the signal thread when a stop signal comes, after the temporaries
// are removed: batch ends its children and lets its workers wind down, to
// report as far as it got. Without a handler, and on a second signal, the
// process ends at once with status 128 + signal. An empty function removes it.
void SetStopHandler(std::function<void(int)> handler);

// Once stopped, no temporary can be made or renamed; batch's main thread,
// its workers ended, allows them again for its report.
void AllowFilesAfterStop();

// The temporaries' registry (OutputFiles, batch). MakeTemporary runs `make`,
// which creates a file and returns its path (empty on failure, errno set),
// and records the path, both under the registry's lock, so that no signal
// falls between them; once stopped it makes nothing and returns empty with
// errno EINTR. FinishTemporary runs `finish` (a rename, say) under the lock
// and, when it succeeds, forgets the path; once stopped it returns false with
// errno EINTR and does not run it. ForgetTemporary removes the file and
// forgets the path. A temporary may be a folder holding files only (batch's
// run folders): removing it removes them too.
std::string MakeTemporary(const std::function<std::string()>& make);
bool FinishTemporary(const std::string& path, const std::function<bool()>& finish);
void ForgetTemporary(const std::string& path);

// The signal state a child program should start with (posix_spawnattr's
// sigmask and sigdefault): nothing blocked; the stop signals, SIGPIPE and
// SIGXFSZ at their default actions.
void ChildSignalState(sigset_t& mask, sigset_t& defaults);

}  // namespace rigport
