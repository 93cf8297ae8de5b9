#include "kit/smd/SmdDocument.hpp"

#include <emmintrin.h>

#include <cstdint>
#include <cstring>
#include <utility>

#include "kit/smd/DecimalText.hpp"
#include "text/Lines.hpp"
#include "text/Numbers.hpp"

namespace rigport {
namespace {

inline bool IsLineEndByte(char c) {
  return c == '\r' || c == '\n';
}

// The bytes the fix may rewrite in a pose or vertex line (NextMendableByte):
// a control byte other than CR and LF, a byte from 128, e in either case.
inline bool IsMendableByte(char c) {
  return (static_cast<unsigned char>(c) < 32 && !IsLineEndByte(c)) ||
         static_cast<signed char>(c) < 0 || c == 'e' || c == 'E';
}

// Of one 16-byte step: the line ends.
inline __m128i LineEndBytes(__m128i b) {
  return _mm_or_si128(_mm_cmpeq_epi8(b, _mm_set1_epi8('\r')),
                      _mm_cmpeq_epi8(b, _mm_set1_epi8('\n')));
}

// Every byte below 32 and from 128 (signed, below 32 takes them too).
inline __m128i ControlBytes(__m128i b) {
  return _mm_cmplt_epi8(b, _mm_set1_epi8(32));
}

// e in either case: an exponent.
inline __m128i ExponentBytes(__m128i b) {
  return _mm_cmpeq_epi8(_mm_or_si128(b, _mm_set1_epi8(0x20)), _mm_set1_epi8('e'));
}

// The mendable bytes and the line ends.
inline __m128i MarkedBytes(__m128i b) {
  return _mm_or_si128(ControlBytes(b), ExponentBytes(b));
}

// The mendable bytes alone.
inline __m128i MendableBytes(__m128i b) {
  return _mm_or_si128(_mm_andnot_si128(LineEndBytes(b), ControlBytes(b)), ExponentBytes(b));
}

// The line ends of a buffer in order, 64 bytes a look: one look's mask of CR
// and LF bytes serves every line that ends in those 64 bytes. With
// kMendable the mask holds the mendable bytes too, and a line's own are
// passed over on the way to its end, so each line is known to hold one or
// not without a second pass (in a usual file the mask is its line ends).
template <bool kMendable>
class LineEndFinder {
 public:
  explicit LineEndFinder(std::string_view bytes) : base_(bytes.data()), size_(bytes.size()) {
    if (size_ >= 64) mask_ = Mask(base_);
  }

  // The offset of the first CR or LF at or after at, or the size.
  std::size_t Next(std::size_t at) {
    if constexpr (kMendable) mendable_ = false;
    // at never lies before block_: none of the bytes between is a line end.
    while (block_ + 64 <= size_) {
      if (at < block_ + 64) {
        std::uint64_t ahead = mask_ & (~std::uint64_t{0} << (at - block_));
        if constexpr (kMendable) {
          // Past the line's own mendable bytes.
          while (ahead != 0 && !IsLineEndByte(base_[block_ + Lowest(ahead)])) {
            mendable_ = true;
            ahead &= ahead - 1;
          }
        }
        if (ahead != 0) return block_ + Lowest(ahead);
        block_ += 64;
      } else {
        block_ = at;
      }
      at = block_;
      if (block_ + 64 <= size_) mask_ = Mask(base_ + block_);
    }
    // Fewer than 64 bytes are left.
    for (; at < size_; ++at) {
      const char c = base_[at];
      if (IsLineEndByte(c)) return at;
      if constexpr (kMendable) mendable_ |= IsMendableByte(c);
    }
    return size_;
  }

  // Whether the line Next found last holds a mendable byte (kMendable).
  bool Mendable() const { return mendable_; }

 private:
  static std::size_t Lowest(std::uint64_t bits) {
    return static_cast<std::size_t>(__builtin_ctzll(bits));
  }

  static std::uint64_t Mask(const char* p) {
    const auto marks = [p](int k) -> std::uint64_t {
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
      const int found = _mm_movemask_epi8(kMendable ? MarkedBytes(b) : LineEndBytes(b));
      return static_cast<std::uint64_t>(static_cast<unsigned>(found)) << (16 * k);
    };
    return marks(0) | marks(1) | marks(2) | marks(3);
  }

  const char* base_;
  std::size_t size_;
  std::size_t block_ = 0;   // the offset of the 64 bytes in mask_
  std::uint64_t mask_ = 0;  // their CR and LF bytes (and mendable ones, kMendable)
  bool mendable_ = false;
};

// From at, the start of a line after a line end: the end of the longest run
// of whole lines, 64 bytes a look, whose only marked bytes (MarkedBytes) are
// their CR LF ends; at when there is none. Adds the run's lines to lines.
std::size_t PassPlainLines(std::string_view bytes, std::size_t at, std::uint32_t& lines) {
  const char* const base = bytes.data();
  const std::size_t size = bytes.size();
  // One 16-byte step: its faults (a marked byte but a line end, or an LF and
  // the byte before it not a CR LF: a lone CR or LF, CR CR LF) and its LF bytes.
  const auto step = [base](std::size_t q, __m128i& lf) {
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(base + q));
    const __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(base + q - 1));
    const __m128i cr = _mm_cmpeq_epi8(b, _mm_set1_epi8('\r'));
    lf = _mm_cmpeq_epi8(b, _mm_set1_epi8('\n'));
    const __m128i crBefore = _mm_cmpeq_epi8(before, _mm_set1_epi8('\r'));
    // CR and LF bytes are marked: taking them out leaves the others.
    const __m128i others = _mm_xor_si128(_mm_xor_si128(MarkedBytes(b), cr), lf);
    return _mm_or_si128(others, _mm_xor_si128(lf, crBefore));
  };
  __m128i counted = _mm_setzero_si128();  // the LF bytes of the looks passed, by halves
  std::size_t p = at;
  bool ended = false;  // the look that stops the run holds the run's last line end
  for (; p + 64 <= size; p += 64) {
    __m128i lf[4];
    const __m128i faults = _mm_or_si128(_mm_or_si128(step(p, lf[0]), step(p + 16, lf[1])),
                                        _mm_or_si128(step(p + 32, lf[2]), step(p + 48, lf[3])));
    if (_mm_movemask_epi8(faults) != 0) {
      // The lines that end before the first fault, from the look's masks.
      std::uint64_t fault = 0;
      std::uint64_t ends = 0;
      for (int k = 0; k < 4; ++k) {
        __m128i stepEnds;
        const auto shift = static_cast<unsigned>(16 * k);
        fault |= std::uint64_t{static_cast<unsigned>(_mm_movemask_epi8(step(p + 16 * k, stepEnds)))}
                 << shift;
        ends |= std::uint64_t{static_cast<unsigned>(_mm_movemask_epi8(stepEnds))} << shift;
      }
      ends &= (fault & (0 - fault)) - 1;
      if (ends != 0) {
        lines += static_cast<std::uint32_t>(__builtin_popcountll(ends));
        p += 64 - static_cast<std::size_t>(__builtin_clzll(ends));
        ended = true;
      }
      break;
    }
    // Each byte of the sum is 0 to 4 LF bytes.
    const __m128i sum = _mm_sub_epi8(
        _mm_setzero_si128(), _mm_add_epi8(_mm_add_epi8(lf[0], lf[1]), _mm_add_epi8(lf[2], lf[3])));
    counted = _mm_add_epi64(counted, _mm_sad_epu8(sum, _mm_setzero_si128()));
  }
  lines += static_cast<std::uint32_t>(_mm_cvtsi128_si64(counted) +
                                      _mm_cvtsi128_si64(_mm_unpackhi_epi64(counted, counted)));
  // Else the run ends after the last line end before that look.
  if (!ended) {
    while (p > at && base[p - 1] != '\n') --p;
  }
  return p;
}

char Lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool IsLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The first byte after leading blanks, or 0 for a blank line.
char FirstVisible(std::string_view text) {
  for (char c : text) {
    if (!IsBlankByte(c)) return c;
  }
  return 0;
}

// The first word, lower-cased, when it is at most 15 letters; else empty.
std::string_view FirstWordLower(std::string_view text, char (&buffer)[16]) {
  std::size_t i = 0;
  while (i < text.size() && IsBlankByte(text[i])) ++i;
  std::size_t n = 0;
  for (; i < text.size() && !IsBlankByte(text[i]); ++i) {
    if (n == sizeof buffer) return {};
    buffer[n++] = Lower(text[i]);
  }
  return {buffer, n};
}

enum class State { Top, Nodes, Skeleton, Triangles, Other };

// The roles of the lines as they are found, in one state machine for every
// reading: with kLines it records the document (the line table, sections,
// frames, triangles); with kVerdict it works out whether the fix would
// change nothing. The outline is the verdict and the node list alone.
template <bool kLines, bool kVerdict>
struct Classifier {
  explicit Classifier(SmdDocument& document) : doc(document) {}

  SmdDocument& doc;
  State state = State::Top;
  std::uint32_t section = kNoLine;  // the open section
  std::uint32_t place = 0;          // in the triangles: 0 material, 1..3 vertex
  bool inFirstNodes = false;
  bool inFirstSkeleton = false;
  bool inFirstTriangles = false;
  bool lineMendable = false;                // the line holds a mendable byte (kVerdict)
  bool mends = false;                       // the fix would change a byte (kVerdict)
  std::vector<std::string_view> nodeLines;  // without kLines: each node's line

  // Adds the line from begin to stop (a line end or the buffer's end) as line
  // index; returns where the next line begins.
  std::size_t AddLine(std::uint32_t index, std::size_t begin, std::size_t stop) {
    const char* const base = doc.bytes.data();
    const std::size_t size = doc.bytes.size();
    LineEnd kind = LineEnd::None;
    std::size_t next = stop;
    if (stop < size) {
      if (base[stop] == '\n') {
        kind = LineEnd::Lf;
        next = stop + 1;
      } else if (stop + 1 < size && base[stop + 1] == '\n') {
        kind = LineEnd::CrLf;
        next = stop + 2;
      } else if (stop + 2 < size && base[stop + 1] == '\r' && base[stop + 2] == '\n') {
        kind = LineEnd::CrCrLf;
        next = stop + 3;
      } else {
        kind = LineEnd::Cr;
        next = stop + 1;
      }
    }
    if constexpr (kLines) {
      const auto k = static_cast<std::size_t>(kind);
      if (doc.lineEnds.count[k]++ == 0) doc.lineEnds.firstLine[k] = index;
      doc.lines.push_back({begin, stop - begin, kind, LineRole::Outside, false});
    }
    if constexpr (kVerdict) mends |= kind != LineEnd::CrLf && kind != LineEnd::None;
    return next;
  }

  void SetRole(std::uint32_t i, LineRole role) {
    if constexpr (kLines) doc.lines[i].role = role;
  }

  // A keyword line, and the normal form the fix gives it (empty: none, so
  // the fix leaves it).
  void SetKeyword(std::uint32_t i, LineRole role, std::string_view form, std::string_view text) {
    if constexpr (kLines) {
      doc.lines[i].role = role;
      doc.lines[i].keywordForm = !form.empty();
    }
    if constexpr (kVerdict) mends |= !form.empty() && form != text;
  }

  // A pose or vertex line, whose mendable bytes the fix looks at.
  void SetData(std::uint32_t i, LineRole role) {
    SetRole(i, role);
    if constexpr (kVerdict) mends |= lineMendable;
  }

  // Lines in the skeleton or the triangles that PassPlainLines passed: pose,
  // material or vertex lines (each line that closes these sections holds
  // an e) that need no mending.
  void PassDataLines(std::uint32_t lines) {
    if (state == State::Triangles) place = (place + lines) & 3;
  }

  void Open(SectionKind kind, std::uint32_t keywordLine, std::uint32_t firstLine) {
    section = static_cast<std::uint32_t>(doc.sections.size());
    doc.sections.push_back({kind, keywordLine, firstLine, 0, kNoLine, false});
    inFirstNodes = inFirstSkeleton = inFirstTriangles = false;
    switch (kind) {
      case SectionKind::Nodes:
        state = State::Nodes;
        if (doc.nodesSection == kNoLine) {
          doc.nodesSection = section;
          inFirstNodes = true;
        }
        break;
      case SectionKind::Skeleton:
        state = State::Skeleton;
        if (doc.skeletonSection == kNoLine) {
          doc.skeletonSection = section;
          inFirstSkeleton = true;
        }
        break;
      case SectionKind::Triangles:
        state = State::Triangles;
        place = 0;
        if (doc.trianglesSection == kNoLine) {
          doc.trianglesSection = section;
          inFirstTriangles = true;
        }
        break;
      case SectionKind::Other:
        state = State::Other;
        break;
    }
  }

  void Close(std::uint32_t line, bool byKeyword) {
    SmdSection& s = doc.sections[section];
    s.lineCount = line - s.firstLine;
    if (!byKeyword) s.endLine = line;
    s.closedByKeyword = byKeyword;
    if (inFirstTriangles && place != 0) doc.cutTriangleLines = place;
    state = State::Top;
    section = kNoLine;
    inFirstNodes = inFirstSkeleton = inFirstTriangles = false;
  }

  // True when a line inside the node list or skeleton opens another section
  // (its `end` having been left out); the line is then read at the top level.
  bool OpensSection(std::string_view form, std::string_view firstWord) const {
    return form == "nodes" || form == "skeleton" || form == "triangles" ||
           form == "vertexanimation" || (state == State::Nodes && firstWord == "time");
  }

  void Top(std::uint32_t i, std::string_view text) {
    if (!IsLetter(FirstVisible(text))) return;  // Outside
    char buffer[256];
    char wordBuffer[16];
    const std::string_view form = NormalKeywordForm(text, buffer);
    const std::string_view first = FirstWordLower(text, wordBuffer);
    if (form == "nodes") {
      SetKeyword(i, LineRole::NodesKeyword, form, text);
      Open(SectionKind::Nodes, i, i + 1);
    } else if (form == "skeleton") {
      SetKeyword(i, LineRole::SkeletonKeyword, form, text);
      Open(SectionKind::Skeleton, i, i + 1);
    } else if (form == "triangles") {
      SetKeyword(i, LineRole::TrianglesKeyword, form, text);
      Open(SectionKind::Triangles, i, i + 1);
    } else if (form == "vertexanimation") {
      SetKeyword(i, LineRole::OtherKeyword, form, text);
      Open(SectionKind::Other, i, i + 1);
    } else if (first == "version") {
      SetKeyword(i, LineRole::Version, form, text);
    } else if (first == "time") {
      // A frame without the skeleton keyword before it.
      Open(SectionKind::Skeleton, kNoLine, i);
      Skeleton(i, text);
    }
  }

  void Nodes(std::uint32_t i, std::string_view text) {
    if (IsLetter(FirstVisible(text))) {
      char buffer[256];
      char wordBuffer[16];
      const std::string_view form = NormalKeywordForm(text, buffer);
      if (form == "end") {
        SetKeyword(i, LineRole::End, form, text);
        Close(i, false);
        return;
      }
      if (OpensSection(form, FirstWordLower(text, wordBuffer))) {
        Close(i, true);
        Top(i, text);
        return;
      }
    }
    SetRole(i, LineRole::Node);
    if (inFirstNodes) {
      doc.nodes.push_back(ReadNode(i, text));
      if constexpr (!kLines) nodeLines.push_back(text);
    }
  }

  void Skeleton(std::uint32_t i, std::string_view text) {
    // Pose lines, nearly all of the section, start with a digit or sign.
    if (IsLetter(FirstVisible(text)) && SkeletonKeyword(i, text)) return;
    SetData(i, LineRole::Pose);
    if constexpr (kLines) {
      if (inFirstSkeleton) {
        if (doc.frames.empty()) doc.frames.push_back({kNoLine, 0, false, i, 0});
        ++doc.frames.back().poseCount;
      }
    }
  }

  // Reads a skeleton line that starts with a letter as a keyword; false when
  // it is none, so a pose line.
  bool SkeletonKeyword(std::uint32_t i, std::string_view text) {
    char buffer[256];
    char wordBuffer[16];
    const std::string_view form = NormalKeywordForm(text, buffer);
    const std::string_view first = FirstWordLower(text, wordBuffer);
    if (form == "end") {
      SetKeyword(i, LineRole::End, form, text);
      Close(i, false);
      return true;
    }
    if (first == "time") {
      SetKeyword(i, LineRole::Time, form, text);
      if constexpr (kLines) {
        if (inFirstSkeleton) {
          std::string_view words[2];
          const std::size_t n = SplitWords(text, words, 2);
          const IntegerWord time = n >= 2 ? ReadIntegerWord(words[1]) : IntegerWord{0, false};
          doc.frames.push_back({i, time.value, time.valid, i + 1, 0});
        }
      }
      return true;
    }
    if (OpensSection(form, first)) {
      Close(i, true);
      Top(i, text);
      return true;
    }
    return false;
  }

  void Triangles(std::uint32_t i, std::string_view text) {
    // A material or vertex line seldom starts with e: trimming waits for one.
    // Only `end` itself closes the section, so that is the form the fix gives it.
    if (FirstVisible(text) == 'e' && Trim(text) == "end") {
      SetKeyword(i, LineRole::End, "end", text);
      Close(i, false);
      return;
    }
    if (place == 0) {
      SetRole(i, LineRole::Material);
    } else {
      SetData(i, LineRole::Vertex);
      if constexpr (kLines) {
        if (place == 3 && inFirstTriangles) doc.triangles.push_back({i - 3});
      }
    }
    place = (place + 1) & 3;
  }

  void Other(std::uint32_t i, std::string_view text) {
    char buffer[256];
    if (IsLetter(FirstVisible(text)) && NormalKeywordForm(text, buffer) == "end") {
      SetKeyword(i, LineRole::End, "end", text);
      Close(i, false);
      return;
    }
    SetRole(i, LineRole::OtherLine);
  }

  // Inline in each reading, as Read is: out of line, check and fix paid for it.
  [[gnu::always_inline]] SmdNode ReadNode(std::uint32_t i, std::string_view text) const {
    SmdNode node{i, 0, false, {}, false, 0, false};
    const std::string_view t = Trim(text);
    std::size_t n = 0;
    while (n < t.size() && !IsBlankByte(t[n]) && t[n] != '"') ++n;
    const IntegerWord number = ReadIntegerWord(t.substr(0, n));
    node.number = number.value;
    node.numberValid = number.valid && n > 0;
    const std::size_t open = t.find('"', n);
    std::string_view parentText;
    if (open != std::string_view::npos) {
      const std::size_t close = t.find('"', open + 1);
      if (close != std::string_view::npos) {
        node.name = t.substr(open + 1, close - open - 1);
        node.quoted = true;
        parentText = t.substr(close + 1);
      } else {
        node.name = t.substr(open + 1);
      }
    } else {
      std::string_view words[3];
      const std::size_t count = SplitWords(t, words, 3);
      if (count >= 2) node.name = words[1];
      if (count >= 3) parentText = words[2];
    }
    std::string_view parentWord;
    if (SplitWords(parentText, &parentWord, 1) >= 1) {
      const IntegerWord parent = ReadIntegerWord(parentWord);
      node.parent = parent.value;
      node.parentValid = parent.valid;
    }
    return node;
  }
};

}  // namespace

std::size_t NextMendableByte(std::string_view bytes, std::size_t from) {
  const char* const begin = bytes.data();
  const char* const end = begin + bytes.size();
  const char* p = begin + from;
  const auto hits = [](const char* at) {
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    return MendableBytes(b);
  };
  // Four steps a look, then the step that holds the byte.
  for (; end - p >= 64; p += 64) {
    const __m128i any =
        _mm_or_si128(_mm_or_si128(hits(p), hits(p + 16)), _mm_or_si128(hits(p + 32), hits(p + 48)));
    if (_mm_movemask_epi8(any) != 0) break;
  }
  for (; end - p >= 16; p += 16) {
    const int mask = _mm_movemask_epi8(hits(p));
    if (mask != 0) {
      return static_cast<std::size_t>(p - begin) +
             static_cast<unsigned>(__builtin_ctz(static_cast<unsigned>(mask)));
    }
  }
  while (p < end && !IsMendableByte(*p)) ++p;
  return static_cast<std::size_t>(p - begin);
}

std::size_t SplitWords(std::string_view text, std::string_view* words, std::size_t max) {
  std::size_t count = 0;
  std::size_t i = 0;
  const std::size_t size = text.size();
  for (;;) {
    while (i < size && IsBlankByte(text[i])) ++i;
    if (i == size) return count;
    const std::size_t start = i;
    while (i < size && !IsBlankByte(text[i])) ++i;
    if (count < max) words[count] = text.substr(start, i - start);
    ++count;
  }
}

std::string_view NormalKeywordForm(std::string_view text, char (&buffer)[256]) {
  // The longest form is "time -2147483648" or "vertexanimation"; 32 bytes leave room.
  constexpr std::size_t kLongest = 32;
  std::size_t n = 0;
  std::size_t i = 0;
  const std::size_t size = text.size();
  while (i < size && IsBlankByte(text[i])) ++i;
  while (i < size) {
    if (IsBlankByte(text[i])) {
      while (i < size && IsBlankByte(text[i])) ++i;
      if (i == size) break;
      if (n == kLongest) return {};
      buffer[n++] = ' ';
      continue;
    }
    if (n == kLongest) return {};
    buffer[n++] = Lower(text[i++]);
  }
  const std::string_view form(buffer, n);
  if (form == "nodes" || form == "end" || form == "skeleton" || form == "triangles" ||
      form == "vertexanimation") {
    return form;
  }
  for (const std::string_view word : {std::string_view("time "), std::string_view("version ")}) {
    if (form.size() > word.size() && form.substr(0, word.size()) == word) {
      // The number in decimal digits, a sign allowed.
      const std::string_view number = form.substr(word.size());
      std::size_t i = number[0] == '-' || number[0] == '+' ? 1 : 0;
      if (i == number.size()) continue;
      while (i < number.size() && number[i] >= '0' && number[i] <= '9') ++i;
      if (i == number.size()) return form;
    }
  }
  return {};
}

IntegerWord ReadIntegerWord(std::string_view text) {
  // The usual node number, one to three decimal digits, read here; the rules
  // give such a word its digits' value.
  const std::size_t n = text.size();
  if (n - 1 < 3) {
    std::int32_t value = 0;
    std::size_t i = 0;
    while (i < n && static_cast<unsigned>(text[i] - '0') < 10)
      value = 10 * value + (text[i++] - '0');
    if (i == n) return {value, true};
  }
  const ParsedInteger parsed = ParseIntegerChecked(text);
  return {parsed.value, parsed.valid};
}

VertexLinks ReadVertexLinks(const std::string_view* words, std::size_t wordCount) {
  VertexLinks links;
  if (wordCount <= kLinkWords - 1) return links;
  // The number of links is written in plain digits (an optional sign aside).
  const std::string_view number = words[kLinkWords - 1];
  std::size_t digits = number.size() > 0 && (number[0] == '+' || number[0] == '-') ? 1 : 0;
  if (digits == number.size()) return links;
  for (std::size_t i = digits; i < number.size(); ++i) {
    if (number[i] < '0' || number[i] > '9') return links;
  }
  const IntegerWord declared = ReadIntegerWord(number);
  if (!declared.valid || declared.value <= 0) return links;
  links.declared = static_cast<std::uint32_t>(declared.value);
  const std::size_t present = (wordCount - kLinkWords) / 2;
  links.count = static_cast<std::uint32_t>(present < links.declared ? present : links.declared);
  DecimalText best;
  bool haveBest = false;
  for (std::uint32_t k = 0; k < links.count; ++k) {
    DecimalText weight;
    if (!ParseDecimalText(words[kLinkWords + 1 + 2 * k], weight)) continue;
    if (!haveBest || CompareDecimalValues(weight, best) > 0) {
      best = weight;
      haveBest = true;
      links.heaviest = k;
    }
  }
  return links;
}

const SmdFrame* SmdDocument::BasePose() const {
  for (const SmdFrame& frame : frames) {
    if (frame.timeLine != kNoLine && frame.timeValid && frame.time == 0) return &frame;
  }
  return frames.empty() ? nullptr : &frames.front();
}

namespace {

// Reads bytes, the classifier's document's, into it; inline in each reading,
// so that the document's plain reading costs what it did before the others.
template <bool kLines, bool kVerdict>
[[gnu::always_inline]] inline void Read(Classifier<kLines, kVerdict>& classifier,
                                        std::string_view bytes) {
  SmdDocument& doc = classifier.doc;
  LineEndFinder<kVerdict> finder(bytes);
  // Each line is read as it is found: its role needs only the lines before it.
  std::uint32_t count = 0;
  for (std::size_t p = 0; p < bytes.size(); ++count) {
    if constexpr (!kLines) {
      // The outline records no data line, so most of a data section is
      // passed a look at a time.
      if ((classifier.state == State::Skeleton || classifier.state == State::Triangles) && p > 0) {
        std::uint32_t lines = 0;
        p = PassPlainLines(bytes, p, lines);
        classifier.PassDataLines(lines);
        count += lines;
        if (p == bytes.size()) break;
      }
    }
    const std::size_t stop = finder.Next(p);
    const std::size_t next = classifier.AddLine(count, p, stop);
    if constexpr (kVerdict) classifier.lineMendable = finder.Mendable();
    const std::string_view text(bytes.data() + p, stop - p);
    switch (classifier.state) {
      case State::Top:
        classifier.Top(count, text);
        break;
      case State::Nodes:
        classifier.Nodes(count, text);
        break;
      case State::Skeleton:
        classifier.Skeleton(count, text);
        break;
      case State::Triangles:
        classifier.Triangles(count, text);
        break;
      case State::Other:
        classifier.Other(count, text);
        break;
    }
    p = next;
    // The outline is wanted only when the verdict is yes.
    if constexpr (!kLines) {
      if (classifier.mends) return;
    }
  }
  if (classifier.section != kNoLine) {
    SmdSection& s = doc.sections[classifier.section];
    s.lineCount = count - s.firstLine;
    if (classifier.inFirstTriangles && classifier.place != 0) {
      doc.cutTriangleLines = classifier.place;
    }
  }
  doc.kind = doc.trianglesSection != kNoLine ? SmdKind::Model : SmdKind::Animation;
}

}  // namespace

SmdDocument ReadSmdDocument(std::string_view bytes, SmdReading reading) {
  SmdDocument doc;
  doc.bytes = bytes;
  // A guess from typical SMD lines; the table grows when it is short.
  doc.lines.reserve(bytes.size() / 48 + 16);
  if (reading == SmdReading::WithVerdict) {
    Classifier<true, true> classifier(doc);
    Read(classifier, bytes);
    doc.noMending = !classifier.mends;
  } else {
    Classifier<true, false> classifier(doc);
    Read(classifier, bytes);
  }
  return doc;
}

SmdOutline ReadSmdOutline(std::string_view bytes) {
  SmdDocument doc;
  doc.bytes = bytes;
  Classifier<false, true> classifier(doc);
  Read(classifier, bytes);
  SmdOutline outline;
  outline.needsNoMending = !classifier.mends;
  if (outline.needsNoMending) {
    outline.kind = doc.kind;
    outline.nodes = std::move(doc.nodes);
    outline.nodeLines = std::move(classifier.nodeLines);
  }
  return outline;
}

}  // namespace rigport
