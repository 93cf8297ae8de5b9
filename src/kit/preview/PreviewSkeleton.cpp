#include "kit/preview/PreviewSkeleton.hpp"

#include <cmath>
#include <utility>

#include "kit/preview/SvgText.hpp"

namespace rigport {
namespace {

constexpr const char* kBoneColour = "#202020";
// The axis ticks: red, green and blue, none of them in the palette.
constexpr const char* kAxisColours[3] = {"#e41a1c", "#4daf4a", "#377eb8"};

bool HasParent(const RigportReading& reading, std::uint32_t node) {
  const std::int32_t parent = node < reading.parents.size() ? reading.parents[node] : -1;
  return parent >= 0 && static_cast<std::uint32_t>(parent) < reading.nodeCount &&
         static_cast<std::uint32_t>(parent) != node;
}

// The joints where the panel draws them, in tenths of a pixel on the page;
// a joint that is not finite is not shown.
struct PlacedJoints {
  std::int64_t leftTenths, topTenths;
  std::vector<std::int64_t> xs, ys;
  std::vector<bool> shown;
};

PlacedJoints PlaceJoints(const std::vector<RigidTransform>& pose, const PreviewFit& fit,
                         PreviewView view, double left, double top) {
  const std::size_t n = pose.size();
  PlacedJoints placed{RoundHalfAway(left * 10), RoundHalfAway(top * 10),
                      std::vector<std::int64_t>(n), std::vector<std::int64_t>(n),
                      std::vector<bool>(n)};
  for (std::size_t i = 0; i < n; ++i) {
    placed.shown[i] = IsFinitePoint(pose[i].translation);
    if (!placed.shown[i]) continue;
    fit.Place(view, pose[i].translation, placed.xs[i], placed.ys[i]);
    placed.xs[i] += placed.leftTenths;
    placed.ys[i] += placed.topTenths;
  }
  return placed;
}

// "Mx yLx y": a line of a path, in tenths of a pixel.
void AddSegment(std::string& path, std::int64_t x0, std::int64_t y0, std::int64_t x1,
                std::int64_t y1) {
  char text[4 * (kSvgTenthsMax + 1)];
  char* p = text;
  *p++ = 'M';
  p = WriteSvgTenths(p, x0);
  *p++ = ' ';
  p = WriteSvgTenths(p, y0);
  *p++ = 'L';
  p = WriteSvgTenths(p, x1);
  *p++ = ' ';
  p = WriteSvgTenths(p, y1);
  path.append(text, static_cast<std::size_t>(p - text));
}

// A line from each shown joint's parent to it, over a white halo that keeps
// it visible over any colour.
void AddBones(std::string& out, const RigportReading& reading, const PlacedJoints& placed,
              const PreviewSkeletonStyle& style) {
  std::string bones;
  for (std::uint32_t i = 0; i < reading.nodeCount; ++i) {
    if (!placed.shown[i] || !HasParent(reading, i)) continue;
    const auto p = static_cast<std::uint32_t>(reading.parents[i]);
    if (!placed.shown[p]) continue;
    AddSegment(bones, placed.xs[p], placed.ys[p], placed.xs[i], placed.ys[i]);
  }
  if (bones.empty()) return;
  for (const auto& [colour, width] :
       {std::pair<const char*, double>{"#ffffff", style.boneWidth + 2},
        {kBoneColour, style.boneWidth}}) {
    out += "<path fill=\"none\" stroke=\"";
    out += colour;
    out += "\" stroke-width=\"";
    AddSvgNumber(out, width);
    out += "\" stroke-linecap=\"round\" d=\"";
    out += bones;
    out += "\"/>\n";
  }
}

// x, y and z of each joint's frame as short red, green and blue ticks; one
// along the line of sight is left out.
void AddAxes(std::string& out, const std::vector<RigidTransform>& pose, const PlacedJoints& placed,
             const PreviewFit& fit, PreviewView view, const PreviewSkeletonStyle& style) {
  const double length = style.axisPixels / fit.scale;
  for (int axis = 0; axis < 3; ++axis) {
    std::string ticks;
    for (std::size_t i = 0; i < pose.size(); ++i) {
      if (!placed.shown[i]) continue;
      const Point3 joint = pose[i].translation;
      const auto& r = pose[i].rotation;
      const Point3 end = {joint.x + r[0][axis] * length, joint.y + r[1][axis] * length,
                          joint.z + r[2][axis] * length};
      if (!IsFinitePoint(end)) continue;
      std::int64_t x, y;
      fit.Place(view, end, x, y);
      x += placed.leftTenths;
      y += placed.topTenths;
      if (x == placed.xs[i] && y == placed.ys[i]) continue;
      AddSegment(ticks, placed.xs[i], placed.ys[i], x, y);
    }
    if (ticks.empty()) continue;
    out += "<path fill=\"none\" stroke=\"";
    out += kAxisColours[axis];
    out += "\" stroke-width=\"";
    AddSvgNumber(out, style.boneWidth);
    out += "\" d=\"";
    out += ticks;
    out += "\"/>\n";
  }
}

// Each shown joint as a circle in its node's colour, a root's larger.
void AddJoints(std::string& out, const RigportReading& reading, const PlacedJoints& placed,
               const std::vector<std::string>& fills, const PreviewSkeletonStyle& style) {
  out += "<g stroke=\"";
  out += kBoneColour;
  out += "\" stroke-width=\"1\">\n";
  for (std::uint32_t i = 0; i < reading.nodeCount; ++i) {
    if (!placed.shown[i]) continue;
    out += "<circle cx=\"";
    AddSvgTenths(out, placed.xs[i]);
    out += "\" cy=\"";
    AddSvgTenths(out, placed.ys[i]);
    out += "\" r=\"";
    AddSvgNumber(out, HasParent(reading, i) ? style.jointRadius : style.jointRadius * 1.4);
    out += "\" fill=\"";
    out += fills[i];
    out += "\"/>\n";
  }
  out += "</g>\n";
}

}  // namespace

std::vector<RigidTransform> FramePose(const RigportReading& reading, std::uint32_t frame) {
  const std::uint32_t n = reading.nodeCount;
  std::vector<RigidTransform> locals(n);
  const std::size_t base = std::size_t{frame} * n;
  for (std::uint32_t i = 0; i < n; ++i) {
    if (base + i >= reading.positions.size()) break;
    locals[i] = TransformFromSmdPose(PointOf(reading.positions[base + i]),
                                     PointOf(reading.rotations[base + i]));
  }
  return WorldTransforms(reading.parents, locals);
}

void AddSkeleton(std::string& out, const RigportReading& reading,
                 const std::vector<RigidTransform>& pose, const std::vector<std::string>& fills,
                 const PreviewFit& fit, PreviewView view, double left, double top,
                 const PreviewSkeletonStyle& style) {
  const PlacedJoints placed = PlaceJoints(pose, fit, view, left, top);
  AddBones(out, reading, placed, style);
  if (style.axisPixels > 0) AddAxes(out, pose, placed, fit, view, style);
  AddJoints(out, reading, placed, fills, style);
}

}  // namespace rigport
