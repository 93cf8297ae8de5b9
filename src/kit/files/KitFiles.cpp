/*
 * Words the failure messages, judges from a file's mode bits whether it may be read or written,
 * and writes a buffer out in full. The errno form of a message goes through the text form, so both
 * read alike, and a refusal's text is made to be passed in as the reason.
 */
#include "kit/files/KitFiles.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace rigport {

std::string FileFailure(std::string_view action, const std::string& path, std::string_view reason) {
  return "cannot " + std::string(action) + " \"" + path + "\": " + std::string(reason);
}

std::string FileFailure(std::string_view action, const std::string& path, int err) {
  return FileFailure(action, path, std::strerror(err));
}

std::string KindRefusal(mode_t mode, bool output) {
  if (S_ISREG(mode)) return std::string();
  if (S_ISCHR(mode) && output) return std::string();
  // The system's own text, so a folder reads like a failure that came from errno.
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

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    // A short write is no failure: after 3 of 10 bytes, the loop goes on with the last 7.
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace rigport
