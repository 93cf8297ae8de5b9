#include "kit/smd/SmdFix.hpp"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "kit/smd/DecimalText.hpp"
#include "text/Lines.hpp"

namespace rigport {
namespace {

std::size_t LineEndLength(LineEnd end) {
  switch (end) {
    case LineEnd::None:
      return 0;
    case LineEnd::Lf:
    case LineEnd::Cr:
      return 1;
    case LineEnd::CrLf:
      return 2;
    case LineEnd::CrCrLf:
      return 3;
  }
  return 0;
}

void Count(FixResult& result, FixChange change, std::uint32_t line, std::uint64_t items = 0) {
  FixTally& tally = result.tally[static_cast<std::size_t>(change)];
  if (tally.lines < std::size(tally.first)) tally.first[tally.lines] = line;
  ++tally.lines;
  tally.items += items;
}

struct Word {
  std::size_t begin;  // in the line
  std::size_t end;
};

class Rewriter {
 public:
  Rewriter(const SmdDocument& doc, const FixOptions& options, FixResult& result)
      : doc_(doc), options_(options), result_(result) {}

  // The line's new text in `text`, or false when it stays as it is.
  // True when the pose or vertex line certainly stays: nothing to bind and
  // no byte that may need a word rewritten.
  bool Stays(const SmdLine& line) {
    return !(options_.bindFromLinks && line.role == LineRole::Vertex) && !MayNeedWords(line);
  }

  // The line's new text in `text`, or false when it stays as it is.
  bool RewriteDataLine(std::uint32_t i, std::string& text) {
    const std::string_view line = doc_.Text(i);
    const bool bind = options_.bindFromLinks && doc_.lines[i].role == LineRole::Vertex;
    if (!SplitLine(line)) return false;
    bool tabs = false;
    std::size_t length = JoinedLength(line, tabs);
    std::uint64_t written = 0;
    std::uint64_t kept = 0;
    ConvertExponents(length, written, kept);
    const std::string_view first = bind ? NodeOfHeaviestLink() : views_[0];
    const bool rebound = first.data() != views_[0].data();
    if (!tabs && written == 0 && !rebound) {
      if (kept > 0) Count(result_, FixChange::ExponentsKept, i, kept);
      return false;
    }
    WriteLine(line, first, length, text);
    if (tabs) Count(result_, FixChange::Tabs, i);
    if (written > 0) Count(result_, FixChange::Exponents, i, written);
    if (kept > 0) Count(result_, FixChange::ExponentsKept, i, kept);
    if (rebound) Count(result_, FixChange::Bindings, i);
    return true;
  }

 private:
  // The line's words, where they stand and as text; false for a blank line.
  bool SplitLine(std::string_view line) {
    words_.clear();
    views_.clear();
    for (std::size_t p = 0;;) {
      while (p < line.size() && IsBlankByte(line[p])) ++p;
      if (p == line.size()) break;
      const std::size_t begin = p;
      while (p < line.size() && !IsBlankByte(line[p])) ++p;
      words_.push_back({begin, p});
      views_.push_back(line.substr(begin, p - begin));
    }
    return !words_.empty();
  }

  // The line's length once every separator that holds anything but spaces
  // is one space; tabs says whether there is one.
  std::size_t JoinedLength(std::string_view line, bool& tabs) const {
    std::size_t length = words_[0].begin + views_[0].size() + (line.size() - words_.back().end);
    for (std::size_t k = 1; k < words_.size(); ++k) {
      const std::string_view gap =
          line.substr(words_[k - 1].end, words_[k].begin - words_[k - 1].end);
      const bool plain = gap.find_first_not_of(' ') == std::string_view::npos;
      tabs |= !plain;
      length += (plain ? gap.size() : 1) + views_[k].size();
    }
    return length;
  }

  // Numbers with exponents in plain digits, in order, while the line stays
  // within 255 characters: converted_[k] holds word k's new text.
  void ConvertExponents(std::size_t& length, std::uint64_t& written, std::uint64_t& kept) {
    converted_.assign(words_.size(), std::string());
    for (std::size_t k = 1; k < words_.size(); ++k) {
      if (!IsExponentNumber(views_[k])) continue;
      DecimalText parts;
      ParseDecimalText(views_[k], parts);
      const std::size_t room =
          length - views_[k].size() <= kMaxLine ? kMaxLine - (length - views_[k].size()) : 0;
      // A line already past 255 characters may still get shorter.
      const std::size_t limit = room > views_[k].size() ? room : views_[k].size();
      if (WritePlainDigits(parts, limit, converted_[k])) {
        length = length - views_[k].size() + converted_[k].size();
        ++written;
      } else {
        ++kept;
      }
    }
  }

  // The first word of a vertex line bound from its links: the node of the
  // heaviest link, read from the words as written out (a node number with
  // an exponent is the integer it becomes, so a second fix finds the same);
  // the first word as it is when that names the same node or there are none.
  std::string_view NodeOfHeaviestLink() {
    for (std::size_t k = 1; k < words_.size(); ++k) {
      if (!converted_[k].empty()) views_[k] = converted_[k];
    }
    const std::string_view first = views_[0];
    const VertexLinks links = ReadVertexLinks(views_.data(), views_.size());
    if (links.count == 0) return first;
    result_.otherLinks += links.count - 1;
    const std::string_view bone = views_[kLinkWords + 2 * links.heaviest];
    const IntegerWord now = ReadIntegerWord(first);
    const IntegerWord linked = ReadIntegerWord(bone);
    return linked.valid && (!now.valid || now.value != linked.value) ? bone : first;
  }

  // The line with first as its first word, the separators and numbers as
  // JoinedLength and ConvertExponents have them.
  void WriteLine(std::string_view line, std::string_view first, std::size_t length,
                 std::string& text) const {
    text.clear();
    text.reserve(length);
    text.append(line.substr(0, words_[0].begin));
    text.append(first);
    for (std::size_t k = 1; k < words_.size(); ++k) {
      const std::string_view gap =
          line.substr(words_[k - 1].end, words_[k].begin - words_[k - 1].end);
      if (gap.find_first_not_of(' ') == std::string_view::npos) {
        text.append(gap);
      } else {
        text += ' ';
      }
      if (!converted_[k].empty()) {
        text.append(converted_[k]);
      } else {
        text.append(views_[k]);
      }
    }
    text.append(line.substr(words_.back().end));
  }

  // Whether the line holds a byte NextMendableByte stops at. The last scan
  // answers every line from where it began up to where it stopped; the
  // lines come in order, so most are answered without a look of their own.
  bool MayNeedWords(const SmdLine& line) {
    if (line.begin < scanFrom_ || suspect_ < line.begin) {
      scanFrom_ = line.begin;
      suspect_ = NextMendableByte(doc_.bytes, line.begin);
    }
    return suspect_ < line.begin + line.length;
  }

  const SmdDocument& doc_;
  const FixOptions& options_;
  FixResult& result_;
  std::size_t scanFrom_ = SIZE_MAX;  // where the last scan began (none yet)
  std::size_t suspect_ = 0;          // and where it stopped
  std::vector<Word> words_;
  std::vector<std::string_view> views_;
  std::vector<std::string> converted_;
};

// A line's text as the fix writes it: its new text in text, or false when it
// stays as written (its line end may still change).
class LineFixer {
 public:
  LineFixer(const SmdDocument& doc, const FixOptions& options, FixResult& result)
      : doc_(doc), options_(options), result_(result), rewriter_(doc, options_, result) {}

  // True when the line's text certainly stays, with no closer look: most
  // lines, so it is asked first.
  bool Stays(std::uint32_t i) {
    const SmdLine& line = doc_.lines[i];
    if (line.role == LineRole::Pose || line.role == LineRole::Vertex) return rewriter_.Stays(line);
    return !IsFixedKeywordLine(doc_, i);
  }

  // The line's new text in text, or false when it stays; after Stays(i) is false.
  bool Rewrite(std::uint32_t i, std::string& text) {
    const SmdLine& line = doc_.lines[i];
    if (line.role == LineRole::Pose || line.role == LineRole::Vertex) {
      return rewriter_.RewriteDataLine(i, text);
    }
    if (IsFixedKeywordLine(doc_, i)) {
      char buffer[256];
      const std::string_view form = NormalKeywordForm(doc_.Text(i), buffer);
      if (form == doc_.Text(i)) return false;
      text.assign(form);
      Count(result_, FixChange::Keywords, i);
      return true;
    }
    return false;
  }

 private:
  const SmdDocument& doc_;
  const FixOptions options_;  // a copy: the rewriter keeps a reference to it
  FixResult& result_;
  Rewriter rewriter_;
};

bool NeedsNewEnd(const SmdLine& line) {
  return line.end != LineEnd::CrLf && line.end != LineEnd::None;
}

// The fixed file's bytes, put together in order from spans of the input and
// new text; spans are copied a block at a time, and the input before what
// has been copied is offered for release after each block.
class FixedBytes {
 public:
  FixedBytes(const SmdDocument& doc, std::string& out,
             const std::function<void(std::size_t)>* release)
      : input_(doc.bytes), out_(out), release_(release) {
    // Room for what the line ends add, so that the usual fix never moves its
    // bytes; capacity never touched costs no memory.
    const auto& ends = doc.lineEnds.count;
    const std::size_t added = std::size_t{ends[static_cast<std::size_t>(LineEnd::Lf)]} +
                              ends[static_cast<std::size_t>(LineEnd::Cr)];
    out_.reserve(input_.size() + added + input_.size() / 64 + 64);
  }

  // Input bytes [from, to) as they are.
  void Keep(std::size_t from, std::size_t to) {
    while (from < to) {
      const std::size_t end = to - from > kBlock ? from + kBlock : to;
      out_.append(input_.substr(from, end - from));
      from = end;
      if (release_ != nullptr && from - released_ >= kBlock) {
        (*release_)(from);
        released_ = from;
      }
    }
  }
  void Write(std::string_view text) { out_.append(text); }

 private:
  static constexpr std::size_t kBlock = std::size_t{1} << 20;
  std::string_view input_;
  std::string& out_;
  const std::function<void(std::size_t)>* release_;
  std::size_t released_ = 0;
};

FixResult Fix(const SmdDocument& doc, const FixOptions& options,
              const std::function<void(std::size_t)>* release) {
  FixResult result;
  const std::string_view bytes = doc.bytes;
  LineFixer fixer(doc, options, result);
  FixedBytes out(doc, result.bytes, release);
  std::string text;
  std::size_t copyFrom = 0;  // bytes from here on are still to be copied as they are
  const std::uint32_t count = doc.LineCount();
  for (std::uint32_t i = 0; i < count; ++i) {
    const SmdLine& line = doc.lines[i];
    const bool rewritten = !fixer.Stays(i) && fixer.Rewrite(i, text);
    const bool newEnd = NeedsNewEnd(line);
    if (!rewritten && !newEnd) continue;
    if (rewritten) {
      out.Keep(copyFrom, line.begin);
      out.Write(text);
    } else {
      out.Keep(copyFrom, line.begin + line.length);
    }
    if (newEnd) {
      out.Write("\r\n");
      Count(result, FixChange::LineEnds, i);
    } else {
      out.Keep(line.begin + line.length, line.begin + line.length + LineEndLength(line.end));
    }
    copyFrom = line.begin + line.length + LineEndLength(line.end);
    result.changed = true;
  }
  if (result.changed || release == nullptr) {
    out.Keep(copyFrom, bytes.size());
  } else {
    result.bytes = std::string();  // nothing changed: the input is the fixed file
  }
  return result;
}

}  // namespace

FixResult FixSmd(const SmdDocument& doc, const FixOptions& options) {
  return Fix(doc, options, nullptr);
}

FixResult FixSmdReleasing(const SmdDocument& doc, const FixOptions& options,
                          const std::function<void(std::size_t)>& release) {
  return Fix(doc, options, &release);
}

MendedLines::MendedLines(const SmdDocument& doc) : doc_(doc) {
  FixResult tallies;
  LineFixer fixer(doc, FixOptions{}, tallies);
  std::string line;
  for (std::uint32_t i = 0; i < doc.LineCount(); ++i) {
    if (fixer.Stays(i) || !fixer.Rewrite(i, line)) continue;
    if (lines_.empty()) rewritten_.assign(doc.LineCount(), false);
    rewritten_[i] = true;
    lines_.push_back(i);
    starts_.push_back(text_.size());
    text_ += line;
  }
  starts_.push_back(text_.size());
}

std::string_view MendedLines::RewrittenText(std::uint32_t line) const {
  if (!rewritten_[line]) return doc_.Text(line);
  const auto k = static_cast<std::size_t>(std::lower_bound(lines_.begin(), lines_.end(), line) -
                                          lines_.begin());
  return std::string_view(text_).substr(starts_[k], starts_[k + 1] - starts_[k]);
}

}  // namespace rigport
