/*
 * Wraps the POSIX file calls so that an interrupted open, read or write is tried again, a partial
 * one is continued, and a failure ends the run with a site number for the step that failed.
 * ReadWholeFile and BinaryInput share OpenForReading; OutputFile gathers bytes in one buffer that
 * Flush empties when room runs out. Callers must Close an OutputFile to hear of late write errors,
 * because its destructor writes the remainder but ignores failures.
 */
#include "run/Files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include "run/RunError.hpp"

namespace rigport {
namespace {

constexpr std::size_t kOutputBufferSize = std::size_t{1} << 20;

int OpenForReading(const std::string& path, std::uint32_t site) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) FailFile(errno, site, "open", path);
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    // Kept before close, which may set errno itself.
    int err = errno;
    ::close(fd);
    FailFile(err, site, "open", path);
  }
  // Opening a directory read-only succeeds on POSIX systems and only a later read fails, so it is
  // refused here, under the open's own site.
  if (S_ISDIR(st.st_mode)) {
    ::close(fd);
    FailFile(EISDIR, site, "open", path);
  }
  return fd;
}

void CloseChecked(int fd, std::uint32_t site, const std::string& path) {
  // An interrupted close is not retried: on Linux the descriptor is already gone, and its number
  // may have been reused.
  if (::close(fd) != 0 && errno != EINTR) FailFile(errno, site + site::kSiteClose, "close", path);
}

}  // namespace

std::string ReadWholeFile(const std::string& path, std::uint32_t site) {
  int fd = OpenForReading(path, site);
  std::string data;
  struct stat st;
  std::size_t chunk = 1 << 16;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
    // A 100-byte file gets a 101-byte buffer: the first read fills 100, and the next still has 1
    // byte of room in which to return 0, so the buffer need not grow.
    chunk = static_cast<std::size_t>(st.st_size) + 1;
  }
  try {
    std::size_t used = 0;
    for (;;) {
      // Grow only when full: a regular file then takes one block of its own
      // size plus the byte that lets the read see the end.
      if (used == data.size()) data.resize(used + chunk);
      ssize_t n = ::read(fd, data.data() + used, data.size() - used);
      if (n < 0) {
        if (errno == EINTR) continue;
        int err = errno;
        ::close(fd);
        FailFile(err, site + site::kSiteRead, "read", path);
      }
      if (n == 0) break;
      used += static_cast<std::size_t>(n);
      // Makes each growth double the buffer once the first guess is outrun: 64 KiB, 128 KiB, then
      // 256 KiB for a long pipe.
      chunk = std::max<std::size_t>(chunk, used);
    }
    data.resize(used);
  } catch (const std::bad_alloc&) {
    ::close(fd);
    Fail(kErrorNoMemory, site + site::kSiteRead, "out of memory reading \"" + path + "\"");
  }
  CloseChecked(fd, site, path);
  return data;
}

bool FileExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

OutputFile::OutputFile(std::string path, std::uint32_t site) : path_(std::move(path)), site_(site) {
  buffer_ = static_cast<char*>(std::malloc(kOutputBufferSize));
  if (buffer_ == nullptr) Fail(kErrorNoMemory, site_, "out of memory for \"" + path_ + "\"");
  do {
    fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  } while (fd_ < 0 && errno == EINTR);
  if (fd_ < 0) {
    int err = errno;
    // A constructor that throws gets no destructor call, so the buffer must be freed here.
    std::free(buffer_);
    buffer_ = nullptr;
    FailFile(err, site_, "create", path_);
  }
}

OutputFile::~OutputFile() {
  // Unwinding from an error stop: what was written so far belongs in the file.
  if (fd_ >= 0) {
    std::size_t done = 0;
    while (done < used_) {
      ssize_t n = ::write(fd_, buffer_ + done, used_ - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    ::close(fd_);
  }
  std::free(buffer_);
}

void OutputFile::Flush() {
  std::size_t done = 0;
  while (done < used_) {
    ssize_t n = ::write(fd_, buffer_ + done, used_ - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      used_ = 0;  // keep the destructor from writing the same bytes again
      Fail(kErrorShortWrite, site_ + site::kSiteWrite,
           "cannot write \"" + path_ + "\": " + std::strerror(err));
    }
    if (n == 0) {
      used_ = 0;
      Fail(kErrorShortWrite, site_ + site::kSiteWrite,
           "cannot write \"" + path_ + "\": the file took no more bytes");
    }
    done += static_cast<std::size_t>(n);
  }
  used_ = 0;
}

// size must not exceed the 1 MiB buffer, since a flush can free no more than that. The bytes put
// at the pointer count only after Commit, which must come before the next Write, Reserve or Flush.
char* OutputFile::Reserve(std::size_t size) {
  if (kOutputBufferSize - used_ < size) Flush();
  return buffer_ + used_;
}

void OutputFile::Write(const void* data, std::size_t size) {
  const char* bytes = static_cast<const char*>(data);
  while (size > 0) {
    if (used_ == kOutputBufferSize) Flush();
    std::size_t room = kOutputBufferSize - used_;
    // With 10 bytes of room and 30 to write, 10 go in, the next turn flushes the full buffer, and
    // the other 20 start the empty one.
    std::size_t n = size < room ? size : room;
    std::memcpy(buffer_ + used_, bytes, n);
    used_ += n;
    bytes += n;
    size -= n;
  }
}

void OutputFile::Close() {
  if (fd_ < 0) return;
  Flush();
  int fd = fd_;
  // Cleared before the close is checked, so that a failure there does not let the destructor close
  // the descriptor a second time.
  fd_ = -1;
  CloseChecked(fd, site_, path_);
}

BinaryInput::BinaryInput(std::string path, std::uint32_t site, std::uint32_t shortReadSite)
    : path_(std::move(path)), site_(site), shortReadSite_(shortReadSite) {
  fd_ = OpenForReading(path_, site_);
}

BinaryInput::~BinaryInput() {
  if (fd_ >= 0) ::close(fd_);
}

void BinaryInput::ReadExact(void* data, std::size_t size, std::string_view what) {
  char* bytes = static_cast<char*>(data);
  std::size_t done = 0;
  while (done < size) {
    ssize_t n = ::read(fd_, bytes + done, size - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      FailFile(errno, site_ + site::kSiteRead, "read", path_);
    }
    if (n == 0) {
      // Counts from the start of the file: after 100 bytes read earlier, a 50-byte block that
      // stops at 20 is reported as ending after 120 bytes, 30 short.
      Fail(kErrorShortRead, shortReadSite_,
           "\"" + path_ + "\" ends after " + std::to_string(offset_ + done) + " bytes, " +
               std::to_string(size - done) + " bytes short of " + std::string(what));
    }
    done += static_cast<std::size_t>(n);
  }
  offset_ += size;
}

void BinaryInput::Close() {
  if (fd_ < 0) return;
  int fd = fd_;
  fd_ = -1;
  CloseChecked(fd, site_, path_);
}

}  // namespace rigport
