#include "kit/preview/PreviewFaces.hpp"

#include <algorithm>
#include <cmath>

#include "kit/preview/PreviewSvg.hpp"
#include "kit/preview/SvgText.hpp"

namespace rigport {
namespace {

// Lambert's law over an ambient floor, so that no face goes black.
constexpr double kAmbient = 0.35;

double Dot(Point3 a, Point3 b) {
  return a.x * b.x + a.y * b.y + a.z * b.z;
}
Point3 Cross(Point3 a, Point3 b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
Point3 Minus(Point3 a, Point3 b) {
  return {a.x - b.x, a.y - b.y, a.z - b.z};
}

// The light, fixed to the viewer: from above left and in front.
Point3 LightOf(PreviewView view) {
  const ViewBasis b = BasisOf(view);
  const double r = -0.35, u = 0.45, t = 0.82;
  const double length = std::sqrt(r * r + u * u + t * t);
  return {(r * b.right.x + u * b.up.x + t * b.toward.x) / length,
          (r * b.right.y + u * b.up.y + t * b.toward.y) / length,
          (r * b.right.z + u * b.up.z + t * b.toward.z) / length};
}

struct Rgb {
  int r, g, b;
};
Rgb ParseColour(const char* hex) {
  const auto digit = [](char c) { return c <= '9' ? c - '0' : c - 'a' + 10; };
  return {digit(hex[1]) * 16 + digit(hex[2]), digit(hex[3]) * 16 + digit(hex[4]),
          digit(hex[5]) * 16 + digit(hex[6])};
}

}  // namespace

ModelPicture ColourTriangles(const RigportReading& reading) {
  ModelPicture picture;
  picture.colourOfNode.assign(256, -1);
  picture.trianglesOf.assign(256, 0);
  picture.dominant.reserve(reading.triangles.size());
  for (const auto& corners : reading.triangles) {
    const std::uint32_t b0 = reading.vertices[corners[0]].bone;
    const std::uint32_t b1 = reading.vertices[corners[1]].bone;
    const std::uint32_t b2 = reading.vertices[corners[2]].bone;
    // Two corners of three make the most; the first corner's when all differ.
    const std::uint32_t node = (b1 == b2 && b1 != b0) ? b1 : b0;
    picture.dominant.push_back(node);
    ++picture.trianglesOf[node];
  }
  std::int32_t rank = 0;
  for (std::uint32_t node = 0; node < 256; ++node) {
    if (picture.trianglesOf[node] > 0) picture.colourOfNode[node] = rank++;
  }
  return picture;
}

std::vector<PreviewFace> PlaceFaces(const RigportReading& reading, const ModelPicture& picture,
                                    const PreviewFit& fit) {
  std::vector<PreviewFace> faces(reading.triangles.size());
  Point3 lights[3];
  ViewBasis bases[3];
  for (PreviewView view : kPreviewViews) {
    lights[static_cast<int>(view)] = LightOf(view);
    bases[static_cast<int>(view)] = BasisOf(view);
  }
  std::vector<Rgb> palette(256);
  for (std::size_t k = 0; k < palette.size(); ++k) {
    palette[k] = ParseColour(PreviewPaletteColour(k).c_str());
  }
  for (std::size_t t = 0; t < faces.size(); ++t) {
    PreviewFace& face = faces[t];
    Point3 p[3];
    bool finite = true;
    for (int j = 0; j < 3; ++j) {
      p[j] = PointOf(reading.vertices[reading.triangles[t][j]].position);
      finite = finite && IsFinitePoint(p[j]);
    }
    const Rgb base = palette[static_cast<std::size_t>(picture.colourOfNode[picture.dominant[t]])];
    Point3 normal = Cross(Minus(p[1], p[0]), Minus(p[2], p[0]));
    const double length = std::sqrt(Dot(normal, normal));
    const bool hasNormal = length > 0 && std::isfinite(length);
    if (hasNormal) normal = {normal.x / length, normal.y / length, normal.z / length};
    for (PreviewView view : kPreviewViews) {
      const int v = static_cast<int>(view);
      face.drawn[v] = false;
      if (!finite) continue;
      for (int j = 0; j < 3; ++j) fit.Place(view, p[j], face.x[v][j], face.y[v][j]);
      const std::int64_t area = (face.x[v][1] - face.x[v][0]) * (face.y[v][2] - face.y[v][0]) -
                                (face.y[v][1] - face.y[v][0]) * (face.x[v][2] - face.x[v][0]);
      if (area == 0) continue;  // edge-on, or below a tenth of a pixel
      face.drawn[v] = true;
      face.depth[v] = (Toward(view, p[0]) + Toward(view, p[1]) + Toward(view, p[2])) / 3;
      // Both sides lit alike: the normal turned toward the viewer.
      Point3 n = hasNormal ? normal : bases[v].toward;
      if (Dot(n, bases[v].toward) < 0) n = {-n.x, -n.y, -n.z};
      const double light = kAmbient + (1 - kAmbient) * std::max(0.0, Dot(n, lights[v]));
      const int rgb[3] = {base.r, base.g, base.b};
      for (int c = 0; c < 3; ++c) {
        face.shade[v][c] = static_cast<std::uint8_t>(
            std::clamp(static_cast<int>(std::lround(rgb[c] * light)), 0, 255));
      }
    }
  }
  return faces;
}

void AddFaces(std::string& out, const std::vector<PreviewFace>& faces, PreviewView view) {
  const int v = static_cast<int>(view);
  std::vector<std::uint32_t> order;
  order.reserve(faces.size());
  for (std::uint32_t t = 0; t < faces.size(); ++t) {
    if (faces[t].drawn[v]) order.push_back(t);
  }
  // Far to near; equal depths in file order.
  std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
    return faces[a].depth[v] < faces[b].depth[v];
  });
  const std::int64_t left = std::llround(PreviewPanelLeft(v) * 10);
  const std::int64_t top = std::llround(kPreviewTop * 10);
  out += "<g stroke=\"none\">\n";
  for (const std::uint32_t t : order) {
    const PreviewFace& face = faces[t];
    out += "<path fill=\"#";
    for (int c = 0; c < 3; ++c) AddHexByte(out, face.shade[v][c]);
    out += "\" d=\"M";
    for (int j = 0; j < 3; ++j) {
      if (j > 0) out += ' ';
      AddSvgTenths(out, left + face.x[v][j]);
      out += ' ';
      AddSvgTenths(out, top + face.y[v][j]);
    }
    out += "z\"/>\n";
  }
  out += "</g>\n";
}

}  // namespace rigport
