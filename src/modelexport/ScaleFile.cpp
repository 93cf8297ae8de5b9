#include "modelexport/ScaleFile.hpp"

#include <cstring>

#include "base/Console.hpp"
#include "base/Files.hpp"
#include "base/RunError.hpp"
#include "text/Lines.hpp"
#include "text/Numbers.hpp"

namespace rigport {
namespace {

// blankZeroes: an empty line reads as 0 too, silently; for the scale that
// zeroes every position, so it is said.
float ParseSetting(TextFile& file, const char* meaning, bool lfOnly, bool blankZeroes) {
  std::string_view line;
  ReadLine(file, line);
  const ParsedReal parsed = ParseRealChecked(line, 0.0f);
  if (parsed.valid) {
    if (blankZeroes && Trim(line).empty()) {
      Warn(std::string(kScaleFileName) +
           ": line 1: the line is empty or blank, so the position scale is 0 and every position "
           "will "
           "be written as 0");
    }
    return parsed.value;
  }
  if (lfOnly) {
    Warn(std::string(kScaleFileName) +
         " has LF-only line ends, and rigport reads lines ended by CR or CR LF: its lines read "
         "as one, which is not a number, so the " +
         meaning + " is 0");
  } else {
    std::string shown(line.substr(0, 40));
    for (char& c : shown) {
      if (static_cast<unsigned char>(c) < 32) c = ' ';
    }
    Warn(std::string(kScaleFileName) + ": line " + std::to_string(file.lineNumber) + " \"" + shown +
         "\" is not a plain decimal number, so the " + meaning + " is 0");
  }
  return parsed.value;
}

}  // namespace

ScaleSettings ParseScaleText(std::string_view data) {
  TextFile file = TextFileFromBytes(kScaleFileName, data);
  const bool lfOnly = std::memchr(file.data.data(), '\n', file.data.size()) &&
                      !std::memchr(file.data.data(), '\r', file.data.size());
  ScaleSettings settings;
  settings.positionScale = ParseSetting(file, "position scale", lfOnly, true);
  settings.fixSwitch = ParseSetting(file, "fix switch", false, false);
  return settings;
}

ScaleSettings ReadScaleFile(std::uint32_t site, const std::string& containerPath) {
  FileBytes bytes;
  try {
    bytes = ReadWholeFile(kScaleFileName, site);
  } catch (const RunError& error) {
    if (error.Number() != kErrorMissingFile) throw;
    Fail(error.Number(), error.Site(),
         error.Detail() + "; \"" + containerPath +
             "\" now holds rigport's binary container, not the text. Make scale.txt in the "
             "working directory (for scale 1 and no fix: printf '1\\r\\n0\\r\\n' > scale.txt) "
             "and run again");
  }
  return ParseScaleText(bytes.view());
}

}  // namespace rigport
