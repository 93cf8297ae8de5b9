#include "base/Files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "base/Blocks.hpp"
#include "base/RunError.hpp"

namespace rigport {
namespace {

// Output is gathered in a small buffer first, so a short file costs little
// memory, and in a large one once the small one has filled.
constexpr std::size_t kFirstOutputBuffer = std::size_t{1} << 16;
constexpr std::size_t kOutputBufferSize = std::size_t{1} << 20;

[[noreturn]] void FailNotRegular(std::uint32_t site, const std::string& path) {
  Fail(kErrorAccessDenied, site,
       "cannot open \"" + path + "\": it is not a regular file (a pipe, socket or device)");
}

// A failed open of a socket, or of a FIFO without a reader, says ENXIO;
// those are refused as what they are.
[[noreturn]] void FailOpen(int err, std::uint32_t site, std::string_view action,
                           const std::string& path) {
  struct stat st;
  if (err == ENXIO && ::stat(path.c_str(), &st) == 0 &&
      (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode))) {
    FailNotRegular(site, path);
  }
  FailFile(err, site, action, path);
}

// Back to blocking reads and writes once the open has not stalled: a device
// then behaves as it always did. A regular file ignores O_NONBLOCK, so its
// flags are left as they are (two system calls a file saved).
void ClearNonBlocking(int fd, mode_t mode) {
  if (S_ISREG(mode)) return;
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
}

// Opens without blocking, so that a FIFO cannot stall the open, and checks
// the type on the descriptor itself: what was checked is what is read.
// Text inputs must be regular files: a FIFO would stall the read, a device
// such as /dev/zero never end. A directory is refused as access denied.
// st is what the descriptor's fstat found.
int OpenForReading(const std::string& path, std::uint32_t site, bool regularOnly, struct stat& st) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) FailOpen(errno, site, "open", path);
  if (::fstat(fd, &st) != 0) {
    int err = errno;
    ::close(fd);
    FailFile(err, site, "open", path);
  }
  if (S_ISDIR(st.st_mode)) {
    ::close(fd);
    FailFile(EISDIR, site, "open", path);
  }
  if (regularOnly && !S_ISREG(st.st_mode)) {
    ::close(fd);
    FailNotRegular(site, path);
  }
  ClearNonBlocking(fd, st.st_mode);
  return fd;
}

void CloseChecked(int fd, std::uint32_t site, const std::string& path) {
  if (::close(fd) != 0 && errno != EINTR) FailFile(errno, site + site::kSiteClose, "close", path);
}

}  // namespace

FileBytes::FileBytes(BlockPool& blocks, std::string_view bytes) : blocks_(&blocks) {
  data_ = static_cast<char*>(blocks.Obtain(bytes.size()));
  if (data_ == nullptr) Fail(kErrorNoMemory, site::kAllocate, "out of memory for a copy of a file");
  if (!bytes.empty()) std::memcpy(data_, bytes.data(), bytes.size());
  size_ = capacity_ = bytes.size();
}

FileBytes FileBytes::View(std::string_view bytes) {
  FileBytes view;
  view.data_ = const_cast<char*>(bytes.data());  // never written through: the class is read-only
  view.size_ = bytes.size();
  return view;
}

FileBytes::~FileBytes() {
  if (blocks_ != nullptr) blocks_->GiveBack(data_);
}

void FileBytes::Swap(FileBytes& other) noexcept {
  std::swap(data_, other.data_);
  std::swap(size_, other.size_);
  std::swap(capacity_, other.capacity_);
  std::swap(blocks_, other.blocks_);
}

FileBytes ReadWholeFile(BlockPool& blocks, const std::string& path, std::uint32_t site) {
  struct stat st;
  const int fd = OpenForReading(path, site, true, st);
  return ReadDescriptor(blocks, fd, st, path, site);
}

FileBytes ReadWholeDescriptor(BlockPool& blocks, int fd, const std::string& path,
                              std::uint32_t site) {
  struct stat st;
  if (::fstat(fd, &st) != 0) st.st_mode = 0;  // of no known kind: read block by block
  return ReadDescriptor(blocks, fd, st, path, site);
}

FileBytes ReadDescriptor(BlockPool& blocks, int fd, const struct stat& st, const std::string& path,
                         std::uint32_t site) {
  FileBytes bytes;
  bytes.blocks_ = &blocks;
  std::size_t chunk = 1 << 16;
  if (S_ISREG(st.st_mode) && st.st_size > 0) chunk = static_cast<std::size_t>(st.st_size) + 1;
  for (;;) {
    // Grow only when full: a regular file then takes one block of its own
    // size plus the byte that lets the read see the end.
    if (bytes.size_ == bytes.capacity_) {
      const std::size_t capacity = bytes.capacity_ + chunk;
      char* grown =
          capacity >= bytes.capacity_ ? static_cast<char*>(blocks.Obtain(capacity)) : nullptr;
      if (grown == nullptr) {
        ::close(fd);
        Fail(kErrorNoMemory, site + site::kSiteRead, "out of memory reading \"" + path + "\"");
      }
      if (bytes.size_ > 0) std::memcpy(grown, bytes.data_, bytes.size_);
      blocks.GiveBack(bytes.data_);
      bytes.data_ = grown;
      bytes.capacity_ = capacity;
    }
    ssize_t n = ::read(fd, bytes.data_ + bytes.size_, bytes.capacity_ - bytes.size_);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      FailFile(err, site + site::kSiteRead, "read", path);
    }
    if (n == 0) break;
    bytes.size_ += static_cast<std::size_t>(n);
    chunk = std::max<std::size_t>(chunk, bytes.size_);
  }
  CloseChecked(fd, site, path);
  return bytes;
}

void OutputFile::Create(std::uint32_t site, bool keepForReading) {
  site_ = site;
  if (memory_ != nullptr) {
    // As a file is made or emptied: from its start.
    created_ = true;
    used_ = 0;
    if (capacity_ == 0) MakeRoom(kFirstOutputBuffer);
    return;
  }
  if (fd_ >= 0) {
    // Kept open since the container: the text is written over it from the
    // start, and what it leaves of it is cut when the file is done.
    Flush();
    length_ = std::max(length_, written_);
    if (::lseek(fd_, 0, SEEK_SET) != 0) FailFile(errno, site_, "create", path_);
    written_ = 0;
    return;
  }
  if (buffer_ == nullptr) {
    buffer_ = static_cast<char*>(blocks_->Obtain(kFirstOutputBuffer));
    if (buffer_ == nullptr) Fail(kErrorNoMemory, site_, "out of memory for \"" + path_ + "\"");
    capacity_ = kFirstOutputBuffer;
  }
  // Readable too only where it is (or will be) a regular file: a device is
  // opened as it always was. What the caller found there is not looked up again.
  struct stat st;
  written_ = 0;
  int access = O_WRONLY;
  if (keepForReading &&
      (found_ != Found::kNotLooked
           ? found_ == Found::kRegularOrAbsent
           : (::stat(path_.c_str(), &st) == 0 ? S_ISREG(st.st_mode) : errno == ENOENT))) {
    access = O_RDWR;
  }
  // Without blocking: a FIFO with no reader then fails at once (ENXIO), and
  // one with a reader is refused below, before anything is written to it.
  // The run's output (kept for reading) is not truncated at the open: an
  // earlier run's bytes are written over and what is left of them is cut
  // when the file is done (CutStaleBytes). Any other, such as cache.dat,
  // which later runs read, is truncated as it is opened, so that a run
  // killed while writing it never leaves new bytes before an earlier run's.
  const int truncate = keepForReading ? 0 : O_TRUNC;
  for (;;) {
    fd_ = ::open(path_.c_str(), access | O_CREAT | O_CLOEXEC | O_NONBLOCK | truncate, 0666);
    if (fd_ >= 0) break;
    if (errno == EINTR) continue;
    if (errno == EACCES && access == O_RDWR) {
      access = O_WRONLY;  // writable but not readable: read back by name, which says so
      continue;
    }
    break;
  }
  if (fd_ < 0) {
    int err = errno;
    blocks_->GiveBack(buffer_);
    buffer_ = nullptr;
    FailOpen(err, site_, "create", path_);
  }
  // Character devices stay allowed (/dev/null takes everything, /dev/full
  // refuses it); pipes and sockets would stall or take a run's bytes away.
  const bool known = ::fstat(fd_, &st) == 0;
  if (known && (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode))) {
    ::close(fd_);
    fd_ = -1;
    blocks_->GiveBack(buffer_);
    buffer_ = nullptr;
    FailNotRegular(site_, path_);
  }
  readable_ = access == O_RDWR && known && S_ISREG(st.st_mode);
  length_ = known && S_ISREG(st.st_mode) ? static_cast<std::uint64_t>(st.st_size) : 0;
  // Of no known kind: emptied at once, as the truncating open did (a device ignores it).
  if (!known) static_cast<void>(::ftruncate(fd_, 0));
  ClearNonBlocking(fd_, known ? st.st_mode : 0);
}

bool OutputFile::CutStaleBytes() {
  if (length_ <= written_) return true;
  if (::ftruncate(fd_, static_cast<off_t>(written_)) != 0) return false;
  length_ = written_;
  return true;
}

OutputFile::~OutputFile() {
  // Unwinding from an error stop: what was written so far belongs in the file.
  if (memory_ != nullptr) {
    SettleMemory();
    return;
  }
  if (fd_ >= 0) {
    std::size_t done = 0;
    while (done < used_) {
      ssize_t n = ::write(fd_, buffer_ + done, used_ - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
      written_ += static_cast<std::size_t>(n);
    }
    CutStaleBytes();
    ::close(fd_);
  }
  if (blocks_ != nullptr) blocks_->GiveBack(buffer_);
}

void OutputFile::SettleMemory() {
  memory_->resize(created_ ? used_ : 0);
  buffer_ = memory_->data();
  capacity_ = memory_->size();
}

void OutputFile::Flush() {
  if (memory_ != nullptr) return;  // the bytes are where they belong
  WriteOut(buffer_, used_);
  used_ = 0;
}

void OutputFile::WriteOut(const char* bytes, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    ssize_t n = ::write(fd_, bytes + done, size - done);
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
    written_ += static_cast<std::size_t>(n);  // exact also when a later write fails
  }
}

void OutputFile::MakeRoom(std::size_t size) {
  if (memory_ != nullptr) {
    // Doubled as it fills: a string's resize clears the new bytes, once each.
    memory_->resize(std::max(2 * capacity_, used_ + size));
    buffer_ = memory_->data();
    capacity_ = memory_->size();
    return;
  }
  Flush();
  if (capacity_ < kOutputBufferSize) {
    // Past the first buffer's worth the file is a large one.
    char* larger = static_cast<char*>(blocks_->Obtain(kOutputBufferSize));
    if (larger != nullptr) {
      blocks_->GiveBack(buffer_);
      buffer_ = larger;
      capacity_ = kOutputBufferSize;
    }
  }
}

void OutputFile::Write(const void* data, std::size_t size) {
  const char* bytes = static_cast<const char*>(data);
  if (memory_ != nullptr) {
    if (size > 0) std::memcpy(Reserve(size), bytes, size);
    used_ += size;
    return;
  }
  if (size >= kOutputBufferSize / 2) {
    // A whole table: from where it is, rather than copied through the buffer.
    Flush();
    WriteOut(bytes, size);
    return;
  }
  while (size > 0) {
    if (used_ == capacity_) MakeRoom(1);
    std::size_t room = capacity_ - used_;
    std::size_t n = size < room ? size : room;
    std::memcpy(buffer_ + used_, bytes, n);
    used_ += n;
    bytes += n;
    size -= n;
  }
}

void OutputFile::Close() {
  if (memory_ != nullptr) {
    SettleMemory();
    return;
  }
  if (fd_ < 0) return;
  Flush();
  if (!CutStaleBytes()) FailFile(errno, site_, "create", path_);
  int fd = fd_;
  fd_ = -1;
  readable_ = false;
  CloseChecked(fd, site_, path_);
}

BinaryInput::BinaryInput(std::string path, std::uint32_t site, std::uint32_t shortReadSite)
    : path_(std::move(path)), site_(site), shortReadSite_(shortReadSite) {
  struct stat st;
  fd_ = OpenForReading(path_, site_, false, st);
}

BinaryInput::BinaryInput(OutputFile& written, std::uint32_t site, std::uint32_t shortReadSite)
    : path_(written.Path()), site_(site), shortReadSite_(shortReadSite) {
  if (written.memory_ != nullptr) {
    inMemory_ = true;
    memory_ = std::string_view(written.buffer_, written.used_);
    return;
  }
  if (!written.readable_) {
    written.Close();
    struct stat st;
    fd_ = OpenForReading(path_, site_, false, st);
    return;
  }
  written.Flush();
  fd_ = written.fd_;
  borrowed_ = true;  // read by offset (pread): no seek back to the start
  end_ = written.written_;
  // A small container is read back whole in one read, into the output's
  // buffer, which is free until the text follows; a large one straight
  // into its tables, piece by piece, as copying it would cost more.
  if (written.written_ > kFirstOutputBuffer || written.capacity_ < kFirstOutputBuffer) return;
  ssize_t n;
  while ((n = ::pread(fd_, written.buffer_, static_cast<std::size_t>(end_), 0)) < 0) {
    if (errno != EINTR) FailFile(errno, site_ + site::kSiteRead, "read", path_);
  }
  ahead_ = std::string_view(written.buffer_, static_cast<std::size_t>(n));
}

BinaryInput::~BinaryInput() {
  if (fd_ >= 0 && !borrowed_) ::close(fd_);
}

void BinaryInput::ReadExact(void* data, std::size_t size, std::string_view what) {
  char* bytes = static_cast<char*>(data);
  if (inMemory_) {
    const std::size_t left = memory_.size() - offset_;
    if (size > left) {
      Fail(kErrorShortRead, shortReadSite_,
           "\"" + path_ + "\" ends after " + std::to_string(memory_.size()) + " bytes, " +
               std::to_string(size - left) + " bytes short of " + std::string(what));
    }
    if (size > 0) std::memcpy(bytes, memory_.data() + offset_, size);
    offset_ += size;
    return;
  }
  std::size_t done = 0;
  if (offset_ < ahead_.size() && size > 0) {  // an empty table may have no address
    done = std::min<std::size_t>(size, ahead_.size() - offset_);
    std::memcpy(bytes, ahead_.data() + offset_, done);
  }
  while (done < size) {
    const std::uint64_t at = offset_ + done;
    ssize_t n = 0;
    if (!borrowed_) {
      n = ::read(fd_, bytes + done, size - done);
    } else if (at < end_) {
      const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(size - done, end_ - at));
      n = ::pread(fd_, bytes + done, want, static_cast<off_t>(at));
    }
    if (n < 0) {
      if (errno == EINTR) continue;
      FailFile(errno, site_ + site::kSiteRead, "read", path_);
    }
    if (n == 0) {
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
  if (!borrowed_) CloseChecked(fd, site_, path_);
}

}  // namespace rigport
