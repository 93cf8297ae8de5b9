/*
 * libFuzzer entry that hands each input to FuzzKitExport and returns its result.
 */
#include "KitExportFuzzTarget.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return rigport::fuzz::FuzzKitExport(data, size);
}
