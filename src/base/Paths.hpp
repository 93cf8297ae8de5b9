// Whether two names are one file, for the checks that keep a program from
// writing over a file it reads.
#pragma once

#include <string>

namespace rigport {

// The path as the system finds it from the working directory, every symbolic
// link followed, dangling ones too; what does not exist is kept as written.
std::string ResolvedPath(const std::string& path);

// The same file: the same device and inode when both exist, otherwise the
// same resolved path (so a dangling link names the file it would create).
bool SameFile(const std::string& a, const std::string& b);

}  // namespace rigport
