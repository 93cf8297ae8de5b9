// The analysis behind `rigkit check`: every problem rigport would trip on or
// silently lose in a file, with its line, severity and a stable code.
//
// A file has at least one error exactly when rigport's own readers, run on
// its bytes, refuse it (kit/rigport/RigportVerdict.hpp). Each problem is judged as if
// every other problem that `rigkit fix` mends were mended: a keyword line
// rigport cannot use is an error when rigport would then find no other line
// for it, a warning when it would take a later one, a note when rigport never
// looks for it.
//
// Each problem's severity is decided where it is found, from rigport's
// reading of the file once mended and its verdict on the bytes, both known
// before the checks run; nothing is regraded afterwards (a refusal that
// nothing found explains is added last, as a finding of its own).
//
// Where a problem repeats, one Problem holds the count and the first line.
// Pure: no state beyond the arguments. The steps are in kit/check/CheckRun.hpp.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "kit/check/Problems.hpp"
#include "kit/rigport/RigportVerdict.hpp"
#include "kit/smd/SmdDocument.hpp"

namespace rigport {

struct CheckResult {
  SmdKind kind = SmdKind::Animation;
  std::vector<Problem> problems;  // by line, errors first on a line
  RigportVerdict verdict;         // rigport's readers on the bytes as they are

  std::size_t CountOf(Severity severity) const;
};

// Reads bytes leniently and checks them; name is the file name rigport's
// messages use.
CheckResult CheckSmd(std::string_view bytes, const std::string& name);

// The same for a document already read. rigport's verdict on its bytes comes
// from the check's own run of rigport's readers over its lines when that is
// how rigport reads the bytes (ReadsAsStored), else from a run on the bytes.
CheckResult CheckDocument(const SmdDocument& doc, const std::string& name);
// The same for a file rigkit fix wrote, which a fix leaves as it is.
CheckResult CheckFixedDocument(const SmdDocument& doc, const std::string& name);
// Both with rigport's verdict on the bytes given.
CheckResult CheckDocument(const SmdDocument& doc, const RigportVerdict& verdict);
CheckResult CheckFixedDocument(const SmdDocument& doc, const RigportVerdict& verdict);

}  // namespace rigport
