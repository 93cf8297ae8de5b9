/*
 * Stages a run's outputs and puts them in place at the end. FindOutputPlace resolves a name to a
 * device or to the file to be replaced; Stage then writes a file's bytes to a temporary beside it,
 * or holds a device's bytes or views of them. Commit writes the devices, then renames the
 * temporaries one by one. Temporaries not yet renamed are removed on a failed Commit or by the
 * destructor, but renames already done are not undone.
 */
#include "kit/files/OutputFiles.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "base/Paths.hpp"
#include "kit/files/KitFiles.hpp"
#include "kit/files/KitSignals.hpp"

namespace rigport {
namespace {

bool WriteAllPieces(int fd, std::span<const std::string_view> pieces) {
  for (const std::string_view piece : pieces) {
    if (!WriteAll(fd, piece)) return false;
  }
  return true;
}

// "out.txt" gives ".", "/out.txt" gives "/", and "a/b/out.txt" gives "a/b".
std::string ParentOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The name a dangling chain of links would create: each link's text taken
// from the folder the link is in, until a name that does not exist.
bool FollowToNewName(const std::string& path, std::string& end, std::string& error) {
  std::string current = path;
  // Bounded, so links that come to form a loop cannot hold it forever.
  for (int hops = 0; hops <= 40; ++hops) {
    struct stat st;
    if (::lstat(current.c_str(), &st) != 0) {
      if (errno != ENOENT) break;
      // ENOENT also comes from a missing folder; that shows only when the temporary is made there.
      end = current;
      return true;
    }
    if (!S_ISLNK(st.st_mode)) {
      errno = EEXIST;  // it came into being meanwhile
      break;
    }
    std::string target(PATH_MAX, '\0');
    const ssize_t n = ::readlink(current.c_str(), target.data(), target.size());
    if (n < 0) break;
    // readlink adds no terminating zero; its count is the length.
    target.resize(static_cast<std::size_t>(n));
    // A link /a/x holding "b/y" leads to /a/b/y; one holding "/b/y" leads to /b/y.
    current = target.front() == '/' ? target : ParentOf(current) + "/" + target;
  }
  // Running out of hops is no failed call and sets no errno, so a left-over 0 or ENOENT becomes
  // ELOOP; other errors keep their text.
  if (errno == 0 || errno == ENOENT) errno = ELOOP;
  error = FileFailure("write", path, errno);
  return false;
}

// A hidden name beside the target, short enough for any name's folder.
std::string TemporaryPattern(const std::string& target) {
  std::string name = NameOf(target);
  // With the dot and the 14 characters of the suffix this makes at most 215 bytes, under the usual
  // limit of 255 for a name.
  if (name.size() > 200) name.resize(200);
  return ParentOf(target) + "/." + name + ".rigkit-XXXXXX";
}

}  // namespace

std::string WriteTemporaryBeside(const std::string& target, mode_t mode, std::string_view bytes) {
  return WriteTemporaryBeside(target, mode, std::span(&bytes, 1));
}

// Returns the temporary's path, or an empty string with errno set. The path stays in the registry,
// so the caller must pass it to FinishTemporary or ForgetTemporary. The descriptor leaves the
// callback by reference, so the bytes are written without holding the registry's lock.
std::string WriteTemporaryBeside(const std::string& target, mode_t mode,
                                 std::span<const std::string_view> pieces) {
  int fd = -1;
  const std::string temporary = MakeTemporary([&] {
    std::string temp = TemporaryPattern(target);
    fd = ::mkostemp(temp.data(), O_CLOEXEC);
    return fd < 0 ? std::string() : temp;
  });
  if (temporary.empty()) return temporary;
  // mkostemp creates the file with mode 0600. fchmod applies no umask, so mode must already have
  // it taken off.
  bool ok = ::fchmod(fd, mode) == 0 && WriteAllPieces(fd, pieces);
  int err = errno;
  // close can report a late write error; it counts only if nothing failed before, so the first
  // error is kept.
  if (::close(fd) != 0 && ok) {
    ok = false;
    err = errno;
  }
  if (ok) return temporary;
  ForgetTemporary(temporary);
  // Put back because the clean-up may have changed errno.
  errno = err;
  return std::string();
}

namespace {

bool OpenDirectOutput(const std::string& path, int& fd, std::string& error) {
  do {
    // Without waiting: a name that has become a FIFO since it was looked at
    // would hold the open until a reader came.
    fd = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    // Opening a FIFO without a reader for writing, without waiting, fails with ENXIO, as does
    // opening a socket.
    error = FileFailure("write", path,
                        errno == ENXIO ? "it is a FIFO or socket" : std::strerror(errno));
    return false;
  }
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    const int err = errno;
    ::close(fd);
    error = FileFailure("write", path, err);
    return false;
  }
  // Judged on the descriptor, since the name may have changed since it was staged; a regular file
  // here would be written over in place. KindRefusal has no reason against one, hence the text of
  // its own.
  if (!S_ISCHR(st.st_mode)) {
    ::close(fd);
    const std::string reason = KindRefusal(st.st_mode, true);
    error = FileFailure("write", path, reason.empty() ? "it is no longer a device" : reason);
    return false;
  }
  // A device is written as it always is, waiting when it must.
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return true;
}

}  // namespace

// Read from /proc because umask() can only tell the mask by setting it, for the whole process. The
// digits are octal and strtoul skips the blank before them: "Umask: 0022" gives 022. Without that
// line, 022 is assumed.
mode_t CurrentUmask() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("Umask:", 0) == 0) {
      return static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8));
    }
  }
  return 022;
}

bool FindOutputPlace(const std::string& path, OutputPlace& place, std::string& error) {
  place = OutputPlace{};
  if (path.empty()) {
    error = FileFailure("write", path, ENOENT);
    return false;
  }
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    if (errno != ENOENT) {
      error = FileFailure("write", path, errno);
      return false;
    }
    // stat follows links, so ENOENT means either that nothing has this name or that a link
    // dangles; both end at the name to create.
    return FollowToNewName(path, place.path, error);
  }
  const std::string reason = KindRefusal(st.st_mode, true);
  if (!reason.empty()) {
    error = FileFailure("write", path, reason);
    return false;
  }
  if (S_ISCHR(st.st_mode)) {
    place.path = path;
    place.device = true;
    return true;
  }
  // A regular file: the one the links end at is replaced, beside itself.
  char* real = ::realpath(path.c_str(), nullptr);
  if (real == nullptr) {
    error = FileFailure("write", path, errno);
    return false;
  }
  place.path = real;
  std::free(real);
  return true;
}

StagedOutputs::~StagedOutputs() {
  RemoveTemporaries();
}

// Skips empty names, so entries already renamed are left alone and the destructor can run it again
// after a failed Commit.
void StagedOutputs::RemoveTemporaries() {
  for (Staged& staged : staged_) {
    if (!staged.temporary.empty()) ForgetTemporary(staged.temporary);
    staged.temporary.clear();
  }
}

// A device's bytes are copied, so the caller may drop them once this returns.
bool StagedOutputs::Add(const std::string& path, std::string_view bytes, std::string& error) {
  return Stage(path, std::span(&bytes, 1), true, error);
}

// For a device only views are kept, so the bytes must stay alive and unchanged until Commit; for a
// regular file they are already written on return.
bool StagedOutputs::AddInPlace(const std::string& path, std::string_view bytes,
                               std::string& error) {
  return Stage(path, std::span(&bytes, 1), false, error);
}

bool StagedOutputs::AddInPlace(const std::string& path, std::span<const std::string_view> pieces,
                               std::string& error) {
  return Stage(path, pieces, false, error);
}

// A failure adds no entry and leaves those staged earlier as they were.
bool StagedOutputs::Stage(const std::string& path, std::span<const std::string_view> pieces,
                          bool copy, std::string& error) {
  Staged staged;
  staged.name = path;
  if (!FindOutputPlace(path, staged.place, error)) return false;
  for (const Staged& other : staged_) {
    // Two entries for one file would both be renamed onto it and the first one's bytes lost. A
    // device may be named twice: it gets both, in order.
    if (!staged.place.device && !other.place.device &&
        ResolvedPath(other.place.path) == ResolvedPath(staged.place.path)) {
      error =
          FileFailure("write", path, "it is also \"" + other.name + "\", written by the same run");
      return false;
    }
  }
  if (staged.place.device) {
    if (copy) {
      for (const std::string_view piece : pieces) staged.deviceCopy.append(piece);
    } else {
      staged.devicePieces.assign(pieces.begin(), pieces.end());
    }
    staged.copied = copy;
    staged_.push_back(std::move(staged));
    return true;
  }
  struct stat st;
  // A replaced file hands its permission bits on to the new one; a new file gets 0666 less the
  // umask, so 022 gives 0644.
  const mode_t mode =
      ::stat(staged.place.path.c_str(), &st) == 0 ? (st.st_mode & 07777) : (0666 & ~CurrentUmask());
  staged.temporary = WriteTemporaryBeside(staged.place.path, mode, pieces);
  // EINTR is what MakeTemporary sets once a stop has closed the registry.
  if (staged.temporary.empty()) {
    error =
        FileFailure("write", path, errno == EINTR ? "rigkit was stopped" : std::strerror(errno));
    return false;
  }
  staged_.push_back(std::move(staged));
  return true;
}

bool StagedOutputs::Commit(std::string& error) {
  // Devices come first: if a write to one fails, no regular file has been replaced yet.
  for (Staged& staged : staged_) {
    if (!staged.place.device) continue;
    int fd;
    if (!OpenDirectOutput(staged.place.path, fd, error)) return RemoveTemporaries(), false;
    const std::string_view copied = staged.deviceCopy;
    bool ok = staged.copied ? WriteAll(fd, copied) : WriteAllPieces(fd, staged.devicePieces);
    int err = errno;
    if (::close(fd) != 0 && ok) {
      ok = false;
      err = errno;
    }
    if (!ok) {
      error = FileFailure("write", staged.name, err);
      RemoveTemporaries();
      return false;
    }
  }
  for (Staged& staged : staged_) {
    if (staged.place.device) continue;
    // Runs under the registry's lock: a stop comes either before, and nothing is renamed, or
    // after, when the path is off the list.
    const bool renamed = FinishTemporary(staged.temporary, [&] {
      // Never over a file that became something else meanwhile.
      struct stat st;
      // lstat, so that a symbolic link put there meanwhile is refused too; a name that does not
      // exist goes on to the rename.
      if (::lstat(staged.place.path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        errno = EEXIST;
        return false;
      }
      return ::rename(staged.temporary.c_str(), staged.place.path.c_str()) == 0;
    });
    if (!renamed) {
      const int err = errno;
      error = err == EINTR    ? FileFailure("write", staged.name, "rigkit was stopped")
              : err == EEXIST ? FileFailure("write", staged.name, "it is no longer a regular file")
                              : FileFailure("write", staged.name, err);
      RemoveTemporaries();
      return false;
    }
    // The temporary's name is gone now; cleared, it is passed over if a later rename fails.
    staged.temporary.clear();
  }
  staged_.clear();
  return true;
}

bool WriteFileReplacing(const std::string& path, std::string_view bytes, std::string& error) {
  return WriteFileReplacing(path, std::span(&bytes, 1), error);
}

// The pieces need to last only for this call, as Commit runs before it returns.
bool WriteFileReplacing(const std::string& path, std::span<const std::string_view> pieces,
                        std::string& error) {
  StagedOutputs outputs;
  return outputs.AddInPlace(path, pieces, error) && outputs.Commit(error);
}

}  // namespace rigport
