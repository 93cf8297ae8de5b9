// rigkit batch's record in OUT of what it wrote (`OUT/.rigkit-batch`), so
// that a second run converts only what changed. It holds the settings,
// rigkit's version and the rigport run (its path, version, size and
// hash), each source read (path, size, hash, kind and node list, so that an
// unchanged file need not be read as SMD again) and each unit that was
// fully converted: its working folder, the source and text of each run
// with rigport's warnings, and every file written there with its size and
// hash. Nothing else is in it (no times, no inodes): two runs that write the
// same files write the same manifest.
//
// It is JSON with every text percent-encoded (bytes up to the space, 127
// and above, '%', '"' and '\'), so that any file name survives it and no
// text needs a JSON escape, and it ends with a checksum of every byte before
// it: a manifest that does not parse, whose checksum does not match (a
// damaged or edited file) or that another format or rigkit version wrote is
// not used at all.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "kit/batch/BatchOutcome.hpp"
#include "kit/smd/NodeList.hpp"
#include "kit/smd/SmdDocument.hpp"

namespace rigport {

inline constexpr const char* kManifestName = ".rigkit-batch";

struct ManifestRun {
  std::string source;  // relative to SRC
  std::uint64_t size = 0;
  std::uint64_t hash = 0;
  std::string output;  // in the working folder
  std::vector<std::string> warnings;
  bool operator==(const ManifestRun&) const = default;
};

struct ManifestUnit {
  std::string directory;  // relative to OUT
  ManifestRun model;
  std::vector<ManifestRun> animations;
  std::vector<WrittenFile> files;
};

struct ManifestSource {
  std::string path;
  std::uint64_t size = 0;
  std::uint64_t hash = 0;
  SmdKind kind = SmdKind::Animation;
  NodeList nodes;
};

// What the outputs depend on besides the sources.
struct ManifestSettings {
  std::string rigkit;  // rigkit's version
  std::string rigportPath;
  std::string rigportVersion;
  std::uint64_t rigportSize = 0;
  std::uint64_t rigportHash = 0;
  std::string scale;
  bool fixSwitch = false;
  bool strict = false;
  bool operator==(const ManifestSettings&) const = default;
};

struct Manifest {
  ManifestSettings settings;
  std::vector<ManifestSource> sources;  // by path
  std::vector<ManifestUnit> units;      // by directory
};

std::string ManifestText(const Manifest& manifest);

// False with why ("it is damaged", ...) when the text cannot be trusted.
bool ParseManifest(std::string_view text, Manifest& manifest, std::string& why);

}  // namespace rigport
