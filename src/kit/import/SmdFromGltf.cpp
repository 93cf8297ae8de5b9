/*
 * Turns a loaded glTF model into the nodes, base pose, triangles and animation frames of SMD
 * files, or stops at the first thing it must refuse. One builder does it in a fixed chain of
 * steps: each step fills tables that the later ones index without checking again, above all the
 * parent of each node, the rest-pose world matrices and the map from glTF node to SMD node.
 * Matrices are worked out in double, and the positions, angles, normals, weights and texture
 * coordinates then go through a rounding to floats that rigport reads back exactly from text. What
 * is changed or left out on the way is counted and told in notes.
 */
#include "kit/import/SmdFromGltf.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <set>

#include "kit/import/GltfAccessors.hpp"
#include "kit/import/RigportNumberText.hpp"
#include "kit/smd/SkeletonPose.hpp"

namespace rigport {
namespace {

// p -> m p for points: a 3x3 linear part and a translation in column 3.
struct Affine {
  // Starts as the identity. The fourth row, 0 0 0 1, is not stored but implied, and Multiply and
  // ApplyPoint count on it.
  double m[3][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
};

// The result applies b first and then a, so a world matrix is the parent's world times the child's
// local. Column 3 also takes a's own translation, because the implied last row of b has its 1
// there.
Affine Multiply(const Affine& a, const Affine& b) {
  Affine out;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 4; ++j) {
      double v = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j];
      if (j == 3) v += a.m[i][3];
      out.m[i][j] = v;
    }
  }
  return out;
}

// out is written while p is still being read, so the two must be different arrays. The same holds
// for ApplyLinear.
void ApplyPoint(const Affine& a, const double p[3], double out[3]) {
  for (int i = 0; i < 3; ++i) {
    out[i] = a.m[i][0] * p[0] + a.m[i][1] * p[1] + a.m[i][2] * p[2] + a.m[i][3];
  }
}

void ApplyLinear(const double m[3][3], const double v[3], double out[3]) {
  for (int i = 0; i < 3; ++i) out[i] = m[i][0] * v[0] + m[i][1] * v[1] + m[i][2] * v[2];
}

// glTF's Y up to SMD's Z up: SMD (x, y, z) = glTF (x, -z, y). Exact in
// every entry, and the inverse of rigkit export's turn.
Affine ZUp() {
  // Row 1 becomes 0 0 -1 and row 2 becomes 0 1 0, so glTF (1, 2, 3) goes to (1, -3, 2). The
  // determinant is 1: this is a turn and no mirror, and triangles keep their winding.
  Affine z;
  z.m[1][1] = 0, z.m[1][2] = -1;
  z.m[2][1] = 1, z.m[2][2] = 0;
  return z;
}

// Compares without a tolerance, since the answer decides whether a node's own numbers may be
// copied unchanged. A -0 entry counts as 0.
bool IsIdentity(const Affine& a) {
  const Affine one;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 4; ++j) {
      if (a.m[i][j] != one.m[i][j]) return false;
    }
  }
  return true;
}

// q is x, y, z, w and must have unit length, because nothing here divides by it. For q = (0, 0,
// √½, √½), z·w is ½, so r[0][1] is -1 and r[1][0] is 1: a quarter turn about z.
void QuaternionMatrix(const double q[4], double r[3][3]) {
  const double x = q[0], y = q[1], z = q[2], w = q[3];
  r[0][0] = 1 - 2 * (y * y + z * z);
  r[0][1] = 2 * (x * y - z * w);
  r[0][2] = 2 * (x * z + y * w);
  r[1][0] = 2 * (x * y + z * w);
  r[1][1] = 1 - 2 * (x * x + z * z);
  r[1][2] = 2 * (y * z - x * w);
  r[2][0] = 2 * (x * z - y * w);
  r[2][1] = 2 * (y * z + x * w);
  r[2][2] = 1 - 2 * (x * x + y * y);
}

// Builds T·R·S: the scale acts first, along the node's own axes, so it multiplies the columns of
// the rotation. The length of column j is therefore |s[j]|, which is what RigidOf measures to get
// the scale back.
Affine FromTrs(const double t[3], const double q[4], const double s[3]) {
  double r[3][3];
  QuaternionMatrix(q, r);
  Affine a;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) a.m[i][j] = r[i][j] * s[j];
    a.m[i][3] = t[i];
  }
  return a;
}

// A node's own transform as the file gives it.
struct NodeLocal {
  // When this is set, m holds the file's matrix and q and s keep their defaults, so m must not be
  // rebuilt from them. Animations refuses channels on such a node for that reason.
  bool matrix = false;
  double t[3] = {0, 0, 0};
  double q[4] = {0, 0, 0, 1};
  double s[3] = {1, 1, 1};
  Affine m;
  bool unitScale = true;  // its linear part is exactly a rotation
};

// The rigid part of a world transform: rotation, translation, and the
// scale when it is the same along every axis.
struct Rigid {
  double r[3][3];
  double t[3];
  double scale = 1;
  bool even = true;  // a uniform positive scale of a rotation
};

// Takes the scale as the mean length of the three columns. Scale (2, 2, 2) gives 2 and is even;
// scale (1, 1, 2) gives a mean of 4/3, from which the first column is off by 1/3, far past the
// tolerance, so even is false. The other fields are filled in either case.
Rigid RigidOf(const Affine& w) {
  Rigid out;
  double column[3][3], norm[3];
  for (int j = 0; j < 3; ++j) {
    for (int i = 0; i < 3; ++i) column[j][i] = w.m[i][j];
    norm[j] = std::sqrt(column[j][0] * column[j][0] + column[j][1] * column[j][1] +
                        column[j][2] * column[j][2]);
  }
  const double det = w.m[0][0] * (w.m[1][1] * w.m[2][2] - w.m[1][2] * w.m[2][1]) -
                     w.m[0][1] * (w.m[1][0] * w.m[2][2] - w.m[1][2] * w.m[2][0]) +
                     w.m[0][2] * (w.m[1][0] * w.m[2][1] - w.m[1][1] * w.m[2][0]);
  const double s = (norm[0] + norm[1] + norm[2]) / 3;
  out.scale = s;
  constexpr double kEven = 1e-4;
  // A mirror can have equal column lengths and right angles, and only the sign of the determinant
  // shows it. The test of s turns down a collapsed matrix and one with values that are not finite.
  out.even = s > 0 && std::isfinite(s) && det > 0;
  for (int j = 0; j < 3 && out.even; ++j) {
    // Both tolerances are relative to the scale, so a model in millimetres and one in metres are
    // judged alike. The dot product of two columns grows with the square of the scale, hence s * s
    // below.
    if (std::fabs(norm[j] - s) > kEven * s) out.even = false;
    for (int k = j + 1; k < 3; ++k) {
      const double dot =
          column[j][0] * column[k][0] + column[j][1] * column[k][1] + column[j][2] * column[k][2];
      if (std::fabs(dot) > kEven * s * s) out.even = false;
    }
  }
  // Columns made unit; an uneven scale (animations only) keeps its axes.
  for (int j = 0; j < 3; ++j) {
    // A column of length zero is divided by 1 and stays zero, where dividing by its length would
    // put NaN into the pose.
    const double n = norm[j] > 0 ? norm[j] : 1;
    for (int i = 0; i < 3; ++i) out.r[i][j] = column[j][i] / n;
  }
  for (int i = 0; i < 3; ++i) out.t[i] = w.m[i][3];
  return out;
}

// R = Rz·Ry·Rx: the x, y, z angles.
void EulerFromMatrix(const double r[3][3], double angles[3]) {
  // Column 0 of R is (cos z cos y, sin z cos y, -sin y), so this is |cos y|, and y comes out
  // between minus and plus a quarter turn. The angles are in radians. Near zero, the other entries
  // used for x and z vanish too and atan2 would return noise, hence the second branch.
  const double cy = std::hypot(r[0][0], r[1][0]);
  if (cy > 1e-9) {
    angles[0] = std::atan2(r[2][1], r[2][2]);
    angles[1] = std::atan2(-r[2][0], cy);
    angles[2] = std::atan2(r[1][0], r[0][0]);
  } else {
    // Gimbal lock: y is a quarter turn, x and z turn about one axis.
    angles[0] = std::atan2(-r[1][2], r[1][1]);
    angles[1] = std::atan2(-r[2][0], cy);
    // Here only the sum or difference of x and z can be known, so z is set to 0 and x carries the
    // whole turn. With z = 0, entries [1][1] and [1][2] of R are cos x and -sin x, which is why x
    // is read from them.
    angles[2] = 0;
  }
}

double MaxDifference(const double a[3][3], const double b[3][3]) {
  double most = 0;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) most = std::max(most, std::fabs(a[i][j] - b[i][j]));
  }
  return most;
}

// The cofactor matrix, which turns normals as the matrix turns surfaces.
void Cofactor(const Affine& a, double out[3][3]) {
  // This equals the determinant times the inverse transpose, found without a division, so it
  // exists for a flattened matrix too. A stretch of 2 along x gives diag(1, 2, 2): the normal (1,
  // 1, 0) becomes (1, 2, 0) and leans away from the stretched axis as the surface does. Lengths
  // are not kept.
  const auto& m = a.m;
  out[0][0] = m[1][1] * m[2][2] - m[1][2] * m[2][1];
  out[0][1] = m[1][2] * m[2][0] - m[1][0] * m[2][2];
  out[0][2] = m[1][0] * m[2][1] - m[1][1] * m[2][0];
  out[1][0] = m[0][2] * m[2][1] - m[0][1] * m[2][2];
  out[1][1] = m[0][0] * m[2][2] - m[0][2] * m[2][0];
  out[1][2] = m[0][1] * m[2][0] - m[0][0] * m[2][1];
  out[2][0] = m[0][1] * m[1][2] - m[0][2] * m[1][1];
  out[2][1] = m[0][2] * m[1][0] - m[0][0] * m[1][2];
  out[2][2] = m[0][0] * m[1][1] - m[0][1] * m[1][0];
}

// Tests that the columns are unit and at right angles, which is all that keeping a vector's length
// needs. The sign of the determinant is not looked at.
bool IsRotation(const double m[3][3]) {
  for (int a = 0; a < 3; ++a) {
    for (int b = 0; b < 3; ++b) {
      const double dot = m[0][a] * m[0][b] + m[1][a] * m[1][b] + m[2][a] * m[2][b];
      if (std::fabs(dot - (a == b ? 1 : 0)) > 1e-12) return false;
    }
  }
  return true;
}

bool Normalise(double v[3]) {
  const double n = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  // Written as !(n > 0) so that NaN fails along with zero. On false v is left as it was, and the
  // caller must supply another direction.
  if (!(n > 0) || !std::isfinite(n)) return false;
  for (int k = 0; k < 3; ++k) v[k] /= n;
  return true;
}

// A number as it will be written: the float nearest to v that rigport reads
// back exactly from text.
// Below 1e-12 it is 0 (a shorter line, and no position that small means
// anything); beyond the float range it stays infinite, for Writable to refuse.
float Readable(double v) {
  // NearestRigportNumber takes finite values only, so infinity and NaN pass round it. Tiny
  // negative values become plain 0 as well, not -0.
  const auto f = static_cast<float>(v);
  if (std::fabs(f) < 1e-12f) return 0.0f;
  return std::isfinite(f) ? NearestRigportNumber(f).value : f;
}

// The SMD's v for glTF's v' = 1 - v: a float x rigport reads exactly whose
// 1 - x rounds to v' again, the nearest such to 1 - v' (for a v below 0.5
// several floats give the same v', and the original is one of them).
float FlippedV(float flipped) {
  const double ideal = 1.0 - static_cast<double>(flipped);
  const auto first = static_cast<float>(ideal);
  if (!std::isfinite(first)) return first;
  // The fallback: it stands when none of the floats tried below both gives flipped again and has
  // an exact text.
  float best = Readable(ideal);
  double bestDistance = -1;
  float below = first, above = first;
  // The search goes outwards from the float nearest the ideal: step 0 tries that one, and each
  // later step one float further on both sides, 15 different floats in all. For flipped = 0.75 the
  // ideal is 0.25, and 1 - 0.25 is 0.75 again at distance 0, so no other float can beat it.
  for (int step = 0; step < 8; ++step) {
    for (const float x : {below, above}) {
      if (static_cast<float>(1.0 - static_cast<double>(x)) != flipped) continue;
      const RigportNumber n = NearestRigportNumber(x);
      // NearestRigportNumber returns a different value when no text reads back as x, and such an x
      // could not be written.
      if (n.value != x) continue;
      const double distance = std::fabs(static_cast<double>(x) - ideal);
      if (bestDistance < 0 || distance < bestDistance) {
        best = x;
        bestDistance = distance;
      }
    }
    below = std::nextafter(below, -HUGE_VALF);
    above = std::nextafter(above, HUGE_VALF);
  }
  return best;
}

// Numbers an SMD line holds: below 1e15 (16 digits), so that a line of them
// stays within rigport's 255 characters.
constexpr float kLargest = 1e15f;
// The comparison is false for NaN and for infinity, so this one test also turns down values that
// overflowed on the way to float.
bool Writable(const float* values, int count) {
  return std::all_of(values, values + count, [](float v) { return std::fabs(v) < kLargest; });
}

std::string Quote(const std::string& name) {
  return "\"" + name + "\"";
}

std::string NodePointer(int node) {
  return "/nodes/" + std::to_string(node);
}

// One counted kind of change, reported once with its count and first case.
struct Tally {
  std::uint64_t count = 0;
  std::string first;
  void Add(const std::string& what) {
    if (count++ == 0) first = what;
  }
};

// A channel's keys, read once.
struct Channel {
  int node = -1;
  int path = 0;           // 0 translation, 1 rotation, 2 scale
  int interpolation = 0;  // 0 LINEAR, 1 STEP, 2 CUBICSPLINE
  AccessorValues times;
  // For CUBICSPLINE each key has three elements, in the order in-tangent, value, out-tangent: key
  // k uses elements 3k, 3k + 1 and 3k + 2. For the other two kinds element k is key k.
  AccessorValues values;
};

class Builder {
 public:
  Builder(const LoadedGltf& gltf, const SmdImportSettings& settings, SmdImport& out,
          SmdImportFailure& failure)
      : gltf_(gltf),
        model_(gltf.model),
        settings_(settings),
        out_(out),
        failure_(failure),
        accessors_(gltf.model) {}

  // The order is part of the design, and && stops at the first false. ReadNodes proves that the
  // parents form a forest, ChooseScene collects the mesh nodes, ChooseSkeleton numbers the SMD
  // nodes that the poses, triangles and animations refer to, and Report comes last because its
  // counters are complete only then.
  bool Run() {
    return ReadNodes() && ChooseScene() && ChooseSkeleton() && NameNodes() && BasePose() &&
           Triangles() && Animations() && Report();
  }

 private:
  // Returns false, so that a check can refuse and leave its method in one statement. Run then
  // stops, so the first refusal is the one reported.
  bool Refuse(std::string pointer, std::string message) {
    failure_.refusal.pointer = std::move(pointer);
    failure_.refusal.message = std::move(message);
    return false;
  }
  // Marks the failure as one of the options given, not of the file, and so leaves the pointer into
  // the file empty.
  bool CommandLine(std::string message) {
    failure_.commandLine = true;
    return Refuse("", std::move(message));
  }
  bool Refused(const GltfRefusal& refusal) {
    failure_.refusal = refusal;
    return false;
  }

  // ---- the node tree -------------------------------------------------------

  bool ReadNodes() {
    const std::size_t count = model_.nodes.size();
    locals_.resize(count);
    parent_.assign(count, -1);
    for (std::size_t i = 0; i < count; ++i) {
      const tinygltf::Node& node = model_.nodes[i];
      const int n = static_cast<int>(i);
      NodeLocal& local = locals_[i];
      auto finite = [](const std::vector<double>& v) {
        return std::all_of(v.begin(), v.end(), [](double x) { return std::isfinite(x); });
      };
      if (!node.matrix.empty()) {
        if (node.matrix.size() != 16 || !finite(node.matrix)) {
          return Refuse(NodePointer(n) + "/matrix", "is no 16 finite numbers");
        }
        local.matrix = true;
        // glTF stores matrices column by column, so row i, column j is element 4j + i and the
        // translation is elements 12, 13 and 14. The last row, elements 3, 7, 11 and 15, has no
        // place in Affine and is not read.
        for (int i2 = 0; i2 < 3; ++i2) {
          for (int j = 0; j < 4; ++j)
            local.m.m[i2][j] = node.matrix[static_cast<std::size_t>(4 * j + i2)];
        }
        for (int k = 0; k < 3; ++k) local.t[k] = local.m.m[k][3];
        double dots[3][3];
        for (int a = 0; a < 3; ++a) {
          for (int b = 0; b < 3; ++b) {
            dots[a][b] = local.m.m[0][a] * local.m.m[0][b] + local.m.m[1][a] * local.m.m[1][b] +
                         local.m.m[2][a] * local.m.m[2][b];
          }
        }
        // The columns must be orthonormal to the last bit. A matrix off by one rounding counts as
        // scaled, which costs only the shortcut in Poses: its translation is then computed and not
        // copied.
        local.unitScale = true;
        for (int a = 0; a < 3; ++a) {
          for (int b = 0; b < 3; ++b) {
            if (dots[a][b] != (a == b ? 1.0 : 0.0)) local.unitScale = false;
          }
        }
      } else {
        if (!node.translation.empty()) {
          if (node.translation.size() != 3 || !finite(node.translation)) {
            return Refuse(NodePointer(n) + "/translation", "is no 3 finite numbers");
          }
          std::copy(node.translation.begin(), node.translation.end(), local.t);
        }
        if (!node.rotation.empty()) {
          if (node.rotation.size() != 4 || !finite(node.rotation)) {
            return Refuse(NodePointer(n) + "/rotation", "is no 4 finite numbers");
          }
          std::copy(node.rotation.begin(), node.rotation.end(), local.q);
          const double len = std::sqrt(local.q[0] * local.q[0] + local.q[1] * local.q[1] +
                                       local.q[2] * local.q[2] + local.q[3] * local.q[3]);
          if (!(len > 0)) return Refuse(NodePointer(n) + "/rotation", "is a zero quaternion");
          // QuaternionMatrix needs unit length, and stored quaternions are often off by their
          // rounding. The zero quaternion, which has no direction to keep, was refused just
          // before.
          for (double& c : local.q) c /= len;
        }
        if (!node.scale.empty()) {
          if (node.scale.size() != 3 || !finite(node.scale)) {
            return Refuse(NodePointer(n) + "/scale", "is no 3 finite numbers");
          }
          std::copy(node.scale.begin(), node.scale.end(), local.s);
        }
        local.unitScale = local.s[0] == 1 && local.s[1] == 1 && local.s[2] == 1;
        local.m = FromTrs(local.t, local.q, local.s);
      }
      for (const int child : node.children) {
        if (child < 0 || static_cast<std::size_t>(child) >= count) {
          return Refuse(NodePointer(n) + "/children", "names node " + std::to_string(child) +
                                                          ", and the file has " +
                                                          std::to_string(count));
        }
        // A parent is entered when a child is first listed, so any second listing is caught here,
        // even by the same node. From here on each node has one parent or none.
        if (parent_[static_cast<std::size_t>(child)] >= 0) {
          return Refuse(NodePointer(child),
                        "is the child of two nodes (" +
                            std::to_string(parent_[static_cast<std::size_t>(child)]) + " and " +
                            std::to_string(n) + ")");
        }
        parent_[static_cast<std::size_t>(child)] = n;
      }
    }
    // The walk up from every node must end at a root.
    std::vector<std::uint8_t> state(count, 0);  // 0 new, 1 on this walk, 2 done
    // Each walk climbs from its start until it meets a root, a finished node or a node of this
    // same walk, and only the last is a loop. If nodes 0 and 1 are each other's parent, the walk
    // from 0 marks 0 and 1 and comes back to 0 while it is still marked 1. Finished nodes are not
    // climbed again, so the work stays linear.
    std::vector<int> chain;
    for (std::size_t start = 0; start < count; ++start) {
      int node = static_cast<int>(start);
      while (node >= 0 && state[static_cast<std::size_t>(node)] == 0) {
        state[static_cast<std::size_t>(node)] = 1;
        chain.push_back(node);
        node = parent_[static_cast<std::size_t>(node)];
      }
      if (node >= 0 && state[static_cast<std::size_t>(node)] == 1) {
        return Refuse(NodePointer(node), "is its own ancestor: the children form a loop");
      }
      for (int c : chain) state[static_cast<std::size_t>(c)] = 2;
      chain.clear();
    }
    // This must follow the loop check: TopDown climbs parents until it meets a root or a placed
    // node, and in a loop it would not end.
    world_ = Worlds(locals_);
    // True where neither the node nor anything above it has a scale in the rest pose. A child's
    // translation is then already a distance in world units, and Poses can copy it.
    unitChain_.assign(count, false);
    for (std::size_t i : TopDown()) {
      const int p = parent_[i];
      unitChain_[i] = locals_[i].unitScale && (p < 0 || unitChain_[static_cast<std::size_t>(p)]);
    }
    return true;
  }

  // Every node after its parent.
  const std::vector<std::size_t>& TopDown() {
    // The order is built on the first call and kept, so parent_ must be complete before that call
    // and must not change after it.
    if (!topDown_.empty() || model_.nodes.empty()) return topDown_;
    const std::size_t count = model_.nodes.size();
    std::vector<bool> done(count, false);
    std::vector<std::size_t> chain;
    for (std::size_t start = 0; start < count; ++start) {
      // Climbs to the nearest node already placed, or to a root, and then appends the climb
      // backwards. If node 2 is the parent of node 0, the start at 0 collects 0, 2 and appends 2,
      // 0.
      for (std::size_t n = start; !done[n];) {
        chain.push_back(n);
        if (parent_[n] < 0) break;
        n = static_cast<std::size_t>(parent_[n]);
      }
      for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        if (done[*it]) continue;
        done[*it] = true;
        topDown_.push_back(*it);
      }
      chain.clear();
    }
    return topDown_;
  }

  // Takes the local transforms as an argument so that it serves both the rest pose and each
  // animation frame. The top-down order means that the parent's world matrix is ready when a child
  // needs it.
  std::vector<Affine> Worlds(const std::vector<NodeLocal>& locals) {
    std::vector<Affine> world(locals.size());
    for (std::size_t i : TopDown()) {
      const int p = parent_[i];
      world[i] = p < 0 ? locals[i].m : Multiply(world[static_cast<std::size_t>(p)], locals[i].m);
    }
    return world;
  }

  // ---- the scene and the skeleton -----------------------------------------

  bool ChooseScene() {
    const std::size_t count = model_.nodes.size();
    inScene_.assign(count, false);
    std::vector<int> roots;
    // Checked apart from the file's own numbers, so that a wrong option is reported as a command
    // line error and not as a fault of the file.
    if (settings_.scene >= 0 && static_cast<std::size_t>(settings_.scene) >= model_.scenes.size()) {
      return CommandLine("--scene " + std::to_string(settings_.scene) + ": the file has " +
                         std::to_string(model_.scenes.size()) + " scenes");
    }
    int scene = settings_.scene;
    // Without --scene the file's default scene is taken, or scene 0 when the default is missing or
    // out of range. With no scenes at all, scene stays -1 and each node without a parent becomes a
    // root.
    if (scene < 0 && !model_.scenes.empty()) {
      scene = model_.defaultScene >= 0 &&
                      static_cast<std::size_t>(model_.defaultScene) < model_.scenes.size()
                  ? model_.defaultScene
                  : 0;
    }
    if (scene >= 0) {
      const auto& nodes = model_.scenes[static_cast<std::size_t>(scene)].nodes;
      for (const int n : nodes) {
        if (n < 0 || static_cast<std::size_t>(n) >= count) {
          return Refuse(
              "/scenes/" + std::to_string(scene) + "/nodes",
              "names node " + std::to_string(n) + ", and the file has " + std::to_string(count));
        }
        roots.push_back(n);
      }
      if (model_.scenes.size() > 1) {
        out_.notes.push_back("the file has " + std::to_string(model_.scenes.size()) +
                             " scenes: scene " + std::to_string(scene) +
                             " imported (--scene K chooses another)");
      }
    } else {
      for (std::size_t n = 0; n < count; ++n) {
        if (parent_[n] < 0) roots.push_back(static_cast<int>(n));
      }
    }
    // Depth first, children in their order: the scene's order of nodes.
    std::vector<int> stack(roots.rbegin(), roots.rend());
    // Roots and children are pushed in reverse because the last one pushed is visited first. A
    // root 0 with children 1 and 2 pushes 2, then 1, and the visit goes 0, 1, 2.
    while (!stack.empty()) {
      const int n = stack.back();
      stack.pop_back();
      // A node is met twice when the scene lists it twice, or lists it along with one of its
      // ancestors. Taking it again would import its mesh twice.
      if (inScene_[static_cast<std::size_t>(n)]) continue;
      inScene_[static_cast<std::size_t>(n)] = true;
      sceneOrder_.push_back(n);
      const auto& children = model_.nodes[static_cast<std::size_t>(n)].children;
      for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back(*it);
    }
    // Only nodes of the chosen scene are checked, so a bad mesh or skin number in another scene
    // does not stop the import. The triangle code indexes meshes and skins without a check of its
    // own and relies on this one.
    for (const int n : sceneOrder_) {
      const tinygltf::Node& node = model_.nodes[static_cast<std::size_t>(n)];
      if (node.mesh >= 0 && static_cast<std::size_t>(node.mesh) >= model_.meshes.size()) {
        return Refuse(NodePointer(n) + "/mesh", "names mesh " + std::to_string(node.mesh) +
                                                    ", and the file has " +
                                                    std::to_string(model_.meshes.size()));
      }
      if (node.skin >= 0 && static_cast<std::size_t>(node.skin) >= model_.skins.size()) {
        return Refuse(NodePointer(n) + "/skin", "names skin " + std::to_string(node.skin) +
                                                    ", and the file has " +
                                                    std::to_string(model_.skins.size()));
      }
      if (node.camera >= 0) ++camerasIgnored_;
      if (node.mesh >= 0) meshNodes_.push_back(n);
    }
    return true;
  }

  bool ChooseSkeleton() {
    const std::size_t count = model_.nodes.size();
    if (settings_.skin >= 0 && static_cast<std::size_t>(settings_.skin) >= model_.skins.size()) {
      return CommandLine("--skin " + std::to_string(settings_.skin) + ": the file has " +
                         std::to_string(model_.skins.size()) + " skins");
    }
    // The option wins; otherwise the skin of the first skinned mesh in scene order is taken. It
    // stays -1 when no mesh of the scene uses a skin, even if the file holds some, and the mesh
    // nodes then become the skeleton.
    skin_ = settings_.skin;
    std::set<int> skinsUsed;
    for (const int n : meshNodes_) {
      const int s = model_.nodes[static_cast<std::size_t>(n)].skin;
      if (s >= 0) skinsUsed.insert(s);
      if (skin_ < 0 && s >= 0) skin_ = s;
    }
    // The second case is a skin asked for by number that no mesh of the scene uses: the skeleton
    // is then that skin's, and the skinned meshes are all left out.
    if (skinsUsed.size() > 1 ||
        (settings_.skin >= 0 && !skinsUsed.empty() && skinsUsed.count(settings_.skin) == 0)) {
      out_.notes.push_back("the scene's meshes use " + std::to_string(skinsUsed.size()) +
                           " skins: skin " + std::to_string(skin_) +
                           " imported, meshes bound to others left out (--skin K chooses "
                           "another)");
    }
    // Maps a glTF node to its SMD index, with -1 for a node outside the skeleton. Parents, bone
    // links and meshes without a skin are all resolved through it.
    smdOf_.assign(count, -1);
    std::vector<int> order;
    if (skin_ >= 0) {
      const tinygltf::Skin& skin = model_.skins[static_cast<std::size_t>(skin_)];
      const std::string pointer = "/skins/" + std::to_string(skin_);
      if (skin.joints.empty()) return Refuse(pointer + "/joints", "is empty");
      std::vector<bool> joint(count, false);
      for (const int j : skin.joints) {
        if (j < 0 || static_cast<std::size_t>(j) >= count) {
          return Refuse(pointer + "/joints", "names node " + std::to_string(j) +
                                                 ", and the file has " + std::to_string(count));
        }
        if (joint[static_cast<std::size_t>(j)]) {
          return Refuse(pointer + "/joints", "names node " + std::to_string(j) + " twice");
        }
        joint[static_cast<std::size_t>(j)] = true;
      }
      if (skin.skeleton >= 0 && static_cast<std::size_t>(skin.skeleton) >= count) {
        return Refuse(pointer + "/skeleton", "names node " + std::to_string(skin.skeleton) +
                                                 ", and the file has " + std::to_string(count));
      }
      // The nodes between a joint and the joint above it keep the tree.
      std::vector<bool> kept = joint;
      std::size_t between = 0;
      // Climbs from each joint and keeps the nodes passed only if the climb meets a kept node.
      // With joints 1 and 3 and the chain 1, 2, 3, the climb from 3 passes 2, meets 1 and keeps 2.
      // When no joint lies above, the nodes passed are dropped, so armature nodes over the top
      // joint do not become SMD nodes.
      for (const int j : skin.joints) {
        std::vector<int> path;
        for (int p = parent_[static_cast<std::size_t>(j)]; p >= 0;
             p = parent_[static_cast<std::size_t>(p)]) {
          if (joint[static_cast<std::size_t>(p)] || kept[static_cast<std::size_t>(p)]) {
            for (const int b : path) {
              if (!kept[static_cast<std::size_t>(b)]) ++between;
              kept[static_cast<std::size_t>(b)] = true;
            }
            break;
          }
          path.push_back(p);
        }
      }
      if (between > 0) {
        out_.notes.push_back(std::to_string(between) +
                             (between == 1
                                  ? " node that is no joint but lies between joints is "
                                  : " nodes that are no joints but lie between joints are ") +
                             "kept as SMD nodes");
      }
      order = ParentsFirst(std::vector<int>(skin.joints.begin(), skin.joints.end()), kept);
      // The note about the order is given only when no node was put in between, since added nodes
      // shift the list in any case and have their own note.
      bool same = order.size() == skin.joints.size();
      for (std::size_t k = 0; same && k < order.size(); ++k) same = order[k] == skin.joints[k];
      if (!same && between == 0) {
        out_.notes.push_back(
            "the joints are reordered so that every parent comes before its "
            "children");
      }
    } else {
      std::vector<bool> kept(count, false);
      for (const int n : meshNodes_) kept[static_cast<std::size_t>(n)] = true;
      std::vector<int> byIndex;
      for (std::size_t n = 0; n < count; ++n) {
        if (kept[n]) byIndex.push_back(static_cast<int>(n));
      }
      order = ParentsFirst(byIndex, kept);
      if (!order.empty()) {
        out_.notes.push_back("the file has no skin: one SMD node per mesh node");
      }
    }
    // A skin has at least one joint by now, so only a scene without a skin and without a mesh gets
    // here.
    if (order.empty()) {
      return Refuse("", "the scene has no skin and no mesh: there is nothing to import");
    }
    for (std::size_t k = 0; k < order.size(); ++k) {
      smdOf_[static_cast<std::size_t>(order[k])] = static_cast<std::int32_t>(k);
    }
    out_.nodes.resize(order.size());
    for (std::size_t k = 0; k < order.size(); ++k) {
      SmdImportNode& node = out_.nodes[k];
      node.gltfNode = order[k];
      // The SMD parent is the nearest ancestor in the skeleton, which need not be the glTF parent.
      // Since ParentsFirst puts kept ancestors first, a parent's index is lower than its child's.
      // With no such ancestor the parent keeps its initial value, and the poses treat a negative
      // one as a root.
      for (int p = parent_[static_cast<std::size_t>(order[k])]; p >= 0;
           p = parent_[static_cast<std::size_t>(p)]) {
        if (smdOf_[static_cast<std::size_t>(p)] >= 0) {
          node.parent = smdOf_[static_cast<std::size_t>(p)];
          break;
        }
      }
    }
    return true;
  }

  // The nodes in `wanted`, each after its kept ancestors: a node whose
  // parent comes later pulls it (and the nodes between) ahead of itself.
  std::vector<int> ParentsFirst(const std::vector<int>& wanted, const std::vector<bool>& kept) {
    std::vector<bool> placed(kept.size(), false);
    std::vector<int> order;
    std::vector<int> chain;
    // With wanted = 3, 1 and node 1 the parent of 3, the climb from 3 collects 3, 1 and places 1,
    // 3; the turn of 1 then finds nothing left to place. Where the list already has parents first,
    // its order is unchanged.
    for (const int n : wanted) {
      for (int p = n; p >= 0; p = parent_[static_cast<std::size_t>(p)]) {
        if (kept[static_cast<std::size_t>(p)] && !placed[static_cast<std::size_t>(p)])
          chain.push_back(p);
      }
      for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        if (placed[static_cast<std::size_t>(*it)]) continue;
        placed[static_cast<std::size_t>(*it)] = true;
        order.push_back(*it);
      }
      chain.clear();
    }
    // Kept nodes no wanted one leads to (the nodes between joints are
    // always above one) come last, in index order.
    for (std::size_t n = 0; n < kept.size(); ++n) {
      if (kept[n] && !placed[n]) order.push_back(static_cast<int>(n));
    }
    return order;
  }

  // The order of the repairs matters: a name is filled in if empty, then rid of bad characters,
  // then cut, and only then made unique, since the first three can make two names equal. Node
  // names must differ because the SMD files identify bones by them.
  bool NameNodes() {
    std::set<std::string> used;
    Tally replaced, renamed, unnamed, cut;
    for (SmdImportNode& node : out_.nodes) {
      const std::string& given = model_.nodes[static_cast<std::size_t>(node.gltfNode)].name;
      std::string name = given;
      if (name.empty()) {
        name = "node_" + std::to_string(node.gltfNode);
        unnamed.Add(name);
      }
      bool changed = false;
      for (char& c : name) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || u < 0x20 || u == 0x7F) {
          c = '_';
          changed = true;
        }
      }
      if (changed) replaced.Add(Quote(name));
      constexpr std::size_t kLongest = 200;
      if (name.size() > kLongest) {
        // The byte at end is the first to be dropped, and it exists because the name is longer
        // than 200. If it is a UTF-8 continuation byte, the cut would split a character, so it
        // moves back to that character's first byte. A two-byte character at bytes 199 and 200 is
        // dropped whole and 199 bytes remain.
        std::size_t end = kLongest;
        while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80) --end;
        name.resize(end);
        cut.Add(Quote(name));
      }
      if (used.count(name) != 0) {
        std::string unique;
        // Counting starts at 2, so a second "arm" becomes "arm_2", or "arm_3" if "arm_2" is
        // already taken. A node met later whose own name is "arm_2" then becomes "arm_2_2". The
        // suffix may carry a name past the 200 bytes of the cut.
        for (int k = 2;; ++k) {
          unique = name + "_" + std::to_string(k);
          if (used.count(unique) == 0) break;
        }
        renamed.Add(Quote(name) + " as " + Quote(unique));
        name = unique;
      }
      used.insert(name);
      node.name = std::move(name);
    }
    AddNote(unnamed, "unnamed node", "unnamed nodes", "named node_N after their glTF index", "");
    AddNote(replaced, "node name", "node names",
            "with double quotes or control characters, each replaced by _", " (the first: ");
    AddNote(cut, "node name", "node names", "longer than 200 bytes cut", " (the first: ");
    AddNote(renamed, "node name", "node names", "already taken made unique", " (the first: ");
    return true;
  }

  // Says nothing for a count of zero. firstLead opens a bracket that is closed here, as in: 1 node
  // name longer than 200 bytes cut (the first: "arm"). An empty firstLead leaves the example out.
  void AddNote(const Tally& tally, const char* one, const char* many, const std::string& what,
               const std::string& firstLead) {
    if (tally.count == 0) return;
    std::string note =
        std::to_string(tally.count) + " " + (tally.count == 1 ? one : many) + " " + what;
    if (!firstLead.empty()) note += firstLead + tally.first + ")";
    out_.notes.push_back(std::move(note));
  }

  // ---- poses ---------------------------------------------------------------

  // The SMD poses of every node from the nodes' local transforms and their
  // world transforms. A node's pose is relative to its SMD parent; where the
  // parent frame is exactly the node's own parent's (no scale, no node
  // between), the translation is the node's own numbers.
  bool Poses(const std::vector<NodeLocal>& locals, const std::vector<Affine>& world, bool basePose,
             std::vector<SmdPose>& poses, Tally* uneven) {
    const Affine z = ZUp();
    poses.resize(out_.nodes.size());
    std::vector<Rigid> rigid(out_.nodes.size());
    // The rigid parts of all nodes are found before any pose, because a pose needs its parent's as
    // well as its own. The base pose refuses an uneven scale, while an animation frame only counts
    // it and goes on with the unit columns.
    for (std::size_t k = 0; k < out_.nodes.size(); ++k) {
      const auto g = static_cast<std::size_t>(out_.nodes[k].gltfNode);
      rigid[k] = RigidOf(world[g]);
      if (!rigid[k].even) {
        if (basePose) return RefuseUneven(static_cast<int>(g));
        if (uneven != nullptr) uneven->Add(Quote(out_.nodes[k].name));
      }
      // Only the note depends on this tolerance. The scale reaches the positions through the world
      // translations, however small it is.
      if (basePose && std::fabs(rigid[k].scale - 1) > 1e-6) {
        scaled_.Add(Quote(out_.nodes[k].name) + " at " + std::to_string(rigid[k].scale));
      }
    }
    for (std::size_t k = 0; k < out_.nodes.size(); ++k) {
      const SmdImportNode& node = out_.nodes[k];
      const auto g = static_cast<std::size_t>(node.gltfNode);
      const int gltfParent = parent_[g];
      double r[3][3], t[3];
      bool exact = false;
      if (node.parent < 0) {
        // A root has nothing above it in the SMD, so its pose is its whole world pose with the
        // turn to Z up in front. Ancestors outside the skeleton are contained in that world pose
        // and are not lost.
        const Rigid& w = rigid[k];
        for (int i = 0; i < 3; ++i) {
          for (int j = 0; j < 3; ++j) {
            r[i][j] = z.m[i][0] * w.r[0][j] + z.m[i][1] * w.r[1][j] + z.m[i][2] * w.r[2][j];
          }
          t[i] = z.m[i][0] * w.t[0] + z.m[i][1] * w.t[1] + z.m[i][2] * w.t[2];
        }
        // Under a parent that the turn makes exactly the identity (rigkit
        // export's axis node), the node's own numbers.
        exact = gltfParent >= 0 && unitChain_[static_cast<std::size_t>(gltfParent)] &&
                IsIdentity(Multiply(z, world[static_cast<std::size_t>(gltfParent)]));
      } else {
        // The pose is the parent's inverse times the node's own, and the inverse of a rotation is
        // its transpose, hence the swapped indices. The turn to Z up would stand on both sides and
        // cancels, so it is absent. In the rest pose, an unturned parent at scale 2 with a child
        // at (1, 0, 0) gives a position of (2, 0, 0): the scale ends up in the distance.
        const Rigid& p = rigid[static_cast<std::size_t>(node.parent)];
        const Rigid& w = rigid[k];
        double d[3] = {w.t[0] - p.t[0], w.t[1] - p.t[1], w.t[2] - p.t[2]};
        for (int i = 0; i < 3; ++i) {
          for (int j = 0; j < 3; ++j)
            r[i][j] = p.r[0][i] * w.r[0][j] + p.r[1][i] * w.r[1][j] + p.r[2][i] * w.r[2][j];
          t[i] = p.r[0][i] * d[0] + p.r[1][i] * d[1] + p.r[2][i] * d[2];
        }
        const int parentNode = out_.nodes[static_cast<std::size_t>(node.parent)].gltfNode;
        // A matching parent also proves that gltfParent is not -1 before it is used as an index.
        // Copying the node's own translation avoids the rounding of building two world positions
        // and subtracting them again, so numbers survive a trip through glTF unchanged.
        exact = gltfParent == parentNode && unitChain_[static_cast<std::size_t>(gltfParent)];
      }
      if (exact && !locals[g].matrix) std::copy(locals[g].t, locals[g].t + 3, t);
      SmdPose& pose = poses[k];
      for (int i = 0; i < 3; ++i) pose.position[i] = Readable(t[i]);
      double angles[3];
      EulerFromMatrix(r, angles);
      // + 0.0: an angle of -0 is written 0.
      for (int i = 0; i < 3; ++i) pose.angles[i] = Readable(angles[i] + 0.0);
      if (!Writable(pose.position, 3) || !Writable(pose.angles, 3)) {
        return Refuse(NodePointer(node.gltfNode),
                      "puts node " + Quote(node.name) + " 1e15 or more from its parent");
      }
      // Only here, because the extras hold one set of angles for a node and not one for each
      // frame.
      if (basePose) UseOwnAngles(k, r, pose);
    }
    return true;
  }

  // rigkit export keeps a node's SMD angles in its extras: when they give
  // the rotation found, they are the numbers to write.
  void UseOwnAngles(std::size_t k, const double r[3][3], SmdPose& pose) {
    const tinygltf::Value& extras =
        model_.nodes[static_cast<std::size_t>(out_.nodes[k].gltfNode)].extras;
    // Missing or malformed extras are no error: at each early return the angles found from the
    // matrix stand.
    if (!extras.IsObject() || !extras.Has("smdRotation")) return;
    const tinygltf::Value& angles = extras.Get("smdRotation");
    if (!angles.IsArray() || angles.ArrayLen() != 3) return;
    float own[3];
    for (int i = 0; i < 3; ++i) {
      const tinygltf::Value& v = angles.Get(i);
      if (!v.IsNumber()) return;
      const double d = v.GetNumberAsDouble();
      // Takes only numbers that a float holds exactly, since the angles kept were floats. Anything
      // else did not come from an SMD pose unchanged.
      if (!std::isfinite(d) || static_cast<double>(static_cast<float>(d)) != d) return;
      own[i] = Readable(d);
    }
    // Many sets of angles give one rotation: x = 3.2 and x = 3.2 - 2π turn a node alike, but
    // EulerFromMatrix returns the second. The kept angles are turned into a matrix and must match
    // the rotation found, so they are dropped when the node was turned after the export.
    const RigidTransform m = TransformFromSmdPose({0, 0, 0}, {own[0], own[1], own[2]});
    if (MaxDifference(m.rotation, r) > 1e-5) return;
    std::copy(own, own + 3, pose.angles);
    ++ownAngles_;
  }

  bool RefuseUneven(int g) {
    // The uneven scale is the first one on the way down to the node.
    std::vector<int> chain;
    // The chain runs from the node up to its root and is then read backwards. If no single node is
    // uneven by itself, because small deviations added up on the way, the node asked about is
    // named.
    for (int p = g; p >= 0; p = parent_[static_cast<std::size_t>(p)]) chain.push_back(p);
    int culprit = g;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
      if (!RigidOf(locals_[static_cast<std::size_t>(*it)].m).even) {
        culprit = *it;
        break;
      }
    }
    const NodeLocal& local = locals_[static_cast<std::size_t>(culprit)];
    std::string what = local.matrix ? "its matrix scales unevenly or mirrors"
                                    : "its scale (" + std::to_string(local.s[0]) + ", " +
                                          std::to_string(local.s[1]) + ", " +
                                          std::to_string(local.s[2]) + ") is uneven or mirrors";
    const std::string name = model_.nodes[static_cast<std::size_t>(culprit)].name;
    return Refuse(
        NodePointer(culprit),
        "node " + Quote(name) + ": " + what + ", and SMD poses hold no scale" +
            (culprit == g ? ""
                          : " (it is above joint " +
                                Quote(model_.nodes[static_cast<std::size_t>(g)].name) + ")"));
  }

  bool BasePose() {
    if (!Poses(locals_, world_, true, out_.basePose, nullptr)) return false;
    if (scaled_.count > 0) {
      out_.notes.push_back(
          "a uniform scale is baked into the positions of " + std::to_string(scaled_.count) +
          (scaled_.count == 1 ? " node" : " nodes") + " (the first: " + scaled_.first +
          ") and of the vertices bound below them");
    }
    return true;
  }

  // ---- triangles -----------------------------------------------------------

  std::string MaterialName(int material, const std::string& pointer, bool& refused) {
    // The flag is needed because the returned string cannot show a failure. The image's file name
    // is preferred, then the material's name, then "default"; a texture or image number out of
    // range falls through to the name and is not refused.
    refused = false;
    if (material < 0) return "default";
    if (static_cast<std::size_t>(material) >= model_.materials.size()) {
      refused = true;
      Refuse(pointer + "/material", "names material " + std::to_string(material) +
                                        ", and the file has " +
                                        std::to_string(model_.materials.size()));
      return {};
    }
    const tinygltf::Material& m = model_.materials[static_cast<std::size_t>(material)];
    const int texture = m.pbrMetallicRoughness.baseColorTexture.index;
    if (texture >= 0 && static_cast<std::size_t>(texture) < model_.textures.size()) {
      const int source = model_.textures[static_cast<std::size_t>(texture)].source;
      if (source >= 0 && static_cast<std::size_t>(source) < gltf_.images.size() &&
          !gltf_.images[static_cast<std::size_t>(source)].fileName.empty()) {
        return gltf_.images[static_cast<std::size_t>(source)].fileName;
      }
    }
    return m.name.empty() ? "default" : m.name;
  }

  // The SMD material index of a name, made fit for a material line.
  std::uint32_t MaterialIndex(std::string name) {
    const std::string given = name;
    for (char& c : name) {
      const auto u = static_cast<unsigned char>(c);
      if (c == '|' || u < 0x20 || u == 0x7F) c = '_';
    }
    // Spaces at both ends are cut, and a name of nothing but spaces becomes empty and then
    // "default". This comes after the characters are replaced, so a tab at the start has already
    // become an underscore and stays.
    const auto first = name.find_first_not_of(' ');
    name = first == std::string::npos ? ""
                                      : name.substr(first, name.find_last_not_of(' ') - first + 1);
    if (name.size() > 200) name.resize(200);
    std::string lower = name;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (name.empty()) name = "default";
    // A line reading "end" closes a section of an SMD file, so a material of that name would cut
    // the triangles short. The test ignores case, and "End" becomes "End_".
    if (lower == "end") name += "_";
    if (name != given) materialsRenamed_.Add(Quote(given) + " as " + Quote(name));
    // Looked up by the repaired name, so two glTF materials that come to the same name share one
    // SMD material.
    const auto found = materialOf_.find(name);
    if (found != materialOf_.end()) return found->second;
    const auto index = static_cast<std::uint32_t>(out_.materials.size());
    out_.materials.push_back(name);
    materialOf_.emplace(name, index);
    return index;
  }

  // The texture coordinates set and transform of a material's base colour.
  struct UvChoice {
    int set = 0;
    bool transform = false;
    double offset[2] = {0, 0};
    double rotation = 0;
    double scale[2] = {1, 1};
  };
  UvChoice UvOf(int material) {
    UvChoice uv;
    if (material < 0 || static_cast<std::size_t>(material) >= model_.materials.size()) return uv;
    const tinygltf::TextureInfo& info =
        model_.materials[static_cast<std::size_t>(material)].pbrMetallicRoughness.baseColorTexture;
    // With no base colour texture the result is set 0 without a transform, so a mesh that has
    // texture coordinates still keeps them.
    if (info.index < 0) return uv;
    uv.set = std::max(0, info.texCoord);
    const auto it = info.extensions.find("KHR_texture_transform");
    if (it == info.extensions.end() || !it->second.IsObject()) return uv;
    const tinygltf::Value& t = it->second;
    auto number = [](const tinygltf::Value& v, double fallback) {
      return v.IsNumber() && std::isfinite(v.GetNumberAsDouble()) ? v.GetNumberAsDouble()
                                                                  : fallback;
    };
    uv.transform = true;
    // A part of the wrong shape or type keeps its default (offset 0, rotation 0, scale 1), and the
    // rest of the transform still applies.
    if (t.Has("offset") && t.Get("offset").IsArray() && t.Get("offset").ArrayLen() == 2) {
      for (int k = 0; k < 2; ++k) uv.offset[k] = number(t.Get("offset").Get(k), 0);
    }
    if (t.Has("rotation")) uv.rotation = number(t.Get("rotation"), 0);
    if (t.Has("scale") && t.Get("scale").IsArray() && t.Get("scale").ArrayLen() == 2) {
      for (int k = 0; k < 2; ++k) uv.scale[k] = number(t.Get("scale").Get(k), 1);
    }
    // The extension's own set number replaces the one of the texture reference read above.
    if (t.Has("texCoord") && t.Get("texCoord").IsInt())
      uv.set = std::max(0, t.Get("texCoord").GetNumberAsInt());
    return uv;
  }

  // Per skin: each joint's world matrix times its inverse bind matrix, or,
  // when every joint's is the same as one node's world matrix (the rest pose
  // is the bind pose), that matrix, exactly.
  bool SkinMatrices(int mesh, std::vector<Affine>& joints, bool& common, Affine& shared) {
    const tinygltf::Skin& skin = model_.skins[static_cast<std::size_t>(skin_)];
    const std::size_t count = skin.joints.size();
    // These stay the identity when the skin has no inverse bind matrices, which is what glTF
    // prescribes for that case.
    std::vector<Affine> inverse(count);
    if (skin.inverseBindMatrices >= 0) {
      AccessorValues m;
      GltfRefusal refusal;
      if (!accessors_.ReadAs(skin.inverseBindMatrices, 16, "an inverse bind matrix", m, refusal)) {
        return Refused(refusal);
      }
      if (m.count < count) {
        return Refuse("/accessors/" + std::to_string(skin.inverseBindMatrices),
                      "holds " + std::to_string(m.count) + " inverse bind matrices for " +
                          std::to_string(count) + " joints");
      }
      for (std::size_t j = 0; j < count; ++j) {
        for (int r = 0; r < 3; ++r) {
          for (int c = 0; c < 4; ++c) inverse[j].m[r][c] = m.At(j, 4 * c + r);
        }
      }
    }
    joints.resize(count);
    // Float inverse bind matrices are off by their rounding, relative to the
    // distances they undo.
    double reach = 1;
    for (std::size_t j = 0; j < count; ++j) {
      const Affine& w = world_[static_cast<std::size_t>(skin.joints[j])];
      joints[j] = Multiply(w, inverse[j]);
      for (int r = 0; r < 3; ++r) {
        // The largest translation met, at least 1, sets the tolerance for translations below. With
        // distances around 1000 they may differ by 0.001, since a float's rounding grows with its
        // size.
        reach = std::max({reach, std::fabs(w.m[r][3]), std::fabs(inverse[j].m[r][3])});
      }
    }
    // The matrices the joints may have in common: the world of the mesh node, that of whatever
    // stands above the skeleton's roots, and the identity. A joint at height 10 whose inverse bind
    // matrix moves by -10 gives the identity.
    std::vector<const Affine*> candidates = {&world_[static_cast<std::size_t>(mesh)]};
    for (const SmdImportNode& node : out_.nodes) {
      const int p = parent_[static_cast<std::size_t>(node.gltfNode)];
      if (node.parent < 0 && p >= 0) candidates.push_back(&world_[static_cast<std::size_t>(p)]);
    }
    static const Affine kIdentity;
    candidates.push_back(&kIdentity);
    common = false;
    for (const Affine* c : candidates) {
      bool all = true;
      for (std::size_t j = 0; j < count && all; ++j) {
        for (int r = 0; r < 3 && all; ++r) {
          for (int k = 0; k < 4 && all; ++k) {
            const double tolerance = k == 3 ? 1e-6 * reach : 1e-6;
            if (std::fabs(joints[j].m[r][k] - c->m[r][k]) > tolerance) all = false;
          }
        }
      }
      // Using the candidate itself and not a product removes the rounding of the inverse bind
      // matrices from the vertices. The first match wins; any other would agree with it to within
      // the tolerances.
      if (all) {
        common = true;
        shared = *c;
        return true;
      }
    }
    return true;
  }

  bool ReadAttribute(const tinygltf::Primitive& primitive, const std::string& name, int components,
                     std::size_t vertices, const std::string& pointer, AccessorValues& out,
                     bool& present) {
    // A missing attribute is a success with present false, and the caller decides what to put in
    // its place. More elements than positions are accepted, fewer are refused, since each vertex
    // is read by its index.
    const auto it = primitive.attributes.find(name);
    present = it != primitive.attributes.end();
    if (!present) return true;
    GltfRefusal refusal;
    if (!accessors_.ReadAs(it->second, components, name.c_str(), out, refusal))
      return Refused(refusal);
    if (out.count < vertices) {
      return Refuse(pointer + "/attributes/" + name, "has " + std::to_string(out.count) +
                                                         " elements for " +
                                                         std::to_string(vertices) + " positions");
    }
    return true;
  }

  // One glTF vertex as an SMD corner, but for a missing normal.
  struct Vertex {
    double position[3];
    double normal[3];
    bool hasNormal = false;
    float uv[2];
    // SMD node index and weight, the heaviest first. A vertex of a mesh without a skin has a
    // single link of weight 1.
    std::vector<std::pair<std::uint32_t, float>> links;
  };

  bool Primitive(int meshNode, int m, std::size_t p, bool skinned, std::int32_t rigidNode,
                 const std::vector<Affine>& jointMatrices, bool common, const Affine& shared) {
    const tinygltf::Primitive& primitive = model_.meshes[static_cast<std::size_t>(m)].primitives[p];
    const std::string pointer = "/meshes/" + std::to_string(m) + "/primitives/" + std::to_string(p);
    static const char* const kModes[] = {"POINTS", "LINES", "LINE_LOOP", "LINE_STRIP"};
    if (primitive.mode >= 0 && primitive.mode <= 3) {
      return Refuse(pointer + "/mode", std::string("is ") + kModes[primitive.mode] +
                                           ": an SMD model holds triangles only");
    }
    if (primitive.mode > 6) return Refuse(pointer + "/mode", "is no glTF primitive mode");
    if (!primitive.targets.empty()) morphTargets_.Add(pointer);
    const auto positionIt = primitive.attributes.find("POSITION");
    if (positionIt == primitive.attributes.end()) return Refuse(pointer, "has no POSITION");
    AccessorValues positions, normals, texcoords;
    GltfRefusal refusal;
    if (!accessors_.ReadAs(positionIt->second, 3, "POSITION", positions, refusal))
      return Refused(refusal);
    const std::size_t vertexCount = positions.count;
    bool hasNormals = false, hasUv = false;
    // Must be known before the attributes are read, because the material decides which TEXCOORD
    // set is the right one.
    const UvChoice uvChoice = UvOf(primitive.material);
    if (!ReadAttribute(primitive, "NORMAL", 3, vertexCount, pointer, normals, hasNormals) ||
        !ReadAttribute(primitive, "TEXCOORD_" + std::to_string(uvChoice.set), 2, vertexCount,
                       pointer, texcoords, hasUv)) {
      return false;
    }
    if (!hasNormals) normalsComputed_.Add(pointer);
    bool refused = false;
    const std::string materialName = MaterialName(primitive.material, pointer, refused);
    if (refused) return false;
    const std::uint32_t material = MaterialIndex(materialName);

    // The weights: every JOINTS_n with its WEIGHTS_n.
    std::vector<std::vector<std::uint32_t>> jointSets;
    std::vector<AccessorValues> weightSets;
    std::vector<int> jointAccessors;
    if (skinned) {
      // Sets are counted up from 0 until the joints or the weights of one are missing, so a vertex
      // can have more than four links. For each set ReadIntegers gives a flat list, four joints to
      // a vertex.
      for (int set = 0;; ++set) {
        const auto joints = primitive.attributes.find("JOINTS_" + std::to_string(set));
        const auto weights = primitive.attributes.find("WEIGHTS_" + std::to_string(set));
        if (joints == primitive.attributes.end() || weights == primitive.attributes.end()) break;
        std::vector<std::uint32_t> j;
        int components = 0;
        AccessorValues w;
        if (!accessors_.ReadIntegers(joints->second, j, components, refusal))
          return Refused(refusal);
        if (components != 4)
          return Refuse("/accessors/" + std::to_string(joints->second), "is no VEC4 of joints");
        if (!accessors_.ReadAs(weights->second, 4, "WEIGHTS", w, refusal)) return Refused(refusal);
        if (j.size() / 4 < vertexCount || w.count < vertexCount) {
          return Refuse(
              pointer + "/attributes/JOINTS_" + std::to_string(set),
              "has fewer elements than the " + std::to_string(vertexCount) + " positions");
        }
        jointSets.push_back(std::move(j));
        weightSets.push_back(std::move(w));
        jointAccessors.push_back(joints->second);
      }
      if (jointSets.empty()) return Refuse(pointer, "is skinned but has no JOINTS_0 and WEIGHTS_0");
    }
    const tinygltf::Skin* skin = skinned ? &model_.skins[static_cast<std::size_t>(skin_)] : nullptr;

    const Affine z = ZUp();
    std::vector<Vertex> vertices(vertexCount);
    for (std::size_t v = 0; v < vertexCount; ++v) {
      Vertex& out = vertices[v];
      // This holds for a mesh without a skin. For a skinned one it is replaced below, because glTF
      // places skinned vertices by their joints and ignores the transform of the mesh node.
      Affine m = world_[static_cast<std::size_t>(meshNode)];
      if (skinned) {
        std::vector<std::pair<std::uint32_t, double>> links;
        for (std::size_t s = 0; s < jointSets.size(); ++s) {
          for (int c = 0; c < 4; ++c) {
            const double w = weightSets[s].At(v, c);
            // Comes before the joint number is checked, so an unused slot may hold any number. NaN
            // and negative weights are skipped too.
            if (!(w > 0)) continue;
            const std::uint32_t joint = jointSets[s][4 * v + static_cast<std::size_t>(c)];
            if (joint >= skin->joints.size()) {
              return Refuse("/accessors/" + std::to_string(jointAccessors[s]),
                            "names joint " + std::to_string(joint) + " (vertex " +
                                std::to_string(v) + "), and skin " + std::to_string(skin_) +
                                " has " + std::to_string(skin->joints.size()));
            }
            // A joint named in two slots becomes one link: weights 0.3 and 0.2 for the same joint
            // give a single 0.5.
            bool merged = false;
            for (auto& link : links) {
              if (link.first == joint) {
                link.second += w;
                merged = true;
              }
            }
            if (!merged) links.emplace_back(joint, w);
          }
        }
        double total = 0;
        for (const auto& link : links) total += link.second;
        if (links.empty() || !(total > 0)) {
          zeroWeights_.Add(pointer + " vertex " + std::to_string(v));
          // The vertex must hang on something, so it goes whole to the joint in its first slot, or
          // to the skin's joint 0 when that number is out of range, which was not checked for a
          // weight of zero.
          links = {{jointSets[0][4 * v], 1.0}};
          if (links[0].first >= skin->joints.size()) links[0].first = 0;
          total = 1;
        } else if (std::fabs(total - 1) > 1e-5) {
          weightsScaled_.Add(pointer + " vertex " + std::to_string(v));
          // Weights 0.5 and 0.3 add up to 0.8 and become 0.625 and 0.375. Sums within 1e-5 of 1
          // are left alone, so ordinary rounding does not change the file's weights.
          for (auto& link : links) link.second /= total;
        }
        if (common) {
          m = shared;
        } else {
          // The joints' matrices are averaged by weight, entry by entry, which is glTF's linear
          // blend skinning, and puts the vertex where the rest pose shows it. That matters when
          // the rest pose is not the pose the skin was bound in.
          Affine sum;
          for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 4; ++c) {
              double value = 0;
              for (const auto& link : links)
                value += link.second * jointMatrices[link.first].m[r][c];
              sum.m[r][c] = value;
            }
          }
          m = sum;
        }
        // Stable, so links of equal weight keep the order of the file and the output is the same
        // on every run and platform.
        std::stable_sort(links.begin(), links.end(),
                         [](const auto& a, const auto& b) { return a.second > b.second; });
        for (const auto& link : links) {
          // Each joint of the skin was kept by ChooseSkeleton, so its entry in smdOf_ is never -1.
          const int node = skin->joints[link.first];
          out.links.emplace_back(static_cast<std::uint32_t>(smdOf_[static_cast<std::size_t>(node)]),
                                 Readable(link.second));
        }
      } else {
        out.links.emplace_back(static_cast<std::uint32_t>(rigidNode), 1.0f);
      }
      // The turn to Z up is multiplied in once here, and positions and normals both use the
      // result.
      const Affine full = Multiply(z, m);
      const double p3[3] = {positions.At(v, 0), positions.At(v, 1), positions.At(v, 2)};
      ApplyPoint(full, p3, out.position);
      if (hasNormals) {
        double cof[3][3];
        Cofactor(full, cof);
        const double n3[3] = {normals.At(v, 0), normals.At(v, 1), normals.At(v, 2)};
        ApplyLinear(cof, n3, out.normal);
        // A rotation keeps the normal's length, and so its own numbers
        // under a turn of axes; anything else is made unit again.
        out.hasNormal = IsRotation(cof)
                            ? std::isfinite(out.normal[0] + out.normal[1] + out.normal[2])
                            : Normalise(out.normal);
      }
      double u = 0, w = 0;
      if (hasUv) {
        u = texcoords.At(v, 0);
        w = texcoords.At(v, 1);
        if (uvChoice.transform) {
          const double su = u * uvChoice.scale[0], sv = w * uvChoice.scale[1];
          // Scale first, then rotation, then offset. With a rotation of a quarter turn, (1, 0)
          // goes to (0, -1), and an offset of (0, 1) brings it to (0, 0).
          const double c = std::cos(uvChoice.rotation), s = std::sin(uvChoice.rotation);
          u = c * su + s * sv + uvChoice.offset[0];
          w = -s * su + c * sv + uvChoice.offset[1];
        }
      }
      // glTF's v runs down the image, the SMD's up.
      out.uv[0] = Readable(u);
      // Without texture coordinates w is 0 here, so the vertex gets u = 0 and v = 1.
      out.uv[1] = FlippedV(static_cast<float>(w));
    }

    // The corners, three to a triangle.
    std::vector<std::uint32_t> indices;
    if (primitive.indices >= 0) {
      int components = 0;
      if (!accessors_.ReadIntegers(primitive.indices, indices, components, refusal))
        return Refused(refusal);
      if (components != 1)
        return Refuse("/accessors/" + std::to_string(primitive.indices), "is no SCALAR of indices");
      // The indices are checked once here, and the triangles below then use them to reach vertices
      // without a test.
      for (std::size_t i = 0; i < indices.size(); ++i) {
        if (indices[i] >= vertexCount) {
          return Refuse("/accessors/" + std::to_string(primitive.indices),
                        "holds index " + std::to_string(indices[i]) + " (at " + std::to_string(i) +
                            ") past the " + std::to_string(vertexCount) + " vertices of " +
                            pointer);
        }
      }
    } else {
      // Without an index list the vertices are taken in their order, so the code below has one
      // case to handle.
      indices.resize(vertexCount);
      for (std::size_t i = 0; i < vertexCount; ++i) indices[i] = static_cast<std::uint32_t>(i);
    }
    std::vector<std::array<std::uint32_t, 3>> triangles;
    if (primitive.mode == TINYGLTF_MODE_TRIANGLE_STRIP ||
        primitive.mode == TINYGLTF_MODE_TRIANGLE_FAN) {
      converted_.Add(pointer);
      // Written i + 2 < size, because size - 2 would wrap round for fewer than two indices. Such a
      // primitive simply gives no triangles.
      for (std::size_t i = 0; i + 2 < indices.size(); ++i) {
        std::array<std::uint32_t, 3> t;
        if (primitive.mode == TINYGLTF_MODE_TRIANGLE_STRIP) {
          // Each second triangle of a strip runs the other way round, so its last two corners are
          // swapped. i = 0 gives 0, 1, 2 and i = 1 gives 1, 3, 2, and both face the same side.
          t = {indices[i], indices[i + 1 + i % 2], indices[i + 2 - i % 2]};
        } else {
          // The shared corner, index 0, comes last: i = 0 gives 1, 2, 0 and i = 1 gives 2, 3, 0.
          // The winding is that of 0, 1, 2 and 0, 2, 3.
          t = {indices[i + 1], indices[i + 2], indices[0]};
        }
        // Strips join their runs with triangles of no area.
        if (t[0] == t[1] || t[1] == t[2] || t[0] == t[2]) {
          ++degenerate_;
          continue;
        }
        triangles.push_back(t);
      }
    } else {
      for (std::size_t i = 0; i + 2 < indices.size(); i += 3) {
        triangles.push_back({indices[i], indices[i + 1], indices[i + 2]});
      }
    }
    for (const auto& t : triangles) {
      SmdImportTriangle triangle;
      triangle.material = material;
      double face[3];
      const Vertex* c[3] = {&vertices[t[0]], &vertices[t[1]], &vertices[t[2]]};
      bool faceReady = false;
      // All three positions are set before any normal, since a missing normal is computed from the
      // whole triangle. It uses the rounded positions, so it fits the triangle as it will be
      // written.
      for (int k = 0; k < 3; ++k) {
        SmdImportCorner& corner = triangle.corners[k];
        for (int i = 0; i < 3; ++i) corner.position[i] = Readable(c[k]->position[i]);
        corner.uv[0] = c[k]->uv[0];
        corner.uv[1] = c[k]->uv[1];
        corner.links = c[k]->links;
      }
      for (int k = 0; k < 3; ++k) {
        SmdImportCorner& corner = triangle.corners[k];
        if (c[k]->hasNormal) {
          for (int i = 0; i < 3; ++i) corner.normal[i] = Readable(c[k]->normal[i]);
          continue;
        }
        if (!faceReady) {
          double a[3], b[3];
          for (int i = 0; i < 3; ++i) {
            a[i] = static_cast<double>(triangle.corners[1].position[i]) -
                   triangle.corners[0].position[i];
            b[i] = static_cast<double>(triangle.corners[2].position[i]) -
                   triangle.corners[0].position[i];
          }
          // The cross product of the edges from corner 0 to corners 1 and 2, so the normal points
          // to the side from which the corners run anticlockwise. Corners (0, 0, 0), (1, 0, 0) and
          // (0, 1, 0) give (0, 0, 1).
          face[0] = a[1] * b[2] - a[2] * b[1];
          face[1] = a[2] * b[0] - a[0] * b[2];
          face[2] = a[0] * b[1] - a[1] * b[0];
          // A triangle without area has no direction of its own and gets straight up, so that the
          // normal written is still of unit length.
          if (!Normalise(face)) face[0] = 0, face[1] = 0, face[2] = 1;
          faceReady = true;
        }
        for (int i = 0; i < 3; ++i) corner.normal[i] = Readable(face[i]);
      }
      // Looks at the rounded numbers, the ones to be written. A value that overflowed on the way
      // is caught here too, as Writable is false for it.
      for (const SmdImportCorner& corner : triangle.corners) {
        if (!Writable(corner.position, 3) || !Writable(corner.normal, 3) ||
            !Writable(corner.uv, 2)) {
          return Refuse(pointer, "puts a vertex or its texture coordinates 1e15 or more out");
        }
      }
      out_.triangles.push_back(std::move(triangle));
    }
    return true;
  }

  bool Triangles() {
    std::vector<Affine> jointMatrices;
    bool common = false;
    Affine shared;
    bool matricesReady = false;
    std::size_t outside = 0;
    for (const int n : meshNodes_) {
      const tinygltf::Node& node = model_.nodes[static_cast<std::size_t>(n)];
      const bool skinned = skin_ >= 0 && node.skin == skin_;
      std::int32_t rigid = -1;
      if (!skinned) {
        if (node.skin >= 0) continue;  // another skin's: noted with the choice of skin
        // Starts at the mesh node itself, which may be a joint, and climbs to the nearest node of
        // the skeleton. The whole mesh is then bound to that one.
        for (int p = n; p >= 0 && rigid < 0; p = parent_[static_cast<std::size_t>(p)])
          rigid = smdOf_[static_cast<std::size_t>(p)];
        if (rigid < 0) {
          ++outside;
          continue;
        }
        // Not counted when there is no skin: each mesh node is then an SMD node itself, which
        // ChooseSkeleton has already noted.
        if (skin_ >= 0) ++rigidMeshes_;
      }
      // Done once, for the first mesh that uses the skin, because the joint matrices depend on the
      // joints alone. The mesh node passed in only adds its world matrix to the ones tried as the
      // common matrix.
      if (skinned && !matricesReady) {
        if (!SkinMatrices(n, jointMatrices, common, shared)) return false;
        matricesReady = true;
      }
      const auto& mesh = model_.meshes[static_cast<std::size_t>(node.mesh)];
      for (std::size_t p = 0; p < mesh.primitives.size(); ++p) {
        if (!Primitive(n, node.mesh, p, skinned, rigid, jointMatrices, common, shared))
          return false;
      }
    }
    if (outside > 0) {
      out_.notes.push_back(std::to_string(outside) + " mesh " + (outside == 1 ? "node" : "nodes") +
                           " without a skin and outside the skeleton left out");
    }
    if (rigidMeshes_ > 0) {
      out_.notes.push_back(std::to_string(rigidMeshes_) + " mesh " +
                           (rigidMeshes_ == 1 ? "node" : "nodes") +
                           " without a skin bound whole to the skeleton node above it");
    }
    return true;
  }

  // ---- animations ----------------------------------------------------------

  // The value of a channel at time t.
  static void Sample(const Channel& ch, double t, double epsilon, double out[4]) {
    const int width = ch.path == 1 ? 4 : 3;
    const std::size_t keys = ch.times.count;
    auto value = [&](std::size_t key, double v[4]) {
      const std::size_t element = ch.interpolation == 2 ? 3 * key + 1 : key;
      for (int c = 0; c < width; ++c) v[c] = ch.values.At(element, c);
    };
    const double first = ch.times.At(0, 0), last = ch.times.At(keys - 1, 0);
    // Outside its keys a channel holds its first or last value, so a channel shorter than the
    // animation stands still for the rest. A channel with a single key always returns here or on
    // the next line.
    if (t <= first + epsilon) return value(0, out);
    if (t >= last - epsilon) return value(keys - 1, out);
    // The key interval [k, k + 1] holding t.
    std::size_t lo = 0, hi = keys - 1;
    // Halves the range while keeping time[lo] <= t < time[hi], which is true at the start because
    // both ends were dealt with above. It ends with two neighbouring keys.
    while (hi - lo > 1) {
      const std::size_t mid = (lo + hi) / 2;
      (ch.times.At(mid, 0) <= t ? lo : hi) = mid;
    }
    const double t0 = ch.times.At(lo, 0), t1 = ch.times.At(hi, 0);
    // Frame times are sums and quotients and can miss a key by a rounding. Without the snap, a
    // STEP channel sampled a hair before its key would show the old value for one frame too long.
    if (std::fabs(t - t0) <= epsilon) return value(lo, out);
    if (std::fabs(t - t1) <= epsilon) return value(hi, out);
    double a[4], b[4];
    value(lo, a);
    value(hi, b);
    if (ch.interpolation == 1) {
      std::copy(a, a + width, out);
      return;
    }
    // The division needs t1 > t0, and Animations has refused key times that do not increase.
    const double s = (t - t0) / (t1 - t0);
    if (ch.interpolation == 2) {
      const double d = t1 - t0;
      const double s2 = s * s, s3 = s2 * s;
      for (int c = 0; c < width; ++c) {
        // The tangents are rates per second, so they are multiplied by the length d of the
        // interval. Halfway, at s = 0.5, the values weigh 0.5 each and the tangents 0.125 and
        // -0.125 times d.
        const double outTangent = ch.values.At(3 * lo + 2, c);
        const double inTangent = ch.values.At(3 * hi, c);
        out[c] = (2 * s3 - 3 * s2 + 1) * a[c] + (s3 - 2 * s2 + s) * d * outTangent +
                 (-2 * s3 + 3 * s2) * b[c] + (s3 - s2) * d * inTangent;
      }
    } else if (ch.path == 1) {
      double dot = a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3];
      // q and -q are the same rotation, but between a and -b the path may be the long way round. A
      // negative dot product shows that, and turning b's sign takes the short one.
      if (dot < 0) {
        for (double& c : b) c = -c;
        dot = -dot;
      }
      double wa = 1 - s, wb = s;
      // For nearly equal rotations sin(angle) comes close to zero and the quotients lose their
      // digits. Above 0.9995 the straight line is as good, and its length is put right below.
      if (dot < 0.9995) {
        const double angle = std::acos(std::min(dot, 1.0));
        wa = std::sin((1 - s) * angle) / std::sin(angle);
        wb = std::sin(s * angle) / std::sin(angle);
      }
      for (int c = 0; c < 4; ++c) out[c] = wa * a[c] + wb * b[c];
    } else {
      for (int c = 0; c < width; ++c) out[c] = a[c] + s * (b[c] - a[c]);
    }
    if (ch.path == 1) {
      // Blended quaternions from the straight line or the spline are not of unit length, which
      // QuaternionMatrix needs. If the blend comes to zero there is no direction to keep, and the
      // earlier key is used.
      const double n =
          std::sqrt(out[0] * out[0] + out[1] * out[1] + out[2] * out[2] + out[3] * out[3]);
      if (n > 0) {
        for (int c = 0; c < 4; ++c) out[c] /= n;
      } else {
        value(lo, out);
      }
    }
  }

  bool Animations() {
    // The nodes whose transforms move the skeleton: its nodes and their ancestors.
    std::vector<bool> moves(model_.nodes.size(), false);
    for (const SmdImportNode& node : out_.nodes) {
      // The climb stops at a node already marked, because everything above it was marked along
      // with it.
      for (int p = node.gltfNode; p >= 0 && !moves[static_cast<std::size_t>(p)];
           p = parent_[static_cast<std::size_t>(p)]) {
        moves[static_cast<std::size_t>(p)] = true;
      }
    }
    Tally outsideChannels, morphChannels, unevenScale;
    for (std::size_t a = 0; a < model_.animations.size(); ++a) {
      const tinygltf::Animation& animation = model_.animations[a];
      const std::string pointer = "/animations/" + std::to_string(a);
      std::vector<Channel> channels;
      for (std::size_t c = 0; c < animation.channels.size(); ++c) {
        const tinygltf::AnimationChannel& channel = animation.channels[c];
        const std::string at = pointer + "/channels/" + std::to_string(c);
        if (channel.sampler < 0 ||
            static_cast<std::size_t>(channel.sampler) >= animation.samplers.size()) {
          return Refuse(at + "/sampler", "names sampler " + std::to_string(channel.sampler) +
                                             ", and the animation has " +
                                             std::to_string(animation.samplers.size()));
        }
        if (channel.target_node < 0 ||
            static_cast<std::size_t>(channel.target_node) >= model_.nodes.size()) {
          if (channel.target_node < 0) continue;  // a target named by an extension
          return Refuse(at + "/target/node", "names node " + std::to_string(channel.target_node) +
                                                 ", and the file has " +
                                                 std::to_string(model_.nodes.size()));
        }
        Channel ch;
        ch.node = channel.target_node;
        if (channel.target_path == "translation") {
          ch.path = 0;
        } else if (channel.target_path == "rotation") {
          ch.path = 1;
        } else if (channel.target_path == "scale") {
          ch.path = 2;
        } else {
          morphChannels.Add(at);
          continue;
        }
        // Comes before the keys are read, so damaged keys on a node that does not matter here do
        // not stop the import. Ancestors of the skeleton do matter, as they carry its roots along.
        if (!moves[static_cast<std::size_t>(ch.node)]) {
          outsideChannels.Add(at);
          continue;
        }
        if (locals_[static_cast<std::size_t>(ch.node)].matrix) {
          return Refuse(at, "animates node " + std::to_string(ch.node) +
                                ", which has a matrix (glTF animates nodes with translation, "
                                "rotation and scale only)");
        }
        const tinygltf::AnimationSampler& sampler =
            animation.samplers[static_cast<std::size_t>(channel.sampler)];
        const std::string samplerAt = pointer + "/samplers/" + std::to_string(channel.sampler);
        if (sampler.interpolation.empty() || sampler.interpolation == "LINEAR") {
          ch.interpolation = 0;
        } else if (sampler.interpolation == "STEP") {
          ch.interpolation = 1;
        } else if (sampler.interpolation == "CUBICSPLINE") {
          ch.interpolation = 2;
        } else {
          return Refuse(samplerAt + "/interpolation", "is no glTF interpolation");
        }
        GltfRefusal refusal;
        if (!accessors_.ReadAs(sampler.input, 1, "a key time", ch.times, refusal) ||
            !accessors_.ReadAs(sampler.output, ch.path == 1 ? 4 : 3,
                               ch.path == 1 ? "a rotation key" : "a translation or scale key",
                               ch.values, refusal)) {
          return Refused(refusal);
        }
        if (ch.times.count == 0)
          return Refuse("/accessors/" + std::to_string(sampler.input), "holds no key times");
        for (std::size_t k = 1; k < ch.times.count; ++k) {
          // Equal times are refused as well, since Sample divides by their difference. The negated
          // form also catches NaN.
          if (!(ch.times.At(k, 0) > ch.times.At(k - 1, 0))) {
            return Refuse("/accessors/" + std::to_string(sampler.input),
                          "holds key times that do not increase (at " + std::to_string(k) + ")");
          }
        }
        const std::size_t needed = ch.interpolation == 2 ? 3 * ch.times.count : ch.times.count;
        if (ch.values.count < needed) {
          return Refuse("/accessors/" + std::to_string(sampler.output),
                        "holds " + std::to_string(ch.values.count) + " keys for " +
                            std::to_string(ch.times.count) + " key times");
        }
        channels.push_back(std::move(ch));
      }
      SmdImportAnimation out;
      out.name = animation.name.empty() ? "animation_" + std::to_string(a) : animation.name;
      // The frames run from the earliest key to the latest of all channels kept, so an animation
      // whose keys start at 2 s has its frame 0 there and no still frames in front.
      double first = 0, last = 0;
      for (std::size_t c = 0; c < channels.size(); ++c) {
        const double t0 = channels[c].times.At(0, 0);
        const double t1 = channels[c].times.At(channels[c].times.count - 1, 0);
        first = c == 0 ? t0 : std::min(first, t0);
        last = c == 0 ? t1 : std::max(last, t1);
      }
      if (channels.empty()) {
        out_.notes.push_back("animation " + Quote(out.name) +
                             " moves nothing of the skeleton: one frame of the rest pose");
      }
      const double span = (last - first) * settings_.fps;
      constexpr double kMostFrames = 1000000;
      // Tested before the cast to an unsigned integer, which could not hold a huge span. NaN fails
      // the comparison too and is refused.
      if (!(span < kMostFrames)) {
        return Refuse(pointer, "lasts " + std::to_string(last - first) + " s: more than " +
                                   std::to_string(static_cast<long>(kMostFrames)) + " frames at " +
                                   std::to_string(settings_.fps) + " fps");
      }
      // Both ends count: keys from 0 to 1 s at 30 fps give a span of 30 and 31 frames. The 1e-4
      // saves the last frame when rounding makes the span 29.99999. Without channels the span is 0
      // and one frame remains.
      out.frames = static_cast<std::uint32_t>(std::floor(span + 1e-4)) + 1;
      // Limits frames times nodes, which is what the memory and the size of the file grow with,
      // and does so before the poses are reserved.
      if (static_cast<std::size_t>(out.frames) * out_.nodes.size() > settings_.mostPoses) {
        return Refuse(pointer, "would be " + std::to_string(out.frames) + " frames of " +
                                   std::to_string(out_.nodes.size()) + " nodes, more than " +
                                   std::to_string(settings_.mostPoses) + " poses");
      }
      out.poses.reserve(static_cast<std::size_t>(out.frames) * out_.nodes.size());
      // A thousandth of a frame: far more than the rounding of the times, and too little to be
      // seen as a shift.
      const double epsilon = 1e-3 / settings_.fps;
      std::vector<NodeLocal> locals = locals_;
      std::vector<SmdPose> poses;
      for (std::uint32_t f = 0; f < out.frames; ++f) {
        // Computed from the frame number each time and not by adding up steps, so the error does
        // not grow along the animation.
        const double t = first + f / settings_.fps;
        // Each frame starts from the rest pose, so what a channel does not drive keeps its rest
        // value. Only nodes that move the skeleton are reset, as no channel kept can have changed
        // another.
        for (std::size_t i = 0; i < locals.size(); ++i) {
          if (!moves[i]) continue;
          locals[i] = locals_[i];
        }
        std::vector<bool> touched(locals.size(), false);
        for (const Channel& ch : channels) {
          double v[4];
          Sample(ch, t, epsilon, v);
          NodeLocal& local = locals[static_cast<std::size_t>(ch.node)];
          // A channel replaces one of the three parts, and the other two stay as they are. Should
          // two channels drive the same part of a node, the later one counts.
          double* target = ch.path == 0 ? local.t : ch.path == 1 ? local.q : local.s;
          std::copy(v, v + (ch.path == 1 ? 4 : 3), target);
          touched[static_cast<std::size_t>(ch.node)] = true;
        }
        for (std::size_t i = 0; i < locals.size(); ++i) {
          if (!touched[i]) continue;
          NodeLocal& local = locals[i];
          // The matrix is rebuilt once, after all channels of the frame are in, because one node
          // may have up to three parts driven. Nodes given by a matrix do not get here, as their
          // channels were refused.
          local.m = FromTrs(local.t, local.q, local.s);
          local.unitScale = local.s[0] == 1 && local.s[1] == 1 && local.s[2] == 1;
        }
        const std::vector<Affine> world = Worlds(locals);
        if (!Poses(locals, world, false, poses, &unevenScale)) return false;
        // Poses lie frame after frame, each in SMD node order, so node k of frame f is at f times
        // the node count plus k.
        out.poses.insert(out.poses.end(), poses.begin(), poses.end());
      }
      out_.animations.push_back(std::move(out));
    }
    AddNote(outsideChannels, "animation channel", "animation channels",
            "on nodes that do not move the skeleton left out", " (the first: ");
    AddNote(morphChannels, "animation channel", "animation channels",
            "of morph target weights left out", " (the first: ");
    AddNote(unevenScale, "animation pose", "animation poses",
            "with an uneven scale kept without it", " (the first: ");
    return true;
  }

  bool Report() {
    AddNote(morphTargets_, "primitive's", "primitives'", "morph targets left out", " (the first: ");
    AddNote(normalsComputed_, "primitive", "primitives",
            "without normals given their triangles' normals", " (the first: ");
    AddNote(converted_, "triangle strip or fan", "triangle strips or fans", "made triangles",
            " (the first: ");
    if (degenerate_ > 0) {
      out_.notes.push_back(std::to_string(degenerate_) +
                           " triangles of no area that join strips left out");
    }
    AddNote(weightsScaled_, "vertex's", "vertices'", "weights scaled to add up to 1",
            " (the first: ");
    AddNote(zeroWeights_, "vertex", "vertices",
            "without a positive weight bound to its first joint", " (the first: ");
    AddNote(materialsRenamed_, "material name", "material names",
            "made fit for an SMD material line", " (the first: ");
    if (camerasIgnored_ > 0) {
      out_.notes.push_back(std::to_string(camerasIgnored_) + " camera " +
                           (camerasIgnored_ == 1 ? "node" : "nodes") + " left out");
    }
    for (const std::string& e : gltf_.extensionsIgnored) {
      out_.notes.push_back("the extension " + e + " is not read (the file does not require it)");
    }
    if (ownAngles_ > 0) {
      out_.notes.push_back("the base pose's angles of " + std::to_string(ownAngles_) +
                           (ownAngles_ == 1 ? " node are" : " nodes are") +
                           " the SMD's own, kept by rigkit export");
    }
    return true;
  }

  // The builder keeps references to what it is given, so the model, the settings and both results
  // must outlive it.
  const LoadedGltf& gltf_;
  const tinygltf::Model& model_;
  const SmdImportSettings& settings_;
  SmdImport& out_;
  SmdImportFailure& failure_;
  GltfAccessors accessors_;

  std::vector<NodeLocal> locals_;
  std::vector<int> parent_;
  // World matrices of the rest pose only. Animation frames compute their own and leave these
  // alone, since the base pose and the vertices are defined by them.
  std::vector<Affine> world_;
  std::vector<bool> unitChain_;
  std::vector<std::size_t> topDown_;
  std::vector<bool> inScene_;
  std::vector<int> sceneOrder_;
  std::vector<int> meshNodes_;
  int skin_ = -1;
  std::vector<std::int32_t> smdOf_;
  // Repaired material names and their index in the output, kept through all meshes so that each
  // name is listed once.
  std::map<std::string, std::uint32_t> materialOf_;

  Tally scaled_, morphTargets_, normalsComputed_, converted_, weightsScaled_, zeroWeights_,
      materialsRenamed_;
  std::size_t degenerate_ = 0, camerasIgnored_ = 0, rigidMeshes_ = 0, ownAngles_ = 0;
};

}  // namespace

bool BuildSmdImport(const LoadedGltf& gltf, const SmdImportSettings& settings, SmdImport& out,
                    SmdImportFailure& failure) {
  // Both results are cleared first, so nothing from an earlier call remains. After a false return,
  // out may hold what the steps before the refusal had filled, and failure says why it stopped.
  out = SmdImport{};
  failure = SmdImportFailure{};
  Builder builder(gltf, settings, out, failure);
  return builder.Run();
}

}  // namespace rigport
