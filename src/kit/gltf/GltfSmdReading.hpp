// The SMD lines as rigkit export reads them (kit/gltf/GltfFromSmd.hpp says
// what goes where): their words, numbers as the nearest float, nodes by the
// number on their node line, pose lines. A refusal is thrown, naming the line,
// and caught at the top of the builder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "kit/smd/SkeletonPose.hpp"
#include "kit/smd/SmdDocument.hpp"

namespace rigport {

// Thrown inside the builder, caught at its top: a refusal names a line.
struct ExportRefusal {
  std::uint32_t line;
  std::string message;
};

[[noreturn]] void RefuseExport(std::uint32_t line, std::string message);

// Where a word was read: its line, and the file as written (before the fix's
// rewrite, which keeps every line's words but may write a number otherwise),
// so that a message quotes the word as the user wrote it.
struct WordPlace {
  const SmdDocument* written;
  std::uint32_t line;
};

// Word k of a line in double quotes, shortened, as written where that is known.
std::string QuotedWord(const WordPlace& at, std::size_t k, std::string_view word);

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
  explicit NodeIndex(std::span<const SmdNode> nodes);
  // The index, or -1 when no node line has the number. Inline for the usual
  // number, one of the dense table.
  std::int32_t Find(std::int32_t number) const {
    if (number >= 0 && static_cast<std::size_t>(number) < dense_.size()) {
      return dense_[static_cast<std::size_t>(number)];
    }
    return FindSparse(number);
  }

 private:
  std::int32_t FindSparse(std::int32_t number) const;

  std::vector<std::int32_t> dense_;
  std::unordered_map<std::int32_t, std::uint32_t> sparse_;
};

// Word k of the line's words as a number.
float ReadNumber(const LineWords& words, std::size_t k, const WordPlace& at, const char* what);

// A position or translation times --scale: the float nearest the exact
// product; refused beyond the float range. Inline for the usual scale 1.
float ScaledOtherwise(float value, double scale, std::uint32_t line, const char* what);
inline float Scaled(float value, double scale, std::uint32_t line, const char* what) {
  return scale == 1 ? value : ScaledOtherwise(value, scale, line, what);
}

// The node a word names: its number looked up among the node lines.
// Word k of a line, `word`, as the node its number names; a word that names
// none is refused (inline for the usual word, one that does).
[[noreturn]] void RefuseNodeWord(std::string_view word, std::size_t k, IntegerWord number,
                                 const WordPlace& at, const char* what);
inline std::uint32_t NodeNamed(std::string_view word, std::size_t k, const NodeIndex& index,
                               const WordPlace& at, const char* what) {
  // The usual node number, one to three digits, read here without the call;
  // ReadIntegerWord gives such a word its digits' value.
  const std::size_t n = word.size();
  if (n - 1 < 3) {
    const auto digit = [&](std::size_t i) { return static_cast<unsigned>(word[i] - '0'); };
    const unsigned a = digit(0), b = n > 1 ? digit(1) : 0, c = n > 2 ? digit(2) : 0;
    const unsigned value = n == 1 ? a : n == 2 ? 10 * a + b : 100 * a + 10 * b + c;
    const std::int32_t node = (a | b | c) < 10 ? index.Find(static_cast<std::int32_t>(value)) : -1;
    if (node >= 0) return static_cast<std::uint32_t>(node);
  }
  const IntegerWord number = ReadIntegerWord(word);
  const std::int32_t node = number.valid ? index.Find(number.value) : -1;
  if (node < 0) RefuseNodeWord(word, k, number, at, what);
  return static_cast<std::uint32_t>(node);
}

// A quaternion as written: unit length in double, then each part rounded.
void StoreQuaternion(Quaternion q, float out[4]);

// One pose line read: the node it poses and its values.
struct PoseValues {
  std::uint32_t node;
  float translation[3];
  float rotation[4];
  float angles[3];
};

// The usual data line in one pass: a first word, then `count` numbers in
// plain digits, and whether anything follows them. False when a number needs
// the full reading (or is none) or the line is shorter, which the word-by-word
// reading then reads or refuses. text lies in buffer (the document's bytes):
// where 16 bytes around it are readable there, six-decimal numbers are read
// 16 bytes at a time.
bool ScanPlainFields(std::string_view text, std::string_view buffer, std::string_view& first,
                     float* values, int count, bool& more);

// One pose line read into pose; false for a blank line, which a frame may
// hold between its pose lines. written: the file as written, for messages.
bool ReadPoseLine(const SmdDocument& doc, const SmdDocument* written, std::uint32_t line,
                  const NodeIndex& index, double scale, LineWords& words, PoseValues& pose);

}  // namespace rigport
