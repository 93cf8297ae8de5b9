#include "kit/files/KitFiles.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <streambuf>

#include "base/Blocks.hpp"
#include "base/Paths.hpp"
#include "kit/files/KitSignals.hpp"

#ifdef RIGPORT_ADDRESS_SANITIZER
#include <sanitizer/asan_interface.h>
#endif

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
  if (S_ISCHR(mode) && output) return std::string();
  if (S_ISDIR(mode)) return std::strerror(EISDIR);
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
      return static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8));
    }
  }
  return 022;
}

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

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
    current = target.front() == '/' ? target : ParentOf(current) + "/" + target;
  }
  if (errno == 0 || errno == ENOENT) errno = ELOOP;
  error = Describe("write", path, errno);
  return false;
}

// A hidden name beside the target, short enough for any name's folder.
std::string TemporaryPattern(const std::string& target) {
  std::string name = NameOf(target);
  if (name.size() > 200) name.resize(200);
  return ParentOf(target) + "/." + name + ".rigkit-XXXXXX";
}

bool OpenDirectOutput(const std::string& path, int& fd, std::string& error) {
  do {
    // Without waiting: a name that has become a FIFO since it was looked at
    // would hold the open until a reader came.
    fd = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    error =
        Describe("write", path, errno == ENXIO ? "it is a FIFO or socket" : std::strerror(errno));
    return false;
  }
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    const int err = errno;
    ::close(fd);
    error = Describe("write", path, err);
    return false;
  }
  if (!S_ISCHR(st.st_mode)) {
    ::close(fd);
    const std::string reason = KindReason(st.st_mode, true);
    error = Describe("write", path, reason.empty() ? "it is no longer a device" : reason);
    return false;
  }
  // A device is written as it always is, waiting when it must.
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return true;
}

// Descriptor 1 behind std::cout, its first failure kept.
class DescriptorBuffer : public std::streambuf {
 public:
  DescriptorBuffer() {
    if (::fcntl(1, F_GETFD) < 0) error_ = EBADF;
    setp(buffer_, buffer_ + sizeof buffer_);
  }

  bool Flush() {
    const std::string_view pending(pbase(), static_cast<std::size_t>(pptr() - pbase()));
    setp(buffer_, buffer_ + sizeof buffer_);
    if (error_ == 0 && !WriteAll(1, pending)) error_ = errno;
    return error_ == 0;
  }
  int Error() const { return error_; }

 protected:
  int_type overflow(int_type c) override {
    Flush();
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
      *pptr() = traits_type::to_char_type(c);
      pbump(1);
    }
    return traits_type::not_eof(c);
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    if (n >= epptr() - pptr()) {
      Flush();
      if (n >= static_cast<std::streamsize>(sizeof buffer_)) {
        if (error_ == 0 && !WriteAll(1, {s, static_cast<std::size_t>(n)})) error_ = errno;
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

DescriptorBuffer* standardOutput = nullptr;

}  // namespace

namespace {

// Opens a text input by the rule: a regular file only, refused from its kind
// before it is opened and again on the descriptor, opened without waiting
// (the name may have become a FIFO since). st is the descriptor's.
bool OpenRegularInput(const std::string& path, int& fd, struct stat& st, std::string& error) {
  if (::stat(path.c_str(), &st) != 0) {
    error = Describe("read", path, errno);
    return false;
  }
  std::string reason = KindReason(st.st_mode, false);
  if (!reason.empty()) {
    error = Describe("read", path, reason);
    return false;
  }
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    error = Describe("read", path, errno);
    return false;
  }
  if (::fstat(fd, &st) != 0 || !(reason = KindReason(st.st_mode, false)).empty()) {
    if (reason.empty()) reason = std::strerror(errno);
    ::close(fd);
    error = Describe("read", path, reason);
    return false;
  }
  return true;
}

// Reads into [at, at + room): the bytes read, 0 at the end, -1 on failure
// (errno set).
ssize_t ReadSome(int fd, char* at, std::size_t room) {
  for (;;) {
    const ssize_t n = ::read(fd, at, room);
    if (n >= 0 || errno != EINTR) return n;
  }
}

std::size_t PageSize() {
  static const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  return page;
}

std::size_t RoundUpToPage(std::size_t n) {
  return (n + PageSize() - 1) / PageSize() * PageSize();
}

}  // namespace

namespace {

// At most limit bytes from the start of a text input.
bool ReadRegularFile(const std::string& path, std::size_t limit, std::string& bytes,
                     std::string& error) {
  int fd;
  struct stat st;
  if (!OpenRegularInput(path, fd, st, error)) return false;
  bytes.clear();
  if (st.st_size > 0) bytes.reserve(std::min(static_cast<std::size_t>(st.st_size), limit));
  char buffer[1 << 16];
  while (bytes.size() < limit) {
    const ssize_t n = ReadSome(fd, buffer, std::min(sizeof buffer, limit - bytes.size()));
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

}  // namespace

bool ReadWholeFileText(const std::string& path, std::string& bytes, std::string& error) {
  return ReadRegularFile(path, SIZE_MAX, bytes, error);
}

bool ReadFileStart(const std::string& path, std::size_t count, std::string& bytes,
                   std::string& error) {
  return ReadRegularFile(path, count, bytes, error);
}

FileBuffer::~FileBuffer() {
  Unmap();
}

void FileBuffer::Unmap() {
  if (data_ == nullptr) return;
#ifdef RIGPORT_ADDRESS_SANITIZER
  // The shadow of a released front would outlive the mapping and stain the next one there.
  ASAN_UNPOISON_MEMORY_REGION(data_, mapped_);
#endif
  ::munmap(data_, mapped_);
  data_ = nullptr;
  size_ = mapped_ = released_ = 0;
}

void FileBuffer::ReleaseBefore(std::size_t offset) {
  if (offset > size_) offset = size_;
  const std::size_t end = offset / PageSize() * PageSize();
  if (end <= released_) return;
#ifdef RIGPORT_ADDRESS_SANITIZER
  ASAN_POISON_MEMORY_REGION(data_ + released_, end - released_);
#endif
  // Private anonymous pages: given back at once, and their bytes with them.
  ::madvise(data_ + released_, end - released_, MADV_DONTNEED);
  released_ = end;
}

bool ReadWholeFile(const std::string& path, FileBuffer& buffer, std::string& error) {
  buffer.Unmap();
  int fd;
  struct stat st;
  if (!OpenRegularInput(path, fd, st, error)) return false;
  // One byte past the size it has now, so that one read sees the end.
  std::size_t mapped = RoundUpToPage(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 0) + 1);
  void* map = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (map == MAP_FAILED) {
    const int err = errno;
    ::close(fd);
    error = Describe("read", path, err);
    return false;
  }
  buffer.data_ = static_cast<char*>(map);
  buffer.mapped_ = mapped;
  for (;;) {
    if (buffer.size_ == buffer.mapped_) {
      // The file grew while it was read.
      map = ::mremap(buffer.data_, buffer.mapped_, 2 * buffer.mapped_, MREMAP_MAYMOVE);
      if (map == MAP_FAILED) {
        const int err = errno;
        ::close(fd);
        buffer.Unmap();
        error = Describe("read", path, err);
        return false;
      }
      buffer.data_ = static_cast<char*>(map);
      buffer.mapped_ *= 2;
    }
    const ssize_t n = ReadSome(fd, buffer.data_ + buffer.size_, buffer.mapped_ - buffer.size_);
    if (n < 0) {
      const int err = errno;
      ::close(fd);
      buffer.Unmap();
      error = Describe("read", path, err);
      return false;
    }
    if (n == 0) break;
    buffer.size_ += static_cast<std::size_t>(n);
  }
  ::close(fd);
  return true;
}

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
    if (!staged.temporary.empty()) ForgetTemporary(staged.temporary);
    staged.temporary.clear();
  }
}

bool StagedOutputs::Add(const std::string& path, std::string_view bytes, std::string& error) {
  return Stage(path, bytes, true, error);
}

bool StagedOutputs::AddInPlace(const std::string& path, std::string_view bytes,
                               std::string& error) {
  return Stage(path, bytes, false, error);
}

bool StagedOutputs::Stage(const std::string& path, std::string_view bytes, bool copy,
                          std::string& error) {
  Staged staged;
  staged.name = path;
  if (!FindOutputPlace(path, staged.place, error)) return false;
  for (const Staged& other : staged_) {
    if (!staged.place.device && !other.place.device &&
        ResolvedPath(other.place.path) == ResolvedPath(staged.place.path)) {
      error = Describe("write", path, "it is also \"" + other.name + "\", written by the same run");
      return false;
    }
  }
  if (staged.place.device) {
    if (copy) {
      staged.deviceCopy.assign(bytes);
    } else {
      staged.deviceBytes = bytes;
    }
    staged.copied = copy;
    staged_.push_back(std::move(staged));
    return true;
  }
  struct stat st;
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
  for (Staged& staged : staged_) {
    if (!staged.place.device) continue;
    int fd;
    if (!OpenDirectOutput(staged.place.path, fd, error)) return RemoveTemporaries(), false;
    bool ok =
        WriteAll(fd, staged.copied ? std::string_view(staged.deviceCopy) : staged.deviceBytes);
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
    staged.temporary.clear();
  }
  staged_.clear();
  return true;
}

bool WriteFileReplacing(const std::string& path, std::string_view bytes, std::string& error) {
  StagedOutputs outputs;
  return outputs.AddInPlace(path, bytes, error) && outputs.Commit(error);
}

void StandardOutput::Install() {
  if (standardOutput != nullptr) return;
  standardOutput = new DescriptorBuffer;  // lives as long as std::cout may be used
  std::cout.rdbuf(standardOutput);
  // A closed standard descriptor is the number the next open gets, so an
  // input or a temporary would take the bytes meant for standard output or
  // error: each is held on /dev/null instead (a closed standard output has
  // already been noted as its failure).
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    const int null = ::open("/dev/null", O_RDWR | O_NOCTTY);
    if (null >= 0 && null != fd) {
      ::dup2(null, fd);
      ::close(null);
    }
  }
}

bool StandardOutput::Finish(std::string& error) {
  if (standardOutput == nullptr) return true;
  std::cout.flush();
  int err = standardOutput->Flush() ? 0 : standardOutput->Error();
  // A file system may report a failed write only when the file is closed.
  if (err == 0 && ::close(1) != 0 && errno != EINTR) err = errno;
  if (err == 0) return true;
  error = std::string("cannot write standard output: ") + std::strerror(err);
  return false;
}

}  // namespace rigport
