// libFuzzer entry for rigkit import; the body is in KitImportFuzzTarget.cpp.
#include <cstddef>
#include <cstdint>

#include "KitImportFuzzTarget.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return rigport::fuzz::FuzzKitImport(data, size);
}
