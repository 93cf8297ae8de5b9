// Line output: fields joined into a line of at most 255 characters (anything
// past the 255th is dropped), then CR LF. Lines are built in the output buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "base/Console.hpp"
#include "base/Files.hpp"
#include "text/Lines.hpp"
#include "text/RealToText.hpp"
#include "text/RealToTextFast.hpp"

namespace rigport {

class LineWriter {
 public:
  explicit LineWriter(OutputFile& file) : file_(file) {}

  void Begin() {
    // A whole number text fits past a line that is one short of full.
    line_ = file_.Reserve(kMaxLine + kNumberTextCapacity + 2);
    length_ = 0;
  }
  void Add(std::string_view text) {
    std::size_t room = kMaxLine - (length_ < kMaxLine ? length_ : kMaxLine);
    if (text.size() <= room) {
      // The usual case; for a literal the size is known here and the copy inlined.
      // An empty view may have no data at all.
      if (!text.empty()) std::memcpy(line_ + length_, text.data(), text.size());
      length_ += text.size();
      return;
    }
    std::memcpy(line_ + length_, text.data(), room);
    length_ += room;
    overflow_ = true;
  }
  void Add(char c) {
    if (length_ < kMaxLine) {
      line_[length_++] = c;
    } else {
      overflow_ = true;
    }
  }
  void AddReal(double value) {
    length_ += RealToText(value, line_ + length_);
    Clamp();
  }
  void AddInteger(std::int32_t value) {
    length_ += IntegerToText(value, line_ + length_);
    Clamp();
  }
  void End() {
    if (overflow_) {
      ++cutLines_;
      overflow_ = false;
    }
    line_[length_] = '\r';
    line_[length_ + 1] = '\n';
    file_.Commit(length_ + 2);
  }
  void WriteLine(std::string_view text) {
    Begin();
    Add(text);
    End();
  }
  // Lines that lost characters past the 255th.
  std::size_t CutLines() const { return cutLines_; }

 private:
  void Clamp() {
    if (length_ > kMaxLine) {
      length_ = kMaxLine;
      overflow_ = true;
    }
  }

  OutputFile& file_;
  char* line_ = nullptr;
  std::size_t length_ = 0;
  bool overflow_ = false;
  std::size_t cutLines_ = 0;
};

// Lines put straight into an output file's buffer, several under one
// reservation: each text goes where its line has reached, and a line is cut
// to 255 characters when it ends, which gives what a cut at every join
// does. A number's text may reach kNumberTextCapacity bytes past its
// start, so a line of n numbers takes LineRoom(n) bytes while it is put
// together.
constexpr std::size_t LineRoom(std::size_t numbers) {
  return numbers * (kMaxLine + 1) + kNumberTextCapacity + 2;
}

class LineBlock {
 public:
  LineBlock(OutputFile& file, std::size_t room, std::size_t& cutLines)
      : file_(file), start_(file.Reserve(room)), at_(start_), cutLines_(cutLines) {}
  ~LineBlock() { file_.Commit(static_cast<std::size_t>(at_ - start_)); }
  LineBlock(const LineBlock&) = delete;
  LineBlock& operator=(const LineBlock&) = delete;

  void BeginLine() { line_ = at_; }
  void Real(double value) { at_ += RealToTextFast(value, at_); }
  void Count(std::uint32_t value) { at_ += CountToTextFast(value, at_); }
  void Char(char c) { *at_++ = c; }
  // A text of at most 255 characters, or a literal.
  void Text(std::string_view text) {
    if (!text.empty()) std::memcpy(at_, text.data(), text.size());
    at_ += text.size();
  }
  void EndLine() {
    if (at_ - line_ > static_cast<std::ptrdiff_t>(kMaxLine)) {
      at_ = line_ + kMaxLine;
      ++cutLines_;
    }
    at_[0] = '\r';
    at_[1] = '\n';
    at_ += 2;
  }

 private:
  OutputFile& file_;
  char* const start_;
  char* at_;
  char* line_ = nullptr;
  std::size_t& cutLines_;
};

// The one warning about cut lines, for all the writers of a run together.
inline void WarnCutLines(Console& console, std::size_t cutLines) {
  if (cutLines > 0) {
    console.Warn(std::to_string(cutLines) + " output lines were longer than " +
                 std::to_string(kMaxLine) + " characters and were cut");
  }
}

}  // namespace rigport
