#include "kit/gltf/GltfFromSmd.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <span>
#include <unordered_map>

#include "kit/files/KitText.hpp"
#include "kit/smd/NearestFloat.hpp"
#include "kit/smd/NodeList.hpp"
#include "kit/smd/SkeletonPose.hpp"
#include "text/Lines.hpp"

namespace rigport {
namespace {

// Thrown inside the builder, caught at its top: a refusal names a line.
struct Refusal {
  std::uint32_t line;
  std::string message;
};

[[noreturn]] void Refuse(std::uint32_t line, std::string message) {
  throw Refusal{line, std::move(message)};
}

// Where a word was read: its line, and the file as written (before the fix's
// rewrite, which keeps every line's words but may write a number otherwise),
// so that a message quotes the word as the user wrote it.
struct Where {
  const SmdDocument* written;
  std::uint32_t line;
};

// Word k of a line, or empty.
std::string_view WordOf(std::string_view text, std::size_t k) {
  std::size_t i = 0;
  for (std::size_t n = 0;; ++n) {
    while (i < text.size() && IsBlankByte(text[i])) ++i;
    if (i == text.size()) return {};
    const std::size_t start = i;
    while (i < text.size() && !IsBlankByte(text[i])) ++i;
    if (n == k) return text.substr(start, i - start);
  }
}

std::string Quoted(const Where& at, std::size_t k, std::string_view word) {
  if (at.written != nullptr && at.line < at.written->LineCount()) {
    const std::string_view written = WordOf(at.written->Text(at.line), k);
    if (!written.empty()) word = written;
  }
  constexpr std::size_t kShown = 40;
  std::string out = "\"";
  out.append(word.substr(0, kShown));
  if (word.size() > kShown) out += "...";
  return out + "\"";
}

// The words of one line; lines of many weight links spill to the heap.
class LineWords {
 public:
  void Split(std::string_view text) {
    count_ = SplitWords(text, stack_, kOnStack);
    if (count_ <= kOnStack) {
      data_ = stack_;
      return;
    }
    heap_.resize(count_);
    SplitWords(text, heap_.data(), count_);
    data_ = heap_.data();
  }
  std::size_t Count() const { return count_; }
  const std::string_view* Data() const { return data_; }
  std::string_view operator[](std::size_t i) const { return data_[i]; }

 private:
  static constexpr std::size_t kOnStack = 64;
  std::string_view stack_[kOnStack];
  std::vector<std::string_view> heap_;
  const std::string_view* data_ = stack_;
  std::size_t count_ = 0;
};

// Node numbers to node indices. A number written on two node lines names the
// first of them.
class NodeIndex {
 public:
  explicit NodeIndex(std::span<const SmdNode> nodes) {
    const std::size_t denseLimit = 4 * nodes.size() + 64;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
      if (!nodes[i].numberValid) continue;
      const std::int32_t number = nodes[i].number;
      if (number >= 0 && static_cast<std::size_t>(number) < denseLimit) {
        if (dense_.size() <= static_cast<std::size_t>(number)) {
          dense_.resize(static_cast<std::size_t>(number) + 1, -1);
        }
        if (dense_[static_cast<std::size_t>(number)] < 0) {
          dense_[static_cast<std::size_t>(number)] = static_cast<std::int32_t>(i);
        }
      } else {
        sparse_.emplace(number, static_cast<std::uint32_t>(i));
      }
    }
  }
  // The index, or -1 when no node line has the number.
  std::int32_t Find(std::int32_t number) const {
    if (number >= 0 && static_cast<std::size_t>(number) < dense_.size()) {
      return dense_[static_cast<std::size_t>(number)];
    }
    const auto it = sparse_.find(number);
    return it == sparse_.end() ? -1 : static_cast<std::int32_t>(it->second);
  }

 private:
  std::vector<std::int32_t> dense_;
  std::unordered_map<std::int32_t, std::uint32_t> sparse_;
};

// Word k of the line's words as a number.
float ReadNumber(const LineWords& words, std::size_t k, const Where& at, const char* what) {
  float value = 0;
  switch (ReadNearestFloat(words[k], value)) {
    case NumberRead::Ok:
      return value;
    case NumberRead::NotANumber:
      Refuse(at.line,
             std::string("the ") + what + " " + Quoted(at, k, words[k]) + " is no decimal number");
    case NumberRead::TooLarge:
      break;
  }
  Refuse(at.line,
         std::string("the ") + what + " " + Quoted(at, k, words[k]) + " is beyond the float range");
}

float Scaled(float value, double scale, std::uint32_t line, const char* what) {
  if (scale == 1) return value;
  float out = 0;
  if (!ScaleToNearestFloat(value, scale, out)) {
    Refuse(line, std::string("the ") + what + " goes beyond the float range once scaled");
  }
  return out;
}

// The node a word names: its number looked up among the node lines.
// Word k of a line, `word`, as the node its number names.
std::uint32_t NodeNamed(std::string_view word, std::size_t k, const NodeIndex& index,
                        const Where& at, const char* what) {
  const std::uint32_t line = at.line;
  const IntegerWord number = ReadIntegerWord(word);
  if (!number.valid) {
    Refuse(line, std::string("the ") + what + " " + Quoted(at, k, word) + " is no integer");
  }
  const std::int32_t node = index.Find(number.value);
  if (node < 0) {
    Refuse(line, std::string("the ") + what + " " + std::to_string(number.value) +
                     " names no node of the node list");
  }
  return static_cast<std::uint32_t>(node);
}

// A quaternion as written: unit length in double, then each part rounded.
void StoreQuaternion(Quaternion q, float out[4]) {
  const double n = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
  out[0] = static_cast<float>(q.x / n);
  out[1] = static_cast<float>(q.y / n);
  out[2] = static_cast<float>(q.z / n);
  out[3] = static_cast<float>(q.w / n);
}

// The transform a glTF reader builds from a node's stored translation and
// rotation, so that the inverse bind matrices undo exactly what it composes.
RigidTransform TransformFromStored(const float t[3], const float r[4]) {
  const double x = r[0], y = r[1], z = r[2], w = r[3];
  const double s = 2 / (x * x + y * y + z * z + w * w);
  RigidTransform m;
  m.rotation[0][0] = 1 - s * (y * y + z * z);
  m.rotation[0][1] = s * (x * y - z * w);
  m.rotation[0][2] = s * (x * z + y * w);
  m.rotation[1][0] = s * (x * y + z * w);
  m.rotation[1][1] = 1 - s * (x * x + z * z);
  m.rotation[1][2] = s * (y * z - x * w);
  m.rotation[2][0] = s * (x * z - y * w);
  m.rotation[2][1] = s * (y * z + x * w);
  m.rotation[2][2] = 1 - s * (x * x + y * y);
  m.translation = {t[0], t[1], t[2]};
  return m;
}

// One pose line read: the node it poses and its values.
struct PoseValues {
  std::uint32_t node;
  float translation[3];
  float rotation[4];
  float angles[3];
};

// False for a blank line, which a frame may hold between its pose lines.
// The usual data line in one pass: a first word, then `count` numbers in
// plain digits, and whether anything follows them. False when a number needs
// the full reading (or is none) or the line is shorter, which the word-by-word
// reading then reads or refuses.
bool ScanPlainFields(std::string_view text, std::string_view& first, float* values, int count,
                     bool& more) {
  const char* p = text.data();
  const char* const end = p + text.size();
  while (p < end && IsBlankByte(*p)) ++p;
  const char* word = p;
  while (p < end && !IsBlankByte(*p)) ++p;
  if (p == word) return false;
  first = std::string_view(word, static_cast<std::size_t>(p - word));
  for (int k = 0; k < count; ++k) {
    while (p < end && IsBlankByte(*p)) ++p;
    if (p == end) return false;
    p = ReadPlainFloatFastAt(p, end, values[k]);
    if (p == nullptr) return false;
  }
  while (p < end && IsBlankByte(*p)) ++p;
  more = p != end;
  return true;
}

void SetPose(const float (&v)[6], double scale, std::uint32_t line, PoseValues& pose) {
  static const char* const kWhat[3] = {"position x", "position y", "position z"};
  for (int k = 0; k < 3; ++k) pose.translation[k] = Scaled(v[k], scale, line, kWhat[k]);
  StoreQuaternion(QuaternionFromSmdAngles({v[3], v[4], v[5]}), pose.rotation);
  std::copy(v + 3, v + 6, pose.angles);
}

bool ReadPoseLine(const SmdDocument& doc, const SmdDocument* written, std::uint32_t line,
                  const NodeIndex& index, double scale, LineWords& words, PoseValues& pose) {
  std::string_view first;
  float v[6];
  bool more = false;
  if (ScanPlainFields(doc.Text(line), first, v, 6, more)) {
    // Fields after the seventh are no part of a pose.
    pose.node = NodeNamed(first, 0, index, Where{written, line}, "pose line's node");
    SetPose(v, scale, line, pose);
    return true;
  }
  words.Split(doc.Text(line));
  if (words.Count() == 0) return false;
  if (words.Count() < 7) {
    Refuse(line,
           "a pose line needs 7 fields (node, position x y z, rotation x y z); this one has " +
               std::to_string(words.Count()));
  }
  const Where at{written, line};
  pose.node = NodeNamed(words[0], 0, index, at, "pose line's node");
  static const char* const kWhat[6] = {"position x", "position y", "position z",
                                       "rotation x", "rotation y", "rotation z"};
  for (int k = 0; k < 6; ++k) v[k] = ReadNumber(words, 1 + k, at, kWhat[k]);
  SetPose(v, scale, line, pose);
  return true;
}

// Each node's effective parent: the node its parent number names, or -1 when
// it names none, is unreadable or closes a loop (TreeParents, as the world
// transforms break it).
std::vector<std::int32_t> EffectiveParents(std::span<const SmdNode> nodes, const NodeIndex& index,
                                           GltfExportTally& tally) {
  const std::size_t count = nodes.size();
  std::vector<std::int32_t> named(count, -1);
  for (std::size_t i = 0; i < count; ++i) {
    const SmdNode& node = nodes[i];
    if (node.parentValid && node.parent >= 0) named[i] = index.Find(node.parent);
    const bool root = node.parentValid && node.parent == -1;
    if (!root && named[i] < 0) tally.parentsMadeRoots.Add(node.line);
  }
  const std::vector<std::int32_t> tree = TreeParents(named, count);
  for (std::size_t i = 0; i < count; ++i) {
    if (named[i] >= 0 && tree[i] < 0) tally.parentsMadeRoots.Add(nodes[i].line);
  }
  return tree;
}

// One corner of a triangle as it will be written.
struct Corner {
  float position[3];
  float normal[3];
  float texcoord[2];
  std::vector<std::pair<std::uint32_t, float>> links;  // node, weight; heaviest first
};

// The validator's sum of a vertex's weights: in float, component by
// component across the sets (JOINTS_0.x, JOINTS_1.x, ..., JOINTS_0.y, ...).
float WeightSumAsRead(const std::vector<std::pair<std::uint32_t, float>>& links) {
  float sum = 0;
  for (std::size_t c = 0; c < 4; ++c) {
    for (std::size_t k = c; k < links.size(); k += 4) sum += links[k].second;
  }
  return sum;
}

// Weights scaled to add up to 1, heaviest first, and then nudged so that the
// float sum the validator forms is within 1e-7 a weight of 1 (it allows 2e-7).
void NormaliseWeights(std::vector<std::pair<std::uint32_t, float>>& links, double total) {
  for (auto& link : links) {
    link.second = static_cast<float>(static_cast<double>(link.second) / total);
  }
  std::stable_sort(links.begin(), links.end(),
                   [](const auto& a, const auto& b) { return a.second > b.second; });
  while (!links.empty() && links.back().second == 0) links.pop_back();
  if (links.size() == 1) links[0].second = 1;
  const double allowed = 1e-7 * static_cast<double>(links.size());
  for (int round = 0; round < 8 && links.size() > 1; ++round) {
    const double off = 1 - static_cast<double>(WeightSumAsRead(links));
    if (std::fabs(off) <= allowed) break;
    links[0].second = static_cast<float>(static_cast<double>(links[0].second) + off);
  }
}

class Reader {
 public:
  Reader(const SmdDocument& doc, const SmdDocument* written, const GltfExportSettings& settings,
         GltfExportTally& tally)
      : doc_(doc), written_(written), settings_(settings), tally_(tally), index_(doc.nodes) {}

  // The vertex line's corner, but for the normal's mending (which needs the
  // whole triangle).
  void ReadCorner(std::uint32_t line, Corner& corner) {
    if (ReadCornerFast(line, corner)) return;
    words_.Split(doc_.Text(line));
    const std::size_t count = words_.Count();
    if (count < 9) {
      Refuse(line,
             "a vertex line needs 9 fields (node, position x y z, normal x y z, u v); this one "
             "has " +
                 std::to_string(count));
    }
    static const char* const kWhat[8] = {"position x", "position y", "position z", "normal x",
                                         "normal y",   "normal z",   "u",          "v"};
    float v[8];
    const Where at{written_, line};
    for (int k = 0; k < 8; ++k) v[k] = ReadNumber(words_, 1 + k, at, kWhat[k]);
    SetValues(v, line, corner);
    ReadLinks(line, corner);
  }

 private:
  // The usual vertex line in one pass: nine fields, the eight numbers in
  // plain digits, no weight links. False for anything else, which the
  // general reading then reads (or refuses) word by word.
  bool ReadCornerFast(std::uint32_t line, Corner& corner) {
    std::string_view node;
    float v[8];
    bool more = false;
    if (!ScanPlainFields(doc_.Text(line), node, v, 8, more) || more) return false;
    SetValues(v, line, corner);
    corner.links.clear();
    BindTo(node, line, corner);
    return true;
  }

  void SetValues(const float (&v)[8], std::uint32_t line, Corner& corner) {
    static const char* const kWhat[3] = {"position x", "position y", "position z"};
    for (int k = 0; k < 3; ++k) corner.position[k] = Scaled(v[k], settings_.scale, line, kWhat[k]);
    for (int k = 0; k < 3; ++k) corner.normal[k] = v[3 + k];
    corner.texcoord[0] = v[6];
    // glTF's v runs down the image, the SMD's up: 1 - v, rounded once.
    corner.texcoord[1] = static_cast<float>(1.0 - static_cast<double>(v[7]));
  }

  void ReadLinks(std::uint32_t line, Corner& corner) {
    corner.links.clear();
    const Where at{written_, line};
    const WeightLinks links = words_.Count() > kLinkWords
                                  ? ReadWeightLinks(words_.Data(), words_.Count())
                                  : WeightLinks{};
    if (links.count == 0) {
      BindFirstField(line, corner);
      return;
    }
    double total = 0;
    for (std::uint32_t k = 0; k < links.count; ++k) {
      const std::uint32_t node = NodeNamed(words_[kLinkWords + 2 * k], kLinkWords + 2 * k, index_,
                                           at, "weight link's node");
      const float weight = ReadNumber(words_, kLinkWords + 2 * k + 1, at, "weight");
      total += weight;
      corner.links.emplace_back(node, weight);
    }
    if (!(total > 0)) {
      tally_.weightsNotPositive.Add(line);
      corner.links.clear();
      BindFirstField(line, corner);
      return;
    }
    // Only positive weights, one link a node.
    std::size_t kept = 0;
    for (std::size_t k = 0; k < corner.links.size(); ++k) {
      const auto link = corner.links[k];
      if (!(link.second > 0)) {
        tally_.linksDropped.Add(line);
        continue;
      }
      bool merged = false;
      for (std::size_t j = 0; j < kept; ++j) {
        if (corner.links[j].first == link.first) {
          corner.links[j].second += link.second;
          tally_.linksMerged.Add(line);
          merged = true;
          break;
        }
      }
      if (!merged) corner.links[kept++] = link;
    }
    corner.links.resize(kept);
    double positive = 0;
    for (const auto& link : corner.links) positive += link.second;
    if (std::fabs(positive - 1) > 1e-6) tally_.weightsScaled.Add(line);
    NormaliseWeights(corner.links, positive);
    if (corner.links.size() > 4) tally_.linksBeyondFour.Add(line);
  }

  void BindFirstField(std::uint32_t line, Corner& corner) { BindTo(words_[0], line, corner); }

  void BindTo(std::string_view node, std::uint32_t line, Corner& corner) {
    corner.links.emplace_back(NodeNamed(node, 0, index_, Where{written_, line}, "vertex's node"),
                              1.0f);
  }

  const SmdDocument& doc_;
  const SmdDocument* written_;
  const GltfExportSettings& settings_;
  GltfExportTally& tally_;
  NodeIndex index_;
  LineWords words_;
};

// A normal of length 1 within 0.1 % stays as written; another is scaled to
// length 1, and a zero one takes the triangle's own normal.
void MendNormal(Corner& corner, const Corner (&triangle)[3], std::uint32_t line,
                GltfExportTally& tally) {
  const double x = corner.normal[0], y = corner.normal[1], z = corner.normal[2];
  const double length = std::sqrt(x * x + y * y + z * z);
  if (std::fabs(length - 1) <= 1e-3) return;
  if (length > 0) {
    tally.normalsScaled.Add(line);
    corner.normal[0] = static_cast<float>(x / length);
    corner.normal[1] = static_cast<float>(y / length);
    corner.normal[2] = static_cast<float>(z / length);
    return;
  }
  tally.normalsReplaced.Add(line);
  double a[3], b[3];
  for (int k = 0; k < 3; ++k) {
    a[k] = static_cast<double>(triangle[1].position[k]) - triangle[0].position[k];
    b[k] = static_cast<double>(triangle[2].position[k]) - triangle[0].position[k];
  }
  const double n[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2],
                       a[0] * b[1] - a[1] * b[0]};
  const double nl = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
  if (nl > 0 && std::isfinite(nl)) {
    for (int k = 0; k < 3; ++k) corner.normal[k] = static_cast<float>(n[k] / nl);
  } else {
    corner.normal[0] = 0;
    corner.normal[1] = 0;
    corner.normal[2] = 1;  // a degenerate triangle: any unit vector will do
  }
}

std::uint64_t Mix(std::uint64_t h, std::uint32_t word) {
  h ^= word;
  h *= 0x9E3779B97F4A7C15ull;
  return h ^ (h >> 29);
}

std::uint32_t Bits(float f) {
  std::uint32_t u;
  std::memcpy(&u, &f, sizeof u);
  return u;
}

// One primitive's vertices, unique by the bits of every value written for them.
class PrimitiveBuilder {
 public:
  // Room for the corners of `triangles` triangles, the most it can take.
  PrimitiveBuilder(std::uint32_t material, std::uint32_t triangles) {
    prim_.material = material;
    const std::size_t corners = 3 * static_cast<std::size_t>(triangles);
    prim_.positions.reserve(3 * corners);
    prim_.normals.reserve(3 * corners);
    prim_.texcoords.reserve(2 * corners);
    prim_.indices.reserve(corners);
    hashes_.reserve(corners);
    linkStart_.reserve(corners + 1);
    linkNodes_.reserve(corners);
    linkWeights_.reserve(corners);
    std::size_t slots = 64;
    while (slots < 2 * corners + 2) slots *= 2;
    slots_.assign(slots, 0);
  }

  void Add(const Corner& corner) {
    const std::uint64_t hash = Hash(corner);
    if (2 * (prim_.vertexCount + 1) > slots_.size()) Grow();
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
      const std::uint32_t slot = slots_[i];
      if (slot == 0) {
        slots_[i] = prim_.vertexCount + 1;
        prim_.indices.push_back(Append(corner, hash));
        return;
      }
      if (hashes_[slot - 1] == hash && Equal(slot - 1, corner)) {
        prim_.indices.push_back(slot - 1);
        return;
      }
    }
  }

  void EndTriangle() { ++prim_.triangleCount; }

  GltfPrimitive Finish() {
    prim_.weightSets = (maxLinks_ + 3) / 4;
    const std::size_t perVertex = 4 * static_cast<std::size_t>(prim_.weightSets);
    prim_.joints.assign(perVertex * prim_.vertexCount, 0);
    prim_.weights.assign(perVertex * prim_.vertexCount, 0);
    for (std::uint32_t v = 0; v < prim_.vertexCount; ++v) {
      for (std::uint32_t k = linkStart_[v]; k < linkStart_[v + 1]; ++k) {
        const std::size_t at = perVertex * v + (k - linkStart_[v]);
        prim_.joints[at] = static_cast<std::uint16_t>(linkNodes_[k]);
        prim_.weights[at] = linkWeights_[k];
      }
    }
    for (int k = 0; k < 3; ++k) {
      prim_.min[k] = prim_.positions[static_cast<std::size_t>(k)];
      prim_.max[k] = prim_.positions[static_cast<std::size_t>(k)];
    }
    for (std::uint32_t v = 0; v < prim_.vertexCount; ++v) {
      for (int k = 0; k < 3; ++k) {
        const float p = prim_.positions[3 * static_cast<std::size_t>(v) + k];
        prim_.min[k] = std::min(prim_.min[k], p);
        prim_.max[k] = std::max(prim_.max[k], p);
      }
    }
    return std::move(prim_);
  }

 private:
  static std::uint64_t Hash(const Corner& c) {
    std::uint64_t h = 0x243F6A8885A308D3ull;
    for (float f : c.position) h = Mix(h, Bits(f));
    for (float f : c.normal) h = Mix(h, Bits(f));
    for (float f : c.texcoord) h = Mix(h, Bits(f));
    for (const auto& link : c.links) h = Mix(Mix(h, link.first), Bits(link.second));
    return h;
  }

  bool Equal(std::uint32_t v, const Corner& c) const {
    const std::size_t p = 3 * static_cast<std::size_t>(v);
    for (int k = 0; k < 3; ++k) {
      if (Bits(prim_.positions[p + k]) != Bits(c.position[k])) return false;
      if (Bits(prim_.normals[p + k]) != Bits(c.normal[k])) return false;
    }
    const std::size_t t = 2 * static_cast<std::size_t>(v);
    if (Bits(prim_.texcoords[t]) != Bits(c.texcoord[0])) return false;
    if (Bits(prim_.texcoords[t + 1]) != Bits(c.texcoord[1])) return false;
    const std::uint32_t first = linkStart_[v];
    if (linkStart_[v + 1] - first != c.links.size()) return false;
    for (std::size_t k = 0; k < c.links.size(); ++k) {
      if (linkNodes_[first + k] != c.links[k].first) return false;
      if (Bits(linkWeights_[first + k]) != Bits(c.links[k].second)) return false;
    }
    return true;
  }

  std::uint32_t Append(const Corner& c, std::uint64_t hash) {
    for (float f : c.position) prim_.positions.push_back(f);
    for (float f : c.normal) prim_.normals.push_back(f);
    for (float f : c.texcoord) prim_.texcoords.push_back(f);
    for (const auto& link : c.links) {
      linkNodes_.push_back(link.first);
      linkWeights_.push_back(link.second);
    }
    linkStart_.push_back(static_cast<std::uint32_t>(linkNodes_.size()));
    hashes_.push_back(hash);
    maxLinks_ = std::max<std::uint32_t>(maxLinks_, static_cast<std::uint32_t>(c.links.size()));
    return prim_.vertexCount++;
  }

  void Grow() {
    std::vector<std::uint32_t> slots(slots_.empty() ? 64 : 2 * slots_.size(), 0);
    const std::size_t mask = slots.size() - 1;
    for (std::uint32_t v = 0; v < prim_.vertexCount; ++v) {
      std::size_t i = hashes_[v] & mask;
      while (slots[i] != 0) i = (i + 1) & mask;
      slots[i] = v + 1;
    }
    slots_.swap(slots);
  }

  GltfPrimitive prim_;
  std::vector<std::uint32_t> slots_;  // vertex + 1, 0 for an empty slot
  std::vector<std::uint64_t> hashes_;
  std::vector<std::uint32_t> linkStart_{0};
  std::vector<std::uint32_t> linkNodes_;
  std::vector<float> linkWeights_;
  std::uint32_t maxLinks_ = 1;
};

void ReadNodes(const SmdDocument& doc, const NodeIndex& index, GltfScene& scene,
               GltfExportTally& tally) {
  const std::vector<std::int32_t> parents = EffectiveParents(doc.nodes, index, tally);
  scene.nodes.resize(doc.nodes.size());
  for (std::size_t i = 0; i < doc.nodes.size(); ++i) {
    GltfNode& node = scene.nodes[i];
    bool reencoded = false;
    node.name = NameAsUtf8(doc.nodes[i].name, reencoded);
    if (reencoded) tally.namesReencoded.Add(doc.nodes[i].line);
    node.parent = parents[i];
    std::fill(node.translation, node.translation + 3, 0.0f);
    node.rotation[0] = node.rotation[1] = node.rotation[2] = 0;
    node.rotation[3] = 1;
    std::fill(node.angles, node.angles + 3, 0.0f);
  }
}

// Returns each node's base-pose line (kNoLine: not posed).
std::vector<std::uint32_t> ReadBasePose(const SmdDocument& doc, const SmdDocument* written,
                                        const NodeIndex& index, double scale, GltfScene& scene,
                                        GltfExportTally& tally) {
  const SmdFrame* frame = doc.BasePose();
  std::vector<std::uint32_t> posedAt(doc.nodes.size(), kNoLine);
  if (frame == nullptr) {
    tally.noBasePose = true;
  } else {
    LineWords words;
    PoseValues pose;
    for (std::uint32_t line = frame->firstPose; line < frame->firstPose + frame->poseCount;
         ++line) {
      if (!ReadPoseLine(doc, written, line, index, scale, words, pose)) continue;
      if (posedAt[pose.node] != kNoLine) {
        Refuse(line, "a second pose for node " + std::to_string(doc.nodes[pose.node].number) +
                         " in the base pose (the first is on line " +
                         std::to_string(posedAt[pose.node] + 1) + ")");
      }
      posedAt[pose.node] = line;
      GltfNode& node = scene.nodes[pose.node];
      std::copy(pose.translation, pose.translation + 3, node.translation);
      std::copy(pose.rotation, pose.rotation + 4, node.rotation);
      std::copy(pose.angles, pose.angles + 3, node.angles);
    }
  }
  for (std::size_t i = 0; i < doc.nodes.size(); ++i) {
    if (posedAt[i] == kNoLine) tally.nodesUnposed.Add(doc.nodes[i].line);
  }
  return posedAt;
}

// The inverse bind matrices. Each node's world transform adds its parents'
// translations to its own; far enough out (every one near the float range),
// its inverse is no float: refused, naming the first such node and the line
// that poses it (its node line when the base pose leaves it out).
void ComputeInverseBind(const SmdDocument& doc, const std::vector<std::uint32_t>& posedAt,
                        GltfScene& scene) {
  const std::size_t count = scene.nodes.size();
  std::vector<std::int32_t> parents(count);
  std::vector<RigidTransform> locals(count);
  for (std::size_t i = 0; i < count; ++i) {
    parents[i] = scene.nodes[i].parent;
    locals[i] = TransformFromStored(scene.nodes[i].translation, scene.nodes[i].rotation);
  }
  const std::vector<RigidTransform> world = WorldTransforms(parents, locals);
  scene.inverseBindMatrices.assign(16 * count, 0.0f);
  for (std::size_t n = 0; n < count; ++n) {
    const RigidTransform inverse = Inverse(world[n]);
    float* m = &scene.inverseBindMatrices[16 * n];
    for (int row = 0; row < 3; ++row) {
      for (int col = 0; col < 3; ++col) {
        m[4 * col + row] = static_cast<float>(inverse.rotation[row][col]);
      }
    }
    m[12] = static_cast<float>(inverse.translation.x);
    m[13] = static_cast<float>(inverse.translation.y);
    m[14] = static_cast<float>(inverse.translation.z);
    m[15] = 1;
    if (!std::all_of(m, m + 16, [](float f) { return std::isfinite(f); })) {
      Refuse(posedAt[n] != kNoLine ? posedAt[n] : doc.nodes[n].line,
             "the base pose puts node " + std::to_string(doc.nodes[n].number) + " (\"" +
                 scene.nodes[n].name +
                 "\") beyond the float range: its translation and its parents' add up to more "
                 "than a float holds, so its inverse bind matrix cannot be written");
    }
  }
}

// Where the scene holds a float that is not finite, or nullptr: no glTF
// reader takes one, so the export never writes it.
const char* NonFiniteFloat(const GltfScene& scene) {
  const auto finite = [](const float* f, std::size_t n) {
    return std::all_of(f, f + n, [](float x) { return std::isfinite(x); });
  };
  const auto all = [&](const std::vector<float>& v) { return finite(v.data(), v.size()); };
  for (const GltfNode& node : scene.nodes) {
    if (!finite(node.translation, 3) || !finite(node.rotation, 4)) return "a node's base pose";
  }
  if (!all(scene.inverseBindMatrices)) return "the inverse bind matrices";
  for (const GltfPrimitive& p : scene.primitives) {
    if (!all(p.positions) || !finite(p.min, 3) || !finite(p.max, 3)) return "the positions";
    if (!all(p.normals)) return "the normals";
    if (!all(p.texcoords)) return "the texture coordinates";
    if (!all(p.weights)) return "the weights";
  }
  for (const GltfAnimation& a : scene.animations) {
    if (!all(a.times) || !all(a.translations) || !all(a.rotations)) return "an animation";
  }
  return nullptr;
}

void ReadTriangles(const SmdDocument& doc, const SmdDocument* written,
                   const GltfExportSettings& settings, GltfScene& scene, GltfExportTally& tally) {
  // The materials first, in the order of first use, with their triangle
  // counts, so that each primitive's tables are allocated once.
  std::unordered_map<std::string_view, std::uint32_t> materialOf;
  std::vector<std::uint32_t> materialOfTriangle(doc.triangles.size());
  std::vector<std::uint32_t> triangleCount;
  std::string_view lastName;
  std::uint32_t lastMaterial = UINT32_MAX;
  for (std::size_t t = 0; t < doc.triangles.size(); ++t) {
    const std::uint32_t line = doc.triangles[t].materialLine;
    const std::string_view name = Trim(doc.Text(line));
    if (lastMaterial == UINT32_MAX || name != lastName) {
      auto found = materialOf.find(name);
      if (found == materialOf.end()) {
        const auto material = static_cast<std::uint32_t>(scene.materials.size());
        bool reencoded = false;
        scene.materials.push_back({NameAsUtf8(name, reencoded), std::string(name), line, -1});
        if (reencoded) tally.namesReencoded.Add(line);
        found = materialOf.emplace(name, material).first;
        triangleCount.push_back(0);
      }
      lastName = name;
      lastMaterial = found->second;
    }
    materialOfTriangle[t] = lastMaterial;
    ++triangleCount[lastMaterial];
  }
  std::vector<PrimitiveBuilder> builders;
  builders.reserve(triangleCount.size());
  for (std::uint32_t m = 0; m < triangleCount.size(); ++m) {
    builders.emplace_back(m, triangleCount[m]);
  }
  Reader reader(doc, written, settings, tally);
  Corner corners[3];
  for (std::size_t t = 0; t < doc.triangles.size(); ++t) {
    const std::uint32_t first = doc.triangles[t].materialLine + 1;
    for (std::uint32_t c = 0; c < 3; ++c) reader.ReadCorner(first + c, corners[c]);
    for (std::uint32_t c = 0; c < 3; ++c) MendNormal(corners[c], corners, first + c, tally);
    PrimitiveBuilder& builder = builders[materialOfTriangle[t]];
    for (const Corner& corner : corners) builder.Add(corner);
    builder.EndTriangle();
  }
  for (PrimitiveBuilder& builder : builders) scene.primitives.push_back(builder.Finish());
  if (doc.cutTriangleLines > 0) {
    tally.cutTriangleLines = doc.cutTriangleLines;
    const SmdSection& section = doc.sections[doc.trianglesSection];
    tally.cutTriangleLine =
        doc.triangles.empty() ? section.firstLine : doc.triangles.back().materialLine + 4;
  }
}

void ReadAnimation(const SmdSource& source, const GltfScene& scene,
                   const GltfExportSettings& settings, GltfAnimation& animation,
                   GltfMend& carried) {
  const SmdDocument& doc = *source.document;
  if (doc.frames.empty()) Refuse(kNoLine, "the animation has no frames (no time line)");
  const NodeIndex index(doc.nodes);
  const std::size_t nodeCount = scene.nodes.size();
  const auto frames = static_cast<std::uint32_t>(doc.frames.size());
  animation.name = source.name;
  animation.frames = frames;
  animation.times.resize(frames);
  animation.translations.resize(3 * nodeCount * frames);
  animation.rotations.resize(4 * nodeCount * frames);
  for (std::uint32_t f = 0; f < frames; ++f) {
    animation.times[f] = static_cast<float>(static_cast<double>(f) / settings.fps);
    if (!std::isfinite(animation.times[f]) ||
        (f > 0 && !(animation.times[f] > animation.times[f - 1]))) {
      Refuse(doc.frames[f].timeLine,
             "too many frames for a float time at --fps " + std::to_string(settings.fps));
    }
  }
  std::vector<std::uint32_t> posedAt(nodeCount);
  LineWords words;
  PoseValues pose;
  for (std::uint32_t f = 0; f < frames; ++f) {
    const SmdFrame& frame = doc.frames[f];
    std::fill(posedAt.begin(), posedAt.end(), kNoLine);
    for (std::uint32_t line = frame.firstPose; line < frame.firstPose + frame.poseCount; ++line) {
      if (!ReadPoseLine(doc, source.asWritten, line, index, settings.scale, words, pose)) continue;
      if (posedAt[pose.node] != kNoLine) {
        Refuse(line, "a second pose for node " + std::to_string(doc.nodes[pose.node].number) +
                         " in this frame (the first is on line " +
                         std::to_string(posedAt[pose.node] + 1) + ")");
      }
      posedAt[pose.node] = line;
      const std::size_t key = static_cast<std::size_t>(pose.node) * frames + f;
      std::copy(pose.translation, pose.translation + 3, &animation.translations[3 * key]);
      float* r = &animation.rotations[4 * key];
      std::copy(pose.rotation, pose.rotation + 4, r);
      // q and -q are one rotation; the one nearer the last key keeps the
      // interpolation on the short way round.
      if (f > 0) {
        const float* last = r - 4;
        const double dot =
            static_cast<double>(r[0]) * last[0] + static_cast<double>(r[1]) * last[1] +
            static_cast<double>(r[2]) * last[2] + static_cast<double>(r[3]) * last[3];
        if (dot < 0) {
          for (int k = 0; k < 4; ++k) r[k] = -r[k];
        }
      }
    }
    // A node the frame leaves out keeps its last key (in the first frame,
    // the model's base pose).
    for (std::size_t n = 0; n < nodeCount; ++n) {
      if (posedAt[n] != kNoLine) continue;
      carried.Add(frame.timeLine != kNoLine ? frame.timeLine : frame.firstPose);
      const std::size_t key = n * frames + f;
      const float* t = f == 0 ? scene.nodes[n].translation : &animation.translations[3 * (key - 1)];
      const float* r = f == 0 ? scene.nodes[n].rotation : &animation.rotations[4 * (key - 1)];
      std::copy(t, t + 3, &animation.translations[3 * key]);
      std::copy(r, r + 4, &animation.rotations[4 * key]);
    }
  }
}

}  // namespace

std::uint64_t GltfScene::TriangleCount() const {
  std::uint64_t n = 0;
  for (const GltfPrimitive& p : primitives) n += p.triangleCount;
  return n;
}

std::uint64_t GltfScene::VertexCount() const {
  std::uint64_t n = 0;
  for (const GltfPrimitive& p : primitives) n += p.vertexCount;
  return n;
}

std::string NameAsUtf8(std::string_view name, bool& reencoded) {
  const bool valid = IsUtf8(name);
  reencoded = !valid;
  if (valid) return std::string(name);
  std::string out;
  out.reserve(2 * name.size());
  for (char ch : name) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x80) {
      out += ch;
    } else {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

GltfExportResult BuildGltfScene(const SmdSource& model, const std::vector<SmdSource>& animations,
                                const GltfExportSettings& settings) {
  GltfExportResult result;
  GltfScene& scene = result.scene;
  GltfExportTally& tally = result.tally;
  scene.name = model.name;
  const SmdDocument& doc = *model.document;
  try {
    if (doc.nodes.empty())
      Refuse(kNoLine, "the model has no node list (no nodes section with lines)");
    if (doc.nodes.size() > 65535) {
      Refuse(doc.nodes[65535].line,
             "more than 65535 nodes: glTF's joint numbers hold 65535 at most");
    }
    const NodeIndex index(doc.nodes);
    ReadNodes(doc, index, scene, tally);
    const std::vector<std::uint32_t> posedAt =
        ReadBasePose(doc, model.asWritten, index, settings.scale, scene, tally);
    ComputeInverseBind(doc, posedAt, scene);
    ReadTriangles(doc, model.asWritten, settings, scene, tally);
  } catch (Refusal& refusal) {
    result.refused = true;
    result.line = refusal.line;
    result.message = std::move(refusal.message);
    return result;
  }
  tally.posesCarried.resize(animations.size());
  // Whether an animation belongs to the model is what rigkit match decides.
  const NodeList modelNodes = ReadNodeList(doc);
  for (std::size_t k = 0; k < animations.size(); ++k) {
    const SmdDocument& anim = *animations[k].document;
    result.source = static_cast<std::uint32_t>(1 + k);
    const NodeList animationNodes = ReadNodeList(anim);
    const NodeDifference difference = CompareNodeLists(modelNodes, animationNodes);
    if (!difference.same) {
      result.refused = true;
      result.message = "its node list is not the model's: " +
                       DescribeDifference(modelNodes, animationNodes, difference);
      return result;
    }
    try {
      GltfAnimation animation;
      ReadAnimation(animations[k], scene, settings, animation, tally.posesCarried[k]);
      scene.animations.push_back(std::move(animation));
    } catch (Refusal& refusal) {
      result.refused = true;
      result.line = refusal.line;
      result.message = std::move(refusal.message);
      return result;
    }
  }
  result.source = 0;
  if (const char* where = NonFiniteFloat(scene)) {
    result.refused = true;
    result.message =
        std::string("the export would hold a number beyond the float range in ") + where;
  }
  return result;
}

}  // namespace rigport
