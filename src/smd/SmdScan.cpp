#include "smd/SmdScan.hpp"

#include <cstring>
#include <string>

#include "base/Console.hpp"
#include "base/RunError.hpp"

namespace rigport {
namespace {

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

std::string Quoted(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '\n') {
      out += "\\n";
    } else if (static_cast<unsigned char>(c) < 32) {
      out += ' ';
    } else {
      out += c;
    }
  }
  out += '"';
  return out;
}

}  // namespace

std::string WhereInFile(const TextFile& file) {
  return file.name + ": line " + std::to_string(file.lineNumber) + ": ";
}

void WarnLines(const TextFile& file, const LineTally& tally, const std::string& text) {
  if (tally.count == 0 || LineEndsDoubled(file)) return;
  Warn(file.name + ": line " + std::to_string(tally.first) + ": " + text);
}

bool LineEndsDoubled(const TextFile& file) {
  const char* const end = file.data.data() + file.data.size();
  const char* cr = FindCarriageReturn(file.data.data(), end);
  return cr != nullptr && end - cr >= 3 && cr[1] == '\r' && cr[2] == '\n';
}

void WarnDoubledLineEnds(const TextFile& file, std::string_view converted) {
  if (!LineEndsDoubled(file)) return;
  Warn(file.name +
       ": line 1: the lines end in CR CR LF, which rigport reads as an empty line after every "
       "line: every section counts twice its lines, and the " +
       std::string(converted) +
       " it converts are not the file's (rigkit fix IN OUT makes a copy rigport reads)");
}

void WarnShortPoseLines(const TextFile& file, const LineTally& shortLines, std::uint32_t poses) {
  WarnLines(file, shortLines,
            std::to_string(shortLines.count) + " of " + std::to_string(poses) +
                " pose lines have fewer than 7 fields; the missing fields read as 0");
}

void FailAtEndOfFile(TextFile& file, std::string_view expectation, std::string_view keyword,
                     std::size_t searchStart, std::uint32_t searchStartLine, std::uint32_t site,
                     std::string_view hint) {
  std::string detail = WhereInFile(file) + "end of file " + std::string(expectation);
  const bool hasCr = std::memchr(file.data.data(), '\r', file.data.size()) != nullptr;
  const bool hasLf = std::memchr(file.data.data(), '\n', file.data.size()) != nullptr;
  if (hasLf && !hasCr) {
    detail +=
        "; its lines end in LF only, and rigport reads lines ended by CR or CR LF (rigkit fix IN "
        "OUT makes a copy rigport reads)";
  } else if (!keyword.empty()) {
    // A line that is the keyword but for blanks or case is the usual cause.
    file.pos = searchStart;
    file.lineNumber = searchStartLine;
    std::string_view line;
    while (ReadLine(file, line)) {
      // An exact match here was read as data (a short block), so it is no near miss.
      if (LineIs(line, keyword)) continue;
      if (EqualsIgnoringCase(Trim(line), keyword)) {
        detail += "; line " + std::to_string(file.lineNumber) + " reads " + Quoted(line) +
                  ", but keyword lines must match exactly";
        break;
      }
    }
  }
  if (!hint.empty()) {
    detail += "; ";
    detail += hint;
  }
  Fail(kErrorShortRead, site, std::move(detail));
}

void SearchKeyword(TextFile& file, std::string_view keyword, std::uint32_t site,
                   std::string_view hint) {
  const std::size_t start = file.pos;
  const std::uint32_t startLine = file.lineNumber;
  std::string_view line;
  while (ReadLine(file, line)) {
    if (LineIs(line, keyword)) return;
  }
  FailAtEndOfFile(file, "before a line \"" + std::string(keyword) + "\"", keyword, start, startLine,
                  site, hint);
}

std::uint32_t CountSectionLines(TextFile& file, std::string_view section, std::uint32_t site) {
  const std::size_t start = file.pos;
  const std::uint32_t startLine = file.lineNumber;
  std::uint32_t count = 0;
  std::string_view line;
  while (ReadLine(file, line)) {
    if (LineIs(line, "end")) return count;
    ++count;
  }
  FailAtEndOfFile(file, "before \"end\" closed the " + std::string(section) + " section", "end",
                  start, startLine, site);
}

void FailNoDataLine(TextFile& file, std::string_view what, std::uint32_t site) {
  FailAtEndOfFile(file, "where " + std::string(what) + " should be", {}, file.pos, file.lineNumber,
                  site);
}

std::string_view ReadDataLine(TextFile& file, std::string_view what, std::uint32_t site) {
  std::string_view line;
  if (!ReadLine(file, line)) FailNoDataLine(file, what, site);
  return line;
}

}  // namespace rigport
