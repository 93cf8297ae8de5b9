#include "KitFuzzTargets.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "FuzzCheck.hpp"
#include "KitMendingReference.hpp"
#include "KitReferenceRules.hpp"
#include "base/Context.hpp"
#include "base/RunError.hpp"
#include "kit/check/SmdCheck.hpp"
#include "kit/rigport/RigportReport.hpp"
#include "kit/rigport/RigportVerdict.hpp"
#include "kit/smd/SmdFix.hpp"
#include "model/ReferenceModel.hpp"
#include "smd/ReadSmdAnimation.hpp"
#include "smd/ReadSmdReference.hpp"
#include "text/Lines.hpp"

namespace rigport::fuzz {
namespace {

// rigport's verdict, read here directly rather than through rigkit.
bool RigportRefuses(std::string_view bytes, SmdKind kind) {
  // Warnings dropped: a line on stderr per run slows the fuzzer.
  OwnedContext context(Console::Warnings::kDropped);
  try {
    TextFile counting = TextFileFromBytes(context.Blocks(), "in.smd", bytes);
    TextFile filling = TextFileFromBytes(context.Blocks(), "in.smd", bytes);
    if (kind == SmdKind::Model) {
      ReferenceModel model;
      ReadSmdReference(context, counting, filling, model);
    } else {
      PoseTable animation;
      ReadSmdAnimation(context, counting, filling, animation);
    }
  } catch (const RunError&) {
    return true;
  }
  return false;
}

bool HasError(const CheckResult& result) {
  return result.CountOf(Severity::Error) > 0;
}

// The lines cover the bytes exactly, in order.
void CheckLines(const SmdDocument& doc) {
  std::size_t at = 0;
  for (const SmdLine& line : doc.lines) {
    FUZZ_CHECK(line.begin == at);
    at = line.begin + line.length;
    const std::size_t ends[] = {0, 1, 2, 1, 3};
    at += ends[static_cast<std::size_t>(line.end)];
  }
  FUZZ_CHECK(at == doc.bytes.size());
}

// rigport's readers on the file's bytes and on rigkit's lines of it agree
// wherever those lines stand for rigport's: on files whose lines end in CR
// LF or CR.
void CheckReport(const SmdDocument& doc, bool refused) {
  const auto& ends = doc.lineEnds.count;
  if (ends[static_cast<std::size_t>(LineEnd::Lf)] > 0) return;
  if (ends[static_cast<std::size_t>(LineEnd::CrCrLf)] > 0) return;
  const RigportReport report = ReportRigport(doc, doc.kind);
  FUZZ_CHECK((report.stop != ReadStop::None) == refused);
}

void CheckProblems(const SmdDocument& doc, const CheckResult& result) {
  for (const Problem& p : result.problems) {
    // rigport's stop is always one of check's own findings; the fallback
    // code would mean a cause rigkit does not model.
    FUZZ_CHECK(p.code != ProblemCode::Refused);
    FUZZ_CHECK(p.line >= 1);
    FUZZ_CHECK(p.line <= (doc.LineCount() > 0 ? doc.LineCount() : 1));
    FUZZ_CHECK(p.count >= 1);
    FUZZ_CHECK(!p.message.empty());
  }
}

// check's verdict, taken from its own reading of the lines where that is
// rigport's reading of the bytes, is what rigport's readers say on the bytes,
// and the findings are those of a check given that verdict.
void CheckVerdict(const SmdDocument& doc, const CheckResult& checked, const std::string& name) {
  const RigportVerdict onBytes = ReadAsRigport(doc.bytes, doc.kind, name);
  FUZZ_CHECK(checked.verdict.refused == onBytes.refused);
  FUZZ_CHECK(checked.verdict.number == onBytes.number);
  FUZZ_CHECK(checked.verdict.detail == onBytes.detail);
  const CheckResult given = CheckDocument(doc, onBytes);
  FUZZ_CHECK(given.problems.size() == checked.problems.size());
  for (std::size_t k = 0; k < given.problems.size(); ++k) {
    FUZZ_CHECK(given.problems[k].message == checked.problems[k].message);
    FUZZ_CHECK(given.problems[k].severity == checked.problems[k].severity);
    FUZZ_CHECK(given.problems[k].line == checked.problems[k].line);
  }
}

}  // namespace

int FuzzKitFix(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const SmdDocument doc = ReadSmdDocument(bytes);
  CheckLines(doc);
  // The verdicts worked out as the lines are read are the plain one.
  FUZZ_CHECK(fuzz::VerdictMismatch(bytes, doc).empty());
  const bool refused = RigportRefuses(bytes, doc.kind);
  CheckReport(doc, refused);
  const CheckResult checked = CheckSmd(bytes, "in.smd");
  FUZZ_CHECK(checked.kind == doc.kind);
  FUZZ_CHECK(HasError(checked) == refused);
  CheckProblems(doc, checked);
  CheckVerdict(doc, checked, "in.smd");

  for (const bool bind : {false, true}) {
    FixOptions options;
    options.bindFromLinks = bind;
    const FixResult fixed = FixSmd(doc, options);
    if (!fixed.changed) FUZZ_CHECK(fixed.bytes == bytes);
    const std::string broken = FixPromiseBroken(bytes, fixed.bytes, bind);
    if (!broken.empty()) {
      std::fprintf(stderr, "fix breaks its promise: %s\n", broken.c_str());
      std::abort();
    }
    const SmdDocument again = ReadSmdDocument(fixed.bytes);
    FUZZ_CHECK(again.LineCount() == doc.LineCount());
    FUZZ_CHECK(again.kind == doc.kind);
    for (std::uint32_t i = 0; i < doc.LineCount(); ++i) {
      FUZZ_CHECK(again.lines[i].role == doc.lines[i].role);
    }
    const FixResult twice = FixSmd(again, options);
    FUZZ_CHECK(!twice.changed);
    FUZZ_CHECK(twice.bytes == fixed.bytes);
    // The fix that gives its input back as it goes writes the same bytes,
    // never asking to give back what it has yet to read.
    std::size_t givenBack = 0;
    const FixResult released = FixSmdReleasing(doc, options, [&](std::size_t offset) {
      FUZZ_CHECK(offset >= givenBack && offset <= bytes.size());
      givenBack = offset;
    });
    FUZZ_CHECK(released.changed == fixed.changed);
    FUZZ_CHECK(released.bytes == (fixed.changed ? fixed.bytes : std::string()));
    if (bind) continue;
    // check's fixed lines without a fixed file are the fixed file's lines.
    const MendedLines mended(doc);
    for (std::uint32_t i = 0; i < doc.LineCount(); ++i) FUZZ_CHECK(mended.Text(i) == again.Text(i));
    const bool fixedRefused = RigportRefuses(fixed.bytes, doc.kind);
    CheckReport(again, fixedRefused);
    const CheckResult after = CheckSmd(fixed.bytes, "out.smd");
    FUZZ_CHECK(HasError(after) == fixedRefused);
    CheckProblems(again, after);
    CheckVerdict(again, after, "out.smd");
    // fix's own check of what it wrote, which takes the lines as they are.
    const CheckResult asWritten = CheckFixedDocument(again, after.verdict);
    FUZZ_CHECK(asWritten.problems.size() == after.problems.size());
    for (std::size_t k = 0; k < after.problems.size(); ++k) {
      FUZZ_CHECK(asWritten.problems[k].message == after.problems[k].message);
      FUZZ_CHECK(asWritten.problems[k].line == after.problems[k].line);
    }
  }
  return 0;
}

}  // namespace rigport::fuzz
