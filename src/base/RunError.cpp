/*
 * Builds the error stop and throws it. FailFile turns an errno into a message and, through
 * FileErrorNumber, into a stop number, then Fail throws both with the site as a RunError; StopLine
 * later formats number and site.
 */
#include "base/RunError.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace rigport {

std::string RunError::StopLine() const {
  // The longest line has 37 characters: 12 up to the number, 11 for the number, 4, 8 and 2. It
  // fits with its zero byte, so n is the true length.
  char buffer[64];
  int n = std::snprintf(buffer, sizeof buffer, "\r\nRunError #%d at %08X\r\n", number_,
                        static_cast<unsigned>(site_));
  return std::string(buffer, static_cast<std::size_t>(n));
}

void Fail(int number, std::uint32_t site, std::string detail) {
  throw RunError(number, site, std::move(detail));
}

int FileErrorNumber(int err, std::string_view path) {
  switch (err) {
    case ENOENT: {
      // A missing file in an existing directory is 2; a missing directory 3.
      std::string p(path);
      std::size_t slash = p.find_last_of('/');
      if (slash == std::string::npos) return kErrorMissingFile;
      // For /x the slash is at 0 and the directory is the root, not an empty name.
      std::string dir = slash == 0 ? "/" : p.substr(0, slash);
      struct stat st;
      if (::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return kErrorMissingFile;
      return kErrorMissingDirectory;
    }
    case ENOTDIR:
      return kErrorMissingDirectory;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
      return kErrorAccessDenied;
    default:
      return err;
  }
}

void FailFile(int err, std::uint32_t site, std::string_view action, std::string_view path) {
  std::string detail = "cannot ";
  detail += action;
  detail += " \"";
  detail += path;
  detail += "\": ";
  detail += std::strerror(err);
  Fail(FileErrorNumber(err, path), site, std::move(detail));
}

}  // namespace rigport
