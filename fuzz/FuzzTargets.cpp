/*
 * Feeds arbitrary bytes to the readers, container code, exporters and number routines, and aborts
 * through FUZZ_CHECK when a result breaks a rule worked out here separately. Targets that touch
 * files call EnterPrivateDirectory first, because the file names are relative and are reused from
 * input to input. Quiet supplies one shared context and empties its console, since the export
 * targets compare standard output exactly. A RunError is an accepted outcome only with the
 * numbers, and in places the conditions, that the catch blocks name.
 */
#include "FuzzTargets.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include "FuzzCheck.hpp"
#include "ReferenceRules.hpp"
#include "anim/AnimationContainer.hpp"
#include "anim/ExportAnimationText.hpp"
#include "base/Console.hpp"
#include "base/Context.hpp"
#include "base/Files.hpp"
#include "base/RunError.hpp"
#include "model/ModelContainer.hpp"
#include "model/ReferenceModel.hpp"
#include "modelexport/ExportModelText.hpp"
#include "modelexport/ScaleFile.hpp"
#include "smd/ReadSmdAnimation.hpp"
#include "smd/ReadSmdReference.hpp"
#include "text/Lines.hpp"
#include "text/Numbers.hpp"
#include "text/RealToText.hpp"
#include "text/RealToTextReference.hpp"

namespace rigport::fuzz {
namespace {

// The stages' context for one input, the same pool from input to input:
// warnings kept and dropped (a line on standard error per input slows the
// fuzzer), standard output empty at the start.
const Context& Quiet() {
  // Built on the first call and kept for the life of the process, so blocks from one input can
  // serve the next.
  static OwnedContext context(Console::Warnings::kKept);
  context.GetConsole().TakeStdout();
  context.GetConsole().TakeWarnings();
  return context;
}

std::string TakeStdout(const Context& context) {
  return context.console.TakeStdout();
}

void WriteFile(const char* name, std::string_view bytes) {
  std::FILE* f = std::fopen(name, "wb");
  FUZZ_CHECK(f != nullptr);
  FUZZ_CHECK(std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size());
  // Buffered bytes may fail to reach the file until it is closed, so the close is checked as well
  // as the write.
  FUZZ_CHECK(std::fclose(f) == 0);
}

// A file that cannot be opened gives an empty string, not an error; the callers' checks on the
// content then fail.
std::string ReadFile(const char* name) {
  std::ifstream in(name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool Exists(const char* name) {
  return ::access(name, F_OK) == 0;
}

std::size_t CountCrLf(std::string_view text) {
  std::size_t n = 0;
  // Written as i + 1 < size because size - 1 would wrap round for an empty text.
  for (std::size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] == '\r' && text[i + 1] == '\n') ++n;
  }
  return n;
}

// The views point into text, which must outlive them. Only lines closed by CR LF are returned, so
// "a\r\nb" gives just "a", and the number of lines equals CountCrLf of the same text.
std::vector<std::string_view> SplitCrLf(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find("\r\n", start);
    if (end == std::string_view::npos) break;
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

// Compares bytes, not numbers: a NaN matches its own copy, and 0.0 differs from -0.0. A round trip
// has to keep every bit.
bool SameVector(const Vector3& a, const Vector3& b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

// Numeric equality, the welding rule: 0.0 equals -0.0, NaN equals nothing.
bool WeldEqual(const VertexRecord& a, const VertexRecord& b) {
  return a.position.x == b.position.x && a.position.y == b.position.y &&
         a.position.z == b.position.z && a.normal.x == b.normal.x && a.normal.y == b.normal.y &&
         a.normal.z == b.normal.z;
}

// Reads a little-endian count: bytes 34 12 (hex) give 0x1234. The caller must know that both bytes
// exist.
std::uint16_t Count16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

// Replays the numbering of materials and vertices triangle by triangle. nextMaterial and
// nextVertex hold how many have been introduced so far, so an index may be at most equal to the
// counter, and equality means a first use.
void CheckReference(const ReferenceModel& ref) {
  const ModelRecord& model = ref.model;
  const std::uint32_t triangles = model.triangleCount;
  const std::uint32_t welded = ref.welded.vertexCount;
  FUZZ_CHECK(model.vertexCount == 3 * triangles);
  FUZZ_CHECK(welded <= model.vertexCount);
  FUZZ_CHECK(ref.skeleton.entryCount == model.nodeCount);
  FUZZ_CHECK(model.materialCount == ref.materialNames.size());
  FUZZ_CHECK(ref.materialNames.size() <= 255);
  // New names take indices in order 0, 1, 2, ...; 255 stands only for a direct
  // repeat, so two triangles in a row never carry the same index.
  std::uint32_t nextMaterial = 0;
  // With at most 255 names, 256 can be no index, so the first triangle never looks like a repeat
  // of a previous one.
  std::uint32_t currentMaterial = 256;
  // Welded vertices appear in order of first use, and each keeps its first corner's bone.
  std::uint32_t nextVertex = 0;
  for (std::uint32_t t = 0; t < triangles; ++t) {
    const TriangleRecord& triangle = model.triangles[t];
    if (t == 0) FUZZ_CHECK(triangle.material != kSameMaterial);
    if (triangle.material != kSameMaterial) {
      // Either a name already seen or the next new one; skipping an index fails here.
      FUZZ_CHECK(triangle.material <= nextMaterial);
      FUZZ_CHECK(triangle.material != currentMaterial);
      if (triangle.material == nextMaterial) ++nextMaterial;
      currentMaterial = triangle.material;
    }
    for (int j = 0; j < 3; ++j) {
      const std::uint32_t corner = triangle.corners[j];
      // Must come before the vertex is read below, as it keeps that access inside the welded
      // table.
      FUZZ_CHECK(corner < welded);
      // Corners 0 1 2 then 2 1 3 pass and leave nextVertex at 4; a 5 as the next corner would
      // fail, because vertex 4 has not been used yet.
      FUZZ_CHECK(corner <= nextVertex);
      const VertexRecord& original = model.vertices[3 * t + static_cast<std::uint32_t>(j)];
      const VertexRecord& vertex = ref.welded.vertices[corner];
      if (corner == nextVertex) {
        // The first corner to use a vertex must be copied to it byte for byte; later corners need
        // only equal position and normal.
        FUZZ_CHECK(std::memcmp(&original, &vertex, sizeof vertex) == 0);
        ++nextVertex;
      } else {
        // NaN corners never weld, so they always start a new vertex.
        FUZZ_CHECK(WeldEqual(original, vertex));
      }
    }
  }
  // With the checks in the loop, this proves that each welded vertex is used by some corner and
  // that none is left over.
  FUZZ_CHECK(nextVertex == welded);
  FUZZ_CHECK(nextMaterial == model.materialCount);
  // No two welded vertices are equal: distinct keys, 0.0 and -0.0 as one, NaN never equal.
  std::set<std::array<float, 6>> keys;
  // Vertices with a NaN are counted apart, because NaN has no place in the ordering that std::set
  // relies on.
  std::size_t withNaN = 0;
  for (std::uint32_t a = 0; a < welded; ++a) {
    const VertexRecord& v = ref.welded.vertices[a];
    std::array<float, 6> key = {v.position.x, v.position.y, v.position.z,
                                v.normal.x,   v.normal.y,   v.normal.z};
    bool nan = false;
    for (float& f : key) {
      if (std::isnan(f)) nan = true;
      if (f == 0.0f) f = 0.0f;
    }
    if (nan) {
      ++withNaN;
    } else {
      keys.insert(key);
    }
  }
  // Equal vertices would collapse into one key and make the sum fall short of the welded count.
  FUZZ_CHECK(keys.size() + withNaN == welded);
  for (std::size_t a = 0; a < ref.materialNames.size(); ++a) {
    FUZZ_CHECK(ref.materialNames[a].size() <= kMaxLine);
    for (std::size_t b = a + 1; b < ref.materialNames.size(); ++b) {
      FUZZ_CHECK(ref.materialNames[a] != ref.materialNames[b]);
    }
  }
}

// Writes the mode-r container, reads it back from the file and compares.
void CheckModelRoundTrip(const Context& context, const ReferenceModel& ref) {
  const std::size_t vertices = ref.welded.vertexCount;
  const std::size_t triangles = ref.model.triangleCount;
  const std::size_t nodes = ref.model.nodeCount;
  const std::string withNodes = EncodeModelContainer(context, ref, true);
  // The fixed part is a 21-byte header and the 256-byte material list. A node takes 25 bytes: one
  // for its parent and 12 each for position and rotation. With 3 vertices, 1 triangle and 2 nodes
  // this is 277 + 75 + 31 + 50 = 433 bytes, against 381 without nodes.
  FUZZ_CHECK(withNodes.size() == 277 + 25 * vertices + 31 * triangles + 25 * nodes);
  FUZZ_CHECK(EncodeModelContainer(context, ref, false).size() ==
             275 + 25 * vertices + 31 * triangles);
  WriteModelContainer(context, "roundtrip.bin", true, ref);
  ModelRecord back;
  ReadModelContainer(context, "roundtrip.bin", back);
  FUZZ_CHECK(back.vertexCount == vertices && back.triangleCount == triangles &&
             back.nodeCount == nodes && back.materialCount == ref.model.materialCount);
  // The file holds the welded vertices, so they are compared here and not the model's unwelded
  // corners. The test for zero keeps memcmp from being called on a table that may not exist.
  FUZZ_CHECK(vertices == 0 || std::memcmp(back.vertices, ref.welded.vertices, 25 * vertices) == 0);
  FUZZ_CHECK(triangles == 0 ||
             std::memcmp(back.triangles, ref.model.triangles, 31 * triangles) == 0);
  for (std::size_t i = 0; i < nodes; ++i) {
    FUZZ_CHECK(back.parents[i] == ref.model.parents[i]);
    FUZZ_CHECK(SameVector(back.positions[i], ref.skeleton.positions[i]));
    FUZZ_CHECK(SameVector(back.rotations[i], ref.skeleton.rotations[i]));
  }
  // The list is built again from the names, so the stored bytes are checked against the names and
  // not merely against themselves.
  std::uint8_t list[kMaterialListSize];
  BuildMaterialList(ref.materialNames, list, nullptr);
  FUZZ_CHECK(std::memcmp(back.materialList, list, sizeof list) == 0);
}

// The two passes get separate texts so that a caller can let the file change between them. After
// an accepted error the model may be half filled, so nothing in it is checked.
void ReadReferenceOnce(const Context& context, const std::string& counting,
                       const std::string& filling) {
  TextFile countingPass = TextFileFromBytes(context.blocks, "fuzz.smd", counting);
  TextFile fillingPass = TextFileFromBytes(context.blocks, "fuzz.smd", filling);
  ReferenceModel ref;
  try {
    ReadSmdReference(context, countingPass, fillingPass, ref);
  } catch (const RunError& error) {
    // End of file where a line was due, or input beyond the record's limits.
    FUZZ_CHECK(error.Number() == kErrorShortRead || error.Number() == kErrorRange);
    return;
  }
  CheckReference(ref);
  CheckModelRoundTrip(context, ref);
}

void CheckAnimationRoundTrip(const Context& context, const PoseTable& animation) {
  const std::size_t entries = animation.entryCount;
  // Widened before multiplying, so the product cannot be cut to a narrower type.
  FUZZ_CHECK(entries == std::size_t{animation.nodeCount} * animation.frameCount);
  // A 17-byte header, then 12 bytes each for the position and rotation of an entry: 2 nodes by 3
  // frames make 6 entries and 161 bytes.
  FUZZ_CHECK(EncodeAnimationContainer(animation).size() == 17 + 24 * entries);
  WriteAnimationContainer(context, "roundtrip.bin", animation);
  PoseTable back;
  ReadAnimationContainer(context, "roundtrip.bin", back);
  FUZZ_CHECK(back.nodeCount == animation.nodeCount && back.frameCount == animation.frameCount &&
             back.entryCount == entries);
  for (std::size_t e = 0; e < entries; ++e) {
    FUZZ_CHECK(SameVector(back.positions[e], animation.positions[e]));
    FUZZ_CHECK(SameVector(back.rotations[e], animation.rotations[e]));
  }
}

void ReadAnimationOnce(const Context& context, const std::string& counting,
                       const std::string& filling) {
  TextFile countingPass = TextFileFromBytes(context.blocks, "fuzz.smd", counting);
  TextFile fillingPass = TextFileFromBytes(context.blocks, "fuzz.smd", filling);
  PoseTable animation;
  try {
    ReadSmdAnimation(context, countingPass, fillingPass, animation);
  } catch (const RunError& error) {
    FUZZ_CHECK(error.Number() == kErrorShortRead || error.Number() == kErrorRange);
    return;
  }
  // A read that ends without an error must have found at least one frame.
  FUZZ_CHECK(animation.frameCount >= 1);
  CheckAnimationRoundTrip(context, animation);
}

// The filling pass of a file that lost its last third after the counting pass.
std::string Shortened(const std::string& bytes) {
  // The counts then come from the full text while the filling pass runs out early: 100 bytes
  // become 66.
  return bytes.substr(0, bytes.size() * 2 / 3);
}

// Holds the fast conversion to the reference one byte for byte, then checks the form of the text
// by itself, so a mistake shared by both can still be found.
void CheckRealText(long double value) {
  char text[kNumberTextCapacity];
  char reference[kNumberTextCapacity];
  const std::size_t n = RealToText(value, text);
  FUZZ_CHECK(n <= kMaxLine);
  FUZZ_CHECK(RealToTextReference(value, reference) == n);
  FUZZ_CHECK(std::memcmp(text, reference, n) == 0);
  const std::string_view s(text, n);
  FUZZ_CHECK(n > 0);
  // The remaining rules apply to the value as a double. A long double too small for a double
  // becomes 0 and must print as "0", and one too large becomes infinite.
  const double rounded = static_cast<double>(value);
  if (!std::isfinite(rounded)) {
    FUZZ_CHECK(s == "inf" || s == "-inf" || s == "nan");
    return;
  }
  FUZZ_CHECK(s.find_first_not_of("-.0123456789") == std::string_view::npos);
  FUZZ_CHECK(s.back() != '.');
  FUZZ_CHECK(s.find('-', 1) == std::string_view::npos);
  FUZZ_CHECK(std::count(s.begin(), s.end(), '.') <= 1);
  // Negative zero is not below 0, so it must print without a minus sign.
  FUZZ_CHECK((s[0] == '-') == (rounded < 0));
  FUZZ_CHECK(rounded != 0 || s == "0");
  std::size_t digits = 0;
  // Zeros before the first other digit do not count, on either side of the point: "0.0012" has 2
  // significant digits.
  bool leading = true;
  for (char c : s) {
    if (c < '0' || c > '9') continue;
    if (c != '0') leading = false;
    if (!leading) ++digits;
  }
  // At most 15 significant digits, trailing zeros of large values aside.
  if (s.find('.') != std::string_view::npos) FUZZ_CHECK(digits <= 15);
}

// The text operations on one piece of text, held in a buffer of exactly its size
// so that a read past its end is an address error.
void CheckText(std::string_view source) {
  const std::unique_ptr<char[]> buffer(new char[source.size() + 1]);
  std::memcpy(buffer.get(), source.data(), source.size());
  const std::string_view text(buffer.get(), source.size());

  const std::string_view trimmed = Trim(text);
  FUZZ_CHECK(trimmed.empty() || (!IsBlank(trimmed.front()) && !IsBlank(trimmed.back())));

  std::string_view split[9];
  for (const char delimiter : {' ', '"', '|'}) {
    SplitFields(text, delimiter, split, 9);
    const std::vector<std::string_view> fields =
        ReferenceFields(text, std::string_view(&delimiter, 1));
    // Fields are numbered from 1. The range also takes in 0, which must give an empty field, and
    // 10, which lies past the nine slots that SplitFields fills and is checked only against the
    // reference list.
    for (std::size_t n = 0; n <= 10; ++n) {
      const std::string_view field = FieldAt(text, delimiter, n);
      FUZZ_CHECK(field == (n >= 1 && n <= fields.size() ? fields[n - 1] : std::string_view()));
      if (n >= 1 && n <= 9) FUZZ_CHECK(field == split[n - 1]);
    }
  }

  // With a second fallback that is not 0, a result that came from the fallback can be told from a
  // parsed zero.
  for (const float fallback : {0.0f, 7.5f}) {
    const ParsedReal parsed = ParseRealChecked(text, fallback);
    float expected;
    // Only texts for which the reference returns true are compared. The comparison is by bytes, so
    // the sign of a zero counts too.
    if (ReferenceParseReal(text, fallback, expected)) {
      FUZZ_CHECK(std::memcmp(&parsed.value, &expected, sizeof expected) == 0);
    }
  }
  (void)ParseInteger(text);
  (void)ParseInteger(trimmed);

  // The readers' one-scan line parser and bone parser against the field and
  // number rules, at the buffer's ends (text alone) and inside a buffer of
  // digits (the wide scan, which reads around the line).
  std::string_view fields[9];
  // The expected fields come from the trimmed text, while the parsers below receive the line
  // untrimmed and must reach the same fields.
  SplitFields(trimmed, ' ', fields, 9);
  // Digits on both sides expose a scan that lets neighbouring bytes into a number: "12" would turn
  // into 712 or 127.
  const std::string padding(24, '7');
  const std::string paddedBytes = padding + std::string(source) + padding;
  const std::string_view padded(paddedBytes);
  const std::string_view inner = padded.substr(padding.size(), text.size());
  // The same text is parsed twice, first as its whole buffer and then as a slice of the padded
  // one; both must give the same results.
  for (const auto& [line, buffer] : {std::pair{text, text}, std::pair{inner, padded}}) {
    float values[8];
    const std::string_view first = ParseRealFields(line, buffer, values, 8);
    FUZZ_CHECK(first == fields[0]);
    for (std::size_t k = 0; k < 8; ++k) {
      // An absent field is an empty view here, so the line parser has to give whatever ParseReal
      // gives for empty text with fallback 0.
      const float expected = ParseReal(fields[k + 1], 0.0f);
      FUZZ_CHECK(std::memcmp(&values[k], &expected, sizeof expected) == 0);
    }
    // The integer parser is tried on the first field and then on the whole line, each time with
    // the buffer that surrounds it.
    FUZZ_CHECK(ParseIntegerField(first, buffer) == ParseInteger(fields[0]));
    FUZZ_CHECK(ParseIntegerField(line, buffer) == ParseInteger(text));
  }
}

}  // namespace

// The directory is made once per process, on the first call, and its path stays the same
// afterwards. An unset or empty TMPDIR falls back to /tmp.
const std::string& PrivateDirectory() {
  static const std::string path = [] {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/rigport-fuzz-XXXXXX";
    // mkdtemp writes the chosen name over the X characters, so it needs the string's own writable
    // buffer.
    FUZZ_CHECK(::mkdtemp(pattern.data()) != nullptr);
    return pattern;
  }();
  return path;
}

void EnterPrivateDirectory() {
  char here[4096];
  // A shortcut for the usual case. When the paths differ in spelling, for example through a
  // symbolic link, or getcwd fails because the directory is gone, the code below changes directory
  // anyway.
  if (::getcwd(here, sizeof here) != nullptr && PrivateDirectory() == here) return;
  // A test that replays the targets removes the directory when it is done.
  if (::chdir(PrivateDirectory().c_str()) != 0) {
    // The path is remembered, so a removed directory is made again under the same name.
    FUZZ_CHECK(::mkdir(PrivateDirectory().c_str(), 0700) == 0);
    FUZZ_CHECK(::chdir(PrivateDirectory().c_str()) == 0);
  }
}

// Input layout: one length byte, the scale text, two length bytes (low first), the cache text, and
// the container as the rest. Lengths beyond the end are cut to what is left, so any input splits.
// The bytes 02 a b 01 00 c d give scale "ab", cache "c" and container "d".
ExportInput SplitExportInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  ExportInput input;
  std::size_t pos = 0;
  if (pos < bytes.size()) {
    const std::size_t n = static_cast<std::uint8_t>(bytes[pos++]);
    input.scale = std::string(bytes.substr(pos, n));
    pos += input.scale.size();
  }
  if (pos + 2 <= bytes.size()) {
    const std::size_t n = static_cast<std::uint8_t>(bytes[pos]) |
                          static_cast<std::size_t>(static_cast<std::uint8_t>(bytes[pos + 1])) << 8;
    pos += 2;
    input.cache = std::string(bytes.substr(pos, n));
    pos += input.cache.size();
  } else {
    // Fewer than two bytes remain, too few for a length; a single leftover byte is dropped and
    // cache and container stay empty.
    pos = bytes.size();
  }
  input.container = std::string(bytes.substr(pos));
  return input;
}

// Undoes SplitExportInput for a scale text of at most 255 bytes and a cache text of at most 65535,
// the most their length fields can hold.
std::string JoinExportInput(const ExportInput& input) {
  std::string out;
  out += static_cast<char>(input.scale.size() & 0xFF);
  out += input.scale.substr(0, 255);
  const std::size_t cache = input.cache.size() & 0xFFFF;
  out += static_cast<char>(cache & 0xFF);
  out += static_cast<char>(cache >> 8);
  out += input.cache.substr(0, cache);
  out += input.container;
  return out;
}

int FuzzSmdReference(const std::uint8_t* data, std::size_t size) {
  const Context& context = Quiet();
  EnterPrivateDirectory();
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  ReadReferenceOnce(context, bytes, bytes);
  // The second run reaches the case where the counts promise more than the filling pass can find.
  ReadReferenceOnce(context, bytes, Shortened(bytes));
  return 0;
}

int FuzzSmdAnimation(const std::uint8_t* data, std::size_t size) {
  const Context& context = Quiet();
  EnterPrivateDirectory();
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  ReadAnimationOnce(context, bytes, bytes);
  ReadAnimationOnce(context, bytes, Shortened(bytes));
  return 0;
}

int FuzzModelContainer(const std::uint8_t* data, std::size_t size) {
  const Context& context = Quiet();
  EnterPrivateDirectory();
  WriteFile("model.bin", std::string_view(reinterpret_cast<const char*>(data), size));
  // The expected outcome from the layout alone: the header, then 25V + 31T + 25N + 256 bytes.
  std::size_t needed = 21;
  // The counts can be read only from a full header. For shorter input needed stays 21, which is
  // above size, so the read has to fail.
  if (size >= 21) {
    needed += 25u * Count16(data + 13) + 31u * Count16(data + 15) + 25u * Count16(data + 19) +
              kMaterialListSize;
  }
  ModelRecord model;
  try {
    ReadModelContainer(context, "model.bin", model);
  } catch (const RunError& error) {
    FUZZ_CHECK(error.Number() == kErrorShortRead);
    // With the check after the catch, the read must fail exactly when the file is too short. Extra
    // bytes at the end are accepted.
    FUZZ_CHECK(size < needed);
    return 0;
  }
  FUZZ_CHECK(size >= needed);
  FUZZ_CHECK(model.vertexCount == Count16(data + 13) && model.triangleCount == Count16(data + 15) &&
             model.materialCount == Count16(data + 17) && model.nodeCount == Count16(data + 19));
  // p walks the tables in file order: vertices, triangles, parents, positions, rotations, material
  // list. Each step must match the record size used in needed.
  const std::uint8_t* p = data + 21;
  const std::size_t v = model.vertexCount, t = model.triangleCount, n = model.nodeCount;
  FUZZ_CHECK(v == 0 || std::memcmp(model.vertices, p, 25 * v) == 0);
  p += 25 * v;
  FUZZ_CHECK(t == 0 || std::memcmp(model.triangles, p, 31 * t) == 0);
  p += 31 * t;
  FUZZ_CHECK(n == 0 || std::memcmp(model.parents, p, n) == 0);
  p += n;
  FUZZ_CHECK(n == 0 || std::memcmp(model.positions, p, 12 * n) == 0);
  p += 12 * n;
  FUZZ_CHECK(n == 0 || std::memcmp(model.rotations, p, 12 * n) == 0);
  p += 12 * n;
  FUZZ_CHECK(std::memcmp(model.materialList, p, kMaterialListSize) == 0);
  return 0;
}

int FuzzAnimationContainer(const std::uint8_t* data, std::size_t size) {
  const Context& context = Quiet();
  EnterPrivateDirectory();
  WriteFile("anim.bin", std::string_view(reinterpret_cast<const char*>(data), size));
  PoseTable animation;
  std::size_t entries = 0;
  // The product is formed in size_t because it can pass 65535: 255 by 257 is exactly 65535 and
  // allowed, 256 by 256 is 65536 and refused.
  if (size >= 17) entries = std::size_t{Count16(data + 13)} * Count16(data + 15);
  try {
    ReadAnimationContainer(context, "anim.bin", animation);
  } catch (const RunError& error) {
    if (size < 17) {
      FUZZ_CHECK(error.Number() == kErrorShortRead);
    } else if (entries > 65535) {
      // Too many entries must be reported as a range error even when the file is also too short,
      // and before any table is set.
      FUZZ_CHECK(error.Number() == kErrorRange);
      FUZZ_CHECK(animation.positions == nullptr && animation.rotations == nullptr);
    } else {
      FUZZ_CHECK(error.Number() == kErrorShortRead);
      FUZZ_CHECK(size < 17 + 24 * entries);
    }
    return 0;
  }
  FUZZ_CHECK(size >= 17 && entries <= 65535 && size >= 17 + 24 * entries);
  FUZZ_CHECK(animation.entryCount == entries);
  FUZZ_CHECK(entries == 0 || std::memcmp(animation.positions, data + 17, 12 * entries) == 0);
  FUZZ_CHECK(entries == 0 ||
             std::memcmp(animation.rotations, data + 17 + 12 * entries, 12 * entries) == 0);
  return 0;
}

int FuzzModelExport(const std::uint8_t* data, std::size_t size) {
  const Context& context = Quiet();
  EnterPrivateDirectory();
  const ExportInput input = SplitExportInput(data, size);
  WriteFile("scale.txt", input.scale);
  WriteFile("model.bin", input.container);
  // Files left by the previous input would spoil the later check that a refused export makes no
  // output.
  std::remove("mesh.txt");
  std::remove("cache.dat");
  ModelRecord model;
  try {
    ReadModelContainer(context, "model.bin", model);
  } catch (const RunError& error) {
    FUZZ_CHECK(error.Number() == kErrorShortRead);
    return 0;
  }
  // Worked out before the export, so that its refusal can be checked in both directions: a bad
  // corner must be refused, and nothing else may be.
  bool cornersInRange = true;
  for (std::uint32_t t = 0; t < model.triangleCount; ++t) {
    for (int j = 0; j < 3; ++j) {
      if (model.triangles[t].corners[j] >= model.vertexCount) cornersInRange = false;
    }
  }
  const ScaleSettings scale = ReadScaleText(input.scale, context.console);
  try {
    // Both files belong to the try block, so they are finished with before their contents are read
    // back below.
    OutputFile mesh(context.blocks, "mesh.txt");
    OutputFile cache(context.blocks, kSkeletonFileName);
    ExportModelText(context, model, scale, mesh, cache);
  } catch (const RunError& error) {
    // A corner that names no vertex is refused before any output file is made.
    FUZZ_CHECK(error.Number() == kErrorRange && !cornersInRange);
    FUZZ_CHECK(!Exists("mesh.txt") && !Exists("cache.dat"));
    return 0;
  }
  FUZZ_CHECK(cornersInRange);
  const bool fixed = scale.fixSwitch > 0 && model.nodeCount > 0;
  FUZZ_CHECK(TakeStdout(context) == (fixed ? "fixed\r\n" : ""));
  const std::string mesh = ReadFile("mesh.txt");
  const std::string cache = ReadFile("cache.dat");
  const std::size_t nodes = model.nodeCount;
  FUZZ_CHECK(CountCrLf(cache) == 3 + 2 * nodes);
  FUZZ_CHECK(cache.size() >= 2 && cache.compare(cache.size() - 2, 2, "\r\n") == 0);
  // The list's first byte is the length of the text that follows it.
  const std::string_view materials(reinterpret_cast<const char*>(model.materialList) + 1,
                                   model.materialList[0]);
  // Three lines per vertex, twelve per triangle and two more: 3 vertices and 1 triangle give 2 + 9
  // + 12 = 23.
  const std::size_t meshLines = 2 + 3u * model.vertexCount + 12u * model.triangleCount;
  // Material text comes straight from the input and may hold CR LF itself, which would add lines;
  // the count is then not checked.
  if (materials.find("\r\n") == std::string_view::npos) {
    FUZZ_CHECK(CountCrLf(mesh) == meshLines);
  }
  FUZZ_CHECK(mesh.compare(0, 7, "verts\r\n") == 0);
  FUZZ_CHECK(mesh.compare(mesh.size() - 2, 2, "\r\n") == 0);
  for (const std::string_view line : SplitCrLf(cache)) FUZZ_CHECK(line.size() <= kMaxLine);
  if (fixed) {
    const std::vector<std::string_view> lines = SplitCrLf(cache);
    // The file has 3 + 2N lines, so this is the first of the last N, and its third field is the
    // height that the fix sets to zero. The expected text is computed because zero times an
    // infinite or NaN scale is not zero.
    FUZZ_CHECK(FieldAt(lines[3 + nodes], ' ', 3) ==
               RealToText(0.0L * static_cast<long double>(scale.positionScale)));
  }
  return 0;
}

int FuzzAnimationExport(const std::uint8_t* data, std::size_t size) {
  const Context& context = Quiet();
  EnterPrivateDirectory();
  const ExportInput input = SplitExportInput(data, size);
  WriteFile("scale.txt", input.scale);
  WriteFile("cache.dat", input.cache);
  WriteFile("anim.bin", input.container);
  PoseTable animation;
  try {
    ReadAnimationContainer(context, "anim.bin", animation);
  } catch (const RunError& error) {
    FUZZ_CHECK(error.Number() == kErrorShortRead || error.Number() == kErrorRange);
    return 0;
  }
  const ScaleSettings scale = ReadScaleText(input.scale, context.console);
  {
    // The inner block ends the output file's life before "anim.txt" is read back.
    OutputFile out(context.blocks, "anim.txt", site::kAnimationText);
    TextFile skeleton = OpenTextFile(context.blocks, kSkeletonFileName, site::kAnimationCache);
    ExportAnimationText(context, animation, scale, skeleton, out);
  }
  const std::size_t nodes = animation.nodeCount;
  const std::size_t frames = animation.frameCount;
  const bool fix = scale.fixSwitch > 0 && nodes > 0;
  std::string expectedOut;
  // The animation export reports the fix once per frame, where the model export reports it once in
  // all.
  for (std::size_t f = 0; fix && f < frames; ++f) expectedOut += "fixed\r\n";
  FUZZ_CHECK(TakeStdout(context) == expectedOut);

  // The copy of "cache.dat" is at least one line.
  TextFile cache = TextFileView(kSkeletonFileName, input.cache);
  std::size_t cacheLines = 0;
  std::string_view line;
  // Reads before testing for the end, so an empty cache still counts as one line, as the exported
  // copy has it.
  do {
    ReadLine(cache, line);
    ++cacheLines;
  } while (!AtEnd(cache));

  const std::string text = ReadFile("anim.txt");
  const std::vector<std::string_view> lines = SplitCrLf(text);
  // Each frame adds a blank line, a "frame" line and one line per node: 5 cache lines, 2 frames
  // and 3 nodes give 6 + 5 + 2 * 5 = 21.
  FUZZ_CHECK(CountCrLf(text) == 6 + cacheLines + frames * (2 + nodes));
  FUZZ_CHECK(text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") == 0);
  FUZZ_CHECK(lines[0] == "action" && lines[1] == "name" && lines[2] == "0" && lines[5].empty());
  // The header carries one more than the number of frames.
  FUZZ_CHECK(lines[3] == IntegerToText(static_cast<std::int32_t>(frames + 1)));
  FUZZ_CHECK(lines[4] == IntegerToText(static_cast<std::int32_t>(nodes)));
  const std::string zeroY = RealToText(0.0L * static_cast<long double>(scale.positionScale));
  // Index of the first frame's blank line, just past six header lines and the cache copy. The loop
  // below moves it on by 2 + nodes per frame, and the line count checked above keeps it in range.
  std::size_t at = 6 + cacheLines;
  for (std::size_t f = 0; f < frames; ++f) {
    FUZZ_CHECK(lines[at].empty() && lines[at + 1] == "frame");
    at += 2;
    for (std::size_t n = 0; n < nodes; ++n, ++at) {
      FUZZ_CHECK(lines[at].size() <= kMaxLine);
      FUZZ_CHECK(FieldAt(lines[at], ' ', 1) == IntegerToText(static_cast<std::int32_t>(n)));
      // Only node 0 is fixed, in each frame; the other nodes' heights are not checked.
      if (n == 0 && fix) FUZZ_CHECK(FieldAt(lines[at], ' ', 3) == zeroY);
    }
  }
  return 0;
}

int FuzzTextRules(const std::uint8_t* data, std::size_t size) {
  const Context& context = Quiet();
  const std::string bytes(reinterpret_cast<const char*>(data), size);

  TextFile file = TextFileFromBytes(context.blocks, "fuzz.txt", bytes);
  std::string_view line;
  std::size_t lines = 0;
  while (ReadLine(file, line)) {
    ++lines;
    // Each line must use up at least one byte, so a reader that stops advancing is caught here
    // instead of looping for ever.
    FUZZ_CHECK(lines <= size);
    FUZZ_CHECK(line.size() <= kMaxLine);
    FUZZ_CHECK(line.find('\r') == std::string_view::npos);
    // The field and number rules on the first lines; the rest only as lines.
    if (lines <= 32) CheckText(line);
  }
  FUZZ_CHECK(line.empty() && AtEnd(file));
  // Reading again at the end must keep failing and leave the line empty.
  FUZZ_CHECK(!ReadLine(file, line) && line.empty());
  // The raw start of the input goes in as one piece, so the text rules also meet CR and LF, which
  // ReadLine would have taken out.
  CheckText(bytes.substr(0, kMaxLine));

  // Any 80-bit pattern, and the float products the exporters hand in.
  for (std::size_t i = 0; i + 10 <= size && i < 80; i += 10) {
    long double value = 0;
    // Only the 10 bytes of the extended format are filled; up to eight such patterns are taken
    // from the input.
    std::memcpy(&value, data + i, 10);
    CheckRealText(value);
  }
  for (std::size_t i = 0; i + 8 <= size && i < 64; i += 8) {
    float a, b;
    std::memcpy(&a, data + i, 4);
    std::memcpy(&b, data + i + 4, 4);
    CheckRealText(a);
    // Two 24-bit significands multiply to at most 48 bits, so the extended product is exact.
    CheckRealText(static_cast<long double>(a) * b);
  }
  // Doubles next to 10^k (1 - 5e-15), where adding the rounding term can reach
  // exactly 10: random patterns almost never land there.
  if (size >= 4) {
    // Maps one or more byte values to each k from -308 up; the power used below is k + 1, which
    // keeps it within the range of double.
    const int k = static_cast<int>(data[0] % 616) - 308;
    // A signed 16-bit step: bytes FF FF (hex) give -1, the double just below near.
    const std::int64_t steps = static_cast<std::int16_t>(data[1] | (data[2] << 8));
    const double near = static_cast<double>(std::pow(10.0L, k + 1) * (1 - 5e-15L));
    if (std::isnormal(near)) {
      // The bit patterns of positive doubles are in numeric order, so adding steps to the pattern
      // moves by that many neighbouring doubles.
      const double value = std::bit_cast<double>(std::bit_cast<std::int64_t>(near) + steps);
      CheckRealText(data[3] & 1 ? -value : value);
    }
  }
  (void)ReadScaleText(bytes, context.console);
  return 0;
}

}  // namespace rigport::fuzz
