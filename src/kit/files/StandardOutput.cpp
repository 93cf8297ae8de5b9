#include "kit/files/StandardOutput.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <streambuf>

#include "kit/files/KitFiles.hpp"

namespace rigport {
namespace {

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
