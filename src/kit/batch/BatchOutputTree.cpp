/*
 * Decides by its place on disk whether something under OUT may be touched, and makes and removes
 * folders and files there. Prepare is the way in for a working folder: check the place, make the
 * folder, check again, claim it for one model, then clear its litter. RemoveIfAsWritten deletes
 * old outputs, NoteEmptied collects folders that may have become empty, and Tidy, called after
 * them, removes those. One lock guards the claims and the noted folders; Where takes no lock, so
 * Tidy can call it while holding it.
 */
#include "kit/batch/BatchOutputTree.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "kit/batch/ContentHash.hpp"

namespace rigport {
namespace {

bool IsTemplateEnd(std::string_view text) {
  if (text.size() != 6) return false;
  for (const char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return false;
  }
  return true;
}

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// A folder of rigkit's own in OUT: its files, then itself.
void RemoveRunFolder(int parent, const char* name) {
  // O_NOFOLLOW refuses a link of this name, and the files are then removed relative to the opened
  // folder, so nothing a link leads to is emptied. A subfolder is left alone, and the final
  // removal then fails and keeps the run folder.
  const int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  if (DIR* dir = ::fdopendir(fd)) {
    while (const dirent* entry = ::readdir(dir)) {
      if (entry->d_type != DT_DIR) ::unlinkat(::dirfd(dir), entry->d_name, 0);
    }
    ::closedir(dir);
  } else {
    ::close(fd);
  }
  ::unlinkat(parent, name, AT_REMOVEDIR);
}

// What a killed run left in a folder of OUT.
void RemoveLitter(const std::string& folder) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return;
  std::vector<std::string> runFolders;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    struct stat st;
    if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (IsRunFolderName(name) && S_ISDIR(st.st_mode)) {
      runFolders.emplace_back(name);
    } else if (IsTemporaryFileName(name) && S_ISREG(st.st_mode)) {
      ::unlinkat(::dirfd(dir), entry->d_name, 0);
    }
  }
  // Run folders go after the listing is read to its end, but before closedir, since they are
  // removed relative to its descriptor.
  for (const std::string& name : runFolders) RemoveRunFolder(::dirfd(dir), name.c_str());
  ::closedir(dir);
}

}  // namespace

bool IsRunFolderName(std::string_view name) {
  // 12 bytes of prefix and 6 of template end make 18.
  return name.size() == 18 && StartsWith(name, ".rigkit-run-") && IsTemplateEnd(name.substr(12));
}

bool IsTemporaryFileName(std::string_view name) {
  if (name.size() == 21 && StartsWith(name, ".rigkit-in-") && name.substr(17) == ".smd") {
    return IsTemplateEnd(name.substr(11, 6));
  }
  // The last 14 bytes are `.rigkit-` and the template end; with the leading dot and at least one
  // byte of NAME that makes 16 or more, as in `.a.rigkit-x1Y2z3`. The size test also keeps the
  // subtractions in range.
  return name.size() > 15 && name[0] == '.' && name.substr(name.size() - 14, 8) == ".rigkit-" &&
         IsTemplateEnd(name.substr(name.size() - 6));
}

std::string OutputTree::Where(const std::string& path) const {
  return Where(path, Locate(path));
}

std::string OutputTree::Where(const std::string& path, const Place& place) const {
  // SRC is tested first, so a place in SRC is refused even when SRC itself lies in OUT.
  if (LiesIn(place, source_)) {
    return "rigkit: the folder \"" + path +
           "\" lies in SRC through a link; nothing is written there";
  }
  if (!LiesIn(place, output_)) {
    return "rigkit: the folder \"" + path +
           "\" lies outside OUT through a link; nothing is written there";
  }
  return std::string();
}

std::string OutputTree::Prepare(const std::string& directory, const std::string& model, bool make,
                                bool* exists) {
  const std::string path = root_ + "/" + directory;
  // Where it would lie before anything is made, and where it lies once made.
  if (make) {
    // Checked before making, because create_directories follows links and could otherwise make
    // folders in SRC or outside OUT.
    const std::string refusal = Where(path);
    if (!refusal.empty()) return refusal;
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
    if (ec) return "rigkit: cannot make the folder \"" + path + "\": " + ec.message();
  }
  const Place place = Locate(path);
  // ids has one entry for `/` and one per existing part: `/out/a` has 2 parts, and 3 ids once it
  // exists.
  const bool made = place.ids.size() == place.parts.size() + 1;
  if (exists != nullptr) *exists = made;
  if (!made) return make ? "rigkit: cannot make the folder \"" + path + "\"" : std::string();
  const std::string refusal = Where(path, place);
  if (!refusal.empty()) return refusal;
  {
    const std::lock_guard<std::mutex> guard(lock_);
    // Keyed by device and inode, so two spellings of one folder meet in one claim. The same model
    // may prepare its folder again.
    const auto [claim, fresh] =
        claims_.emplace(std::make_pair(place.ids.back().device, place.ids.back().inode), model);
    if (!fresh && claim->second != model) {
      return "rigkit: its working folder \"" + path + "\" is the folder of " + claim->second +
             " under another name; rename one of them";
    }
  }
  // Only after the claim, so that temporaries in a folder that belongs to another model are not
  // removed.
  RemoveLitter(path);
  return std::string();
}

bool OutputTree::RemoveIfAsWritten(const std::string& directory, const WrittenFile& file) {
  const std::string path = root_ + "/" + directory + "/" + file.name;
  std::uint64_t size = 0;
  std::uint64_t hash = 0;
  std::string error;
  struct stat st;
  // The cheap tests come first: the content is hashed only for a regular file, not a link, of the
  // recorded size.
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
      static_cast<std::uint64_t>(st.st_size) != file.size || !HashFile(path, size, hash, error) ||
      hash != file.hash) {
    return false;
  }
  if (!Where(path).empty()) return false;
  return ::unlink(path.c_str()) == 0;
}

void OutputTree::NoteEmptied(const std::string& directory) {
  const std::lock_guard<std::mutex> guard(lock_);
  emptied_.insert(directory);
}

void OutputTree::Tidy() {
  const std::lock_guard<std::mutex> guard(lock_);
  // Deepest first, so that a folder emptied by its child's removal goes too.
  for (auto it = emptied_.rbegin(); it != emptied_.rend(); ++it) {
    std::string directory = *it;
    // Each folder checked before it goes: a link may lead anywhere now.
    while (!directory.empty() && Where(root_ + "/" + directory).empty() &&
           ::rmdir((root_ + "/" + directory).c_str()) == 0) {
      // Climbs from `a/b/c` to `a/b` to `a`. rmdir itself is the test for emptiness and ends the
      // climb at the first folder still in use; the empty name ends it below OUT, which is never
      // removed here.
      const std::size_t slash = directory.rfind('/');
      directory = slash == std::string::npos ? std::string() : directory.substr(0, slash);
    }
  }
  emptied_.clear();
}

void OutputTree::RemoveTopLitter() {
  RemoveLitter(root_);
}

}  // namespace rigport
