// The SMD animation reader: two passes over one input into the pose table.
// The counting pass sizes it (node lines, then frame blocks of nodeCount
// lines and a separator until a separator is "end"), the filling pass parses
// the pose lines from "time 0".
#pragma once

#include "model/Records.hpp"
#include "smd/ReadObserver.hpp"
#include "text/Lines.hpp"

namespace rigport {

struct Context;

// rigport's reading of an animation, both passes over the file's one copy.
// Returns whether the file's line ends are doubled (LineEndsDoubled): the
// reader has warned, and warnings about its node count would mislead.
bool ReadSmdAnimation(const Context& context, TextFile&& file, PoseTable& animation);
bool ReadSmdAnimation(const Context& context, TextFile&& file, PoseTable& animation,
                      ReadObserver& observer);

// The two passes apart; the filling pass reads its input from the start.
// Source is a TextFile or a LineList, Observer Unobserved or ReadObserver
// (the forms built in ReadSmdAnimation.cpp).
template <class Source, class Observer>
void ReadSmdAnimation(const Context& context, Source& countingPass, Source& fillingPass,
                      PoseTable& animation, Observer& observer);
template <class Source>
void ReadSmdAnimation(const Context& context, Source& countingPass, Source& fillingPass,
                      PoseTable& animation) {
  Unobserved unobserved;
  ReadSmdAnimation(context, countingPass, fillingPass, animation, unobserved);
}
extern template void ReadSmdAnimation(const Context&, TextFile&, TextFile&, PoseTable&,
                                      Unobserved&);
extern template void ReadSmdAnimation(const Context&, TextFile&, TextFile&, PoseTable&,
                                      ReadObserver&);
extern template void ReadSmdAnimation(const Context&, LineList&, LineList&, PoseTable&,
                                      ReadObserver&);

}  // namespace rigport
