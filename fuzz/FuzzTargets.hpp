// The fuzz targets as plain functions, so the libFuzzer mains and the
// regression replay test share one body per input surface. Each returns
// normally for any input, a RunError included; a broken invariant aborts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace rigport::fuzz {

int FuzzSmdReference(const std::uint8_t* data, std::size_t size);
int FuzzSmdAnimation(const std::uint8_t* data, std::size_t size);
int FuzzModelContainer(const std::uint8_t* data, std::size_t size);
int FuzzAnimationContainer(const std::uint8_t* data, std::size_t size);
int FuzzModelExport(const std::uint8_t* data, std::size_t size);
int FuzzAnimationExport(const std::uint8_t* data, std::size_t size);
int FuzzTextRules(const std::uint8_t* data, std::size_t size);

// The input of the export targets: a length byte and "scale.txt", two length
// bytes (low first) and "cache.dat", then the container bytes. Missing parts
// are empty. Used by the seed maker too.
struct ExportInput {
  std::string scale;
  std::string cache;
  std::string container;
};
ExportInput SplitExportInput(const std::uint8_t* data, std::size_t size);
std::string JoinExportInput(const ExportInput& input);

// A private directory made once per process; the export targets read and
// write "scale.txt" and "cache.dat" in the working directory, so they chdir here.
const std::string& PrivateDirectory();
void EnterPrivateDirectory();

}  // namespace rigport::fuzz
