/*
 * Standard output and kept warnings gather in members that the Take calls swap with an empty
 * local, so a second take returns only what came since. ErrorLine escapes its whole text, so
 * callers add the LF afterwards; added before, it would be printed as a backslash and an n.
 */
#include "base/Console.hpp"

#include <cstdio>

namespace rigport {

void Console::PrintLine(std::string_view line) {
  stdout_ += line;
  stdout_ += "\r\n";
}

std::string Console::TakeStdout() {
  std::string out;
  out.swap(stdout_);
  return out;
}

void Console::Warn(std::string_view text) {
  std::string line = ErrorLine("warning: " + std::string(text));
  if (warnings_ == Warnings::kKept) {
    kept_.push_back(std::move(line));
    return;
  }
  line += '\n';
  PrintToStderr(line);
}

std::vector<std::string> Console::TakeWarnings() {
  std::vector<std::string> out;
  out.swap(kept_);
  return out;
}

std::string EscapeControls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    // Where char is signed, bytes from 128 up would compare as negative and be escaped, breaking
    // UTF-8 names.
    const unsigned char byte = static_cast<unsigned char>(c);
    if (byte >= 32 && byte != 127) {
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else {
      static constexpr char kHex[] = "0123456789ABCDEF";
      out += "\\x";
      // High half first: byte 27 gives 1 and 11, written \x1B.
      out += kHex[byte >> 4];
      out += kHex[byte & 15];
    }
  }
  return out;
}

std::string ErrorLine(std::string_view text) {
  return "rigport: " + EscapeControls(text);
}

void PrintToStderr(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
}

void PrintErrorLine(std::string_view text) {
  PrintToStderr(ErrorLine(text) + "\n");
}

}  // namespace rigport
