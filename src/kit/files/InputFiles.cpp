#include "kit/files/InputFiles.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "base/Blocks.hpp"  // RIGPORT_ADDRESS_SANITIZER
#include "kit/files/KitFiles.hpp"

#ifdef RIGPORT_ADDRESS_SANITIZER
#include <sanitizer/asan_interface.h>
#endif

namespace rigport {
namespace {

// Opens a text input by the rule: a regular file only, refused from its kind
// before it is opened and again on the descriptor, opened without waiting
// (the name may have become a FIFO since). st is the descriptor's.
bool OpenRegularInput(const std::string& path, int& fd, struct stat& st, std::string& error) {
  if (::stat(path.c_str(), &st) != 0) {
    error = FileFailure("read", path, errno);
    return false;
  }
  std::string reason = KindRefusal(st.st_mode, false);
  if (!reason.empty()) {
    error = FileFailure("read", path, reason);
    return false;
  }
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    error = FileFailure("read", path, errno);
    return false;
  }
  if (::fstat(fd, &st) != 0 || !(reason = KindRefusal(st.st_mode, false)).empty()) {
    if (reason.empty()) reason = std::strerror(errno);
    ::close(fd);
    error = FileFailure("read", path, reason);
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
      error = FileFailure("read", path, err);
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
    error = FileFailure("read", path, err);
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
        error = FileFailure("read", path, err);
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
      error = FileFailure("read", path, err);
      return false;
    }
    if (n == 0) break;
    buffer.size_ += static_cast<std::size_t>(n);
  }
  ::close(fd);
  return true;
}

}  // namespace rigport
