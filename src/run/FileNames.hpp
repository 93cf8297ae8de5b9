// The files a run names, checked before anything is opened: a file the run
// writes is never one it reads or another one it writes.
#pragma once

#include <string>

namespace rigport {

enum class RunMode { kModel, kModelOnly, kAnimation };  // r, o, s

// The path as the system finds it from the working directory, every symbolic
// link followed, dangling ones too; what does not exist is kept as written.
std::string ResolvedPath(const std::string& path);

// The same file: the same device and inode when both exist, otherwise the
// same resolved path (so a dangling link names the file it would create).
bool SameFile(const std::string& a, const std::string& b);

// Refuses missing names (2) and a written file that is a read or another
// written one (5), naming both.
void CheckFileNames(RunMode mode, const std::string& input, const std::string& output);

}  // namespace rigport
