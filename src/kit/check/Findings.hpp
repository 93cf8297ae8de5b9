// The findings of one check as they are gathered: repeated ones counted in
// place (the first line and its message kept), the few whose severity the
// run decides later kept apart as singles until then; and the way a message
// shows a line's text.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "kit/check/Problems.hpp"

namespace rigport {

class Findings {
 public:
  // message() makes the message; it runs only for the first line so far.
  template <typename Message>
  void Add(ProblemCode code, Severity severity, std::uint32_t line, Message message) {
    Tally& tally = tallies_[static_cast<std::size_t>(code)][static_cast<std::size_t>(severity)];
    if (tally.count == 0 || line < tally.line) {
      tally.line = line;
      tally.message = message();
    }
    ++tally.count;
  }

  struct Single {
    ProblemCode code;
    Severity severity;
    std::uint32_t line;
    std::string message;
  };
  // Returns the single's index in Singles().
  std::size_t AddSingle(ProblemCode code, Severity severity, std::uint32_t line,
                        std::string message);
  std::vector<Single>& Singles() { return singles_; }
  Single* FindSingle(ProblemCode code);

  // Folds the singles into the tallies, each error graded by GradeError;
  // after this only the tallies count.
  void Settle(bool refused);

  // Tallies and singles alike.
  bool HasSeverity(Severity severity) const;

  // The problems by line, errors first on a line.
  std::vector<Problem> Take();

 private:
  struct Tally {
    std::uint32_t line = 0;
    std::uint32_t count = 0;
    std::string message;
  };
  std::array<std::array<Tally, 3>, kProblemCodeCount> tallies_{};
  std::vector<Single> singles_;
};

// An error stands where rigport refuses the file as stored (refused);
// where it reads it all the same, the stored line ends hide what the error
// is about, and it is a warning that says so. Where the message is complete.
void GradeError(bool refused, Severity& severity, std::string& message);

// A line's text for a message, in single quotes: control bytes escaped as
// everywhere else, long text shortened.
std::string ShownText(std::string_view text);

}  // namespace rigport
