/*
 * Turns a built SmdImport into SMD text, one writer for the model with its base pose and
 * triangles, one for a single animation. Both start with the same node block, so node numbers mean
 * the same in either text. Floats pass through NearestRigportNumber, lines end in CR LF, and the
 * whole text is returned as a string.
 */
#include "kit/import/SmdImportText.hpp"

#include "kit/import/RigportNumberText.hpp"
#include "text/Lines.hpp"

namespace rigport {
namespace {

void AppendNumber(std::string& line, float value) {
  line += ' ';
  line += NearestRigportNumber(value).text;
}

void AppendLine(std::string& out, const std::string& line) {
  out += line;
  out += "\r\n";
}

void AppendNodes(const SmdImport& model, std::string& out) {
  AppendLine(out, "version 1");
  AppendLine(out, "nodes");
  for (std::size_t i = 0; i < model.nodes.size(); ++i) {
    AppendLine(out, std::to_string(i) + " \"" + model.nodes[i].name + "\" " +
                        std::to_string(model.nodes[i].parent));
  }
  AppendLine(out, "end");
}

void AppendPose(std::string& out, std::size_t node, const SmdPose& pose) {
  std::string line = std::to_string(node);
  for (const float v : pose.position) AppendNumber(line, v);
  for (const float v : pose.angles) AppendNumber(line, v);
  AppendLine(out, line);
}

// Needs at least one link: the front one supplies the leading node number. The links come
// separately from the corner so a shortened list can be tried.
std::string VertexLine(const SmdImportCorner& corner,
                       const std::vector<std::pair<std::uint32_t, float>>& links) {
  std::string line = std::to_string(links.front().first);
  for (const float v : corner.position) AppendNumber(line, v);
  for (const float v : corner.normal) AppendNumber(line, v);
  for (const float v : corner.uv) AppendNumber(line, v);
  line += ' ';
  line += std::to_string(links.size());
  for (const auto& link : links) {
    line += ' ';
    line += std::to_string(link.first);
    AppendNumber(line, link.second);
  }
  return line;
}

}  // namespace

// linksCut restarts at zero and counts links dropped over all corners of this call.
std::string WriteSmdModelText(const SmdImport& model, std::uint64_t& linksCut) {
  linksCut = 0;
  std::string out;
  AppendNodes(model, out);
  AppendLine(out, "skeleton");
  AppendLine(out, "time 0");
  for (std::size_t i = 0; i < model.basePose.size(); ++i) AppendPose(out, i, model.basePose[i]);
  AppendLine(out, "end");
  AppendLine(out, "triangles");
  for (const SmdImportTriangle& triangle : model.triangles) {
    AppendLine(out, model.materials[triangle.material]);
    for (const SmdImportCorner& corner : triangle.corners) {
      std::string line = VertexLine(corner, corner.links);
      if (line.size() >= kMaxLine) {
        std::vector<std::pair<std::uint32_t, float>> links = corner.links;
        // Links are heaviest first, so the lightest goes. The last one is kept even if the line is
        // still too long.
        while (line.size() >= kMaxLine && links.size() > 1) {
          links.pop_back();
          ++linksCut;
          // Rescales the remaining weights to sum to about 1: 0.5, 0.3, 0.2 loses 0.2 and becomes
          // 0.625, 0.375 before rounding. New digits can change the line's length, hence the
          // rebuild and recheck.
          double total = 0;
          for (const auto& link : links) total += link.second;
          for (auto& link : links)
            link.second = NearestRigportNumber(static_cast<float>(link.second / total)).value;
          line = VertexLine(corner, links);
        }
      }
      AppendLine(out, line);
    }
  }
  AppendLine(out, "end");
  return out;
}

std::string WriteSmdAnimationText(const SmdImport& model, const SmdImportAnimation& animation) {
  std::string out;
  AppendNodes(model, out);
  AppendLine(out, "skeleton");
  const std::size_t nodes = model.nodes.size();
  for (std::uint32_t f = 0; f < animation.frames; ++f) {
    AppendLine(out, "time " + std::to_string(f));
    for (std::size_t n = 0; n < nodes; ++n) {
      // Poses lie frame by frame: with 3 nodes, frame 2, node 1 is at 2 * 3 + 1 = 7. Widening f
      // first keeps the product in size_t.
      AppendPose(out, n, animation.poses[static_cast<std::size_t>(f) * nodes + n]);
    }
  }
  AppendLine(out, "end");
  return out;
}

}  // namespace rigport
