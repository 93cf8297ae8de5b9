/*
 * Gathers a check's problems in two stores: tallies, one for each code and severity, and singles,
 * whose severity can still be changed until Settle folds them in. Take reads the tallies alone, so
 * singles not yet settled are missing from its result. Take also moves the messages out, so it
 * serves once.
 */
#include "kit/check/Findings.hpp"

#include <algorithm>

#include "base/Console.hpp"

namespace rigport {

std::size_t Findings::AddSingle(ProblemCode code, Severity severity, std::uint32_t line,
                                std::string message) {
  singles_.push_back({code, severity, line, std::move(message)});
  return singles_.size() - 1;
}

Findings::Single* Findings::FindSingle(ProblemCode code) {
  for (Single& single : singles_) {
    if (single.code == code) return &single;
  }
  return nullptr;
}

void Findings::Settle(bool refused) {
  for (Single& single : singles_) {
    GradeError(refused, single.severity, single.message);
    Add(single.code, single.severity, single.line, [&] { return std::move(single.message); });
  }
  // Indices handed out by AddSingle and pointers from FindSingle are dead from here on.
  singles_.clear();
}

bool Findings::HasSeverity(Severity severity) const {
  for (const auto& byCode : tallies_) {
    if (byCode[static_cast<std::size_t>(severity)].count > 0) return true;
  }
  return std::any_of(singles_.begin(), singles_.end(),
                     [&](const Single& single) { return single.severity == severity; });
}

std::vector<Problem> Findings::Take() {
  std::vector<Problem> problems;
  for (std::size_t c = 0; c < kProblemCodeCount; ++c) {
    for (std::size_t s = 0; s < 3; ++s) {
      Tally& tally = tallies_[c][s];
      if (tally.count == 0) continue;
      std::string message = std::move(tally.message);
      if (tally.count > 1) {
        message += "; " + std::to_string(tally.count) + " lines like this, the first here";
      }
      problems.push_back({tally.line + 1, static_cast<Severity>(s), static_cast<ProblemCode>(c),
                          tally.count, std::move(message)});
    }
  }
  std::stable_sort(problems.begin(), problems.end(), [](const Problem& a, const Problem& b) {
    if (a.line != b.line) return a.line < b.line;
    // Puts errors first only while Severity's values rise towards Error; equal pairs keep the
    // order of their codes.
    return a.severity > b.severity;
  });
  return problems;
}

void GradeError(bool refused, Severity& severity, std::string& message) {
  if (severity != Severity::Error || refused) return;
  severity = Severity::Warning;
  message += "; as the file is stored, with its line ends, rigport reads it all the same";
}

std::string ShownText(std::string_view text) {
  constexpr std::size_t kShown = 48;
  std::string out(1, '\'');
  // Cut before escaping, so that no escape is split; the text shown can then exceed 48 characters.
  out += EscapeControls(text.substr(0, kShown));
  if (text.size() > kShown) out += "...";
  out += '\'';
  return out;
}

}  // namespace rigport
