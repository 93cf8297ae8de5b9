/*
 * Turns the bytes of the scale file into two settings, one per line. ReadScaleText wraps the bytes
 * as a text file and calls ParseSetting twice; each call takes the next line, so the scale must be
 * parsed before the switch. A line that is not a number draws a warning, and the run goes on with
 * 0.
 */
#include "modelexport/ScaleFile.hpp"

#include <cstring>

#include "base/Console.hpp"
#include "text/Lines.hpp"
#include "text/Numbers.hpp"

namespace rigport {
namespace {

// blankZeroes: an empty line reads as 0 too, silently; for the scale that
// zeroes every position, so it is said.
float ParseSetting(TextFile& file, const char* meaning, bool lfOnly, bool blankZeroes,
                   Console& console) {
  std::string_view line;
  ReadLine(file, line);
  const ParsedReal parsed = ParseRealChecked(line, 0.0f);
  if (parsed.valid) {
    if (blankZeroes && Trim(line).empty()) {
      console.Warn(
          std::string(kScaleFileName) +
          ": line 1: the line is empty or blank, so the position scale is 0 and every position "
          "will "
          "be written as 0");
    }
    return parsed.value;
  }
  if (lfOnly) {
    console.Warn(
        std::string(kScaleFileName) +
        " has LF-only line ends, and rigport reads lines ended by CR or CR LF: its lines read "
        "as one, which is not a number, so the " +
        meaning + " is 0");
  } else {
    // Quotes at most 40 characters, with control characters turned into spaces, so a long or
    // binary line still gives a one-line message.
    std::string shown(line.substr(0, 40));
    for (char& c : shown) {
      if (static_cast<unsigned char>(c) < 32) c = ' ';
    }
    console.Warn(std::string(kScaleFileName) + ": line " + std::to_string(file.lineNumber) + " \"" +
                 shown + "\" is not a plain decimal number, so the " + meaning + " is 0");
  }
  return parsed.value;
}

}  // namespace

ScaleSettings ReadScaleText(std::string_view data, Console& console) {
  TextFile file = TextFileView(kScaleFileName, data);
  // True for "1\n0\n", which has an LF and no CR; "1\r\n0\r\n" has both and gives false.
  const bool lfOnly = std::memchr(file.data.data(), '\n', file.data.size()) &&
                      !std::memchr(file.data.data(), '\r', file.data.size());
  ScaleSettings settings;
  settings.positionScale = ParseSetting(file, "position scale", lfOnly, true, console);
  // An empty second line gives 0 without a warning, and that leaves the fix off, since the export
  // acts on a switch above 0.
  settings.fixSwitch = ParseSetting(file, "fix switch", false, false, console);
  return settings;
}

}  // namespace rigport
