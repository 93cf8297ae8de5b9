/*
 * Reads whole input files, replaces output files by way of temporaries, and puts a buffer behind
 * std::cout that remembers a failed write. An output passes through StagedOutputs in two steps:
 * Add finds where the name leads and writes the bytes to a temporary beside it, or keeps them in
 * memory for a character device; Commit then writes the devices and renames the temporaries into
 * place. A failure before the renames therefore leaves the regular targets as they were.
 * StandardOutput needs Install before anything is printed and Finish after the last of it.
 */
#include "kit/KitFiles.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <streambuf>

#include "base/Paths.hpp"
#include "kit/KitSignals.hpp"

namespace rigport {
namespace {

std::string Describe(std::string_view action, const std::string& path, std::string_view reason) {
  return "cannot " + std::string(action) + " \"" + path + "\": " + std::string(reason);
}

std::string Describe(std::string_view action, const std::string& path, int err) {
  return Describe(action, path, std::strerror(err));
}

// Why a file of this kind is neither read nor replaced; empty for the kinds
// that are (regular files, and character devices for outputs).
std::string KindReason(mode_t mode, bool output) {
  if (S_ISREG(mode)) return std::string();
  // Devices such as /dev/null are written to directly, never replaced by a rename.
  if (S_ISCHR(mode) && output) return std::string();
  if (S_ISDIR(mode)) return std::strerror(EISDIR);
  // A character device gets this far only as an input.
  const char* kind = S_ISFIFO(mode)   ? "a FIFO"
                     : S_ISSOCK(mode) ? "a socket"
                     : S_ISBLK(mode)  ? "a block device"
                     : S_ISCHR(mode)  ? "a character device"
                                      : "no regular file";
  return std::string("it is ") + kind +
         (output ? "; rigkit writes regular files and devices such as /dev/null only"
                 : "; rigkit reads regular files only");
}

// The umask, read without changing it (umask() would, for a moment, for
// every thread): from /proc when it says, else the usual 022.
mode_t CurrentUmask() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("Umask:", 0) == 0) {
      // The value is octal and follows blanks, which strtoul skips: "Umask:" and then 0022 gives
      // 022.
      return static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8));
    }
  }
  return 022;
}

// One write may take only part of the bytes, so the rest is offered again until none is left. On
// false the reason is in errno, which callers read before any other call.
bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write of nothing sets no errno, so one is supplied for the message.
      if (n == 0) errno = EIO;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// "dir/a" gives "dir", "a" gives "." and "/a" gives "/", so a slash and a name can always be
// appended.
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
  // The limit ends a chain of links that leads back to itself.
  for (int hops = 0; hops <= 40; ++hops) {
    struct stat st;
    if (::lstat(current.c_str(), &st) != 0) {
      if (errno != ENOENT) break;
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
    target.resize(static_cast<std::size_t>(n));
    // A relative link counts from its own folder, not the working directory: "out/a" pointing to
    // "b" leads to "out/b".
    current = target.front() == '/' ? target : ParentOf(current) + "/" + target;
  }
  // When the hops run out no call has failed, and errno still holds an older value such as the
  // caller's ENOENT; too many links is the real reason.
  if (errno == 0 || errno == ENOENT) errno = ELOOP;
  error = Describe("write", path, errno);
  return false;
}

// A hidden name beside the target, short enough for any name's folder.
std::string TemporaryPattern(const std::string& target) {
  // The temporary must be in the target's folder, since rename cannot cross file systems.
  std::string name = NameOf(target);
  // With the dot in front and the 14 characters behind, 200 becomes 215, within the usual limit of
  // 255 for a name.
  if (name.size() > 200) name.resize(200);
  return ParentOf(target) + "/." + name + ".rigkit-XXXXXX";
}

bool OpenDirectOutput(const std::string& path, int& fd, std::string& error) {
  do {
    // Without O_CREAT, a device that has gone since is an error and no regular file appears in its
    // place.
    fd = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    error = Describe("write", path, errno);
    return false;
  }
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) {
    const int err = errno;
    ::close(fd);
    error = Describe("write", path,
                     S_ISCHR(st.st_mode) ? std::strerror(err) : KindReason(st.st_mode, true));
    return false;
  }
  return true;
}

// Descriptor 1 behind std::cout, its first failure kept.
class DescriptorBuffer : public std::streambuf {
 public:
  DescriptorBuffer() {
    // A descriptor 1 closed from the start is noted now: a file opened later could be given that
    // number, and the output would land in it.
    if (::fcntl(1, F_GETFD) < 0) error_ = EBADF;
    setp(buffer_, buffer_ + sizeof buffer_);
  }

  // The buffer is emptied even after a failure. Once error_ is set nothing more is written, so
  // output never resumes after a gap, and the first reason is kept.
  bool Flush() {
    const std::string_view pending(pbase(), static_cast<std::size_t>(pptr() - pbase()));
    setp(buffer_, buffer_ + sizeof buffer_);
    if (error_ == 0 && !WriteAll(1, pending)) error_ = errno;
    return error_ == 0;
  }
  int Error() const { return error_; }

 protected:
  int_type overflow(int_type c) override {
    // The result is not needed here, as error_ keeps it; the flush makes room for c.
    Flush();
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
      *pptr() = traits_type::to_char_type(c);
      pbump(1);
    }
    return traits_type::not_eof(c);
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    // With 65000 bytes pending 536 are free, so a piece of 1000 flushes first and is then copied.
    // A piece as large as the whole buffer goes straight to the descriptor, after the pending
    // bytes to keep the order.
    if (n >= epptr() - pptr()) {
      Flush();
      if (n >= static_cast<std::streamsize>(sizeof buffer_)) {
        if (error_ == 0 && !WriteAll(1, {s, static_cast<std::size_t>(n)})) error_ = errno;
        // All n count as taken even on a failure, which Flush and Finish report later.
        return n;
      }
    }
    std::memcpy(pptr(), s, static_cast<std::size_t>(n));
    pbump(static_cast<int>(n));
    return n;
  }
  int sync() override { return Flush() ? 0 : -1; }

 private:
  char buffer_[1 << 16];
  int error_ = 0;
};

// Null until Install, which Finish takes to mean there is nothing to check.
DescriptorBuffer* standardOutput = nullptr;

}  // namespace

bool ReadWholeFileText(const std::string& path, std::string& bytes, std::string& error) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    error = Describe("read", path, errno);
    return false;
  }
  // The kind is checked before opening, since opening a device or a FIFO can itself have effects.
  std::string reason = KindReason(st.st_mode, false);
  if (!reason.empty()) {
    error = Describe("read", path, reason);
    return false;
  }
  int fd;
  do {
    // Without waiting: the name may have become a FIFO since.
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    error = Describe("read", path, errno);
    return false;
  }
  // Checked again on the open descriptor, because the name may lead to another file by now.
  if (::fstat(fd, &st) != 0 || !(reason = KindReason(st.st_mode, false)).empty()) {
    if (reason.empty()) reason = std::strerror(errno);
    ::close(fd);
    error = Describe("read", path, reason);
    return false;
  }
  bytes.clear();
  // The size is only a hint to save reallocations; files under /proc report 0 yet have content.
  // The loop reads until the end.
  if (st.st_size > 0) bytes.reserve(static_cast<std::size_t>(st.st_size));
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int err = errno;
      ::close(fd);
      error = Describe("read", path, err);
      return false;
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return true;
}

// Three outcomes on success: a device under the name as given, an existing regular file under its
// real path, or a new name, possibly at the end of dangling links.
bool FindOutputPlace(const std::string& path, OutputPlace& place, std::string& error) {
  place = OutputPlace{};
  if (path.empty()) {
    error = Describe("write", path, ENOENT);
    return false;
  }
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    if (errno != ENOENT) {
      error = Describe("write", path, errno);
      return false;
    }
    // stat follows links, so ENOENT means either no such name or a link to nothing.
    return FollowToNewName(path, place.path, error);
  }
  const std::string reason = KindReason(st.st_mode, true);
  if (!reason.empty()) {
    error = Describe("write", path, reason);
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
    error = Describe("write", path, errno);
    return false;
  }
  place.path = real;
  std::free(real);
  return true;
}

StagedOutputs::~StagedOutputs() {
  RemoveTemporaries();
}

void StagedOutputs::RemoveTemporaries() {
  for (Staged& staged : staged_) {
    // An empty name marks a device or a temporary already renamed or removed, so repeated calls do
    // no harm, as when the destructor runs after a failed Commit.
    if (!staged.temporary.empty()) ForgetTemporary(staged.temporary);
    staged.temporary.clear();
  }
}

bool StagedOutputs::Add(const std::string& path, std::string_view bytes, std::string& error) {
  Staged staged;
  staged.name = path;
  if (!FindOutputPlace(path, staged.place, error)) return false;
  // Two names for one file would let the second rename discard the first one's bytes. Devices may
  // repeat, since each write goes out in turn.
  for (const Staged& other : staged_) {
    if (!staged.place.device && !other.place.device &&
        ResolvedPath(other.place.path) == ResolvedPath(staged.place.path)) {
      error = Describe("write", path, "it is also \"" + other.name + "\", written by the same run");
      return false;
    }
  }
  if (staged.place.device) {
    staged.deviceBytes.assign(bytes);
    staged_.push_back(std::move(staged));
    return true;
  }
  struct stat st;
  // mkostemp creates files with mode 0600, so the mode is set explicitly: the replaced file's own
  // bits, or for a new file 0666 less the umask, such as 0644 for 022.
  const mode_t mode =
      ::stat(staged.place.path.c_str(), &st) == 0 ? (st.st_mode & 07777) : (0666 & ~CurrentUmask());
  int fd = -1;
  staged.temporary = MakeTemporary([&] {
    std::string temp = TemporaryPattern(staged.place.path);
    fd = ::mkostemp(temp.data(), O_CLOEXEC);
    return fd < 0 ? std::string() : temp;
  });
  if (staged.temporary.empty()) {
    error = Describe("write", path, errno == EINTR ? "rigkit was stopped" : std::strerror(errno));
    return false;
  }
  bool ok = ::fchmod(fd, mode) == 0 && WriteAll(fd, bytes);
  // Taken before close, which may change errno; a failing close counts only when nothing failed
  // earlier.
  int err = errno;
  if (::close(fd) != 0 && ok) {
    ok = false;
    err = errno;
  }
  if (!ok) {
    ForgetTemporary(staged.temporary);
    error = Describe("write", path, err);
    return false;
  }
  staged_.push_back(std::move(staged));
  return true;
}

bool StagedOutputs::Commit(std::string& error) {
  // Devices go first because their writes may fail and cannot be undone, while the regular files
  // are still untouched.
  for (Staged& staged : staged_) {
    if (!staged.place.device) continue;
    int fd;
    if (!OpenDirectOutput(staged.place.path, fd, error)) return RemoveTemporaries(), false;
    bool ok = WriteAll(fd, staged.deviceBytes);
    int err = errno;
    if (::close(fd) != 0 && ok) {
      ok = false;
      err = errno;
    }
    if (!ok) {
      error = Describe("write", staged.name, err);
      RemoveTemporaries();
      return false;
    }
  }
  for (Staged& staged : staged_) {
    if (staged.place.device) continue;
    const bool renamed = FinishTemporary(staged.temporary, [&] {
      // Never over a file that became something else meanwhile.
      struct stat st;
      // lstat does not follow links, so a link put there meanwhile is refused too. A missing name
      // is fine and is simply created.
      if (::lstat(staged.place.path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        errno = EEXIST;
        return false;
      }
      return ::rename(staged.temporary.c_str(), staged.place.path.c_str()) == 0;
    });
    if (!renamed) {
      const int err = errno;
      error = err == EINTR    ? Describe("write", staged.name, "rigkit was stopped")
              : err == EEXIST ? Describe("write", staged.name, "it is no longer a regular file")
                              : Describe("write", staged.name, err);
      RemoveTemporaries();
      return false;
    }
    // The temporary's name no longer exists; cleared, it is passed over if a later rename fails.
    staged.temporary.clear();
  }
  staged_.clear();
  return true;
}

// If either step fails, outputs goes out of scope and its destructor clears up the temporary.
bool WriteFileReplacing(const std::string& path, std::string_view bytes, std::string& error) {
  StagedOutputs outputs;
  return outputs.Add(path, bytes, error) && outputs.Commit(error);
}

void StandardOutput::Install() {
  if (standardOutput != nullptr) return;
  standardOutput = new DescriptorBuffer;  // lives as long as std::cout may be used
  std::cout.rdbuf(standardOutput);
}

// Call it after the last output, since it closes descriptor 1.
bool StandardOutput::Finish(std::string& error) {
  if (standardOutput == nullptr) return true;
  std::cout.flush();
  // The buffer is asked directly because the stream knows only that it failed, not the errno.
  int err = standardOutput->Flush() ? 0 : standardOutput->Error();
  // A file system may report a failed write only when the file is closed.
  if (err == 0 && ::close(1) != 0 && errno != EINTR) err = errno;
  if (err == 0) return true;
  error = std::string("cannot write standard output: ") + std::strerror(err);
  return false;
}

}  // namespace rigport
