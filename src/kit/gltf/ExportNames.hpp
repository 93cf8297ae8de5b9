// The names rigkit export gives the glTF animations: each its file's stem;
// animations of one stem told apart by folder, as batch names its outputs.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace rigport {

// The file name without its folder and extension.
std::string FileStem(const std::string& path);

// Each animation's glTF name: its file's stem; animations of one stem are
// told apart by folder (walk-hd, walk-ld), as batch names its outputs, with
// a note; a name still taken gets -2, -3, ...
std::vector<std::string> AnimationNames(const std::vector<std::string>& paths, std::ostream& err);

}  // namespace rigport
