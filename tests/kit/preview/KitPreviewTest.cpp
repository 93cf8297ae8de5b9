// rigkit preview: the SVG is well-formed and self-contained, triangles are
// coloured by the node most of their corners bind, drawn far to near and
// shaded as documented; rendered by rsvg-convert (skipped when it is absent)
// the picture is not blank and the two-bone fixture's joints land on the
// pixels the hand computation below gives; the command's refusals; and the
// corpus and the largest model draw.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>

#include "KitPreviewFuzzTarget.hpp"
#include "PngImage.hpp"
#include "XmlCheck.hpp"
#include "kit/KitTestSupport.hpp"
#include "kit/cli/KitFix.hpp"
#include "kit/preview/KitPreview.hpp"
#include "kit/preview/PreviewSvg.hpp"

namespace rigport::test {
namespace {

struct Output {
  int status;
  std::string out;
  std::string err;
};

Output Preview(const std::string& file, std::int64_t frame = 0, const std::string& output = "") {
  PreviewOptions options;
  options.file = file;
  options.frame = frame;
  options.output = output;
  std::ostringstream out, err;
  const int status = RunPreview(options, out, err);
  return {status, out.str(), err.str()};
}

// The SVG of a file with these bytes.
std::string SvgOf(const std::string& bytes, std::int64_t frame = 0) {
  TempDir dir;
  dir.Write("in.smd", bytes);
  const Output output = Preview(dir.PathOf("in.smd"), frame);
  EXPECT_EQ(output.status, 0) << output.err;
  return output.out;
}

std::string ExamplePath(const std::string& name) {
  return std::string(RIGPORT_EXAMPLES_DIR) + "/" + name;
}

// An executable on the PATH, or empty.
std::string FindProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path ? path : "");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    const std::string candidate = dir + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return {};
}

// Well-formed, an <svg> root, and nothing that reaches outside the file.
void ExpectSelfContainedSvg(const std::string& svg, const std::string& what) {
  const fuzz::XmlSummary xml = fuzz::CheckXml(svg);
  EXPECT_EQ(xml.error, "") << what;
  EXPECT_EQ(xml.root, "svg") << what;
  // Only plain shapes and text: no <script>, <style>, <image>, <use> or
  // <foreignObject>, no href or style attribute, no url(...) in a value.
  EXPECT_TRUE(fuzz::PreviewSvgIsSelfContained(xml)) << what;
  EXPECT_EQ(xml.elementNames, (std::set<std::string>{"svg", "rect", "text", "path", "circle", "g"}))
      << what;
  // The only address in the file is the SVG namespace's name.
  const std::string xmlns = "xmlns=\"http://www.w3.org/2000/svg\"";
  EXPECT_NE(svg.find(xmlns), std::string::npos) << what;
  EXPECT_EQ(svg.find("://", svg.find(xmlns) + xmlns.size()), std::string::npos) << what;
  // A white background first of all.
  const std::size_t background = svg.find("<rect ");
  EXPECT_NE(background, std::string::npos);
  EXPECT_EQ(svg.find('<', svg.find("<svg ") + 1), background) << what;
  EXPECT_NE(svg.find("fill=\"#ffffff\"", background), std::string::npos);
}

// The texts of the SVG's <text> elements.
std::vector<std::string> Texts(const std::string& svg) {
  std::vector<std::string> texts;
  for (std::size_t at = svg.find("<text "); at != std::string::npos;
       at = svg.find("<text ", at + 1)) {
    const std::size_t begin = svg.find('>', at) + 1;
    texts.push_back(svg.substr(begin, svg.find("</text>", begin) - begin));
  }
  return texts;
}

bool HasText(const std::string& svg, const std::string& text) {
  for (const std::string& t : Texts(svg)) {
    if (t == text) return true;
  }
  return false;
}

// The fills of the triangles of each view, in drawing order: one group per view.
std::vector<std::vector<std::string>> TriangleFills(const std::string& svg) {
  std::vector<std::vector<std::string>> views;
  const std::string open = "<g stroke=\"none\">", path = "<path fill=\"#";
  for (std::size_t at = svg.find(open); at != std::string::npos; at = svg.find(open, at + 1)) {
    const std::string group = svg.substr(at, svg.find("</g>", at) - at);
    std::vector<std::string> fills;
    for (std::size_t p = group.find(path); p != std::string::npos; p = group.find(path, p + 1)) {
      if (group.compare(p + path.size() + 6, 6, "\" d=\"M") == 0) {
        fills.push_back(group.substr(p + path.size(), 6));
      }
    }
    views.push_back(fills);
  }
  return views;
}

// The hue of a colour in degrees, rounded to 5: shading scales red, green
// and blue alike, so every shade of one node's colour has its hue.
int Hue(const std::string& hex) {
  const double r = std::stoi(hex.substr(0, 2), nullptr, 16),
               g = std::stoi(hex.substr(2, 2), nullptr, 16),
               b = std::stoi(hex.substr(4, 2), nullptr, 16);
  const double max = std::max({r, g, b}), min = std::min({r, g, b});
  if (max == min) return -1;
  double h = max == r   ? (g - b) / (max - min)
             : max == g ? 2 + (b - r) / (max - min)
                        : 4 + (r - g) / (max - min);
  h *= 60;
  if (h < 0) h += 360;
  return static_cast<int>(std::lround(h / 5)) * 5;
}

std::set<int> TriangleHues(const std::string& svg) {
  std::set<int> hues;
  for (const auto& view : TriangleFills(svg)) {
    for (const std::string& fill : view) hues.insert(Hue(fill));
  }
  return hues;
}

std::size_t LegendSwatches(const std::string& svg) {
  std::size_t count = 0;
  for (std::size_t at = svg.find("width=\"12\" height=\"12\""); at != std::string::npos;
       at = svg.find("width=\"12\" height=\"12\"", at + 1)) {
    ++count;
  }
  return count;
}

TEST(KitPreview, WritesWellFormedSelfContainedSvg) {
  ExpectSelfContainedSvg(Preview(ExamplePath("lantern.smd")).out, "lantern.smd");
  ExpectSelfContainedSvg(Preview(ExamplePath("lantern_swing.smd"), 3).out, "lantern_swing.smd");
  // Names with markup characters, a UTF-8 letter, and bytes XML cannot hold.
  const std::string names = Lf({"version 1",
                                "nodes",
                                "0 \"<a&b>\" -1",
                                "1 \"caf\xc3\xa9\" 0",
                                "2 \"bad\xff\x01\" 0",
                                "end",
                                "skeleton",
                                "time 0",
                                "0 0 0 0 0 0 0",
                                "1 0 0 1 0 0 0",
                                "2 0 1 0 0 0 0",
                                "end",
                                "triangles",
                                "m<&>",
                                "0 0 0 0 0 0 1 0 0",
                                "1 1 0 0 0 0 1 1 0",
                                "2 0 1 0 0 0 1 0 1",
                                "m",
                                "1 0 0 1 0 0 1 0 0",
                                "1 1 0 1 0 0 1 1 0",
                                "1 0 1 1 0 0 1 0 1",
                                "m",
                                "2 0 0 2 0 0 1 0 0",
                                "2 1 0 2 0 0 1 1 0",
                                "2 0 1 2 0 0 1 0 1",
                                "end"});
  TempDir dir;
  dir.Write("names.smd", names);
  const Output output = Preview(dir.PathOf("names.smd"));
  EXPECT_EQ(output.status, 0);
  // rigport refuses the LF file as it is stored: the picture is of the fixed one, and says so.
  EXPECT_NE(output.err.find("note: rigport refuses"), std::string::npos) << output.err;
  ExpectSelfContainedSvg(output.out, "names");
  EXPECT_TRUE(HasText(output.out, "0 &lt;a&amp;b&gt; (1)")) << output.out;
  EXPECT_TRUE(HasText(output.out, "1 caf\xc3\xa9 (1)"));
  EXPECT_TRUE(HasText(output.out, "2 bad?? (1)"));
  const std::string xmllint = FindProgram("xmllint");
  if (!xmllint.empty()) {
    dir.Write("names.svg", output.out);
    const RunResult lint = RunProgram(xmllint, dir, {"--noout", "names.svg"});
    EXPECT_EQ(lint.exitStatus, 0) << lint.err;
  }
}

TEST(KitPreview, ColoursEachTriangleByTheNodeMostOfItsCornersBind) {
  const std::vector<std::string> head = {
      "version 1",     "nodes",         "0 \"n0\" -1",   "1 \"n1\" 0", "2 \"n2\" 0",
      "3 \"n3\" 0",    "end",           "skeleton",      "time 0",     "0 0 0 0 0 0 0",
      "1 0 0 0 0 0 0", "2 0 0 0 0 0 0", "3 0 0 0 0 0 0", "end",        "triangles"};
  // Corners at distinct places, so that none weld; z apart per triangle.
  std::vector<std::string> lines = head;
  const int bindings[4][3] = {{0, 0, 1}, {1, 2, 2}, {1, 2, 3}, {3, 3, 3}};
  for (int t = 0; t < 4; ++t) {
    const std::string z = std::to_string(t);
    lines.push_back("m");
    lines.push_back(std::to_string(bindings[t][0]) + " 0 0 " + z + " 0 0 1 0 0");
    lines.push_back(std::to_string(bindings[t][1]) + " 1 0 " + z + " 0 0 1 0 0");
    lines.push_back(std::to_string(bindings[t][2]) + " 0 1 " + z + " 0 0 1 0 0");
  }
  lines.push_back("end");
  const std::string svg = SvgOf(CrLf(lines));
  // 0 0 1 is node 0's, 1 2 2 node 2's, 1 2 3 node 1's (the first corner's:
  // no two agree), 3 3 3 node 3's: one triangle each.
  for (const char* entry : {"0 n0 (1)", "1 n1 (1)", "2 n2 (1)", "3 n3 (1)"}) {
    EXPECT_TRUE(HasText(svg, entry)) << entry;
  }
  EXPECT_EQ(TriangleHues(svg).size(), 4u);
}

// Every vertex line's first field names node 0, its weight links nodes 1
// and 2: as stored, rigport binds node 0 alone; after fix --bind-from-links
// the links' nodes, and the picture must show it.
TEST(KitPreview, ABindingToNodeZeroLooksOtherThanOneByTheWeightLinks) {
  const std::vector<std::string> lines = {"version 1",
                                          "nodes",
                                          "0 \"root\" -1",
                                          "1 \"upper\" 0",
                                          "2 \"lower\" 1",
                                          "end",
                                          "skeleton",
                                          "time 0",
                                          "0 0 0 0 0 0 0",
                                          "1 0 0 2 0 0 0",
                                          "2 0 0 2 0 0 0",
                                          "end",
                                          "triangles",
                                          "skin",
                                          "0 0 0 0 1 0 0 0 0 1 1 1",
                                          "0 0 1 0 1 0 0 0 0 1 1 1",
                                          "0 0 0 2 1 0 0 0 0 1 1 1",
                                          "skin",
                                          "0 0 0 2 0 1 0 0 0 2 2 0.75 1 0.25",
                                          "0 0 1 2 0 1 0 0 0 1 2 1",
                                          "0 0 0 4 0 1 0 0 0 1 2 1",
                                          "end"};
  TempDir dir;
  dir.Write("in.smd", CrLf(lines));
  const std::string stored = Preview(dir.PathOf("in.smd")).out;
  FixCommandOptions fix;
  fix.input = dir.PathOf("in.smd");
  fix.output = dir.PathOf("bound.smd");
  fix.bindFromLinks = true;
  fix.quiet = true;
  std::ostringstream out, err;
  ASSERT_EQ(RunFix(fix, out, err), 0) << err.str();
  const std::string bound = Preview(dir.PathOf("bound.smd")).out;
  EXPECT_EQ(TriangleHues(stored).size(), 1u);
  EXPECT_EQ(LegendSwatches(stored), 1u);
  EXPECT_TRUE(HasText(stored, "0 root (2)"));
  EXPECT_EQ(TriangleHues(bound).size(), 2u);
  EXPECT_EQ(LegendSwatches(bound), 2u);
  EXPECT_TRUE(HasText(bound, "1 upper (1)"));
  EXPECT_TRUE(HasText(bound, "2 lower (1)"));
}

TEST(KitPreview, ACorpusModelBoundByItsLinksLooksOtherThanAsStored) {
  if (CorpusFiles().empty()) GTEST_SKIP() << "../shared/corpus absent";
  const std::string file = CorpusPath("themicyshadow-models/rio_Futaba_arms.smd");
  TempDir dir;
  FixCommandOptions fix;
  fix.input = file;
  fix.output = dir.PathOf("bound.smd");
  fix.bindFromLinks = true;
  fix.quiet = true;
  std::ostringstream out, err;
  ASSERT_EQ(RunFix(fix, out, err), 0);
  const std::string stored = Preview(file).out;
  const std::string bound = Preview(dir.PathOf("bound.smd")).out;
  // As stored every vertex binds node 0; by the links 38 nodes colour triangles.
  EXPECT_EQ(TriangleHues(stored).size(), 1u);
  EXPECT_EQ(LegendSwatches(stored), 1u);
  EXPECT_TRUE(HasText(stored, "0 blender_implicit (7290)"));
  EXPECT_EQ(LegendSwatches(bound), 38u);
  EXPECT_GE(TriangleHues(bound).size(), 20u);
}

// Two triangles facing the front view, the near one (y = -2, node 0) first
// in the file, the far one (y = 2, node 1) wound the other way. The side and
// top views see both edge-on and draw neither.
//
// The shade by hand: the front view's light is (-0.35 right + 0.45 up +
// 0.82 toward) / 0.998699 (the length of (-0.35, 0.45, 0.82)); both faces,
// their normals turned toward the viewer, have n = toward, so n . L =
// 0.82 / 0.998699 = 0.821063 and the light is 0.35 + 0.65 * 0.821063 =
// 0.883691. Node 0's colour #1f77b4 = (31, 119, 180) becomes (27.39, 105.16,
// 159.06) = #1b699f; node 1's #ff7f0e = (255, 127, 14) becomes (225.34,
// 112.23, 12.37) = #e1700c.
TEST(KitPreview, DrawsFarToNearAndShadesByLambert) {
  const std::vector<std::string> lines = {"version 1",
                                          "nodes",
                                          "0 \"near\" -1",
                                          "1 \"far\" 0",
                                          "end",
                                          "skeleton",
                                          "time 0",
                                          "0 0 0 0 0 0 0",
                                          "1 0 0 0 0 0 0",
                                          "end",
                                          "triangles",
                                          "m",
                                          "0 0 -2 0 0 0 1 0 0",
                                          "0 2 -2 0 0 0 1 0 0",
                                          "0 0 -2 2 0 0 1 0 0",
                                          "m",
                                          "1 -1 2 -1 0 0 1 0 0",
                                          "1 -1 2 3 0 0 1 0 0",
                                          "1 3 2 -1 0 0 1 0 0",
                                          "end"};
  const std::vector<std::vector<std::string>> views = TriangleFills(SvgOf(CrLf(lines)));
  ASSERT_EQ(views.size(), 3u);
  EXPECT_EQ(views[0], (std::vector<std::string>{"e1700c", "1b699f"}));
  EXPECT_TRUE(views[1].empty());
  EXPECT_TRUE(views[2].empty());
}

TEST(KitPreview, RefusesWhatItCannotDrawWithTheStatusItSays) {
  TempDir dir;
  const std::string animation = ExamplePath("lantern_swing.smd");
  const Output past = Preview(animation, 8);
  EXPECT_EQ(past.status, 2);
  EXPECT_EQ(past.out, "");
  EXPECT_NE(past.err.find("--frame 8 is out of range: \"" + animation + "\" has 8 frames, 0 to 7"),
            std::string::npos)
      << past.err;
  EXPECT_EQ(Preview(animation, -1).status, 2);
  EXPECT_EQ(Preview(animation, 7).status, 0);
  const Output model = Preview(ExamplePath("lantern.smd"), 1);
  EXPECT_EQ(model.status, 2);
  EXPECT_NE(model.err.find("is a model, whose only pose is its base pose, frame 0"),
            std::string::npos);

  dir.Write("in.smd", ReadFileBytes(ExamplePath("lantern.smd")));
  const Output same = Preview(dir.PathOf("in.smd"), 0, dir.PathOf("in.smd"));
  EXPECT_EQ(same.status, 2);
  EXPECT_NE(same.err.find("is the input file"), std::string::npos);
  EXPECT_EQ(dir.Read("in.smd"), ReadFileBytes(ExamplePath("lantern.smd")));

  EXPECT_EQ(Preview(dir.PathOf("missing.smd"), 0, dir.PathOf("out.svg")).status, 2);
  // A limit passed: rigport refuses the file however it is mended.
  std::string huge =
      "nodes\r\n0 \"a\" -1\r\nend\r\ntime 0\r\n0 0 0 0 0 0 0\r\nend\r\ntriangles\r\n";
  for (int t = 0; t < 21846; ++t)
    huge += "m\r\n0 0 0 0 0 0 1 0 0\r\n0 1 0 0 0 0 1 0 0\r\n0 0 1 0 0 0 1 0 0\r\n";
  dir.Write("huge.smd", huge + "end\r\n");
  const Output refused = Preview(dir.PathOf("huge.smd"), 0, dir.PathOf("huge.svg"));
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("21846 triangles; at most 21845"), std::string::npos) << refused.err;
  EXPECT_FALSE(dir.Exists("huge.svg"));

  PreviewOptions terminal;
  terminal.file = dir.PathOf("in.smd");
  terminal.stdoutIsTerminal = true;
  std::ostringstream out, err;
  EXPECT_EQ(RunPreview(terminal, out, err), 2);
  EXPECT_EQ(out.str(), "");

  // Written to a file through the program, and its command line.
  const RunResult written = RunRigkit(dir, {"preview", "in.smd", "-o", "in.svg", "--frame", "0"});
  EXPECT_EQ(written.exitStatus, 0) << written.err;
  EXPECT_EQ(written.out + written.err, "");
  EXPECT_EQ(fuzz::CheckXml(dir.Read("in.svg")).error, "");
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"preview"}, {"preview", "in.smd", "--frame", "x"}, {"preview", "a", "b"}}) {
    const RunResult wrong = RunRigkit(dir, args);
    EXPECT_EQ(wrong.exitStatus, 2) << args.back();
    EXPECT_EQ(wrong.out, "");
  }
  const RunResult help = RunRigkit(dir, {"--help"});
  EXPECT_NE(help.out.find("preview"), std::string::npos);
  EXPECT_NE(help.out.find("info"), std::string::npos);
}

// --- Rendered by rsvg-convert -------------------------------------------------------------

struct Rgb {
  int r, g, b;
};
Rgb ColourOf(const std::string& hex) {
  return {std::stoi(hex.substr(1, 2), nullptr, 16), std::stoi(hex.substr(3, 2), nullptr, 16),
          std::stoi(hex.substr(5, 2), nullptr, 16)};
}

PngImage Render(const std::string& rsvg, const std::string& svg) {
  TempDir dir;
  dir.Write("in.svg", svg);
  const RunResult run = RunProgram(rsvg, dir, {"in.svg", "-o", "out.png"});
  EXPECT_EQ(run.exitStatus, 0) << run.err;
  return DecodePng(dir.Read("out.png"));
}

// The pixels of one colour (each channel within 4) within radius of a point,
// and their centre, from the pixels' centres (pixel i covers i to i + 1).
struct Spot {
  std::size_t pixels = 0;
  double x = 0, y = 0;
};
Spot FindSpot(const PngImage& image, double cx, double cy, double radius, Rgb colour) {
  Spot spot;
  for (int y = static_cast<int>(cy - radius); y <= static_cast<int>(cy + radius); ++y) {
    for (int x = static_cast<int>(cx - radius); x <= static_cast<int>(cx + radius); ++x) {
      if (x < 0 || y < 0 || x >= static_cast<int>(image.width) ||
          y >= static_cast<int>(image.height)) {
        continue;
      }
      if (std::hypot(x + 0.5 - cx, y + 0.5 - cy) > radius) continue;
      const PngImage::Pixel p =
          image.At(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y));
      if (std::abs(p.r - colour.r) > 4 || std::abs(p.g - colour.g) > 4 ||
          std::abs(p.b - colour.b) > 4) {
        continue;
      }
      ++spot.pixels;
      spot.x += x + 0.5;
      spot.y += y + 0.5;
    }
  }
  if (spot.pixels > 0) {
    spot.x /= static_cast<double>(spot.pixels);
    spot.y /= static_cast<double>(spot.pixels);
  }
  return spot;
}

struct JointAt {
  const char* what;
  double x, y;
  std::size_t colour;  // palette entry
};

void ExpectJoints(const PngImage& image, const std::vector<JointAt>& joints) {
  for (const JointAt& joint : joints) {
    const Spot spot =
        FindSpot(image, joint.x, joint.y, 7, ColourOf(PreviewPaletteColour(joint.colour)));
    // A joint's circle has radius 4: some 30 pixels wholly inside its outline.
    EXPECT_GE(spot.pixels, 15u) << joint.what;
    EXPECT_NEAR(spot.x, joint.x, 0.5) << joint.what;
    EXPECT_NEAR(spot.y, joint.y, 0.5) << joint.what;
  }
}

std::size_t NonWhitePixels(const PngImage& image) {
  std::size_t count = 0;
  for (std::uint32_t y = 0; y < image.height; ++y) {
    for (std::uint32_t x = 0; x < image.width; ++x) {
      const PngImage::Pixel p = image.At(x, y);
      count += p.r < 250 || p.g < 250 || p.b < 250;
    }
  }
  return count;
}

const std::vector<std::string> kTwoBones = {
    "version 1",     "nodes",        "0 \"root\" -1",
    "1 \"child\" 0", "2 \"tip\" 1",  "end",
    "skeleton",      "time 0",       "0 0 0 0 1.570796 0 1.570796",
    "1 0 4 0 0 0 0", "2 3 0 2 0 0 0"};

TEST(KitPreview, RenderedTheJointsLandWhereTheHandComputationSays) {
  const std::string rsvg = FindProgram("rsvg-convert");
  if (rsvg.empty())
    GTEST_SKIP() << "rsvg-convert absent (Debian librsvg2-bin; tools/setup.sh test)";

  // The model. World positions by docs/skeleton.md: R = Rz(rz) Ry(ry) Rx(rx),
  // W(node) = W(parent) T(node). The root turns a quarter about x, then a
  // quarter about z: R0 (x, y, z) = Rz (x, -z, y) = (z, x, y).
  //   child: R0 (0, 4, 0) = (0, 0, 4).
  //   tip:   (0, 0, 4) + R0 (3, 0, 2) = (0, 0, 4) + (2, 3, 0) = (2, 3, 4).
  // (z first would put the child at (-4, 0, 0).) Bounds: the triangles span
  // x -4..4, y -4..4, z 0..8, the joints lie inside; the largest extent is 8,
  // so the scale is (400 - 2 * 20) / 8 = 45 pixels a unit, and the centre is
  // (0, 0, 4). Panels are 400 pixels from y = 44, at x = 16, 432 and 848;
  // a point lands at left + 200 + 45 (right - centre), 44 + 200 - 45 (up - centre):
  //   front (x, z): child (216, 244), tip (216 + 90, 244) = (306, 244), root (216, 424)
  //   side (y, z):  child (632, 244), tip (632 + 135, 244) = (767, 244), root (632, 424)
  //   top (x, y):   child (1048, 244), tip (1048 + 90, 244 - 135) = (1138, 109)
  // Each triangle binds one node, so the joints take the colours 0 (root),
  // 1 (child) and 2 (tip) of the palette; the triangles lie away from them.
  const std::vector<std::string> model = [] {
    std::vector<std::string> lines = kTwoBones;
    for (const char* line :
         {"end", "triangles", "low", "0 -4 -4 0 0 0 1 0 0", "0 -3 -4 0 0 0 1 0 0",
          "0 -4 -3 0 0 0 1 0 0", "right", "1 4 -4 0 0 0 1 0 0", "1 3 -4 0 0 0 1 0 0",
          "1 4 -3 1 0 0 1 0 0", "high", "2 4 4 8 0 0 1 0 0", "2 3 4 8 0 0 1 0 0",
          "2 4 3 7 0 0 1 0 0", "end"}) {
      lines.push_back(line);
    }
    return lines;
  }();
  const PngImage picture = Render(rsvg, SvgOf(CrLf(model)));
  EXPECT_EQ(picture.width, 1264u);
  EXPECT_GT(NonWhitePixels(picture), 5000u);
  ExpectJoints(picture, {{"front child", 216, 244, 1},
                         {"front tip", 306, 244, 2},
                         {"front root", 216, 424, 0},
                         {"side child", 632, 244, 1},
                         {"side tip", 767, 244, 2},
                         {"side root", 632, 424, 0},
                         {"top child", 1048, 244, 1},
                         {"top tip", 1138, 109, 2}});

  // The animation: frame 0 as above, frame 1 with the root unturned: child
  // (0, 4, 0), tip (0, 4, 0) + (3, 0, 2) = (3, 4, 2). Joints of both frames
  // span x 0..3, y 0..4, z 0..4: scale 360 / 4 = 90, centre (1.5, 2, 2).
  // Joints take the palette entry of their node.
  //   frame 0 tip (2, 3, 4): front (216 + 45, 244 - 180) = (261, 64), side (632 + 90, 64) = (722,
  //   64),
  //                          top (1048 + 45, 244 - 90) = (1093, 154)
  //   frame 1 tip (3, 4, 2): front (216 + 135, 244) = (351, 244), side (632 + 180, 244) = (812,
  //   244),
  //                          top (1048 + 135, 244 - 180) = (1183, 64)
  //   frame 1 child (0, 4, 0): front (216 - 135, 244 + 180) = (81, 424), side (812, 424)
  std::vector<std::string> animation = kTwoBones;
  for (const char* line : {"time 1", "0 0 0 0 0 0 0", "1 0 4 0 0 0 0", "2 3 0 2 0 0 0", "end"}) {
    animation.push_back(line);
  }
  const PngImage frame0 = Render(rsvg, SvgOf(CrLf(animation), 0));
  EXPECT_GT(NonWhitePixels(frame0), 5000u);
  ExpectJoints(frame0, {{"frame 0 front tip", 261, 64, 2},
                        {"frame 0 side tip", 722, 64, 2},
                        {"frame 0 top tip", 1093, 154, 2}});
  const PngImage frame1 = Render(rsvg, SvgOf(CrLf(animation), 1));
  ExpectJoints(frame1, {{"frame 1 front tip", 351, 244, 2},
                        {"frame 1 side tip", 812, 244, 2},
                        {"frame 1 top tip", 1183, 64, 2},
                        {"frame 1 front child", 81, 424, 1},
                        {"frame 1 side child", 812, 424, 1}});
}

TEST(KitPreview, RenderedTheExamplesAreNotBlank) {
  const std::string rsvg = FindProgram("rsvg-convert");
  if (rsvg.empty())
    GTEST_SKIP() << "rsvg-convert absent (Debian librsvg2-bin; tools/setup.sh test)";
  for (const auto& [file, frame] :
       {std::pair<const char*, int>{"lantern.smd", 0}, {"lantern_swing.smd", 4}}) {
    const PngImage picture = Render(rsvg, Preview(ExamplePath(file), frame).out);
    // Panels, triangles or the skeleton, legend and caption: a good part of
    // the picture, in several colours.
    EXPECT_GT(NonWhitePixels(picture), picture.width * picture.height / 50) << file;
    std::set<int> hues;
    for (std::uint32_t y = 0; y < picture.height; y += 2) {
      for (std::uint32_t x = 0; x < picture.width; x += 2) {
        const PngImage::Pixel p = picture.At(x, y);
        char hex[8];
        std::snprintf(hex, sizeof hex, "%02x%02x%02x", p.r, p.g, p.b);
        const int hue = Hue(hex);
        if (hue >= 0 && std::max({p.r, p.g, p.b}) - std::min({p.r, p.g, p.b}) > 60)
          hues.insert(hue / 30);
      }
    }
    EXPECT_GE(hues.size(), 2u) << file;
  }
}

TEST(KitPreview, TheCaptionSaysTheDrawnFrameIsFramedOnlyWhereTheStripHoldsIt) {
  // 20 frames: the strip holds 0, 3, 5, 8, 11, 14, 16 and 19.
  std::vector<std::string> lines = {"version 1", "nodes", "0 \"root\" -1", "end", "skeleton"};
  for (int f = 0; f < 20; ++f) {
    lines.push_back("time " + std::to_string(f));
    lines.push_back("0 " + std::to_string(f) + " 0 0 0 0 0");
  }
  lines.push_back("end");
  const auto caption = [](const std::string& svg) {
    for (const std::string& text : Texts(svg)) {
      if (text.find("The strips show") != std::string::npos) return text;
    }
    return std::string();
  };
  const auto framed = [](const std::string& svg) {
    std::size_t count = 0;
    for (std::size_t at = svg.find("stroke=\"#1f77b4\""); at != std::string::npos;
         at = svg.find("stroke=\"#1f77b4\"", at + 1)) {
      ++count;
    }
    return count;
  };
  for (const std::int64_t frame : {0, 3, 19}) {
    const std::string svg = SvgOf(CrLf(lines), frame);
    EXPECT_NE(caption(svg).find(", the drawn frame framed in blue."), std::string::npos)
        << frame << ": " << caption(svg);
    EXPECT_EQ(framed(svg), 2u) << frame;  // in the side row and in the front row
  }
  for (const std::int64_t frame : {1, 10, 18}) {
    const std::string svg = SvgOf(CrLf(lines), frame);
    EXPECT_NE(caption(svg).find("; the drawn frame is not among them."), std::string::npos)
        << frame << ": " << caption(svg);
    EXPECT_EQ(caption(svg).find("blue."), std::string::npos) << frame;
    EXPECT_EQ(framed(svg), 0u) << frame;
  }
}

// --- Every corpus file, and the largest model -------------------------------------------

TEST(KitPreview, DrawsEveryCorpusFile) {
  const std::vector<std::string> files = CorpusFiles();
  if (files.empty()) GTEST_SKIP() << "../shared/corpus absent";
  for (const std::string& file : files) {
    const Output output = Preview(CorpusPath(file));
    EXPECT_EQ(output.status, 0) << file << output.err;
    EXPECT_EQ(fuzz::CheckXml(output.out).error, "") << file;
    EXPECT_LT(output.out.size(), 8'000'000u) << file;
  }
}

// The largest legal model: 255 nodes, 21845 triangles of 65535 distinct
// corners, bound all over. (Its time is bench/preview.sh's business.)
TEST(KitPreview, TheLargestModelGivesAnSvgUnder8Megabytes) {
  std::string bytes = "version 1\r\nnodes\r\n";
  for (int i = 0; i < 255; ++i) {
    bytes +=
        std::to_string(i) + " \"bone_" + std::to_string(i) + "\" " + std::to_string(i - 1) + "\r\n";
  }
  bytes += "end\r\nskeleton\r\ntime 0\r\n";
  for (int i = 0; i < 255; ++i) bytes += std::to_string(i) + " 0.5 0.25 0.125 0.1 0.2 0.3\r\n";
  bytes += "end\r\ntriangles\r\n";
  std::uint64_t state = 12345;
  const auto next = [&state] {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<int>((state >> 33) % 2000001) - 1000000;  // micro-units, -1..1
  };
  char line[160];
  for (int t = 0; t < 21845; ++t) {
    std::snprintf(line, sizeof line, "m%d\r\n", t % 20);
    bytes += line;
    for (int j = 0; j < 3; ++j) {
      std::snprintf(line, sizeof line, "%d %.6f %.6f %.6f %.6f %.6f %.6f 0.5 0.5\r\n",
                    (t + j) % 255, next() / 1e4, next() / 1e4, next() / 1e4, next() / 1e6,
                    next() / 1e6, next() / 1e6);
      bytes += line;
    }
  }
  bytes += "end\r\n";
  TempDir dir;
  dir.Write("big.smd", bytes);
  const Output output = Preview(dir.PathOf("big.smd"), 0, dir.PathOf("big.svg"));
  ASSERT_EQ(output.status, 0) << output.err;
  struct stat st;
  ASSERT_EQ(::stat(dir.PathOf("big.svg").c_str(), &st), 0);
  EXPECT_LT(st.st_size, 8'000'000);
  const std::string svg = dir.Read("big.svg");
  EXPECT_EQ(fuzz::CheckXml(svg).error, "");
  std::size_t triangles = 0;
  for (const auto& view : TriangleFills(svg)) triangles += view.size();
  // Almost every triangle in each of the three views (a few are edge-on or tiny).
  EXPECT_GT(triangles, 3u * 21845 * 99 / 100);
}

// The fuzz target's seeds and every input it once failed on, through its body.
TEST(KitPreview, FuzzSeedsAndRegressionsKeepEveryInvariant) {
  const std::vector<std::string> inputs = FuzzInputs("KitPreview");
  for (const std::string& file : inputs) {
    const std::string bytes = ReadFileBytes(file);
    EXPECT_EQ(
        fuzz::FuzzKitPreview(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), 0);
  }
  EXPECT_GE(inputs.size(), 3u);
}

}  // namespace
}  // namespace rigport::test
