// rigkit's fuzz target as a plain function, shared by the libFuzzer main and
// the replay test (tests/kit/). Returns normally for any input; a broken
// invariant aborts.
#pragma once

#include <cstddef>
#include <cstdint>

namespace rigport::fuzz {

// Any bytes as an SMD file: `rigkit fix` keeps its promise (KitReferenceRules.hpp)
// with and without --bind-from-links, a second fix changes nothing, the roles
// of the lines stay, and `rigkit check` finds an error exactly when rigport's
// own readers refuse the bytes, before and after the fix, always with a
// finding of its own rather than the fallback `refused`.
int FuzzKitFix(const std::uint8_t* data, std::size_t size);

}  // namespace rigport::fuzz
