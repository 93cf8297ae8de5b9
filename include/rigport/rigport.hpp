// rigport as a library: the converter's stages called from a program, on
// bytes in memory, with the command line's results to the byte.
//
// A Session converts SMD models and animations held in memory into the texts
// `rigport r` and `rigport s` write: ModelResult's mesh is what mode r
// leaves in OUTPUT, its skeleton what it writes to cache.dat, its console
// what it prints on standard output, its warnings the lines it writes to
// standard error; AnimationResult's text is what mode s leaves in OUTPUT.
// Nothing is read from or written to the working directory: the settings of
// scale.txt and the skeleton text of cache.dat are arguments. A run that
// stops fills Failure instead of throwing; nothing escapes a call.
//
// A Session owns its memory and its output buffers; any number of Sessions
// may run on different threads at once, each used by one thread at a time.
// It keeps the memory of its largest run until it goes, so that the next
// run of the same size finds its pages ready. docs/api.md says more, with an
// example (examples/api/).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace rigport {

// rigport's version, as `rigkit --version` and the package give it.
std::string_view Version();

// scale.txt's two lines: the factor for every node and vertex position
// written, and the fix switch (when greater than 0, node 0's y position is
// written as 0 and "fixed" printed, once for a model, once per frame for an
// animation).
struct Settings {
  float positionScale = 1.0f;
  float fixSwitch = 0.0f;
};

// rigport's own reading of scale.txt's bytes: a line that is not a plain
// decimal number reads as 0 (a missing line too). The second form gives the
// warning lines rigport writes to standard error about them (as
// ModelResult::warnings, without their LF).
Settings ParseScaleText(std::string_view scaleTxt);
Settings ParseScaleText(std::string_view scaleTxt, std::vector<std::string>& warnings);

// Why a run stopped. number and site are those of the stop line on standard
// output ("RunError #<number> at <site as 8 hex digits>"), message the line
// rigport writes to standard error ("rigport: ...", without its LF).
struct Failure {
  int number = 0;  // 0: none
  std::uint32_t site = 0;
  std::string message;
};

struct ModelResult {
  Failure failure;
  std::string mesh;                   // what mode r leaves in OUTPUT
  std::string skeleton;               // what it writes to cache.dat
  std::string console;                // what it prints: the "fixed" line, or the stop's lines
  std::vector<std::string> warnings;  // its standard error's warning lines, without their LF
};

struct AnimationResult {
  Failure failure;
  std::string text;     // what mode s leaves in OUTPUT
  std::string console;  // the "fixed" lines, or the stop's lines
  std::vector<std::string> warnings;
};

// What rigport's readers read, for tools. Positions at scale 1, rotations as
// stored (radians, x y z).
struct Float3 {
  float x = 0, y = 0, z = 0;
};

struct Pose {
  Float3 position;
  Float3 rotation;
};

// A node by its place in the node list, as rigport numbers nodes. The name is
// the text between the line's first two double quotes (without them, the
// line's second word); the parent -1 for none. A model's parents are
// rigport's own; an animation's are read from its node lines by the model
// reader's rule, since rigport's animation reader only counts those lines.
struct Node {
  std::string name;
  int parent = -1;
};

// A welded vertex: the distinct corners in order of first use, as the mesh
// text lists them.
struct Vertex {
  int node = 0;  // the vertex line's first field
  Float3 position;
  Float3 normal;
};

struct TexCoord {
  float u = 0, v = 0;
};

struct Triangle {
  int material = 0;                         // index into ModelReading::materials
  std::array<std::uint16_t, 3> vertices{};  // into ModelReading::vertices
  std::array<TexCoord, 3> uv{};
};

struct ModelReading {
  Failure failure;                    // when set, only warnings are filled
  std::vector<std::string> warnings;  // about the file's reading and its material list
  std::vector<Node> nodes;
  std::vector<Pose> basePose;  // one per node
  std::vector<Vertex> vertices;
  std::vector<Triangle> triangles;
  std::vector<std::string> materials;  // the distinct names in order of first use
  // The list the mesh text takes its material names from: every name and
  // "|", cut after 255 characters; and how many names it cuts or leaves out.
  std::string materialList;
  std::uint32_t materialNamesCut = 0;
};

struct AnimationReading {
  Failure failure;
  std::vector<std::string> warnings;
  std::vector<Node> nodes;
  std::uint32_t frameCount = 0;
  std::vector<Pose> poses;  // frame by frame, nodes.size() each
};

class Session {
 public:
  Session();
  ~Session();
  Session(Session&&) noexcept;
  Session& operator=(Session&&) noexcept;
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // `rigport r` on a file of those bytes named `name` (as error and warning
  // lines name it), with scale.txt's settings.
  ModelResult ConvertModel(std::string_view smd, std::string_view name, const Settings& settings);
  // `rigport s` on a file of those bytes, with cache.dat holding skeleton
  // (the skeleton text of a ModelResult).
  AnimationResult ConvertAnimation(std::string_view smd, std::string_view name,
                                   std::string_view skeleton, const Settings& settings);

  // rigport's readers alone, their tables copied out.
  ModelReading ReadModel(std::string_view smd, std::string_view name);
  AnimationReading ReadAnimation(std::string_view smd, std::string_view name);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace rigport
