/*
 * Turns one reading into a complete SVG string, by one route for models and another for every
 * other kind. Both routes first work out poses, bounds and scale, then joint colours, legend and
 * caption, and after those the vertical layout, because the opening tag states a page height that
 * depends on legend and caption. They then append to one string from back to front, since SVG
 * paints later elements over earlier ones. Joint fills and legend entries take their colours from
 * the same palette function, which keeps the two in step.
 */
#include "kit/preview/PreviewSvg.hpp"

#include <algorithm>
#include <cmath>

#include "kit/files/KitText.hpp"
#include "kit/preview/PreviewFaces.hpp"
#include "kit/preview/PreviewPage.hpp"
#include "kit/preview/PreviewProjection.hpp"
#include "kit/preview/PreviewSkeleton.hpp"
#include "kit/preview/SvgText.hpp"

namespace rigport {
namespace {

// Distinct colours, none grey (the skeleton is dark grey over light grey
// joints): ten strong ones, their light companions, and four dark ones.
constexpr const char* kPalette[kPreviewPaletteSize] = {
    "#1f77b4", "#ff7f0e", "#2ca02c", "#d62728", "#9467bd", "#8c564b", "#e377c2", "#bcbd22",
    "#17becf", "#aec7e8", "#ffbb78", "#98df8a", "#ff9896", "#c5b0d5", "#c49c94", "#f7b6d2",
    "#dbdb8d", "#9edae5", "#393b79", "#637939", "#8c6d31", "#843c39"};

// The caption's last words: a note when there are more nodes to colour than
// the palette has, and the caller's note.
void EndCaption(std::vector<std::string>& caption, std::size_t colouredNodes,
                const PreviewSettings& settings) {
  // The palette remark joins the last caption line, so caption must not be empty; the caller's
  // note becomes a line of its own. This has to run before the page height is computed, which
  // counts the caption's lines.
  if (colouredNodes > kPreviewPaletteSize) {
    caption.back() += " Past " + std::to_string(kPreviewPaletteSize) +
                      " nodes the colours are generated and may look alike.";
  }
  if (!settings.note.empty()) caption.push_back(settings.note);
}

// Draws the model at frame 0. A negative colourOfNode marks a node that colours no triangle: it
// gets no legend entry and its joint stays grey.
std::string RenderModel(const RigportReading& reading, const PreviewSettings& settings) {
  const ModelPicture picture = ColourTriangles(reading);
  const std::vector<RigidTransform> pose = FramePose(reading, 0);
  PreviewBounds bounds;
  bounds.AddEach(std::span<const VertexRecord>(reading.vertices),
                 [](const VertexRecord& v) { return PointOf(v.position); });
  // Joints widen the bounds too, because a skeleton may reach outside its mesh and would otherwise
  // be drawn beyond the panel's inset.
  bounds.AddEach(std::span<const RigidTransform>(pose),
                 [](const RigidTransform& node) { return node.translation; });
  const PreviewFit fit(bounds, kPreviewPanel, kPreviewInset);

  std::vector<PreviewLegendEntry> legend;
  std::size_t colouring = 0;
  for (std::uint32_t node = 0; node < kBoneValues; ++node) {
    if (picture.colourOfNode[node] < 0) continue;
    ++colouring;
    // The label is cut to 30 characters before the triangle count is added, so a long name cannot
    // push the count out.
    legend.push_back({PreviewPaletteColour(static_cast<std::size_t>(picture.colourOfNode[node])),
                      XmlText(NodeLabel(reading, node), 30) + " (" +
                          std::to_string(picture.trianglesOf[node]) + ")"});
  }
  std::vector<std::string> fills(reading.nodeCount, kPreviewJointGrey);
  // Two limits apply: fills has nodeCount entries, and picture is read below kBoneValues. Nodes
  // past the second limit keep the grey.
  for (std::uint32_t node = 0; node < reading.nodeCount && node < kBoneValues; ++node) {
    if (picture.colourOfNode[node] >= 0) {
      fills[node] = PreviewPaletteColour(static_cast<std::size_t>(picture.colourOfNode[node]));
    }
  }

  std::uint32_t roots = 0;
  // Each comparison adds 1 or 0, so parents -1, 0, 1, -1 give 2 roots.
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
  EndCaption(caption, colouring, settings);

  // The layout runs downwards: the panels end at 44 + 400 = 444, the legend starts at 460, the
  // caption follows 8 below the legend's height, and 10 pixels are left under the caption lines.
  const double legendTop = kPreviewTop + kPreviewPanel + 16;
  const double captionTop = legendTop + LegendHeight(legend.size()) + 8;
  const double height = captionTop + static_cast<double>(caption.size()) * kPreviewCaptionLine + 10;

  std::string out;
  // A capacity estimate for three views, 72 bytes a triangle and 64 a node in each; too low an
  // estimate costs reallocation, not output.
  out.reserve(256 + reading.triangles.size() * 3 * 72 + reading.nodeCount * 3 * 64);
  BeginSvg(out, height);
  AddSvgText(out, kPreviewMargin, 24, 16, XmlText(settings.title), "font-weight=\"bold\"");
  AddPanels(out);
  // Faces are placed once and serve all three views. In each panel they are written before the
  // skeleton, which they would otherwise cover. The style's 0 turns the axis ticks off.
  const std::vector<PreviewFace> faces = PlaceFaces(reading, picture, fit);
  for (PreviewView view : kPreviewViews) {
    AddFaces(out, faces, view);
    const int v = static_cast<int>(view);
    AddSkeleton(out, reading, pose, fills, fit, view, PreviewPanelLeft(v), kPreviewTop,
                {4, 1.5, 0});
  }
  AddLegend(out, legend, 0, "nodes", legendTop);
  AddCaption(out, caption, captionTop);
  out += "</svg>\n";
  return out;
}

// Frames of the strip: up to kPreviewStripFrames, evenly spaced, the first and the last among them.
std::vector<std::uint32_t> StripFrames(std::uint32_t frames) {
  // With 20 frames, k * 19 / 7 rounds to 0, 3, 5, 8, 11, 14, 16, 19. With 8 frames or fewer the
  // step is 1 and each frame is picked. The step is never below 1, so no frame comes twice. A
  // single frame is handled apart, as count - 1 would divide by zero.
  const std::uint32_t count = std::min(frames, kPreviewStripFrames);
  std::vector<std::uint32_t> picked;
  for (std::uint32_t k = 0; k < count; ++k) {
    picked.push_back(count == 1 ? 0
                                : static_cast<std::uint32_t>(std::llround(
                                      static_cast<double>(k) * (frames - 1) / (count - 1))));
  }
  return picked;
}

// Needs at least one frame, since frames - 1 is unsigned and would wrap at 0. Each entry is one
// caption line, broken by hand, and EndCaption may extend the last.
std::vector<std::string> AnimationCaption(const RigportReading& reading,
                                          const PreviewSettings& settings, bool stripHoldsFrame) {
  const std::uint32_t frames = reading.frameCount;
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
  EndCaption(caption, reading.nodeCount, settings);
  return caption;
}

// Side views, as the strip's first row; front views under them, since a
// motion in the x-z plane shows only there.
constexpr double kStripRow = kPreviewStripPanel + 46;
// Baseline of the first row's label, 470. Its panels span 476 to 616 with frame numbers at 630;
// the second row lies 186 lower, its numbers at 816.
constexpr double kStripLabelTop = kPreviewTop + kPreviewPanel + 26;

// Indexes poses by frame number, so the pose of each frame in strip must have been filled in
// beforehand.
void AddStrips(std::string& out, const RigportReading& reading,
               const std::vector<std::vector<RigidTransform>>& poses,
               const std::vector<std::string>& fills, const PreviewFit& stripFit,
               const std::vector<std::uint32_t>& strip, std::uint32_t drawnFrame) {
  const double stripGap = 12;
  for (int row = 0; row < 2; ++row) {
    const PreviewView view = row == 0 ? PreviewView::Side : PreviewView::Front;
    const double labelTop = kStripLabelTop + row * kStripRow;
    const double stripTop = labelTop + 6;
    AddSvgText(
        out, kPreviewMargin, labelTop, 12,
        row == 0 ? "side views of frames (y right, z up)" : "front views of frames (x right, z up)",
        "fill=\"#444\"");
    for (std::size_t k = 0; k < strip.size(); ++k) {
      // Eight panels end at 16 + 7 * 152 + 140 = 1220, inside the page width of 1264; a larger
      // panel, gap or frame count has to keep within that.
      const double left = kPreviewMargin + static_cast<double>(k) * (kPreviewStripPanel + stripGap);
      const bool current = strip[k] == drawnFrame;
      AddSvgFrame(out, left, stripTop, kPreviewStripPanel, current ? "#1f77b4" : "#c8c8c8",
                  current ? 2 : 1);
      AddSkeleton(out, reading, poses[strip[k]], fills, stripFit, view, left, stripTop,
                  {2.5, 1, 12});
      AddSvgText(out, left, stripTop + kPreviewStripPanel + 14, 11,
                 "frame " + std::to_string(strip[k]), "fill=\"#444\"");
    }
  }
}

// Draws the chosen frame large in three views, then the strips. Requires settings.frame below
// frameCount, because it indexes poses.
std::string RenderAnimation(const RigportReading& reading, const PreviewSettings& settings) {
  const std::uint32_t frames = reading.frameCount;
  // The bounds need every frame's joints; the axes only the drawn frames' whole poses.
  const std::vector<std::uint32_t> strip = StripFrames(frames);
  const bool stripHoldsFrame = std::find(strip.begin(), strip.end(), settings.frame) != strip.end();
  std::vector<std::uint32_t> drawn = strip;
  // The chosen frame needs a whole pose even when the strip skips it: of 20 frames the strip
  // leaves out frame 4, so nine poses are kept.
  if (!stripHoldsFrame) drawn.push_back(settings.frame);
  std::vector<std::vector<RigidTransform>> poses(frames);  // the drawn frames' only
  PreviewBounds bounds;
  // This call also fills poses for the drawn frames, so it must come before any AddSkeleton. The
  // joints it returns are a temporary that lasts until AddEach is done.
  bounds.AddEach(std::span<const Point3>(FrameJoints(reading, drawn, poses)),
                 [](Point3 joint) { return joint; });
  // Both fits share the bounds of all frames, so the skeleton keeps one scale and position from
  // frame to frame and its motion shows.
  const PreviewFit fit(bounds, kPreviewPanel, kPreviewInset);
  const PreviewFit stripFit(bounds, kPreviewStripPanel, kPreviewStripInset);
  std::vector<std::string> fills(reading.nodeCount);
  std::vector<PreviewLegendEntry> legend;
  for (std::uint32_t node = 0; node < reading.nodeCount; ++node) {
    fills[node] = PreviewPaletteColour(node);
    // Every node gets a fill, but the legend stops at kPreviewLegendEntries; the remainder is
    // passed to AddLegend as a count.
    if (node < kPreviewLegendEntries)
      legend.push_back({fills[node], XmlText(NodeLabel(reading, node), 36)});
  }
  const std::size_t more =
      reading.nodeCount > kPreviewLegendEntries ? reading.nodeCount - kPreviewLegendEntries : 0;
  const std::vector<std::string> caption = AnimationCaption(reading, settings, stripHoldsFrame);

  // Comes to 832, 16 below the second row's frame numbers.
  const double legendTop = kStripLabelTop + 6 + 2 * kStripRow - 16;
  const double captionTop = legendTop + LegendHeight(reading.nodeCount) + 8;
  const double height = captionTop + static_cast<double>(caption.size()) * kPreviewCaptionLine + 10;

  std::string out;
  // Room for the usual picture, about 180 bytes a joint in each of its views.
  out.reserve(64 * 1024 + (3 + 2 * strip.size()) * reading.nodeCount * 256);
  BeginSvg(out, height);
  AddSvgText(out, kPreviewMargin, 24, 16, XmlText(settings.title), "font-weight=\"bold\"");
  AddPanels(out);
  for (PreviewView view : kPreviewViews) {
    const int v = static_cast<int>(view);
    AddSkeleton(out, reading, poses[settings.frame], fills, fit, view, PreviewPanelLeft(v),
                kPreviewTop, {4, 1.5, 16});
  }
  AddStrips(out, reading, poses, fills, stripFit, strip, settings.frame);
  AddLegend(out, legend, more, "nodes", legendTop);
  AddCaption(out, caption, captionTop);
  out += "</svg>\n";
  return out;
}

}  // namespace

// Entries from 22 on are computed as hue, saturation and value, then converted to RGB. Entry 22
// has hue 3.58, saturation 0.5 and value 0.85, which gives "#6c9ad9".
std::string PreviewPaletteColour(std::size_t k) {
  if (k < kPreviewPaletteSize) return kPalette[k];
  // Past the palette: hues a golden angle apart, saturation and value
  // alternating, so that neighbours in the legend differ.
  const double hue = std::fmod(static_cast<double>(k) * 0.6180339887498949, 1.0) * 6;
  // Value changes with every entry and saturation with every second one, so the four combinations
  // repeat every four entries.
  const double saturation = (k / 2) % 2 == 0 ? 0.75 : 0.5;
  const double value = k % 2 == 0 ? 0.85 : 0.6;
  // The hue circle is cut into six sectors, f being the position within one. The sector selects
  // the row of rgb that says which channel holds the full value, the low p, or the falling q or
  // rising t.
  const int sector = static_cast<int>(hue) % 6;
  const double f = hue - std::floor(hue);
  const double p = value * (1 - saturation), q = value * (1 - saturation * f),
               t = value * (1 - saturation * (1 - f));
  const double rgb[6][3] = {{value, t, p}, {q, value, p}, {p, value, t},
                            {p, q, value}, {t, p, value}, {value, p, q}};
  std::string colour = "#";
  // The channels lie between 0 and 1, so rounding gives 0 to 255, two digits each.
  for (int c = 0; c < 3; ++c)
    AddHexByte(colour, static_cast<int>(std::lround(rgb[sector][c] * 255)));
  return colour;
}

// Whatever is not a model takes the animation route.
std::string RenderPreviewSvg(const RigportReading& reading, const PreviewSettings& settings) {
  return reading.kind == SmdKind::Model ? RenderModel(reading, settings)
                                        : RenderAnimation(reading, settings);
}

}  // namespace rigport
