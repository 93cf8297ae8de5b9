#include "kit/batch/BatchPlaces.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <deque>

namespace rigport {
namespace {

std::vector<std::string> Split(const std::string& path) {
  std::vector<std::string> parts;
  std::size_t begin = 0;
  while (begin <= path.size()) {
    std::size_t end = path.find('/', begin);
    if (end == std::string::npos) end = path.size();
    if (end > begin) parts.push_back(path.substr(begin, end - begin));
    begin = end + 1;
  }
  return parts;
}

std::string Join(const std::vector<std::string>& parts, std::size_t count) {
  std::string path;
  for (std::size_t i = 0; i < count; ++i) path += "/" + parts[i];
  return path.empty() ? "/" : path;
}

// Where in path's way down folder's deepest existing part is, with folder's
// missing parts after it; npos when nowhere.
std::size_t FindIn(const Place& path, const Place& folder) {
  const std::size_t existing = folder.ids.size() - 1;
  const std::size_t missing = folder.parts.size() - existing;
  for (std::size_t i = 0; i < path.ids.size(); ++i) {
    if (!(path.ids[i] == folder.ids[existing])) continue;
    if (path.parts.size() - i < missing) continue;
    bool same = true;
    for (std::size_t k = 0; k < missing && same; ++k) {
      same = path.parts[i + k] == folder.parts[existing + k];
    }
    if (same) return i + missing;
  }
  return std::string::npos;
}

}  // namespace

Place Locate(const std::string& path) {
  std::string absolute = path;
  if (absolute.empty() || absolute[0] != '/') {
    char cwd[PATH_MAX];
    absolute = std::string(::getcwd(cwd, sizeof cwd) != nullptr ? cwd : "") + "/" + path;
  }
  // Part by part as the system walks it, links followed; once a part is
  // missing, the rest as mkdir -p makes it (`..` climbs back out of it).
  std::deque<std::string> todo;
  for (std::string& part : Split(absolute)) todo.push_back(std::move(part));
  std::vector<std::string> parts;
  std::vector<FolderId> ids(1, FolderId{static_cast<dev_t>(-1), 0});  // ids[i]: parts[0 .. i)
  struct stat root;
  if (::stat("/", &root) == 0) ids[0] = {root.st_dev, root.st_ino};
  std::size_t existing = 0;
  int hops = 0;
  while (!todo.empty()) {
    const std::string part = std::move(todo.front());
    todo.pop_front();
    if (part == ".") continue;
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
      existing = std::min(existing, parts.size());
      ids.resize(existing + 1);
      continue;
    }
    parts.push_back(part);
    if (existing + 1 != parts.size()) continue;  // below a missing part
    const std::string here = Join(parts, parts.size());
    struct stat st;
    if (::lstat(here.c_str(), &st) != 0) continue;  // missing from here on
    if (!S_ISLNK(st.st_mode)) {
      existing = parts.size();
      ids.push_back({st.st_dev, st.st_ino});
      continue;
    }
    char target[PATH_MAX];
    const ssize_t n = ::readlink(here.c_str(), target, sizeof target - 1);
    if (n <= 0 || ++hops > 40) continue;  // a loop of links: no folder to go on in
    parts.pop_back();
    const std::string text(target, static_cast<std::size_t>(n));
    if (text[0] == '/') {
      parts.clear();
      existing = 0;
      ids.resize(1);
    }
    std::vector<std::string> more = Split(text);
    todo.insert(todo.begin(), more.begin(), more.end());
  }
  Place place;
  place.parts = std::move(parts);
  place.ids = std::move(ids);
  return place;
}

bool LiesIn(const Place& path, const Place& folder) {
  return FindIn(path, folder) != std::string::npos;
}

bool PartsBelow(const Place& path, const Place& folder, std::vector<std::string>& below) {
  const std::size_t at = FindIn(path, folder);
  if (at == std::string::npos) return false;
  below.assign(path.parts.begin() + static_cast<std::ptrdiff_t>(at), path.parts.end());
  return true;
}

std::string PlacePath(const Place& place) {
  return Join(place.parts, place.parts.size());
}

}  // namespace rigport
