#include "base/Console.hpp"

#include <cstdio>

namespace rigport {
namespace {
std::string pendingStdout;
bool warningsEnabled = true;
}  // namespace

void PrintLine(std::string_view line) {
  pendingStdout += line;
  pendingStdout += "\r\n";
}

std::string TakeStdout() {
  std::string out;
  out.swap(pendingStdout);
  return out;
}

std::string EscapeControls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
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
      out += kHex[byte >> 4];
      out += kHex[byte & 15];
    }
  }
  return out;
}

void PrintToStderr(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
}

void PrintErrorLine(std::string_view text) {
  const std::string line = "rigport: " + EscapeControls(text) + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
}

void Warn(std::string_view text) {
  if (!warningsEnabled) return;
  PrintErrorLine("warning: " + std::string(text));
}

void SetWarningsEnabled(bool enabled) {
  warningsEnabled = enabled;
}

}  // namespace rigport
