#include "smd/ReadSmdReference.hpp"

#include <emmintrin.h>

#include <bit>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/Blocks.hpp"
#include "base/Context.hpp"
#include "base/RunError.hpp"
#include "smd/SmdScan.hpp"
#include "text/Numbers.hpp"

namespace rigport {
namespace {

struct Counts {
  std::uint32_t nodes;
  std::uint32_t triangles;
};

template <class Source, class Observer>
Counts CountReference(const Context& context, Source& file, Observer& observer) {
  constexpr std::uint32_t kSite = site::kReferenceCountingPass;
  // Before a limit stops the run: a doubled file counts twice its lines.
  WarnDoubledLineEnds(context, file, "nodes, base pose and triangles");
  SearchKeyword(file, observer, ReadStep::Nodes, ReadStop::NoNodes, "nodes", kSite);
  const std::uint32_t nodes = CountSectionLines(file, observer, ReadStep::NodesEnd,
                                                ReadStop::NodesNotClosed, "nodes", kSite);
  observer.Counted(ReadCount::Nodes, nodes);
  if (nodes > kMaxCount) {
    Stop(observer, ReadStop::TooManyNodes, kErrorRange, site::kReferenceLimits, file.lineNumber,
         WhereInFile(file) + "the model has " + std::to_string(nodes) + " node lines; at most " +
             std::to_string(kMaxCount) + " fit");
  }
  SearchKeyword(file, observer, ReadStep::Triangles, ReadStop::NoTriangles, "triangles", kSite,
                "a reference model needs a triangles section (animations convert with mode s)");
  const std::uint32_t lines = CountSectionLines(file, observer, ReadStep::TrianglesEnd,
                                                ReadStop::TrianglesNotClosed, "triangles", kSite);
  const std::uint32_t triangles = lines / 4;
  observer.Counted(ReadCount::Triangles, triangles);
  if (triangles > kMaxTriangles) {
    Stop(observer, ReadStop::TooManyTriangles, kErrorRange, site::kReferenceLimits, file.lineNumber,
         WhereInFile(file) + "the model has " + std::to_string(triangles) + " triangles; at most " +
             std::to_string(kMaxTriangles) + " fit");
  }
  return {nodes, triangles};
}

bool SameCorner(const VertexRecord& a, const VertexRecord& b) {
  return a.position.x == b.position.x && a.position.y == b.position.y &&
         a.position.z == b.position.z && a.normal.x == b.normal.x && a.normal.y == b.normal.y &&
         a.normal.z == b.normal.z;
}

__extension__ typedef unsigned __int128 U128;

// The 128-bit product folded to 64 bits: every input bit reaches every
// output bit, and not linearly.
inline std::uint64_t Fold(std::uint64_t x, std::uint64_t y) {
  const U128 p = static_cast<U128>(x) * y;
  return static_cast<std::uint64_t>(p) ^ static_cast<std::uint64_t>(p >> 64);
}

// The corner hash is keyed with random bits drawn for each context (a
// Session, the program's run): a file crafted so that its corners collide
// under one key cannot know the next, so no input makes welding quadratic.
// The welded result is the same under every key (first-use order), so the
// key never shows in the output.
struct HashKey {
  std::uint64_t k[4];
};

HashKey ExpandKey(std::uint64_t seed) {
  HashKey key{};
  for (std::uint64_t& k : key.k) {
    // splitmix64: distinct, well-spread words from one seed.
    seed += 0x9E3779B97F4A7C15ull;
    std::uint64_t z = seed;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    k = z ^ (z >> 31);
  }
  return key;
}

// The six reals of a corner with -0.0 made 0.0, two to a word: adding +0.0
// does that, and leaves every other value as it is but a NaN, which welds
// with nothing anyway.
inline std::uint64_t CornerHash(const VertexRecord& v, const HashKey& key) {
  const char* const reals = reinterpret_cast<const char*>(&v) + offsetof(VertexRecord, position);
  const __m128 zero = _mm_setzero_ps();
  const __m128i first =
      _mm_castps_si128(_mm_add_ps(_mm_loadu_ps(reinterpret_cast<const float*>(reals)), zero));
  // The last two by an unaligned 8-byte load: the records are packed.
  const __m128i second = _mm_castps_si128(_mm_add_ps(
      _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(reals + 16))), zero));
  const std::uint64_t a = static_cast<std::uint64_t>(_mm_cvtsi128_si64(first));
  const std::uint64_t b =
      static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(first, first)));
  const std::uint64_t c = static_cast<std::uint64_t>(_mm_cvtsi128_si64(second));
  return Fold(Fold(a ^ key.k[0], b ^ key.k[1]) ^ key.k[2], c ^ key.k[3]);
}

// The weight links after the nine fields of a vertex line (rest): field 10
// counts them, then a bone and a weight each. The heaviest by rigport's
// number rules, the first of equals; only links the line holds count.
struct WeightLinks {
  std::uint32_t count = 0;
  std::int32_t heaviestBone = 0;
};

WeightLinks ReadWeightLinks(std::string_view rest) {
  // The count and at most 64 links: a line holds no more than 255 characters.
  constexpr std::size_t kMostLinks = 64;
  std::string_view words[1 + 2 * kMostLinks];
  SplitFields(rest, ' ', words, std::size(words));
  WeightLinks links;
  const std::int32_t declared = ParseInteger(words[0]);
  float heaviest = 0;
  for (std::size_t k = 0; k < kMostLinks && static_cast<std::int32_t>(k) < declared; ++k) {
    const std::string_view weightText = words[2 + 2 * k];
    if (weightText.empty()) break;  // the line ends before the links it counts
    const float weight = ParseReal(weightText, 0.0f);
    if (links.count == 0 || weight > heaviest) {
      heaviest = weight;
      links.heaviestBone = ParseInteger(words[1 + 2 * k]);
    }
    ++links.count;
  }
  return links;
}

// The number a node line gives itself, split as the reader splits the line,
// at double quotes: the first word of the text before the name. Any blank
// ends it, a tab as a space does.
std::string_view NodeNumberWord(std::string_view line) {
  const std::string_view before = Trim(line.substr(0, line.find('"')));
  std::size_t n = 0;
  while (n < before.size() && !IsBlank(before[n])) ++n;
  return before.substr(0, n);
}

// The node lines: the parent of each, the low 8 bits of field 3 split at
// double quotes. Nodes are numbered by their place, whatever a line says.
template <class Source, class Observer>
void FillParents(const Context& context, Source& file, ModelRecord& model, Observer& observer) {
  constexpr std::uint32_t kSite = site::kReferenceFillingPass;
  SearchKeyword(file, observer, ReadStep::NodesAgain, ReadStop::NoNodes, "nodes", kSite);
  LineTally misnumbered, unquoted;
  ParsedInteger firstNumber{};
  std::uint32_t firstPlace = 0;
  for (std::uint32_t i = 0; i < model.nodeCount; ++i) {
    std::string_view line =
        ReadDataLine(file, observer, ReadStop::NodesNotClosed, "a node line", kSite);
    observer.NodeLine(i, line);
    const std::string_view parentField = Trim(FieldAt(line, '"', 3));
    const std::int32_t parent = ParseInteger(parentField);
    if (parent < -1 || parent > kMaxParent) {
      Stop(observer, ReadStop::ParentRange, kErrorRange, site::kReferenceLimits, file.lineNumber,
           WhereInFile(file) + "parent " + std::to_string(parent) + " is outside -1.." +
               std::to_string(kMaxParent) + ", the node numbers a parent can name");
    }
    model.parents[i] = static_cast<std::uint8_t>(parent);
    // A blank line has no number to be wrong; the unquoted lines count it.
    const ParsedInteger number = ParseIntegerChecked(NodeNumberWord(line));
    if ((!number.valid || number.value != static_cast<std::int32_t>(i)) && !Trim(line).empty()) {
      if (misnumbered.count == 0) {
        firstNumber = number;
        firstPlace = i;
      }
      misnumbered.Note(file.lineNumber);
    }
    if (parentField.empty() || line.find('"') == line.rfind('"')) unquoted.Note(file.lineNumber);
  }
  WarnLines(context, file, misnumbered,
            std::to_string(misnumbered.count) + " of " + std::to_string(model.nodeCount) +
                " node lines are not numbered by their place (the first says " +
                (firstNumber.valid ? std::to_string(firstNumber.value) : "no number") +
                " for node " + std::to_string(firstPlace) +
                "); rigport numbers nodes by place, so parents and vertex bindings that use the "
                "file's numbers name other nodes");
  WarnLines(context, file, unquoted,
            std::to_string(unquoted.count) + " of " + std::to_string(model.nodeCount) +
                " node lines have no quoted name or no parent after it; their parent reads "
                "as 0");
}

// The base pose: the nodeCount lines after "time 0", one per node in order.
// A block shorter than the node list takes the next keyword line as a pose.
template <class Source, class Observer>
void FillBasePose(const Context& context, Source& file, std::uint32_t nodeCount,
                  PoseTable& skeleton, Observer& observer) {
  constexpr std::uint32_t kSite = site::kReferenceFillingPass;
  SearchKeyword(file, observer, ReadStep::Time0, ReadStop::NoTime0, "time 0", kSite);
  float values[6];
  FieldsLine read;  // once: every line sets all of it
  std::uint32_t keywordLine = 0;
  std::uint32_t keywordNode = 0;
  std::string keyword;
  LineTally shortLines;
  for (std::uint32_t i = 0; i < nodeCount; ++i) {
    ReadDataFields(file, observer, ReadStop::PoseCut, "a pose line of \"time 0\"", kSite, values, 6,
                   read);
    if (read.first == "end" || read.first == "time") {
      if (keywordLine == 0) {
        keywordLine = file.lineNumber;
        keywordNode = i;
        keyword = std::string(Trim(read.line).substr(0, 40));
      }
    } else if (read.seen.found < 6) {
      shortLines.Note(file.lineNumber);
    }
    skeleton.positions[i] = {values[0], values[1], values[2]};
    skeleton.rotations[i] = {values[3], values[4], values[5]};
  }
  WarnLines(context, file, shortLines, ShortPoseLinesText(shortLines, nodeCount));
  if (keywordLine != 0) {
    LineTally at;
    at.Note(keywordLine);
    WarnLines(context, file, at,
              "the \"time 0\" block has fewer lines than the " + std::to_string(nodeCount) +
                  " nodes: \"" + keyword + "\" is read as the pose of node " +
                  std::to_string(keywordNode) + (keywordNode + 1 < nodeCount ? " and on" : ""));
  }
}

// The triangles: a material line and three vertex lines each, into the
// corner table, with the distinct material names listed.
template <class Source, class Observer>
void FillTriangles(const Context& context, Source& file, ReferenceModel& out, Observer& observer) {
  constexpr std::uint32_t kSite = site::kReferenceFillingPass;
  ModelRecord& model = out.model;
  SearchKeyword(file, observer, ReadStep::TrianglesAgain, ReadStop::NoTrianglesAfterPose,
                "triangles", kSite);
  std::unordered_map<std::string_view, std::uint8_t> materialIndex;
  std::string_view previousName;
  float values[8];
  FieldsLine read;  // once: every line sets all of it
  LineTally shortLines, otherBinding, severalWeights;
  for (std::uint32_t t = 0; t < model.triangleCount; ++t) {
    TriangleRecord& triangle = model.triangles[t];
    const std::string_view name =
        Trim(ReadDataLine(file, observer, ReadStop::TriangleCut, "a material line", kSite));
    // 255 means "same material as the triangle before", so only a direct repeat
    // may use it; a name that comes back after another gets its index again.
    if (t > 0 && name == previousName) {
      triangle.material = kSameMaterial;
    } else {
      auto found = materialIndex.find(name);
      if (found == materialIndex.end()) {
        if (out.materialNames.size() == kMaxMaterials) {
          Stop(observer, ReadStop::TooManyMaterials, kErrorRange, site::kReferenceLimits,
               file.lineNumber,
               WhereInFile(file) + "the model names more than " + std::to_string(kMaxMaterials) +
                   " different materials");
        }
        out.materialNames.emplace_back(name);
        out.materialLines.push_back(file.lineNumber);
        observer.Counted(ReadCount::Materials,
                         static_cast<std::uint32_t>(out.materialNames.size()));
        found = materialIndex
                    .emplace(out.materialNames.back(),
                             static_cast<std::uint8_t>(out.materialNames.size() - 1))
                    .first;
      }
      triangle.material = found->second;
    }
    previousName = name;
    for (int j = 0; j < 3; ++j) {
      ReadDataFields(file, observer, ReadStop::TriangleCut, "a vertex line", kSite, values, 8,
                     read);
      const FieldsSeen& seen = read.seen;
      const std::int32_t bone = ParseIntegerField(read.first, FieldBuffer(file, read.first));
      if (bone < 0 || bone > kMaxBone) {
        Stop(observer, ReadStop::BoneRange, kErrorRange, site::kReferenceLimits, file.lineNumber,
             WhereInFile(file) + "vertex node " + std::to_string(bone) + " is outside 0.." +
                 std::to_string(kMaxBone) + ", the node numbers a vertex can name");
      }
      if (seen.found < 8) {
        shortLines.Note(file.lineNumber);
      } else if (!seen.rest.empty()) {
        // Weight links: rare, so read apart, after the fields rigport keeps.
        const WeightLinks links = ReadWeightLinks(seen.rest);
        if (links.count > 0 && links.heaviestBone != bone) otherBinding.Note(file.lineNumber);
        if (links.count > 1) severalWeights.Note(file.lineNumber);
      }
      VertexRecord& corner = model.vertices[3 * t + static_cast<std::uint32_t>(j)];
      corner.bone = static_cast<std::uint8_t>(bone);
      corner.position = {values[0], values[1], values[2]};
      corner.normal = {values[3], values[4], values[5]};
      triangle.uv[j] = {values[6], values[7]};
    }
  }
  model.materialCount = static_cast<std::uint16_t>(out.materialNames.size());
  const std::string lines = " of " + std::to_string(3 * model.triangleCount) + " vertex lines ";
  WarnLines(context, file, shortLines,
            std::to_string(shortLines.count) + lines +
                "have fewer than 9 fields; the missing fields read as 0");
  WarnLines(context, file, otherBinding,
            std::to_string(otherBinding.count) + lines +
                "bind another node in their weight links than in their first field; the mesh "
                "text keeps the first field (rigkit fix --bind-from-links IN OUT writes a copy "
                "bound by the heaviest link)");
  WarnLines(context, file, severalWeights,
            std::to_string(severalWeights.count) + lines +
                "have two or more weight links; the mesh text binds each vertex to one node "
                "with weight 1.0");
}

void AllocateReference(const Context& context, const Counts& counts, ReferenceModel& out) {
  ModelRecord& model = out.model;
  model.nodeCount = static_cast<std::uint16_t>(counts.nodes);
  model.triangleCount = static_cast<std::uint16_t>(counts.triangles);
  model.vertexCount = static_cast<std::uint16_t>(3 * counts.triangles);
  model.materialCount = 0;
  model.Allocate(context.blocks);
  out.skeleton.nodeCount = 0;
  out.skeleton.frameCount = 0;
  out.skeleton.entryCount = model.nodeCount;
  out.skeleton.Allocate(context.blocks);
  out.materialNames.clear();
  out.materialNames.reserve(kMaxMaterials);  // no reallocation: the index keeps views of them
  out.materialLines.clear();
}

}  // namespace

// Welds equal corners (order of first appearance, `bone` of the first) and
// points every triangle corner at its welded vertex. A slot holds the welded
// index plus 1 (0: empty) and 16 more bits of the hash, so that a probe past
// another corner rarely has to load that corner to see it differs.
void WeldSmdCorners(const Context& context, ReferenceModel& out, std::uint64_t hashSeed) {
  const HashKey key = ExpandKey(hashSeed);
  const std::uint32_t corners = out.model.vertexCount;
  // The welded table is obtained here, when the reader's input has been
  // given back, whose memory it then takes; of the welded-vertex model only
  // the vertices are used, so its other tables are left out.
  out.welded.vertexCount = out.model.vertexCount;
  out.welded.nodeCount = out.welded.triangleCount = out.welded.materialCount = 0;
  out.welded.Allocate(context.blocks, false);  // filled up to the welded count, all that is read
  std::uint32_t capacity = 16;
  while (capacity < corners * 2u) capacity <<= 1;
  BlockPool& blocks = context.blocks;
  const auto slotsBlock =
      static_cast<std::uint32_t*>(blocks.ObtainCleared(capacity * sizeof(std::uint32_t)));
  if (slotsBlock == nullptr) Fail(kErrorNoMemory, site::kAllocate, "out of memory for welding");
  const auto giveBack = [&blocks](std::uint32_t* block) { blocks.GiveBack(block); };
  const std::unique_ptr<std::uint32_t, decltype(giveBack)> slotsOwner(slotsBlock, giveBack);
  std::uint32_t* const slots = slotsBlock;
  const VertexRecord* source = out.model.vertices;
  VertexRecord* welded = out.welded.vertices;
  std::uint32_t weldedCount = 0;
  // Slots are touched in random order; the slot of a corner a few places
  // ahead is fetched while this one is placed.
  constexpr std::uint32_t kAhead = 8;
  std::uint64_t ahead[kAhead];
  for (std::uint32_t i = 0; i < kAhead && i < corners; ++i) ahead[i] = CornerHash(source[i], key);
  TriangleRecord* triangle = out.model.triangles;
  for (std::uint32_t i = 0, j = 0; i < corners; ++i) {
    const VertexRecord& corner = source[i];
    const std::uint64_t hash = ahead[i % kAhead];
    if (i + kAhead < corners) {
      const std::uint64_t next = CornerHash(source[i + kAhead], key);
      ahead[i % kAhead] = next;
      __builtin_prefetch(&slots[static_cast<std::uint32_t>(next) & (capacity - 1)]);
    }
    const std::uint32_t tag = static_cast<std::uint32_t>(hash >> 48) << 16;
    std::uint32_t slot = static_cast<std::uint32_t>(hash) & (capacity - 1);
    std::uint32_t index;
    for (;;) {
      const std::uint32_t held = slots[slot];
      if (held == 0) {
        index = weldedCount++;
        slots[slot] = tag | (index + 1);  // at most 65535 corners: index + 1 fits 16 bits
        welded[index] = corner;
        break;
      }
      index = (held & 0xFFFFu) - 1;
      if ((held & 0xFFFF0000u) == tag && SameCorner(welded[index], corner)) break;
      slot = (slot + 1) & (capacity - 1);
    }
    triangle->corners[j] = static_cast<std::uint16_t>(index);
    if (++j == 3) {
      j = 0;
      ++triangle;
    }
  }
  out.welded.vertexCount = static_cast<std::uint16_t>(weldedCount);
}

void WeldSmdCorners(const Context& context, ReferenceModel& out) {
  WeldSmdCorners(context, out, context.hashSeed);
}

template <class Source, class Observer>
void CountSmdReference(const Context& context, Source& countingPass, ReferenceModel& out,
                       Observer& observer) {
  AllocateReference(context, CountReference(context, countingPass, observer), out);
}

template <class Source, class Observer>
void FillSmdReference(const Context& context, Source& fillingPass, ReferenceModel& out,
                      Observer& observer) {
  out.sourceName = fillingPass.name;
  out.lineEndsDoubled = LineEndsDoubled(fillingPass);
  FillParents(context, fillingPass, out.model, observer);
  FillBasePose(context, fillingPass, out.model.nodeCount, out.skeleton, observer);
  FillTriangles(context, fillingPass, out, observer);
}

template void CountSmdReference(const Context&, TextFile&, ReferenceModel&, Unobserved&);
template void CountSmdReference(const Context&, TextFile&, ReferenceModel&, ReadObserver&);
template void CountSmdReference(const Context&, LineList&, ReferenceModel&, ReadObserver&);
template void FillSmdReference(const Context&, TextFile&, ReferenceModel&, Unobserved&);
template void FillSmdReference(const Context&, TextFile&, ReferenceModel&, ReadObserver&);
template void FillSmdReference(const Context&, LineList&, ReferenceModel&, ReadObserver&);

namespace {

// Both passes go over the one input: the tables follow it in memory, and
// the welding takes its place once it is given back.
template <class Observer>
void ReadWhole(const Context& context, TextFile&& input, ReferenceModel& out, Observer& observer) {
  {
    TextFile file = std::move(input);
    CountSmdReference(context, file, out, observer);
    file.pos = 0;
    file.lineNumber = 0;
    FillSmdReference(context, file, out, observer);
  }
  WeldSmdCorners(context, out);
}

}  // namespace

void ReadSmdReference(const Context& context, TextFile& countingPass, TextFile& fillingPass,
                      ReferenceModel& out) {
  Unobserved unobserved;
  CountSmdReference(context, countingPass, out, unobserved);
  FillSmdReference(context, fillingPass, out, unobserved);
  WeldSmdCorners(context, out);
}

void ReadSmdReference(const Context& context, TextFile&& file, ReferenceModel& out) {
  Unobserved unobserved;
  ReadWhole(context, std::move(file), out, unobserved);
}

void ReadSmdReference(const Context& context, TextFile&& file, ReferenceModel& out,
                      ReadObserver& observer) {
  ReadWhole(context, std::move(file), out, observer);
}

}  // namespace rigport
