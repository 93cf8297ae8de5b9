// What rigport reads from a file once `rigkit fix` has made it acceptable:
// the lenient reader, the fix in memory (without --bind-from-links) unless
// the document needs no mending, then rigport's own readers on the fixed
// bytes (once, on the file, when they are its own), their tables copied
// out. Every number `rigkit info` prints and every shape `rigkit preview`
// draws comes from here, so they are rigport's by construction: the welded
// vertices are the mesh text's, the parents and base pose cache.dat's, the
// frames the animation text's.
//
// rigport's readers run with a context of their own per call (their
// warnings dropped: rigkit check names the same problems in its own words);
// everything is copied out and the tables given back before this returns,
// so it may be called from several threads at once.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "kit/files/InputFiles.hpp"
#include "kit/rigport/RigportVerdict.hpp"
#include "kit/smd/SmdDocument.hpp"
#include "model/Records.hpp"

namespace rigport {

struct RigportReading {
  SmdKind kind = SmdKind::Animation;  // by the lenient reader: a triangles section makes a model
  RigportVerdict asStored;            // rigport on the bytes as they are
  RigportVerdict fixed;               // rigport on the bytes as rigkit fix makes them
  bool fixChanged = false;            // the fix changed any byte

  // Nodes by place, as rigport numbers them. Names come from the node lines
  // (between the quotes; the second word when there are none). Parents are
  // -1 for none: a model's from rigport's table (where 255 means none); an
  // animation's read from its node lines by the reference reader's rule (the
  // text after the name's closing quote, as an integer), since rigport's
  // animation reader only counts those lines.
  std::uint32_t nodeCount = 0;
  std::vector<std::string> nodeNames;
  std::vector<std::int32_t> parents;

  // A model: the welded vertices in the mesh text's order, each triangle's
  // three welded vertices, the distinct material names, and the material
  // list rigport builds from them (its length, at most 255, and how many
  // names it cuts or leaves out).
  std::vector<VertexRecord> vertices;
  std::vector<std::array<std::uint16_t, 3>> triangles;
  std::vector<std::string> materialNames;
  std::size_t materialListLength = 0;
  std::size_t materialNamesCut = 0;

  // Poses, frame by frame, nodeCount entries each: a model's base pose (one
  // frame), an animation's frames. Positions at scale 1, rotations as stored.
  std::uint32_t frameCount = 0;
  std::vector<Vector3> positions;
  std::vector<Vector3> rotations;

  // Nothing above past the verdicts is filled when rigport refuses the fixed bytes.
  bool Readable() const { return !fixed.refused; }
};

// name is the file's name for rigport's error lines.
RigportReading ReadFixedAsRigport(std::string_view bytes, const std::string& name);
// The same, giving the input's memory back as the fix copies it, so that the
// file and its fixed bytes are never both held whole; input is not to be read
// again.
RigportReading ReadFixedAsRigport(FileBuffer& input, const std::string& name);

}  // namespace rigport
