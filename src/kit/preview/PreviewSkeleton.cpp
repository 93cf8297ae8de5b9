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
  const std::uint32_t n = reading.nodeCount;
  std::vector<Point3> joints(n);
  for (std::uint32_t i = 0; i < n; ++i) joints[i] = pose[i].translation;
  const std::int64_t leftTenths = std::llround(left * 10), topTenths = std::llround(top * 10);
  std::vector<std::int64_t> xs(n), ys(n);
  std::vector<bool> shown(n);
  for (std::uint32_t i = 0; i < n; ++i) {
    shown[i] = IsFinitePoint(joints[i]);
    if (!shown[i]) continue;
    fit.Place(view, joints[i], xs[i], ys[i]);
    xs[i] += leftTenths;
    ys[i] += topTenths;
  }
  std::string bones;
  for (std::uint32_t i = 0; i < n; ++i) {
    if (!shown[i] || !HasParent(reading, i)) continue;
    const auto p = static_cast<std::uint32_t>(reading.parents[i]);
    if (!shown[p]) continue;
    bones += 'M';
    AddSvgTenths(bones, xs[p]);
    bones += ' ';
    AddSvgTenths(bones, ys[p]);
    bones += 'L';
    AddSvgTenths(bones, xs[i]);
    bones += ' ';
    AddSvgTenths(bones, ys[i]);
  }
  if (!bones.empty()) {
    // A white halo under each bone keeps it visible over any colour.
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
  if (style.axisPixels > 0) {
    for (int axis = 0; axis < 3; ++axis) {
      std::string ticks;
      for (std::uint32_t i = 0; i < n; ++i) {
        if (!shown[i]) continue;
        const double length = style.axisPixels / fit.scale;
        const auto& r = pose[i].rotation;
        const Point3 end = {joints[i].x + r[0][axis] * length, joints[i].y + r[1][axis] * length,
                            joints[i].z + r[2][axis] * length};
        if (!IsFinitePoint(end)) continue;
        std::int64_t x, y;
        fit.Place(view, end, x, y);
        x += leftTenths;
        y += topTenths;
        if (x == xs[i] && y == ys[i]) continue;  // along the line of sight
        ticks += 'M';
        AddSvgTenths(ticks, xs[i]);
        ticks += ' ';
        AddSvgTenths(ticks, ys[i]);
        ticks += 'L';
        AddSvgTenths(ticks, x);
        ticks += ' ';
        AddSvgTenths(ticks, y);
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
  out += "<g stroke=\"";
  out += kBoneColour;
  out += "\" stroke-width=\"1\">\n";
  for (std::uint32_t i = 0; i < n; ++i) {
    if (!shown[i]) continue;
    out += "<circle cx=\"";
    AddSvgTenths(out, xs[i]);
    out += "\" cy=\"";
    AddSvgTenths(out, ys[i]);
    out += "\" r=\"";
    AddSvgNumber(out, HasParent(reading, i) ? style.jointRadius : style.jointRadius * 1.4);
    out += "\" fill=\"";
    out += fills[i];
    out += "\"/>\n";
  }
  out += "</g>\n";
}

}  // namespace rigport
