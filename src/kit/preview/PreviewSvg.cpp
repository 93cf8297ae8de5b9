#include "kit/preview/PreviewSvg.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "kit/files/KitText.hpp"
#include "kit/smd/SkeletonPose.hpp"

namespace rigport {
namespace {

// Distinct colours, none grey (the skeleton is dark grey over light grey
// joints): ten strong ones, their light companions, and four dark ones.
constexpr const char* kPalette[kPreviewPaletteSize] = {
    "#1f77b4", "#ff7f0e", "#2ca02c", "#d62728", "#9467bd", "#8c564b", "#e377c2", "#bcbd22",
    "#17becf", "#aec7e8", "#ffbb78", "#98df8a", "#ff9896", "#c5b0d5", "#c49c94", "#f7b6d2",
    "#dbdb8d", "#9edae5", "#393b79", "#637939", "#8c6d31", "#843c39"};

constexpr const char* kBoneColour = "#202020";
// The axis ticks: red, green and blue, none of them in the palette.
constexpr const char* kAxisColours[3] = {"#e41a1c", "#4daf4a", "#377eb8"};
constexpr std::size_t kLegendEntries = 48;
constexpr std::size_t kLegendColumns = 4;
constexpr double kLegendRow = 18;
constexpr double kLegendColumn = (kPreviewWidth - 2 * kPreviewMargin) / kLegendColumns;
constexpr double kCaptionLine = 18;
// Lambert's law over an ambient floor, so that no face goes black.
constexpr double kAmbient = 0.35;

enum class View : int { Front = 0, Side = 1, Top = 2 };
constexpr View kViews[3] = {View::Front, View::Side, View::Top};
constexpr const char* kViewLabels[3] = {"front: x right, z up", "side: y right, z up",
                                        "top: x right, y up"};

double Right(View view, Point3 p) {
  return view == View::Side ? p.y : p.x;
}
double Up(View view, Point3 p) {
  return view == View::Top ? p.y : p.z;
}
double Toward(View view, Point3 p) {
  switch (view) {
    case View::Front:
      return -p.y;
    case View::Side:
      return p.x;
    case View::Top:
      break;
  }
  return p.z;
}

// The view's right, up and toward axes in world coordinates.
struct ViewBasis {
  Point3 right, up, toward;
};
ViewBasis BasisOf(View view) {
  switch (view) {
    case View::Front:
      return {{1, 0, 0}, {0, 0, 1}, {0, -1, 0}};
    case View::Side:
      return {{0, 1, 0}, {0, 0, 1}, {1, 0, 0}};
    case View::Top:
      break;
  }
  return {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
}

double Dot(Point3 a, Point3 b) {
  return a.x * b.x + a.y * b.y + a.z * b.z;
}
Point3 Cross(Point3 a, Point3 b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
Point3 Minus(Point3 a, Point3 b) {
  return {a.x - b.x, a.y - b.y, a.z - b.z};
}
bool Finite(Point3 p) {
  return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}
Point3 ToPoint(Vector3 v) {
  return {v.x, v.y, v.z};
}

// The light, fixed to the viewer: from above left and in front.
Point3 LightOf(View view) {
  const ViewBasis b = BasisOf(view);
  const double r = -0.35, u = 0.45, t = 0.82;
  const double length = std::sqrt(r * r + u * u + t * t);
  return {(r * b.right.x + u * b.up.x + t * b.toward.x) / length,
          (r * b.right.y + u * b.up.y + t * b.toward.y) / length,
          (r * b.right.z + u * b.up.z + t * b.toward.z) / length};
}

struct Bounds {
  double min[3] = {0, 0, 0};
  double max[3] = {0, 0, 0};
  bool any = false;

  void Add(Point3 p) {
    if (!Finite(p)) return;
    const double c[3] = {p.x, p.y, p.z};
    for (int k = 0; k < 3; ++k) {
      min[k] = any ? std::min(min[k], c[k]) : c[k];
      max[k] = any ? std::max(max[k], c[k]) : c[k];
    }
    any = true;
  }
};

// Where points land in a panel of a given size: one scale, each view centred.
struct Fit {
  double scale = 1;
  Point3 centre;
  double panel = kPreviewPanel;

  Fit(const Bounds& bounds, double panelSize, double inset) : panel(panelSize) {
    double extent = 0;
    for (int k = 0; k < 3; ++k) extent = std::max(extent, bounds.max[k] - bounds.min[k]);
    if (!(extent > 0) || !std::isfinite(extent)) extent = 1;
    scale = (panelSize - 2 * inset) / extent;
    centre = {(bounds.min[0] + bounds.max[0]) / 2, (bounds.min[1] + bounds.max[1]) / 2,
              (bounds.min[2] + bounds.max[2]) / 2};
  }
  // In tenths of a pixel from the panel's top left corner.
  void Place(View view, Point3 p, std::int64_t& x, std::int64_t& y) const {
    x = std::llround(10 * (panel / 2 + scale * (Right(view, p) - Right(view, centre))));
    y = std::llround(10 * (panel / 2 - scale * (Up(view, p) - Up(view, centre))));
  }
};

// Tenths of a pixel as SVG number text: "12", "12.5", "-0.5".
void AddTenths(std::string& out, std::int64_t tenths) {
  if (tenths < 0) {
    out += '-';
    tenths = -tenths;
  }
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, tenths / 10).ptr;
  out.append(digits, end);
  if (tenths % 10 != 0) {
    out += '.';
    out += static_cast<char>('0' + tenths % 10);
  }
}

void AddNumber(std::string& out, double value) {
  AddTenths(out, std::llround(value * 10));
}

// The length in bytes of the well-formed UTF-8 character at text[at] that
// XML allows, or 0.
std::size_t XmlCharacterLength(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[at + k]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return lead >= 0x20 || lead == '\t' ? 1 : 0;
  std::size_t length;
  std::uint32_t code;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code = lead & 0x07;
  } else {
    return 0;
  }
  if (at + length > text.size()) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(k) & 0xC0) != 0x80) return 0;
    code = (code << 6) | (byte(k) & 0x3F);
  }
  const bool shortest =
      (length == 3 && code >= 0x800) || (length == 4 && code >= 0x10000) || length == 2;
  const bool allowed = code <= 0x10FFFF && !(code >= 0xD800 && code <= 0xDFFF) && code != 0xFFFE &&
                       code != 0xFFFF && !(code >= 0x7F && code <= 0x9F);
  return shortest && allowed ? length : 0;
}

// Text for an XML element or attribute: markup characters escaped, bytes
// that are no allowed UTF-8 character written "?", at most maxCharacters
// characters (then "...").
std::string XmlText(std::string_view text, std::size_t maxCharacters = 200) {
  std::string out;
  std::size_t characters = 0;
  for (std::size_t at = 0; at < text.size();) {
    if (characters == maxCharacters) {
      out += "...";
      break;
    }
    ++characters;
    const std::size_t length = XmlCharacterLength(text, at);
    if (length == 0) {
      out += '?';
      ++at;
      continue;
    }
    switch (text[at]) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out.append(text.substr(at, length));
    }
    at += length;
  }
  return out;
}

void AddText(std::string& out, double x, double y, double size, std::string_view text,
             std::string_view extra = "") {
  out += "<text x=\"";
  AddNumber(out, x);
  out += "\" y=\"";
  AddNumber(out, y);
  out += "\" font-size=\"";
  AddNumber(out, size);
  out += '"';
  if (!extra.empty()) {
    out += ' ';
    out += extra;
  }
  out += '>';
  out += text;  // already XmlText
  out += "</text>\n";
}

void AddFrameRect(std::string& out, double x, double y, double size, const char* stroke,
                  double width) {
  out += "<rect x=\"";
  AddNumber(out, x);
  out += "\" y=\"";
  AddNumber(out, y);
  out += "\" width=\"";
  AddNumber(out, size);
  out += "\" height=\"";
  AddNumber(out, size);
  out += "\" fill=\"none\" stroke=\"";
  out += stroke;
  out += "\" stroke-width=\"";
  AddNumber(out, width);
  out += "\"/>\n";
}

double PanelLeft(int view) {
  return kPreviewMargin + view * (kPreviewPanel + kPreviewMargin);
}

// The world transforms of one frame's nodes: the joints and their axes.
std::vector<RigidTransform> PoseAt(const RigportReading& reading, std::uint32_t frame) {
  const std::uint32_t n = reading.nodeCount;
  std::vector<RigidTransform> locals(n);
  const std::size_t base = std::size_t{frame} * n;
  for (std::uint32_t i = 0; i < n; ++i) {
    if (base + i >= reading.positions.size()) break;
    locals[i] = TransformFromSmdPose(ToPoint(reading.positions[base + i]),
                                     ToPoint(reading.rotations[base + i]));
  }
  return WorldTransforms(reading.parents, locals);
}

bool HasParent(const RigportReading& reading, std::uint32_t node) {
  const std::int32_t parent = node < reading.parents.size() ? reading.parents[node] : -1;
  return parent >= 0 && static_cast<std::uint32_t>(parent) < reading.nodeCount &&
         static_cast<std::uint32_t>(parent) != node;
}

struct SkeletonStyle {
  double jointRadius;
  double boneWidth;
  double axisPixels;  // the length of each joint's axis ticks; 0: none
};

// Bones and joints of a skeleton in one panel, and the joints' axes when
// asked (x, y and z of each node's frame as short red, green and blue ticks).
// fills[i] is node i's joint colour.
void AddSkeleton(std::string& out, const RigportReading& reading,
                 const std::vector<RigidTransform>& pose, const std::vector<std::string>& fills,
                 const Fit& fit, View view, double left, double top, const SkeletonStyle& style) {
  const std::uint32_t n = reading.nodeCount;
  std::vector<Point3> joints(n);
  for (std::uint32_t i = 0; i < n; ++i) joints[i] = pose[i].translation;
  const std::int64_t leftTenths = std::llround(left * 10), topTenths = std::llround(top * 10);
  std::vector<std::int64_t> xs(n), ys(n);
  std::vector<bool> shown(n);
  for (std::uint32_t i = 0; i < n; ++i) {
    shown[i] = Finite(joints[i]);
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
    AddTenths(bones, xs[p]);
    bones += ' ';
    AddTenths(bones, ys[p]);
    bones += 'L';
    AddTenths(bones, xs[i]);
    bones += ' ';
    AddTenths(bones, ys[i]);
  }
  if (!bones.empty()) {
    // A white halo under each bone keeps it visible over any colour.
    for (const auto& [colour, width] :
         {std::pair<const char*, double>{"#ffffff", style.boneWidth + 2},
          {kBoneColour, style.boneWidth}}) {
      out += "<path fill=\"none\" stroke=\"";
      out += colour;
      out += "\" stroke-width=\"";
      AddNumber(out, width);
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
        if (!Finite(end)) continue;
        std::int64_t x, y;
        fit.Place(view, end, x, y);
        x += leftTenths;
        y += topTenths;
        if (x == xs[i] && y == ys[i]) continue;  // along the line of sight
        ticks += 'M';
        AddTenths(ticks, xs[i]);
        ticks += ' ';
        AddTenths(ticks, ys[i]);
        ticks += 'L';
        AddTenths(ticks, x);
        ticks += ' ';
        AddTenths(ticks, y);
      }
      if (ticks.empty()) continue;
      out += "<path fill=\"none\" stroke=\"";
      out += kAxisColours[axis];
      out += "\" stroke-width=\"";
      AddNumber(out, style.boneWidth);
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
    AddTenths(out, xs[i]);
    out += "\" cy=\"";
    AddTenths(out, ys[i]);
    out += "\" r=\"";
    AddNumber(out, HasParent(reading, i) ? style.jointRadius : style.jointRadius * 1.4);
    out += "\" fill=\"";
    out += fills[i];
    out += "\"/>\n";
  }
  out += "</g>\n";
}

void AddPanels(std::string& out) {
  for (int v = 0; v < 3; ++v) {
    AddText(out, PanelLeft(v), kPreviewTop - 6, 12, kViewLabels[v], "fill=\"#444\"");
    AddFrameRect(out, PanelLeft(v), kPreviewTop, kPreviewPanel, "#c8c8c8", 1);
  }
}

struct LegendEntry {
  std::string colour;
  std::string text;  // already XmlText
};

// Rows of entries in columns; returns the height used.
double AddLegend(std::string& out, const std::vector<LegendEntry>& entries, std::size_t more,
                 std::string_view moreText, double top) {
  const std::size_t shown = std::min(entries.size(), kLegendEntries);
  const std::size_t rows = (shown + kLegendColumns - 1) / kLegendColumns;
  for (std::size_t k = 0; k < shown; ++k) {
    const double x = kPreviewMargin + static_cast<double>(k / rows) * kLegendColumn;
    const double y = top + static_cast<double>(k % rows) * kLegendRow;
    out += "<rect x=\"";
    AddNumber(out, x);
    out += "\" y=\"";
    AddNumber(out, y);
    out += "\" width=\"12\" height=\"12\" stroke=\"#202020\" stroke-width=\"0.5\" fill=\"";
    out += entries[k].colour;
    out += "\"/>\n";
    AddText(out, x + 18, y + 10.5, 12, entries[k].text);
  }
  double height = static_cast<double>(rows) * kLegendRow;
  const std::size_t left = entries.size() - shown + more;
  if (left > 0) {
    AddText(out, kPreviewMargin, top + height + 10.5, 12,
            XmlText("... and " + std::to_string(left) + " more " + std::string(moreText)));
    height += kLegendRow;
  }
  return height;
}

std::string NodeLabel(const RigportReading& reading, std::uint32_t node) {
  if (node >= reading.nodeCount) return std::to_string(node) + " (no such node)";
  return std::to_string(node) + " " + std::string(reading.nodeNames[node]);
}

// One triangle as each view draws it.
struct Face {
  std::int64_t x[3][3], y[3][3];  // [view][corner], tenths of a pixel in the panel
  double depth[3];                // `toward` of the centroid, per view
  std::uint8_t shade[3][3];       // [view] red, green, blue
  bool drawn[3];
};

struct Rgb {
  int r, g, b;
};
Rgb ParseColour(const char* hex) {
  const auto digit = [](char c) { return c <= '9' ? c - '0' : c - 'a' + 10; };
  return {digit(hex[1]) * 16 + digit(hex[2]), digit(hex[3]) * 16 + digit(hex[4]),
          digit(hex[5]) * 16 + digit(hex[6])};
}

void AddHexByte(std::string& out, int value) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += kHex[value >> 4];
  out += kHex[value & 15];
}

struct ModelPicture {
  std::vector<std::uint32_t> dominant;     // per triangle: the node most corners bind
  std::vector<std::int32_t> colourOfNode;  // per bone value 0..255: palette rank, -1 none
  std::vector<std::uint32_t> trianglesOf;  // per bone value: triangles it colours
};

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

std::vector<Face> PlaceFaces(const RigportReading& reading, const ModelPicture& picture,
                             const Fit& fit) {
  std::vector<Face> faces(reading.triangles.size());
  Point3 lights[3];
  ViewBasis bases[3];
  for (View view : kViews) {
    lights[static_cast<int>(view)] = LightOf(view);
    bases[static_cast<int>(view)] = BasisOf(view);
  }
  std::vector<Rgb> palette(256);
  for (std::size_t k = 0; k < palette.size(); ++k) {
    palette[k] = ParseColour(PreviewPaletteColour(k).c_str());
  }
  for (std::size_t t = 0; t < faces.size(); ++t) {
    Face& face = faces[t];
    Point3 p[3];
    bool finite = true;
    for (int j = 0; j < 3; ++j) {
      p[j] = ToPoint(reading.vertices[reading.triangles[t][j]].position);
      finite = finite && Finite(p[j]);
    }
    const Rgb base = palette[static_cast<std::size_t>(picture.colourOfNode[picture.dominant[t]])];
    Point3 normal = Cross(Minus(p[1], p[0]), Minus(p[2], p[0]));
    const double length = std::sqrt(Dot(normal, normal));
    const bool hasNormal = length > 0 && std::isfinite(length);
    if (hasNormal) normal = {normal.x / length, normal.y / length, normal.z / length};
    for (View view : kViews) {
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

void AddFaces(std::string& out, const std::vector<Face>& faces, View view) {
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
  const std::int64_t left = std::llround(PanelLeft(v) * 10);
  const std::int64_t top = std::llround(kPreviewTop * 10);
  out += "<g stroke=\"none\">\n";
  for (const std::uint32_t t : order) {
    const Face& face = faces[t];
    out += "<path fill=\"#";
    for (int c = 0; c < 3; ++c) AddHexByte(out, face.shade[v][c]);
    out += "\" d=\"M";
    for (int j = 0; j < 3; ++j) {
      if (j > 0) out += ' ';
      AddTenths(out, left + face.x[v][j]);
      out += ' ';
      AddTenths(out, top + face.y[v][j]);
    }
    out += "z\"/>\n";
  }
  out += "</g>\n";
}

void BeginSvg(std::string& out, double height) {
  out +=
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" "
      "version=\"1.1\" width=\"";
  AddNumber(out, kPreviewWidth);
  out += "\" height=\"";
  AddNumber(out, height);
  out += "\" viewBox=\"0 0 ";
  AddNumber(out, kPreviewWidth);
  out += ' ';
  AddNumber(out, height);
  out += "\" font-family=\"sans-serif\">\n<rect width=\"";
  AddNumber(out, kPreviewWidth);
  out += "\" height=\"";
  AddNumber(out, height);
  out += "\" fill=\"#ffffff\"/>\n";
}

double LegendHeight(std::size_t entries) {
  const std::size_t shown = std::min(entries, kLegendEntries);
  const std::size_t rows = (shown + kLegendColumns - 1) / kLegendColumns;
  return static_cast<double>(rows) * kLegendRow + (entries > shown ? kLegendRow : 0);
}

void AddCaption(std::string& out, const std::vector<std::string>& lines, double top) {
  for (std::size_t k = 0; k < lines.size(); ++k) {
    AddText(out, kPreviewMargin, top + 12 + static_cast<double>(k) * kCaptionLine, 12,
            XmlText(lines[k], 400), k == 0 ? "" : "fill=\"#444\"");
  }
}

std::string RenderModel(const RigportReading& reading, const PreviewSettings& settings) {
  const ModelPicture picture = ColourTriangles(reading);
  const std::vector<RigidTransform> pose = PoseAt(reading, 0);
  Bounds bounds;
  for (const VertexRecord& v : reading.vertices) bounds.Add(ToPoint(v.position));
  for (const RigidTransform& node : pose) bounds.Add(node.translation);
  const Fit fit(bounds, kPreviewPanel, kPreviewInset);

  std::vector<LegendEntry> legend;
  std::size_t colouring = 0;
  for (std::uint32_t node = 0; node < 256; ++node) {
    if (picture.colourOfNode[node] < 0) continue;
    ++colouring;
    legend.push_back({PreviewPaletteColour(static_cast<std::size_t>(picture.colourOfNode[node])),
                      XmlText(NodeLabel(reading, node), 30) + " (" +
                          std::to_string(picture.trianglesOf[node]) + ")"});
  }
  std::vector<std::string> fills(reading.nodeCount, kPreviewJointGrey);
  for (std::uint32_t node = 0; node < reading.nodeCount && node < 256; ++node) {
    if (picture.colourOfNode[node] >= 0) {
      fills[node] = PreviewPaletteColour(static_cast<std::size_t>(picture.colourOfNode[node]));
    }
  }

  std::uint32_t roots = 0;
  for (const std::int32_t parent : reading.parents) roots += parent == -1;
  std::vector<std::string> caption = {
      "model: " + Counted(reading.nodeCount, "node", "nodes") + " (" +
          Counted(roots, "root", "roots") + "), " +
          Counted(reading.triangles.size(), "triangle", "triangles") + ", " +
          Counted(reading.vertices.size(), "welded vertex", "welded vertices") + ", " +
          Counted(reading.materialNames.size(), "material", "materials") + "; " +
          Counted(colouring, "node colours", "nodes colour") +
          " triangles; the legend gives each one's number, name and triangles",
      "Views of SMD's z-up space at one scale. Each triangle takes the colour of the node most "
      "of its corners bind (the first corner's on a tie),",
      "shaded by its face normal under a light fixed to the viewer; the skeleton at the base "
      "pose is drawn over it, joints as circles (roots larger)."};
  if (colouring > kPreviewPaletteSize) {
    caption.back() += " Past " + std::to_string(kPreviewPaletteSize) +
                      " nodes the colours are generated and may look alike.";
  }
  if (!settings.note.empty()) caption.push_back(settings.note);

  const double legendTop = kPreviewTop + kPreviewPanel + 16;
  const double captionTop = legendTop + LegendHeight(legend.size()) + 8;
  const double height = captionTop + static_cast<double>(caption.size()) * kCaptionLine + 10;

  std::string out;
  out.reserve(256 + reading.triangles.size() * 3 * 64 + reading.nodeCount * 3 * 64);
  BeginSvg(out, height);
  AddText(out, kPreviewMargin, 24, 16, XmlText(settings.title), "font-weight=\"bold\"");
  AddPanels(out);
  const std::vector<Face> faces = PlaceFaces(reading, picture, fit);
  for (View view : kViews) {
    AddFaces(out, faces, view);
    const int v = static_cast<int>(view);
    AddSkeleton(out, reading, pose, fills, fit, view, PanelLeft(v), kPreviewTop, {4, 1.5, 0});
  }
  AddLegend(out, legend, 0, "nodes", legendTop);
  AddCaption(out, caption, captionTop);
  out += "</svg>\n";
  return out;
}

// Frames of the strip: up to kPreviewStripFrames, evenly spaced, the first and the last among them.
std::vector<std::uint32_t> StripFrames(std::uint32_t frames) {
  const std::uint32_t count = std::min(frames, kPreviewStripFrames);
  std::vector<std::uint32_t> picked;
  for (std::uint32_t k = 0; k < count; ++k) {
    picked.push_back(count == 1 ? 0
                                : static_cast<std::uint32_t>(std::llround(
                                      static_cast<double>(k) * (frames - 1) / (count - 1))));
  }
  return picked;
}

std::string RenderAnimation(const RigportReading& reading, const PreviewSettings& settings) {
  const std::uint32_t frames = reading.frameCount;
  Bounds bounds;
  std::vector<std::vector<RigidTransform>> poses(frames);
  for (std::uint32_t f = 0; f < frames; ++f) {
    poses[f] = PoseAt(reading, f);
    for (const RigidTransform& node : poses[f]) bounds.Add(node.translation);
  }
  const Fit fit(bounds, kPreviewPanel, kPreviewInset);
  const Fit stripFit(bounds, kPreviewStripPanel, kPreviewStripInset);
  std::vector<std::string> fills(reading.nodeCount);
  std::vector<LegendEntry> legend;
  for (std::uint32_t node = 0; node < reading.nodeCount; ++node) {
    fills[node] = PreviewPaletteColour(node);
    if (node < kLegendEntries)
      legend.push_back({fills[node], XmlText(NodeLabel(reading, node), 36)});
  }
  const std::size_t more =
      reading.nodeCount > kLegendEntries ? reading.nodeCount - kLegendEntries : 0;
  const std::vector<std::uint32_t> strip = StripFrames(frames);
  const bool stripHoldsFrame = std::find(strip.begin(), strip.end(), settings.frame) != strip.end();

  std::vector<std::string> caption = {
      "animation: " + Counted(reading.nodeCount, "node", "nodes") + ", " +
          Counted(frames, "frame", "frames") + "; the skeleton at frame " +
          std::to_string(settings.frame) + " (of 0 to " + std::to_string(frames - 1) + ")",
      "Views of SMD's z-up space at one scale, fitted to the joints of every frame; joints "
      "coloured by node, roots larger, each with its x, y and z axes",
      std::string("as red, green and blue ticks. The strips show evenly spaced frames from the "
                  "side and from the front") +
          (stripHoldsFrame ? ", the drawn frame framed in blue."
                           : "; the drawn frame is not among them.")};
  if (reading.nodeCount > kPreviewPaletteSize) {
    caption.back() += " Past " + std::to_string(kPreviewPaletteSize) +
                      " nodes the colours are generated and may look alike.";
  }
  if (!settings.note.empty()) caption.push_back(settings.note);

  // Side views, as the strip's first row; front views under them, since a
  // motion in the x-z plane shows only there.
  const double stripRow = kPreviewStripPanel + 46;
  const double stripLabelTop = kPreviewTop + kPreviewPanel + 26;
  const double legendTop = stripLabelTop + 6 + 2 * stripRow - 16;
  const double captionTop = legendTop + LegendHeight(reading.nodeCount) + 8;
  const double height = captionTop + static_cast<double>(caption.size()) * kCaptionLine + 10;

  std::string out;
  BeginSvg(out, height);
  AddText(out, kPreviewMargin, 24, 16, XmlText(settings.title), "font-weight=\"bold\"");
  AddPanels(out);
  for (View view : kViews) {
    const int v = static_cast<int>(view);
    AddSkeleton(out, reading, poses[settings.frame], fills, fit, view, PanelLeft(v), kPreviewTop,
                {4, 1.5, 16});
  }
  const double stripGap = 12;
  for (int row = 0; row < 2; ++row) {
    const View view = row == 0 ? View::Side : View::Front;
    const double labelTop = stripLabelTop + row * stripRow;
    const double stripTop = labelTop + 6;
    AddText(
        out, kPreviewMargin, labelTop, 12,
        row == 0 ? "side views of frames (y right, z up)" : "front views of frames (x right, z up)",
        "fill=\"#444\"");
    for (std::size_t k = 0; k < strip.size(); ++k) {
      const double left = kPreviewMargin + static_cast<double>(k) * (kPreviewStripPanel + stripGap);
      const bool current = strip[k] == settings.frame;
      AddFrameRect(out, left, stripTop, kPreviewStripPanel, current ? "#1f77b4" : "#c8c8c8",
                   current ? 2 : 1);
      AddSkeleton(out, reading, poses[strip[k]], fills, stripFit, view, left, stripTop,
                  {2.5, 1, 12});
      AddText(out, left, stripTop + kPreviewStripPanel + 14, 11,
              "frame " + std::to_string(strip[k]), "fill=\"#444\"");
    }
  }
  AddLegend(out, legend, more, "nodes", legendTop);
  AddCaption(out, caption, captionTop);
  out += "</svg>\n";
  return out;
}

}  // namespace

std::string PreviewPaletteColour(std::size_t k) {
  if (k < kPreviewPaletteSize) return kPalette[k];
  // Past the palette: hues a golden angle apart, saturation and value
  // alternating, so that neighbours in the legend differ.
  const double hue = std::fmod(static_cast<double>(k) * 0.6180339887498949, 1.0) * 6;
  const double saturation = (k / 2) % 2 == 0 ? 0.75 : 0.5;
  const double value = k % 2 == 0 ? 0.85 : 0.6;
  const int sector = static_cast<int>(hue) % 6;
  const double f = hue - std::floor(hue);
  const double p = value * (1 - saturation), q = value * (1 - saturation * f),
               t = value * (1 - saturation * (1 - f));
  const double rgb[6][3] = {{value, t, p}, {q, value, p}, {p, value, t},
                            {p, q, value}, {t, p, value}, {value, p, q}};
  std::string colour = "#";
  for (int c = 0; c < 3; ++c)
    AddHexByte(colour, static_cast<int>(std::lround(rgb[sector][c] * 255)));
  return colour;
}

std::string RenderPreviewSvg(const RigportReading& reading, const PreviewSettings& settings) {
  return reading.kind == SmdKind::Model ? RenderModel(reading, settings)
                                        : RenderAnimation(reading, settings);
}

}  // namespace rigport
