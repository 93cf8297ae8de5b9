// The picture behind `rigkit preview`: a self-contained SVG (no script, no
// reference outside the file) of what rigport reads from a file, drawn from a
// RigportReading. docs/preview.md describes it for users.
//
// Three orthographic views side by side, one scale for all three (SMD is
// z-up); each maps a point p to (right, up) on the screen and looks along
// -toward, so that larger `toward` is nearer:
//   front: right = x, up = z, toward = -y  (looking along +y)
//   side:  right = y, up = z, toward = x   (looking along -x)
//   top:   right = x, up = y, toward = z   (looking down)
// A view's panel is a square of kPreviewPanel pixels, its drawing inset by kPreviewInset on
// every side; the scale fits the largest extent of the bounds (a model's
// welded vertices and base-pose joints, an animation's joints over all its
// frames) into kPreviewPanel - 2 kPreviewInset, and each view is centred on the middle of
// the bounds along its two axes:
//   pixel x = left + kPreviewPanel / 2 + scale (right - centre of right)
//   pixel y = kPreviewTop + kPreviewPanel / 2 - scale (up - centre of up)
// with left = kPreviewMargin + view (kPreviewPanel + kPreviewMargin), view 0, 1, 2 for front,
// side, top.
//
// Model: every triangle (rigport's welded vertices), far to near, flat-shaded
// by Lambert's law from its face normal (the cross product of its edges,
// turned toward the viewer: both sides lit alike, since SMD files disagree on
// winding) under a light fixed to the viewer, above left; coloured by the
// node most of its corners bind (the first corner's on a tie), each such
// node a colour of its own (kPreviewPaletteSize fixed ones, then generated
// hues), named in a legend. Coordinates are rounded to 0.1 pixel, and a
// triangle whose rounded corners enclose no area (edge-on, or smaller than
// that) is left out. The skeleton at the base pose (kit/smd/SkeletonPose.hpp) is
// drawn over it: bones from parent to child as lines, joints as circles
// filled with their node's colour (grey for a node that colours no triangle).
// Animation: the skeleton at the chosen frame in the same views, joints
// coloured by node, each with its axes as short red, green and blue ticks;
// then strips of small side and front views at evenly spaced frames.
#pragma once

#include <cstdint>
#include <string>

#include "kit/rigport/RigportReading.hpp"

namespace rigport {

inline constexpr double kPreviewMargin = 16;
inline constexpr double kPreviewTop = 44;
inline constexpr double kPreviewPanel = 400;
inline constexpr double kPreviewInset = 20;
inline constexpr double kPreviewWidth = kPreviewMargin + 3 * (kPreviewPanel + kPreviewMargin);
inline constexpr std::size_t kPreviewPaletteSize = 22;
// The strips of an animation: up to kPreviewStripFrames views each, of kPreviewStripPanel pixels.
inline constexpr std::uint32_t kPreviewStripFrames = 8;
inline constexpr double kPreviewStripPanel = 140;
inline constexpr double kPreviewStripInset = 10;

// The fill of joints that colour nothing.
inline constexpr const char* kPreviewJointGrey = "#d9d9d9";
// "#rrggbb" of palette entry k (taken modulo the size).
std::string PreviewPaletteColour(std::size_t k);

struct PreviewSettings {
  std::string title;        // the file's name, shown at the top
  std::uint32_t frame = 0;  // below reading.frameCount
  std::string note;         // an extra caption line, when not empty
};

// The reading must be Readable().
std::string RenderPreviewSvg(const RigportReading& reading, const PreviewSettings& settings);

}  // namespace rigport
