/*
 * Reads the given files one after another, checks each with CheckSmd and shows what was found,
 * either as text while it goes or as one JSON document at the end. RunCheck drives the loop and
 * keeps two flags across it, unreadable and flagged, from which the exit status is made. In text
 * form PrintProblems writes the problem lines through PrintProblemLines, which other commands can
 * call with a higher threshold, and then a summary on err.
 */
#include "kit/cli/KitCheck.hpp"

#include <nlohmann/json.hpp>

#include "base/Console.hpp"
#include "kit/check/SmdCheck.hpp"
#include "kit/files/InputFiles.hpp"
#include "kit/files/KitText.hpp"

namespace rigport {
namespace {

std::string_view KindName(SmdKind kind) {
  return kind == SmdKind::Model ? "model" : "animation";
}

// file is the name as shown: escaped.
void PrintProblems(const std::string& file, const CheckResult& result, std::ostream& out,
                   std::ostream& err) {
  // A file without problems prints nothing at all, not even its summary.
  if (result.problems.empty()) return;
  PrintProblemLines(file, result, Severity::Note, out);
  err << file << ": " << KindName(result.kind) << ", "
      << Counted(result.CountOf(Severity::Error), "error", "errors") << ", "
      << Counted(result.CountOf(Severity::Warning), "warning", "warnings") << ", "
      << Counted(result.CountOf(Severity::Note), "note", "notes")
      << (result.verdict.refused ? "; rigport refuses it as it is" : "") << '\n';
}

}  // namespace

void PrintProblemLines(const std::string& file, const CheckResult& result, Severity least,
                       std::ostream& out) {
  for (const Problem& p : result.problems) {
    // Relies on the Severity values being ordered from mildest to gravest.
    if (p.severity < least) continue;
    // rigport's own lines in a message name the file as it is.
    out << file << ':' << p.line << ": " << SeverityName(p.severity) << ": "
        << EscapeControls(p.message) << " [" << ProblemCodeName(p.code) << "]\n";
  }
}

int RunCheck(const CheckOptions& options, std::ostream& out, std::ostream& err) {
  bool unreadable = false;
  bool flagged = false;
  nlohmann::ordered_json files = nlohmann::ordered_json::array();
  for (const std::string& file : options.files) {
    FileBuffer bytes;
    std::string error;
    if (!ReadWholeFile(file, bytes, error)) {
      err << "rigkit check: " << EscapeControls(error) << '\n';
      // The file gets no JSON entry, but the ones after it are still checked.
      unreadable = true;
      continue;
    }
    const CheckResult result = CheckSmd(bytes.Bytes(), file);
    // Notes alone leave flagged unset, so a file with nothing but notes still ends in status 0.
    flagged |= result.CountOf(Severity::Error) + result.CountOf(Severity::Warning) > 0;
    if (!options.json) {
      PrintProblems(EscapeControls(file), result, out, err);
      continue;
    }
    nlohmann::ordered_json problems = nlohmann::ordered_json::array();
    for (const Problem& p : result.problems) {
      problems.push_back({{"line", p.line},
                          {"severity", SeverityName(p.severity)},
                          {"code", ProblemCodeName(p.code)},
                          {"message", p.message}});
    }
    nlohmann::ordered_json entry;
    AddName(entry, "file", file);
    entry["kind"] = KindName(result.kind);
    entry["problems"] = std::move(problems);
    files.push_back(std::move(entry));
  }
  if (options.json) {
    // Bytes that are not UTF-8 (in a quoted line; a name has file_bytes too) are replaced.
    const nlohmann::ordered_json document = {{"files", files}};
    // The default error handler would throw on bytes that are not UTF-8, and the whole document
    // would be lost.
    out << document.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << '\n';
  }
  out.flush();
  // Tested first, so one unreadable file gives 2 even when another has errors.
  if (unreadable) return 2;
  return flagged ? 1 : 0;
}

}  // namespace rigport
