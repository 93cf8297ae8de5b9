/*
 * Runs the fix command: reads one SMD file, rewrites it in memory, writes the result to a second
 * path and then asks rigport's own reading whether it accepts the new bytes. RunFix drives these
 * steps in order, and the anonymous helpers turn the per-change tallies of FixSmd into report
 * lines on out. Failures go to err. The result is 0 when rigport accepts the output, 1 when it
 * still refuses it, and 2 when the paths clash or a file cannot be read or written.
 */
#include "kit/KitFix.hpp"

#include "base/Paths.hpp"
#include "kit/KitFiles.hpp"
#include "kit/RigportVerdict.hpp"
#include "kit/SmdCheck.hpp"
#include "kit/SmdFix.hpp"

namespace rigport {
namespace {

std::string Counted(std::uint64_t n, std::string_view one, std::string_view many) {
  return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

// "(lines 1, 2, 3, ...)": the first line numbers of a change.
std::string FirstLines(const FixTally& tally) {
  std::string text = tally.lines == 1 ? "(line " : "(lines ";
  const std::uint32_t shown = tally.lines < 3 ? tally.lines : 3;
  for (std::uint32_t k = 0; k < shown; ++k) {
    if (k > 0) text += ", ";
    text += std::to_string(tally.first[k] + 1);
  }
  if (tally.lines > shown) text += ", ...";
  return text + ")";
}

void Report(const std::string& in, const FixResult& fixed, bool bind, std::ostream& out) {
  const auto line = [&](FixChange change, const std::string& what) {
    const FixTally& tally = fixed.Of(change);
    // A change that touched no line is left out of the report; this also keeps first[0] from being
    // read when nothing was recorded.
    if (tally.lines == 0) return;
    out << in << ':' << tally.first[0] + 1 << ": " << what << ' ' << FirstLines(tally) << '\n';
  };
  const auto lines = [](const FixTally& t) { return Counted(t.lines, "line", "lines"); };
  line(FixChange::LineEnds, "line ends made CR LF: " + lines(fixed.Of(FixChange::LineEnds)));
  line(FixChange::Keywords, "keyword lines trimmed, lower-cased and single-spaced: " +
                                lines(fixed.Of(FixChange::Keywords)));
  line(FixChange::Tabs, "tabs between fields made spaces: " + lines(fixed.Of(FixChange::Tabs)));
  const FixTally& exponents = fixed.Of(FixChange::Exponents);
  line(FixChange::Exponents, "numbers with an exponent written in plain digits: " +
                                 Counted(exponents.items, "number", "numbers") + " in " +
                                 lines(exponents));
  const FixTally& kept = fixed.Of(FixChange::ExponentsKept);
  line(FixChange::ExponentsKept,
       "numbers with an exponent kept, as their line would pass 255 "
       "characters (rigport reads them as 0): " +
           Counted(kept.items, "number", "numbers") + " in " + lines(kept));
  line(FixChange::Bindings,
       "vertex lines bound to their heaviest weight link: " + lines(fixed.Of(FixChange::Bindings)));
  // Printed apart from the tallies because it concerns links dropped rather than lines rewritten,
  // and it matters only when binding was asked for.
  if (bind && fixed.otherLinks > 0) {
    out << in << ": " << Counted(fixed.otherLinks, "weight link", "weight links")
        << " besides the heaviest of each vertex not kept (the mesh text binds one node per "
           "vertex)\n";
  }
  if (!fixed.changed) out << in << ": nothing to change; copied byte for byte\n";
}

}  // namespace

int RunFix(const FixCommandOptions& options, std::ostream& out, std::ostream& err) {
  // Checked before any reading, since the write renames over its target and would replace the
  // user's source.
  if (SameFile(options.input, options.output)) {
    err << "rigkit fix: \"" << options.output
        << "\" is the input file; write the fixed file to another one\n";
    return 2;
  }
  std::string bytes;
  std::string error;
  if (!ReadWholeFileText(options.input, bytes, error)) {
    err << "rigkit fix: " << error << '\n';
    return 2;
  }
  const SmdDocument doc = ReadSmdDocument(bytes);
  FixOptions fix;
  fix.bindFromLinks = options.bindFromLinks;
  const FixResult fixed = FixSmd(doc, fix);
  if (!WriteFileReplacing(options.output, fixed.bytes, error)) {
    err << "rigkit fix: " << error << '\n';
    return 2;
  }
  if (!options.quiet) Report(options.input, fixed, options.bindFromLinks, out);
  // Sends the report out before errors may follow on err, so the two keep their order on a shared
  // terminal.
  out.flush();
  // The verdict comes after the write, so a refused output stays on disk for the user to correct.
  // It judges the bytes in memory, under the output's name.
  const RigportVerdict verdict = ReadAsRigport(fixed.bytes, doc.kind, options.output);
  if (!verdict.refused) return 0;
  // The fixed bytes are parsed anew so that the problems carry line numbers of the output, not of
  // the input.
  const CheckResult remaining = CheckDocument(ReadSmdDocument(fixed.bytes), verdict);
  for (const Problem& p : remaining.problems) {
    if (p.severity != Severity::Error) continue;
    err << options.output << ':' << p.line << ": error: " << p.message << " ["
        << ProblemCodeName(p.code) << "]\n";
  }
  err << "rigkit fix: rigport still refuses \"" << options.output
      << "\": no rewrite mends the errors above\n";
  return 1;
}

}  // namespace rigport
