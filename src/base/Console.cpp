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

void Warn(std::string_view text) {
  if (!warningsEnabled) return;
  std::string line = "rigport: warning: ";
  line += text;
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
}

void SetWarningsEnabled(bool enabled) {
  warningsEnabled = enabled;
}

}  // namespace rigport
