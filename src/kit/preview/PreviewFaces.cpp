#include "kit/preview/PreviewFaces.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <string_view>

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

// A depth as an integer that orders as the depth compares: the sign bit
// flipped for positive values, every bit for negative ones. -0 is made +0
// first, since the two compare equal. Depths are never NaN: the corners of
// a drawn face are finite, and a sum of finite values is at worst infinite.
std::uint64_t DepthKey(double depth) {
  const auto bits = std::bit_cast<std::uint64_t>(depth + 0.0);
  return bits >> 63 != 0 ? ~bits : bits | (std::uint64_t{1} << 63);
}

// The faces drawn in view v, far to near, equal depths in file order. Each
// face is one word, its depth key's top 48 bits over its 16-bit number (a
// model has at most kMaxTriangles), and the words are put in order of their
// top 36 bits by a least-significant-digit radix sort, which is stable, from
// file order (digits that every word shares are passed over). Faces whose
// top 36 bits agree, few but for equal depths, are then put in order by
// their whole keys, stably, where they are not in order already.
std::vector<std::uint32_t> FarToNear(const std::vector<PreviewFace>& faces, int v) {
  constexpr int kIndexBits = 16, kSortedFrom = 28, kBits = 12, kDigits = 3;
  constexpr std::size_t kBuckets = std::size_t{1} << kBits;
  constexpr std::uint64_t kIndexMask = (std::uint64_t{1} << kIndexBits) - 1;
  static_assert(kMaxTriangles <= kIndexMask + 1 && kSortedFrom + kDigits * kBits == 64 &&
                kSortedFrom >= kIndexBits);
  const auto keyOf = [&faces, v](std::uint32_t t) { return DepthKey(faces[t].depth[v]); };
  const auto byKey = [&keyOf](std::uint32_t a, std::uint32_t b) { return keyOf(a) < keyOf(b); };
  std::vector<std::uint32_t> order;
  if (faces.size() > kIndexMask + 1) {  // more than a model holds: by a comparison
    for (std::uint32_t t = 0; t < faces.size(); ++t) {
      if (faces[t].drawn[v]) order.push_back(t);
    }
    std::stable_sort(order.begin(), order.end(), byKey);
    return order;
  }
  std::vector<std::uint64_t> words(faces.size());
  std::size_t n = 0;
  for (std::uint32_t t = 0; t < faces.size(); ++t) {
    if (faces[t].drawn[v]) words[n++] = (keyOf(t) & ~kIndexMask) | t;  // depth is set when drawn
  }
  const auto digit = [](std::uint64_t word, int d) {
    return static_cast<std::size_t>((word >> (kSortedFrom + kBits * d)) & (kBuckets - 1));
  };
  if (n >= 2) {
    auto counts = std::make_unique<std::uint32_t[][kBuckets]>(kDigits);
    for (std::size_t i = 0; i < n; ++i) {
      for (int d = 0; d < kDigits; ++d) ++counts[d][digit(words[i], d)];
    }
    // Uninitialised on purpose: every place is written by the scatter before it is read.
    std::unique_ptr<std::uint64_t[]> buffer(new std::uint64_t[n]);
    std::uint64_t* from = words.data();
    std::uint64_t* to = buffer.get();
    for (int d = 0; d < kDigits; ++d) {
      std::uint32_t* count = counts[d];
      if (count[digit(from[0], d)] == n) continue;
      std::uint32_t start = 0;
      for (std::size_t b = 0; b < kBuckets; ++b) {
        const std::uint32_t c = count[b];
        count[b] = start;
        start += c;
      }
      for (std::size_t i = 0; i < n; ++i) to[count[digit(from[i], d)]++] = from[i];
      std::swap(from, to);
    }
    if (from != words.data()) std::memcpy(words.data(), from, n * sizeof *from);
  }
  order.resize(n);
  for (std::size_t i = 0; i < n; ++i) order[i] = static_cast<std::uint32_t>(words[i] & kIndexMask);
  for (std::size_t i = 1; i < n; ++i) {
    if ((words[i] ^ words[i - 1]) >> kSortedFrom != 0) continue;
    std::size_t end = i + 1;
    while (end < n && (words[end] ^ words[i]) >> kSortedFrom == 0) ++end;
    const auto first = order.begin() + static_cast<std::ptrdiff_t>(i - 1);
    const auto last = order.begin() + static_cast<std::ptrdiff_t>(end);
    if (!std::is_sorted(first, last, byKey)) std::stable_sort(first, last, byKey);
    i = end;
  }
  return order;
}

}  // namespace

ModelPicture ColourTriangles(const RigportReading& reading) {
  ModelPicture picture;
  picture.colourOfNode.assign(kBoneValues, -1);
  picture.trianglesOf.assign(kBoneValues, 0);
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
  for (std::uint32_t node = 0; node < kBoneValues; ++node) {
    if (picture.trianglesOf[node] > 0) picture.colourOfNode[node] = rank++;
  }
  return picture;
}

std::vector<PreviewFace> PlaceFaces(const RigportReading& reading, const ModelPicture& picture,
                                    const PreviewFit& fit) {
  std::vector<PreviewFace> faces(reading.triangles.size());  // not cleared: see PreviewFace
  Point3 lights[3];
  ViewBasis bases[3];
  for (PreviewView view : kPreviewViews) {
    lights[static_cast<int>(view)] = LightOf(view);
    bases[static_cast<int>(view)] = BasisOf(view);
  }
  std::vector<Rgb> palette(kBoneValues);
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
    if (finite) {
      for (int j = 0; j < 3; ++j) {
        std::int64_t x[3], y[3];
        fit.PlaceInViews(p[j], x, y);
        for (int v = 0; v < 3; ++v) {
          face.x[v][j] = x[v];
          face.y[v][j] = y[v];
        }
      }
    }
    for (PreviewView view : kPreviewViews) {
      const int v = static_cast<int>(view);
      face.drawn[v] = false;
      if (!finite) continue;
      const std::int64_t area = (face.x[v][1] - face.x[v][0]) * (face.y[v][2] - face.y[v][0]) -
                                (face.y[v][1] - face.y[v][0]) * (face.x[v][2] - face.x[v][0]);
      if (area == 0) continue;  // edge-on, or below a tenth of a pixel
      face.drawn[v] = true;
      face.depth[v] = (Toward(view, p[0]) + Toward(view, p[1]) + Toward(view, p[2])) / 3;
      // Both sides lit alike: the normal turned toward the viewer.
      Point3 n = hasNormal ? normal : bases[v].toward;
      // Dot(n, toward) < 0 is Toward(view, n) < 0: toward is an axis, and n
      // is finite, so the other terms are zeros, which change no sum's sign.
      if (Toward(view, n) < 0) n = {-n.x, -n.y, -n.z};
      const double light = kAmbient + (1 - kAmbient) * std::max(0.0, Dot(n, lights[v]));
      const int rgb[3] = {base.r, base.g, base.b};
      // A channel times a light of 0.35 to 1 lies in [0, 256): RoundHalfAway's
      // sum and truncation without its tests of sign and size.
      for (int c = 0; c < 3; ++c) {
        face.shade[v][c] =
            static_cast<std::uint8_t>(std::min(static_cast<int>(rgb[c] * light + kHalfBelow), 255));
      }
    }
  }
  return faces;
}

void AddFaces(std::string& out, const std::vector<PreviewFace>& faces, PreviewView view) {
  const int v = static_cast<int>(view);
  const std::vector<std::uint32_t> order = FarToNear(faces, v);
  const std::int64_t left = RoundHalfAway(PreviewPanelLeft(v) * 10);
  const std::int64_t top = RoundHalfAway(kPreviewTop * 10);
  constexpr std::string_view kFill = "<path fill=\"#", kPath = "\" d=\"M", kEnd = "z\"/>\n";
  constexpr std::size_t kFaceMax =
      kFill.size() + 6 + kPath.size() + 6 * (kSvgTenthsMax + 1) + kEnd.size();
  out += "<g stroke=\"none\">\n";
  // Each path put together in place, sixteen at most to a block of a few
  // kilobytes appended whole.
  char block[16 * kFaceMax];
  char* const blockEnd = block + sizeof block;
  char* p = block;
  for (const std::uint32_t t : order) {
    const PreviewFace& face = faces[t];
    if (blockEnd - p < static_cast<std::ptrdiff_t>(kFaceMax)) {
      out.append(block, static_cast<std::size_t>(p - block));
      p = block;
    }
    std::memcpy(p, kFill.data(), kFill.size());
    p += kFill.size();
    for (int c = 0; c < 3; ++c) p = WriteHexByte(p, face.shade[v][c]);
    std::memcpy(p, kPath.data(), kPath.size());
    p += kPath.size();
    for (int j = 0; j < 3; ++j) {
      p = WriteSvgTenths(p, left + face.x[v][j]);
      *p++ = ' ';
      p = WriteSvgTenths(p, top + face.y[v][j]);
      *p++ = ' ';
    }
    std::memcpy(p - 1, kEnd.data(), kEnd.size());
    p += kEnd.size() - 1;
  }
  out.append(block, static_cast<std::size_t>(p - block));
  out += "</g>\n";
}

}  // namespace rigport
