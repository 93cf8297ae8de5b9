// Whether two names are one file, for the checks that keep a program from
// writing over a file it reads.
#pragma once

#include <sys/types.h>

#include <string>

namespace rigport {

// The path as the system finds it from the working directory, every symbolic
// link followed, dangling ones too; what does not exist is kept as written.
std::string ResolvedPath(const std::string& path);

// A name and the file it finds, looked up once (stat), for several
// same-file tests of one name.
class NamedFile {
 public:
  explicit NamedFile(std::string path);
  const std::string& Path() const { return path_; }
  bool Exists() const { return exists_; }
  // A regular file, or nothing there yet: what a run may create or replace
  // and read back.
  bool RegularOrAbsent() const { return exists_ ? regular_ : absent_; }
  // The same file: the same device and inode when both exist, otherwise the
  // same resolved path (so a dangling link names the file it would create).
  bool IsSame(const NamedFile& other) const;

 private:
  std::string path_;
  bool exists_ = false;
  bool regular_ = false;
  bool absent_ = false;  // not there at all (ENOENT), rather than unreachable
  dev_t device_ = 0;
  ino_t inode_ = 0;
};

// NamedFile(a).IsSame(NamedFile(b)).
bool SameFile(const std::string& a, const std::string& b);

}  // namespace rigport
