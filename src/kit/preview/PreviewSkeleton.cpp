#include "kit/preview/PreviewSkeleton.hpp"

#include <cmath>
#include <cstring>
#include <memory>
#include <string_view>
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

// A joint's x and y as text, each in a slot of its own copied whole, so that
// a path or a circle takes them without writing the numbers again.
struct JointText {
  static constexpr std::size_t kSlot = 24;  // kSvgTenthsMax and room
  char x[kSlot], y[kSlot];
  std::uint8_t xLength, yLength;
};
static_assert(JointText::kSlot >= kSvgTenthsMax);

// The bytes past a text's end that writing it may overwrite.
constexpr std::size_t kOverwrite = JointText::kSlot;

char* PutX(char* p, const JointText& joint) {
  std::memcpy(p, joint.x, JointText::kSlot);
  return p + joint.xLength;
}
char* PutY(char* p, const JointText& joint) {
  std::memcpy(p, joint.y, JointText::kSlot);
  return p + joint.yLength;
}
// "x y"
char* PutJoint(char* p, const JointText& joint) {
  p = PutX(p, joint);
  *p++ = ' ';
  return PutY(p, joint);
}

// The joints where the panel draws them, in tenths of a pixel on the page,
// and their texts; a joint that is not finite is not shown.
struct PlacedJoints {
  std::int64_t leftTenths, topTenths;
  std::vector<std::int64_t> xs, ys;
  std::vector<std::uint8_t> shown;
  std::unique_ptr<JointText[]> texts;  // a shown joint's only; not cleared
};

PlacedJoints PlaceJoints(const std::vector<RigidTransform>& pose, const PreviewFit& fit,
                         PreviewView view, double left, double top) {
  const std::size_t n = pose.size();
  PlacedJoints placed{RoundHalfAway(left * 10),     RoundHalfAway(top * 10),
                      std::vector<std::int64_t>(n), std::vector<std::int64_t>(n),
                      std::vector<std::uint8_t>(n), nullptr};
  placed.texts.reset(new JointText[n]);
  for (std::size_t i = 0; i < n; ++i) {
    placed.shown[i] = IsFinitePoint(pose[i].translation);
    if (!placed.shown[i]) continue;
    fit.Place(view, pose[i].translation, placed.xs[i], placed.ys[i]);
    placed.xs[i] += placed.leftTenths;
    placed.ys[i] += placed.topTenths;
    JointText& text = placed.texts[i];
    text.xLength = static_cast<std::uint8_t>(WriteSvgTenths(text.x, placed.xs[i]) - text.x);
    text.yLength = static_cast<std::uint8_t>(WriteSvgTenths(text.y, placed.ys[i]) - text.y);
  }
  return placed;
}

// The most bytes of one "Mx yLx y".
constexpr std::size_t kSegmentMax = 4 * (kSvgTenthsMax + 1);

// Room for a path of one segment per node, written in place: no growing
// string, no call per segment.
struct PathText {
  explicit PathText(std::size_t nodes)
      : start(new char[nodes * kSegmentMax + kOverwrite]), end(start.get()) {}
  std::string_view Text() const {
    return {start.get(), static_cast<std::size_t>(end - start.get())};
  }
  std::unique_ptr<char[]> start;
  char* end;
};

// A line from each shown joint's parent to it, over a white halo that keeps
// it visible over any colour.
void AddBones(std::string& out, const RigportReading& reading, const PlacedJoints& placed,
              const PreviewSkeletonStyle& style) {
  PathText bones(reading.nodeCount);
  for (std::uint32_t i = 0; i < reading.nodeCount; ++i) {
    if (placed.shown[i] == 0 || !HasParent(reading, i)) continue;
    const auto p = static_cast<std::uint32_t>(reading.parents[i]);
    if (placed.shown[p] == 0) continue;
    char* at = bones.end;
    *at++ = 'M';
    at = PutJoint(at, placed.texts[p]);
    *at++ = 'L';
    bones.end = PutJoint(at, placed.texts[i]);
  }
  if (bones.Text().empty()) return;
  for (const auto& [colour, width] :
       {std::pair<const char*, double>{"#ffffff", style.boneWidth + 2},
        {kBoneColour, style.boneWidth}}) {
    out += "<path fill=\"none\" stroke=\"";
    out += colour;
    out += "\" stroke-width=\"";
    AddSvgNumber(out, width);
    out += "\" stroke-linecap=\"round\" d=\"";
    out += bones.Text();
    out += "\"/>\n";
  }
}

// x, y and z of each joint's frame as short red, green and blue ticks; one
// along the line of sight is left out.
void AddAxes(std::string& out, const std::vector<RigidTransform>& pose, const PlacedJoints& placed,
             const PreviewFit& fit, PreviewView view, const PreviewSkeletonStyle& style) {
  const double length = style.axisPixels / fit.scale;
  PathText ticks(pose.size());
  for (int axis = 0; axis < 3; ++axis) {
    ticks.end = ticks.start.get();
    for (std::size_t i = 0; i < pose.size(); ++i) {
      if (placed.shown[i] == 0) continue;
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
      char* at = ticks.end;
      *at++ = 'M';
      at = PutJoint(at, placed.texts[i]);
      *at++ = 'L';
      at = WriteSvgTenths(at, x);
      *at++ = ' ';
      ticks.end = WriteSvgTenths(at, y);
    }
    if (ticks.Text().empty()) continue;
    out += "<path fill=\"none\" stroke=\"";
    out += kAxisColours[axis];
    out += "\" stroke-width=\"";
    AddSvgNumber(out, style.boneWidth);
    out += "\" d=\"";
    out += ticks.Text();
    out += "\"/>\n";
  }
}

// Each shown joint as a circle in its node's colour, a root's larger.
void AddJoints(std::string& out, const RigportReading& reading, const PlacedJoints& placed,
               const std::vector<std::string>& fills, const PreviewSkeletonStyle& style) {
  out += "<g stroke=\"";
  out += kBoneColour;
  out += "\" stroke-width=\"1\">\n";
  // The two radii's texts, and each circle put together in place.
  char radii[2][JointText::kSlot];
  const std::size_t radiusLengths[2] = {
      static_cast<std::size_t>(
          WriteSvgTenths(radii[0], RoundHalfAway(style.jointRadius * 1.4 * 10)) - radii[0]),
      static_cast<std::size_t>(WriteSvgTenths(radii[1], RoundHalfAway(style.jointRadius * 10)) -
                               radii[1])};
  constexpr std::string_view kCx = "<circle cx=\"", kCy = "\" cy=\"", kR = "\" r=\"",
                             kFill = "\" fill=\"", kEnd = "\"/>\n";
  constexpr std::size_t kColourLength = 7;  // "#rrggbb"
  for (std::uint32_t i = 0; i < reading.nodeCount; ++i) {
    if (placed.shown[i] == 0) continue;
    const std::size_t r = HasParent(reading, i) ? 1 : 0;
    char text[kCx.size() + kCy.size() + kR.size() + kFill.size() + kEnd.size() + 3 * kSvgTenthsMax +
              kColourLength + kOverwrite];
    char* p = text;
    const auto put = [&p](std::string_view piece) {
      std::memcpy(p, piece.data(), piece.size());
      p += piece.size();
    };
    put(kCx);
    p = PutX(p, placed.texts[i]);
    put(kCy);
    p = PutY(p, placed.texts[i]);
    put(kR);
    std::memcpy(p, radii[r], JointText::kSlot);
    p += radiusLengths[r];
    put(kFill);
    const std::string_view fill = fills[i];
    if (fill.size() == kColourLength) {  // every fill: a copy of known size
      put(fill.substr(0, kColourLength));
    } else {
      out.append(text, static_cast<std::size_t>(p - text));
      out += fill;
      p = text;
    }
    put(kEnd);
    out.append(text, static_cast<std::size_t>(p - text));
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

std::vector<Point3> FrameJoints(const RigportReading& reading, std::span<const std::uint32_t> whole,
                                std::vector<std::vector<RigidTransform>>& poses) {
  const std::uint32_t n = reading.nodeCount;
  // The nodes in the order WorldTransforms fills them; and those that are a
  // parent, in the same order, and the others.
  const std::vector<TreeStep> steps = ParentsFirst(reading.parents, n);
  std::vector<std::uint8_t> isParent(n, 0);
  for (const TreeStep& step : steps) {
    if (step.parent >= 0) isParent[static_cast<std::size_t>(step.parent)] = 1;
  }
  std::vector<TreeStep> parentSteps, leafSteps;
  for (const TreeStep& step : steps)
    (isParent[step.node] != 0 ? parentSteps : leafSteps).push_back(step);
  std::vector<std::uint8_t> keep(reading.frameCount, 0);
  for (const std::uint32_t f : whole) keep[f] = 1;

  std::vector<Point3> joints(std::size_t{reading.frameCount} * n);
  // A frame's world transforms: of the nodes that are a parent, here, or of
  // every node, in the frame's own pose when it is kept whole.
  std::vector<RigidTransform> scratch(n);
  for (std::uint32_t f = 0; f < reading.frameCount; ++f) {
    const std::size_t base = std::size_t{f} * n;
    // FramePose's locals: the identity past the tables.
    const bool inTables = base + n <= reading.positions.size();
    const auto posed = [&reading, inTables](std::size_t at) {
      return inTables || at < reading.positions.size();
    };
    if (keep[f] != 0) poses[f].resize(n);
    RigidTransform* const world = keep[f] != 0 ? poses[f].data() : scratch.data();
    for (const TreeStep& step : keep[f] != 0 ? steps : parentSteps) {
      const std::size_t at = base + step.node;
      const RigidTransform local = posed(at) ? TransformFromSmdPose(PointOf(reading.positions[at]),
                                                                    PointOf(reading.rotations[at]))
                                             : RigidTransform{};
      RigidTransform& w = world[step.node];
      w = step.parent < 0 ? local : Compose(world[static_cast<std::size_t>(step.parent)], local);
      joints[at] = w.translation;
    }
    if (keep[f] != 0) continue;
    for (const TreeStep& step : leafSteps) {
      const std::size_t at = base + step.node;
      const Point3 translation = posed(at) ? PointOf(reading.positions[at]) : Point3{};
      joints[at] = step.parent < 0
                       ? translation
                       : world[static_cast<std::size_t>(step.parent)].Apply(translation);
    }
  }
  return joints;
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
