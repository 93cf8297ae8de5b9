#pragma once

#include <string>

#include "model/ContainerBytes.hpp"
#include "model/ReferenceModel.hpp"
#include "text/Lines.hpp"

namespace rigport {

// Reads an SMD reference model in two passes: counting, then filling tables
// allocated once at their final size. Equal corners are welded and distinct
// material names listed.
void ReadSmdReference(const std::string& path, ReferenceModel& out);

// The same on a file already in memory, read twice (tests, fuzzing).
void ReadSmdReference(TextFile& countingPass, TextFile& fillingPass, ReferenceModel& out);

// The three stages of a read: count and allocate, fill the tables (node
// parents, base pose, triangles), weld the corners.
void CountSmdReference(TextFile& countingPass, ReferenceModel& out);
void FillSmdReference(TextFile& fillingPass, ReferenceModel& out);
void WeldSmdCorners(ReferenceModel& out);
// The same with the corner hash keyed by seed instead of the run's random key;
// the result is the same for every seed.
void WeldSmdCorners(ReferenceModel& out, std::uint64_t hashSeed);

}  // namespace rigport
