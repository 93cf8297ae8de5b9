// A model's triangles as rigkit preview draws them: each coloured by the node
// most of its corners bind, placed in every view, flat-shaded, far to near.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kit/preview/PreviewProjection.hpp"
#include "kit/rigport/RigportReading.hpp"
#include "model/ContainerBytes.hpp"

namespace rigport {

// The node numbers a vertex can name in rigport, 0..kMaxBone.
inline constexpr auto kBoneValues = static_cast<std::uint32_t>(kMaxBone + 1);

// Which node colours each triangle, and the palette rank of each node that
// colours any.
struct ModelPicture {
  std::vector<std::uint32_t> dominant;     // per triangle: the node most corners bind
  std::vector<std::int32_t> colourOfNode;  // per bone value 0..kMaxBone: palette rank, -1 none
  std::vector<std::uint32_t> trianglesOf;  // per bone value: triangles it colours
};

ModelPicture ColourTriangles(const RigportReading& reading);

// One triangle as each view draws it. Left uninitialised when made (the
// largest model's faces fill 4 MB, and clearing them would be one more pass
// over all of it): PlaceFaces sets `drawn` for every view, and every other
// field of the views it draws in.
struct PreviewFace {
  PreviewFace() {}                // NOLINT(modernize-use-equals-default): no clearing
  std::int64_t x[3][3], y[3][3];  // [view][corner], tenths of a pixel in the panel
  double depth[3];                // `toward` of the centroid, per view
  std::uint8_t shade[3][3];       // [view] red, green, blue
  bool drawn[3];
};

// Every triangle placed and shaded in each view; one whose corners enclose
// no area there, or that is not finite, is not drawn in it.
std::vector<PreviewFace> PlaceFaces(const RigportReading& reading, const ModelPicture& picture,
                                    const PreviewFit& fit);

// The faces drawn in a view, far to near; equal depths in file order.
void AddFaces(std::string& out, const std::vector<PreviewFace>& faces, PreviewView view);

}  // namespace rigport
