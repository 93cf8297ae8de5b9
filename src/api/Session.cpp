// The public API (include/rigport/rigport.hpp) over the stages: each Session
// has a context of its own (block pool, console, hash seed), its outputs are
// strings, and the run's error stop becomes a Failure.
#include <optional>
#include <rigport/rigport.hpp>

#include "api/Conversion.hpp"
#include "base/Context.hpp"
#include "base/RunError.hpp"
#include "base/Version.hpp"
#include "model/ModelContainer.hpp"
#include "model/ReferenceModel.hpp"
#include "smd/ReadObserver.hpp"
#include "smd/ReadSmdAnimation.hpp"
#include "smd/ReadSmdReference.hpp"
#include "text/Lines.hpp"
#include "text/Numbers.hpp"

namespace rigport {
namespace {

// What the program's outputs are called in messages that name them; no
// stage held in memory can fail on them.
constexpr const char* kOutputName = "OUTPUT";

ScaleSettings ToScaleSettings(const Settings& settings) {
  return {settings.positionScale, settings.fixSwitch};
}

// Runs stages, turning the error stop into a Failure, and its stop line
// ends standard output as the program's does.
template <typename Stages>
Failure Run(Console& console, Stages&& stages) {
  const std::optional<RunError> stop = CatchStop(stages);
  if (!stop) return {};
  // Goes behind anything the stages printed before the stop, so callers take standard output only
  // after Run returns.
  console.Print(stop->StopLine());
  return {stop->Number(), stop->Site(), ErrorLine(stop->Detail())};
}

Float3 ToFloat3(const Vector3& v) {
  return {v.x, v.y, v.z};
}

// A node line's name: between its first two double quotes, else its second word.
std::string NodeName(std::string_view line) {
  const std::size_t open = line.find('"');
  // Without a first quote, close takes npos from open, so one test below covers no quote and a
  // single quote alike. For 0 "root" -1, open is 2 and close 7, and the 4 characters from 3 on are
  // the name; two adjacent quotes give an empty name.
  const std::size_t close = open == std::string_view::npos ? open : line.find('"', open + 1);
  if (close != std::string_view::npos) return std::string(line.substr(open + 1, close - open - 1));
  std::string_view words[2];
  SplitFields(Trim(line), ' ', words, 2);
  return std::string(words[1]);
}

// The node lines as the readers pass them by.
class NodeLines : public ReadObserver {
 public:
  void NodeLine(std::uint32_t node, std::string_view line) override {
    // Grows the list up to this index; entries skipped on the way keep an empty name and parent
    // -1.
    if (node >= nodes.size()) nodes.resize(node + 1);
    nodes[node].name = NodeName(line);
    // An animation's reading returns this parent as it is; for a model, CopyModel replaces it with
    // the one from the model record.
    nodes[node].parent = ParseInteger(Trim(FieldAt(line, '"', 3)));
  }
  std::vector<Node> nodes;
};

// Copies the reader's tables into out, so it has to run before the reference is released. The node
// names come from the observer's list, everything else from the reference.
void CopyModel(const Context& context, const ReferenceModel& reference, std::vector<Node>&& nodes,
               ModelReading& out) {
  const ModelRecord& model = reference.model;
  out.nodes = std::move(nodes);
  // The observer's list may differ in length from the model's node count; fitting it here keeps
  // the indexing below in range.
  out.nodes.resize(model.nodeCount);
  out.basePose.resize(model.nodeCount);
  for (std::uint32_t i = 0; i < model.nodeCount; ++i) {
    const std::uint8_t parent = model.parents[i];
    out.nodes[i].parent = parent == kNoParent ? -1 : parent;
    out.basePose[i] = {ToFloat3(reference.skeleton.positions[i]),
                       ToFloat3(reference.skeleton.rotations[i])};
  }
  out.vertices.resize(reference.welded.vertexCount);
  for (std::uint32_t v = 0; v < reference.welded.vertexCount; ++v) {
    const VertexRecord& vertex = reference.welded.vertices[v];
    out.vertices[v] = {vertex.bone, ToFloat3(vertex.position), ToFloat3(vertex.normal)};
  }
  out.triangles.resize(model.triangleCount);
  // A triangle marked kSameMaterial uses the material of the one before it, so the last index is
  // carried along: 0, same, 1, same comes out as 0, 0, 1, 1. Marked triangles ahead of any index
  // get 0.
  int material = 0;
  for (std::uint32_t t = 0; t < model.triangleCount; ++t) {
    const TriangleRecord& triangle = model.triangles[t];
    if (triangle.material != kSameMaterial) material = triangle.material;
    Triangle& copy = out.triangles[t];
    copy.material = material;
    for (int j = 0; j < 3; ++j) {
      // Corners index the welded vertices, which were copied above in the same order, so they stay
      // valid unchanged.
      copy.vertices[j] = triangle.corners[j];
      copy.uv[j] = {triangle.uv[j].u, triangle.uv[j].v};
    }
  }
  out.materials = reference.materialNames;
  std::uint8_t list[kMaterialListSize];
  ContainerMaterialList(context, reference, list);
  std::size_t cut = 0;
  BuildMaterialList(reference.materialNames, list, &cut);
  // The first byte is the text's length and the text follows it: the names a and bc give a|bc|
  // with a length of 5. One byte is enough because the text is cut at 255 characters.
  out.materialList.assign(reinterpret_cast<const char*>(list) + 1, list[0]);
  out.materialNamesCut = static_cast<std::uint32_t>(cut);
}

}  // namespace

std::string_view Version() {
  return kVersion;
}

Settings ParseScaleText(std::string_view scaleTxt, std::vector<std::string>& warnings) {
  Console console(Console::Warnings::kKept);
  const ScaleSettings settings = ReadScaleText(scaleTxt, console);
  // Appends, so lines the caller already has in the vector stay in front.
  for (std::string& line : console.TakeWarnings()) warnings.push_back(std::move(line));
  return {settings.positionScale, settings.fixSwitch};
}

Settings ParseScaleText(std::string_view scaleTxt) {
  std::vector<std::string> warnings;
  return ParseScaleText(scaleTxt, warnings);
}

// What a Session keeps between calls. Its console holds warnings back, so that each call can
// return them in its result.
struct Session::State {
  OwnedContext context{Console::Warnings::kKept};
};

Session::Session() : state_(std::make_unique<State>()) {}
// Defined here and not in the header because unique_ptr needs the complete State to delete it; the
// same goes for move assignment.
Session::~Session() = default;
Session::Session(Session&&) noexcept = default;
Session& Session::operator=(Session&&) noexcept = default;

ModelResult Session::ConvertModel(std::string_view smd, std::string_view name,
                                  const Settings& settings) {
  // A Session that was moved from has no state; it gets a fresh one here and can be used again.
  if (!state_) state_ = std::make_unique<State>();
  OwnedContext& context = state_->context;
  Console& console = context.GetConsole();
  ModelResult result;
  {
    OutputFile mesh(result.mesh, kOutputName);
    OutputFile skeleton(result.skeleton, kSkeletonFileName);
    // After a stop, the mesh and skeleton strings may hold partial output, so failure has to be
    // checked before they are used.
    result.failure = Run(console, [&] {
      ConvertModelStages(context, TextFileView(std::string(name), smd), mesh, skeleton, true,
                         [&settings] { return ToScaleSettings(settings); });
    });
  }  // the outputs hold what was written when they go, as files do
  result.console = console.TakeStdout();
  result.warnings = console.TakeWarnings();
  return result;
}

AnimationResult Session::ConvertAnimation(std::string_view smd, std::string_view name,
                                          std::string_view skeleton, const Settings& settings) {
  if (!state_) state_ = std::make_unique<State>();
  OwnedContext& context = state_->context;
  Console& console = context.GetConsole();
  AnimationResult result;
  {
    OutputFile text(result.text, kOutputName);
    result.failure = Run(console, [&] {
      ConvertAnimationStages(
          context, TextFileView(std::string(name), smd), text,
          [&settings] { return ToScaleSettings(settings); },
          [skeleton] { return TextFileView(kSkeletonFileName, skeleton); });
    });
  }
  result.console = console.TakeStdout();
  result.warnings = console.TakeWarnings();
  return result;
}

ModelReading Session::ReadModel(std::string_view smd, std::string_view name) {
  if (!state_) state_ = std::make_unique<State>();
  OwnedContext& context = state_->context;
  Console& console = context.GetConsole();
  ModelReading reading;
  reading.failure = Run(console, [&] {
    NodeLines nodeLines;
    ReferenceModel reference;
    ReadSmdReference(context, TextFileView(std::string(name), smd), reference, nodeLines);
    // The observer's nodes are complete only once the reader has returned, and the tables are gone
    // after Release, so the copy belongs between the two.
    CopyModel(context, reference, std::move(nodeLines.nodes), reading);
    reference.Release();
  });
  // A stop can leave the reading partly filled. Starting over from an empty one and moving only
  // the failure across keeps half-copied tables from the caller.
  if (reading.failure.number != 0) {
    ModelReading failed;
    failed.failure = std::move(reading.failure);
    reading = std::move(failed);
  }
  // A reading has no console field, so the printed text, a stop line included, is dropped here;
  // left in the session's console, it could turn up in the next conversion's result.
  console.TakeStdout();
  // Taken after the reset above, which would otherwise discard the warnings of a stopped run.
  reading.warnings = console.TakeWarnings();
  return reading;
}

AnimationReading Session::ReadAnimation(std::string_view smd, std::string_view name) {
  if (!state_) state_ = std::make_unique<State>();
  OwnedContext& context = state_->context;
  Console& console = context.GetConsole();
  AnimationReading reading;
  reading.failure = Run(console, [&] {
    NodeLines nodeLines;
    PoseTable animation;
    ReadSmdAnimation(context, TextFileView(std::string(name), smd), animation, nodeLines);
    reading.nodes = std::move(nodeLines.nodes);
    // Node lines beyond the reader's count are cut off, and missing ones become unnamed nodes with
    // parent -1, so that nodes.size() is the stride of poses.
    reading.nodes.resize(animation.nodeCount);
    reading.frameCount = animation.frameCount;
    reading.poses.resize(animation.entryCount);
    // Entries run frame by frame: with 3 nodes, node 1 of frame 2 is entry 2 * 3 + 1 = 7.
    for (std::uint32_t e = 0; e < animation.entryCount; ++e) {
      reading.poses[e] = {ToFloat3(animation.positions[e]), ToFloat3(animation.rotations[e])};
    }
    animation.Release();
  });
  // As in ReadModel, a stopped run returns its failure and warnings only.
  if (reading.failure.number != 0) {
    AnimationReading failed;
    failed.failure = std::move(reading.failure);
    reading = std::move(failed);
  }
  console.TakeStdout();
  reading.warnings = console.TakeWarnings();
  return reading;
}

}  // namespace rigport
