/*
 * Reads each given SMD file, has CheckSmd look for problems and reports them as text or as one
 * JSON document. In text form a file's problems go to out as soon as it is checked, with its
 * counts on err; in JSON form they are gathered and written after the last file. The exit code
 * sums up the whole run.
 */
#include "kit/KitCheck.hpp"

#include <nlohmann/json.hpp>

#include "kit/KitFiles.hpp"
#include "kit/SmdCheck.hpp"

namespace rigport {
namespace {

std::string_view KindName(SmdKind kind) {
  return kind == SmdKind::Model ? "model" : "animation";
}

// The plural is a plain s: 0 gives "0 errors", 1 gives "1 error".
std::string Counted(std::size_t n, std::string_view what) {
  return std::to_string(n) + " " + std::string(what) + (n == 1 ? "" : "s");
}

void PrintProblems(const std::string& file, const CheckResult& result, std::ostream& out,
                   std::ostream& err) {
  // A file without problems prints nothing, not even the line of counts.
  if (result.problems.empty()) return;
  for (const Problem& p : result.problems) {
    out << file << ':' << p.line << ": " << SeverityName(p.severity) << ": " << p.message << " ["
        << ProblemCodeName(p.code) << "]\n";
  }
  err << file << ": " << KindName(result.kind) << ", "
      << Counted(result.CountOf(Severity::Error), "error") << ", "
      << Counted(result.CountOf(Severity::Warning), "warning") << ", "
      << Counted(result.CountOf(Severity::Note), "note")
      << (result.verdict.refused ? "; rigport refuses it as it is" : "") << '\n';
}

}  // namespace

int RunCheck(const CheckOptions& options, std::ostream& out, std::ostream& err) {
  bool unreadable = false;
  bool flagged = false;
  nlohmann::ordered_json files = nlohmann::ordered_json::array();
  for (const std::string& file : options.files) {
    std::string bytes;
    std::string error;
    // An unreadable file does not stop the run; in JSON form it is absent from "files" and shows
    // only on err and in the exit code.
    if (!ReadWholeFileText(file, bytes, error)) {
      err << "rigkit check: " << error << '\n';
      unreadable = true;
      continue;
    }
    const CheckResult result = CheckSmd(bytes, file);
    // Notes alone do not flag a file.
    flagged |= result.CountOf(Severity::Error) + result.CountOf(Severity::Warning) > 0;
    if (!options.json) {
      PrintProblems(file, result, out, err);
      continue;
    }
    nlohmann::ordered_json problems = nlohmann::ordered_json::array();
    for (const Problem& p : result.problems) {
      problems.push_back({{"line", p.line},
                          {"severity", SeverityName(p.severity)},
                          {"code", ProblemCodeName(p.code)},
                          {"message", p.message}});
    }
    files.push_back({{"file", file}, {"kind", KindName(result.kind)}, {"problems", problems}});
  }
  if (options.json) {
    // Bytes that are not UTF-8 (in a file name or a quoted line) are replaced.
    const nlohmann::ordered_json document = {{"files", files}};
    out << document.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << '\n';
  }
  out.flush();
  // Unreadable comes first: 2 even when another file has errors.
  if (unreadable) return 2;
  return flagged ? 1 : 0;
}

}  // namespace rigport
