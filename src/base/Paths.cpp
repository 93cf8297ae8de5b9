/*
 * Tells whether two paths lead to one file: by device and inode when stat finds both, otherwise by
 * comparing the paths with their symbolic links resolved. The resolving walks one component at a
 * time, from a queue of names still to visit to a list of those settled, and a link's target goes
 * back into the queue. This also works for a file that does not exist yet.
 */
#include "base/Paths.hpp"

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <deque>
#include <utility>
#include <vector>

namespace rigport {
namespace {

// The kernel gives up after this many links in one lookup (ELOOP).
constexpr int kMaxLinks = 40;

// Empty components are dropped, so "/a//b/" gives a and b; inserting them as one range keeps their
// order at the front too.
void PushComponents(const std::string& path, std::deque<std::string>& pending, bool front) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    const std::size_t slash = path.find('/', start);
    const std::size_t end = slash == std::string::npos ? path.size() : slash;
    if (end > start) parts.push_back(path.substr(start, end - start));
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  if (front) {
    pending.insert(pending.begin(), parts.begin(), parts.end());
  } else {
    pending.insert(pending.end(), parts.begin(), parts.end());
  }
}

std::string Joined(const std::vector<std::string>& parts) {
  std::string out;
  for (const std::string& part : parts) out += "/" + part;
  return out.empty() ? "/" : out;
}

}  // namespace

std::string ResolvedPath(const std::string& path) {
  std::vector<std::string> done;
  std::deque<std::string> pending;
  if (path.empty() || path[0] != '/') {
    char cwd[PATH_MAX];
    if (::getcwd(cwd, sizeof cwd) == nullptr) return path;
    PushComponents(cwd, pending, false);
  }
  PushComponents(path, pending, false);
  int links = 0;
  while (!pending.empty()) {
    const std::string part = pending.front();
    pending.pop_front();
    if (part == ".") continue;
    if (part == "..") {
      // Links before this point are already replaced, so this is the real parent; at the root it
      // stays there.
      if (!done.empty()) done.pop_back();
      continue;
    }
    done.push_back(part);
    const std::string here = Joined(done);
    struct stat st;
    // A component that is missing or cannot be examined stays as named, and the walk goes on.
    if (::lstat(here.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) continue;
    if (++links > kMaxLinks) return here;  // opening it fails with ELOOP anyway
    // The spare byte shows truncation: a target that fills the buffer may have been cut, and the
    // link is then kept as named.
    std::vector<char> target(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : PATH_MAX) + 1);
    const ssize_t n = ::readlink(here.c_str(), target.data(), target.size());
    if (n < 0 || static_cast<std::size_t>(n) >= target.size()) continue;
    const std::string to(target.data(), static_cast<std::size_t>(n));
    // A relative target starts from the link's directory: with /a/l pointing to ../b, done falls
    // back to a, then ".." and b give /b.
    done.pop_back();
    if (!to.empty() && to[0] == '/') done.clear();
    PushComponents(to, pending, true);
  }
  return Joined(done);
}

NamedFile::NamedFile(std::string path) : path_(std::move(path)) {
  struct stat st;
  exists_ = ::stat(path_.c_str(), &st) == 0;
  if (exists_) {
    regular_ = S_ISREG(st.st_mode);
    device_ = st.st_dev;
    inode_ = st.st_ino;
  } else {
    // Other failures, such as a denied search, do not count as absent.
    absent_ = errno == ENOENT;
  }
}

bool NamedFile::IsSame(const NamedFile& other) const {
  if (exists_ && other.exists_) return device_ == other.device_ && inode_ == other.inode_;
  return ResolvedPath(path_) == ResolvedPath(other.path_);
}

bool SameFile(const std::string& a, const std::string& b) {
  return NamedFile(a).IsSame(NamedFile(b));
}

}  // namespace rigport
