// The SMD reference reader: two passes over one input, counting, then
// filling tables allocated once at their final size; equal corners are
// welded and distinct material names listed.
#pragma once

#include <cstdint>

#include "model/ContainerBytes.hpp"
#include "model/ReferenceModel.hpp"
#include "smd/ReadObserver.hpp"
#include "text/Lines.hpp"

namespace rigport {

struct Context;

// rigport's reading of a model: both passes over the file's one copy, which
// is given back before the welding (whose table then takes its memory).
void ReadSmdReference(const Context& context, TextFile&& file, ReferenceModel& out);
// The same, telling an observer what it reads.
void ReadSmdReference(const Context& context, TextFile&& file, ReferenceModel& out,
                      ReadObserver& observer);

// Each pass over an input of its own, which stay the caller's (tests and
// fuzzing give passes that disagree).
void ReadSmdReference(const Context& context, TextFile& countingPass, TextFile& fillingPass,
                      ReferenceModel& out);

// The three stages of a read: count and allocate, fill the tables (node
// parents, base pose, triangles) from the input's start, weld the corners.
// Source is a TextFile or a LineList, Observer Unobserved or ReadObserver
// (the forms built in ReadSmdReference.cpp).
template <class Source, class Observer>
void CountSmdReference(const Context& context, Source& countingPass, ReferenceModel& out,
                       Observer& observer);
template <class Source, class Observer>
void FillSmdReference(const Context& context, Source& fillingPass, ReferenceModel& out,
                      Observer& observer);
template <class Source>
void CountSmdReference(const Context& context, Source& countingPass, ReferenceModel& out) {
  Unobserved unobserved;
  CountSmdReference(context, countingPass, out, unobserved);
}
template <class Source>
void FillSmdReference(const Context& context, Source& fillingPass, ReferenceModel& out) {
  Unobserved unobserved;
  FillSmdReference(context, fillingPass, out, unobserved);
}
extern template void CountSmdReference(const Context&, TextFile&, ReferenceModel&, Unobserved&);
extern template void CountSmdReference(const Context&, TextFile&, ReferenceModel&, ReadObserver&);
extern template void CountSmdReference(const Context&, LineList&, ReferenceModel&, ReadObserver&);
extern template void FillSmdReference(const Context&, TextFile&, ReferenceModel&, Unobserved&);
extern template void FillSmdReference(const Context&, TextFile&, ReferenceModel&, ReadObserver&);
extern template void FillSmdReference(const Context&, LineList&, ReferenceModel&, ReadObserver&);

// Keyed by the context's hash seed.
void WeldSmdCorners(const Context& context, ReferenceModel& out);
// The same with the corner hash keyed by seed; the result is the same for
// every seed.
void WeldSmdCorners(const Context& context, ReferenceModel& out, std::uint64_t hashSeed);

}  // namespace rigport
