/*
 * Builds the wording of the readers' warnings and error lines, and tests the raw bytes for the
 * line-end patterns that explain them. Nothing here moves a read position or stops the run: the
 * texts go back to the caller or to the console. The templates in the header call these functions
 * once a search has failed, trying each line again for a near miss.
 */
#include "smd/SmdScan.hpp"

#include <cstring>
#include <string>

#include "base/Console.hpp"

namespace rigport {
namespace {

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    // Folds A to Z only, so the result does not depend on the locale.
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// Keeps the quoted text on one line: a LF shows as \n, other bytes below 32 as a blank.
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

std::string WhereInFile(const std::string& name, std::uint32_t line) {
  return name + ": line " + std::to_string(line) + ": ";
}

void WarnLines(const Context& context, const std::string& name, bool doubled,
               const LineTally& tally, const std::string& text) {
  if (tally.count == 0 || doubled) return;
  context.console.Warn(name + ": line " + std::to_string(tally.first) + ": " + text);
}

bool LineEndsDoubled(const TextFile& file) {
  const char* const end = file.data.data() + file.data.size();
  const char* cr = FindCarriageReturn(file.data.data(), end);
  // Only the first CR is looked at. The length test comes before cr[1] and cr[2], so a CR among
  // the last two bytes gives false.
  return cr != nullptr && end - cr >= 3 && cr[1] == '\r' && cr[2] == '\n';
}

bool LfOnly(const TextFile& file) {
  // One CR anywhere makes this false, and so does an empty file, which has no LF.
  return std::memchr(file.data.data(), '\n', file.data.size()) != nullptr &&
         std::memchr(file.data.data(), '\r', file.data.size()) == nullptr;
}

void WarnDoubledLineEnds(const Context& context, const TextFile& file, std::string_view converted) {
  if (!LineEndsDoubled(file)) return;
  context.console.Warn(
      file.name +
      ": line 1: the lines end in CR CR LF, which rigport reads as an empty line after every "
      "line: every section counts twice its lines, and the " +
      std::string(converted) +
      " it converts are not the file's (rigkit fix IN OUT makes a copy rigport reads)");
}

std::string ShortPoseLinesText(const LineTally& shortLines, std::uint32_t poses) {
  return std::to_string(shortLines.count) + " of " + std::to_string(poses) +
         " pose lines have fewer than 7 fields; the missing fields read as 0";
}

std::string_view LfOnlyNote() {
  return "; its lines end in LF only, and rigport reads lines ended by CR or CR LF (rigkit fix IN "
         "OUT makes a copy rigport reads)";
}

std::string NearMissNote(std::string_view line, std::string_view keyword,
                         std::uint32_t lineNumber) {
  // An exact match here was read as data (a short block), so it is no near miss.
  if (LineIs(line, keyword) || !EqualsIgnoringCase(Trim(line), keyword)) return {};
  return "; line " + std::to_string(lineNumber) + " reads " + Quoted(line) +
         ", but keyword lines must match exactly";
}

}  // namespace rigport
