// rigkit import's fuzz target as a plain function, shared by the libFuzzer
// main and the replay test (tests/kit/import/). Returns normally for any
// input; a broken invariant aborts.
#pragma once

#include <cstddef>
#include <cstdint>

namespace rigport::fuzz {

// Any bytes as a .glb or .gltf (no files beside it): either a clean refusal
// (a message) or SMD texts whose every line ends in CR LF and is shorter than
// 255 characters, whose numbers rigport's parser reads back as exactly the
// floats the import computed, and which rigport's readers accept.
int FuzzKitImport(const std::uint8_t* data, std::size_t size);

}  // namespace rigport::fuzz
