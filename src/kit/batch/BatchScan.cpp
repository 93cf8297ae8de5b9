/*
 * Walks a folder tree depth first and gathers file paths and problems in one Walk that all levels
 * of the recursion share. ScanSource opens the root, WalkFolder lists one folder and then calls
 * itself for its subfolders, and the results are sorted at the end. A problem in one folder is
 * recorded and the walk goes on with the rest.
 */
#include "kit/batch/BatchScan.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include "kit/batch/BatchNames.hpp"

namespace rigport {
namespace {

// rootLength is kept because paths are stored relative to the root, while the system's limit
// applies to the full path.
struct Walk {
  std::size_t rootLength;
  SourceScan scan;
};

// PATH_MAX counts the terminating null byte, so with a value of 4096 the longest usable path has
// 4095 bytes.
std::string TooLong(std::size_t length) {
  return "not read: its path is " + std::to_string(length) +
         " bytes long, and the system takes at most " + std::to_string(PATH_MAX - 1) +
         " (PATH_MAX)";
}

// One folder, open as fd (closed here); relative is its path below SRC.
void WalkFolder(Walk& walk, int fd, const std::string& relative) {
  const auto pathOf = [&](const std::string& name) {
    return relative.empty() ? name : relative + "/" + name;
  };
  const std::string shown = relative.empty() ? "./" : relative + "/";
  // On success the stream owns fd and closedir closes it; on failure fd is still ours. The message
  // is built before close, which could change errno.
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    walk.scan.problems.push_back(
        {shown, std::string("cannot read the folder: ") + std::strerror(errno)});
    ::close(fd);
    return;
  }
  std::vector<std::string> folders;
  for (;;) {
    // readdir returns null both at the end and on an error, and only errno tells them apart, so it
    // must be cleared before each call.
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (entry == nullptr) {
      if (errno != 0) {
        walk.scan.problems.push_back(
            {shown, std::string("cannot read the folder: ") + std::strerror(errno)});
      }
      break;
    }
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    unsigned char type = entry->d_type;
    // Some file systems do not give the type in the entry. Anything neither folder nor link is
    // then treated as a regular file, so a FIFO is listed too.
    if (type == DT_UNKNOWN) {
      struct stat st;
      if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISLNK(st.st_mode) ? DT_LNK : DT_REG;
    }
    if (type == DT_DIR) {
      folders.push_back(name);
      continue;
    }
    // Tested after the folder case, so a folder whose own name ends in the extension is still
    // walked.
    if (!HasSmdExtension(name)) continue;
    if (type == DT_LNK) {
      struct stat target;
      if (::fstatat(::dirfd(dir), entry->d_name, &target, 0) != 0) {
        if (errno == ENOENT)
          walk.scan.problems.push_back({pathOf(name), "it is a link to nothing"});
        else
          walk.scan.files.push_back(pathOf(name));  // reading names the reason
        continue;
      }
      if (S_ISDIR(target.st_mode)) continue;  // folder links are not followed
    }
    const std::string path = pathOf(name);
    // The 1 is for the slash between root and path: a root of 10 bytes and "a/b.smd" make 18.
    const std::size_t length = walk.rootLength + 1 + path.size();
    if (length >= PATH_MAX) {
      walk.scan.problems.push_back({path, TooLong(length)});
    } else {
      walk.scan.files.push_back(path);
    }
  }
  const int own = ::dirfd(dir);
  // Subfolders are opened relative to this folder, so it must stay open until the loop ends; one
  // descriptor is held per level of depth. O_NOFOLLOW refuses a folder replaced by a link since it
  // was listed.
  for (const std::string& folder : folders) {
    const int child =
        ::openat(own, folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (child < 0) {
      walk.scan.problems.push_back(
          {pathOf(folder) + "/", std::string("cannot read the folder: ") + std::strerror(errno)});
      continue;
    }
    WalkFolder(walk, child, pathOf(folder));
  }
  ::closedir(dir);
}

}  // namespace

SourceScan ScanSource(const std::string& root) {
  Walk walk{root.size(), {}};
  const int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    walk.scan.problems.push_back(
        {"./", std::string("cannot read the folder: ") + std::strerror(errno)});
  } else {
    WalkFolder(walk, fd, "");
  }
  // readdir promises no order, so sorting is what makes two scans of the same tree agree.
  std::sort(walk.scan.files.begin(), walk.scan.files.end());
  std::sort(walk.scan.problems.begin(), walk.scan.problems.end(),
            [](const ScanProblem& a, const ScanProblem& b) { return a.path < b.path; });
  return walk.scan;
}

}  // namespace rigport
