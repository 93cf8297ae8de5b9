#include "kit/cli/KitFix.hpp"

#include "base/Console.hpp"
#include "base/Paths.hpp"
#include "kit/check/SmdCheck.hpp"
#include "kit/cli/KitCheck.hpp"
#include "kit/files/InputFiles.hpp"
#include "kit/files/KitText.hpp"
#include "kit/files/OutputFiles.hpp"
#include "kit/smd/SmdFix.hpp"

namespace rigport {
namespace {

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

// in is the input's name as shown (escaped).
void Report(const std::string& in, const FixResult& fixed, bool bind, std::ostream& out) {
  const auto line = [&](FixChange change, const std::string& what) {
    const FixTally& tally = fixed.Of(change);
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
  if (bind && fixed.otherLinks > 0) {
    out << in << ": " << Counted(fixed.otherLinks, "weight link", "weight links")
        << " besides the heaviest of each vertex not kept (the mesh text binds one node per "
           "vertex)\n";
  }
  if (!fixed.changed) out << in << ": nothing to change; copied byte for byte\n";
}

}  // namespace

int RunFix(const FixCommandOptions& options, std::ostream& out, std::ostream& err) {
  const std::string shownOutput = EscapeControls(options.output);
  if (SameFile(options.input, options.output)) {
    err << "rigkit fix: \"" << shownOutput
        << "\" is the input file; write the fixed file to another one\n";
    return 2;
  }
  FileBuffer input;
  std::string error;
  if (!ReadWholeFile(options.input, input, error)) {
    err << "rigkit fix: " << EscapeControls(error) << '\n';
    return 2;
  }
  FixOptions fix;
  fix.bindFromLinks = options.bindFromLinks;
  // The input's memory goes back as the fix copies it: the file and its
  // rewrite are never both held whole.
  SmdDocument doc = ReadSmdDocument(input.Bytes());
  const FixResult fixed =
      FixSmdReleasing(doc, fix, [&input](std::size_t offset) { input.ReleaseBefore(offset); });
  const std::string_view written = fixed.changed ? std::string_view(fixed.bytes) : input.Bytes();
  // A copy is the input's document; a rewrite is read afresh, and the
  // input's lines go before it is.
  if (fixed.changed) doc = SmdDocument();
  if (!WriteFileReplacing(options.output, written, error)) {
    err << "rigkit fix: " << EscapeControls(error) << '\n';
    return 2;
  }
  if (!options.quiet) Report(EscapeControls(options.input), fixed, options.bindFromLinks, out);
  out.flush();

  // What is left in OUT for rigport, as rigkit check would name it.
  if (fixed.changed) doc = ReadSmdDocument(written);
  // A fix leaves its own output as it is; one that bound vertices by their
  // links may still have left a line a plain fix would write otherwise.
  const CheckResult remaining = options.bindFromLinks
                                    ? CheckDocument(doc, options.output)
                                    : CheckFixedDocument(doc, options.output);
  PrintProblemLines(shownOutput, remaining, Severity::Warning, err);
  if (remaining.verdict.refused) {
    err << "rigkit fix: rigport still refuses \"" << shownOutput
        << "\": no rewrite mends the errors above\n";
    return 1;
  }
  if (remaining.CountOf(Severity::Warning) > 0) {
    err << "rigkit fix: rigport reads \"" << shownOutput
        << "\", but no rewrite mends the warnings above\n";
  }
  return 0;
}

}  // namespace rigport
