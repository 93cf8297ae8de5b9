// File access for rigkit's commands: whole files read into memory, outputs
// written beside their place and renamed over it (the same-file test is
// base/Paths.hpp's SameFile, rigport's own).
// Failures come back as messages; nothing here ends the program.
#pragma once

#include <string>
#include <string_view>

namespace rigport {

// The whole file; false with a message ("cannot read "x": reason") on failure.
bool ReadWholeFileText(const std::string& path, std::string& bytes, std::string& error);

// Writes bytes to a new file beside path and renames it to path, so path
// holds either what it held before or all of bytes, never a part. A new
// file gets the mode the process's umask gives; a replaced one keeps its mode.
bool WriteFileReplacing(const std::string& path, std::string_view bytes, std::string& error);

}  // namespace rigport
