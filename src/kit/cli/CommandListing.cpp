/*
 * Builds the text shown for a command line that names no known command. CommandListing puts the
 * complaint first, cuts a leading option down to its name and asks NearestCommand for a
 * suggestion, which measures the typed word against the command names with EditDistance. Nothing
 * here prints or keeps state between calls: the caller gets one finished string.
 */
#include "kit/cli/CommandListing.hpp"

#include <algorithm>
#include <numeric>

#include "base/Console.hpp"

namespace rigport {

std::size_t EditDistance(std::string_view a, std::string_view b) {
  // Three rows of the table: two back for the swap, one back, this one.
  std::vector<std::size_t> before(b.size() + 1), last(b.size() + 1), row(b.size() + 1);
  std::iota(last.begin(), last.end(), std::size_t{0});
  for (std::size_t i = 1; i <= a.size(); ++i) {
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t substitute = last[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1);
      row[j] = std::min({last[j] + 1, row[j - 1] + 1, substitute});
      // The tests on i and j keep the indexes two back in range, and keep row 1 from reading
      // before, which holds no row of the table yet.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        row[j] = std::min(row[j], before[j - 2] + 1);
      }
    }
    std::swap(before, last);
    std::swap(last, row);
  }
  return last[b.size()];
}

std::string_view NearestCommand(std::string_view typed,
                                const std::vector<CommandSummary>& commands) {
  std::string_view nearest;
  std::size_t best = 0;
  for (const CommandSummary& command : commands) {
    const std::size_t distance = EditDistance(typed, command.name);
    // "exprot" for "export" stands, as 3 * 1 is within 6; two edits against a five-letter name
    // give 6 > 5 and drop out.
    if (3 * distance > std::max(typed.size(), command.name.size())) continue;
    if (nearest.empty() || distance < best) {
      nearest = command.name;
      best = distance;
    }
  }
  return nearest;
}

std::string CommandListing(std::string_view typed, const std::vector<CommandSummary>& commands) {
  std::string out;
  if (!typed.empty()) {
    // An option before any command: its name, without a value given with '='.
    const bool option = typed.front() == '-';
    if (option) typed = typed.substr(0, typed.find('='));
    out = std::string("rigkit: unknown ") + (option ? "option" : "command") + " \"" +
          EscapeControls(typed) + "\"";
    // For dashes alone find_first_not_of gives npos; std::min cuts it to the length, as substr
    // throws for a start past the end.
    const std::string_view nearest = NearestCommand(
        typed.substr(std::min(typed.find_first_not_of('-'), typed.size())), commands);
    if (!nearest.empty()) out += "; did you mean \"" + std::string(nearest) + "\"?";
    out += '\n';
  }
  out += "usage: rigkit COMMAND ARGUMENTS... (rigkit COMMAND --help for its options)\ncommands:\n";
  std::size_t width = 0;
  for (const CommandSummary& command : commands) width = std::max(width, command.name.size());
  for (const CommandSummary& command : commands) {
    out += "  " + command.name + std::string(width + 2 - command.name.size(), ' ') +
           command.description + '\n';
  }
  return out;
}

}  // namespace rigport
