// One unit of rigkit batch's work converted: a model by rigport r, then its
// animations by rigport s, each run's outputs kept aside (UnitRuns.hpp says
// where) until every run has ended; then the outputs that converted are
// recorded (size and hash) and renamed into the working folder together,
// under the temporaries' lock: so no file under a final name is ever
// partial or left from another model's run, and a stop leaves the working
// folder as it was. Every output is what rigport writes by hand: the runs
// read the same scale.txt and cache.dat, and the texts do not depend on
// their names.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "kit/batch/BatchOutcome.hpp"
#include "kit/batch/BatchPlan.hpp"
#include "kit/batch/UnitRuns.hpp"
#include "kit/smd/SmdDocument.hpp"
#include "kit/smd/SmdFix.hpp"

namespace rigport {

// A model's own run begun: its unit's runs and rigport r's outcome.
struct ModelRun {
  std::unique_ptr<UnitRuns> runs;
  RunOutcome outcome;
};

// rigport r on a model, its unit's runs begun in workDir (made already);
// output is its text's path below OUT as far as it is known (for messages).
// doc is the model's document when the caller has read it (null: read
// here); it is fixed unless strict. It may run before the animations are
// paired: its text is kept under a name no animation's text can have, and
// gets the unit's when it is committed. meanwhile runs while rigport does.
ModelRun RunModel(const ConvertSettings& settings, const BatchSource& source,
                  const std::string& workDir, const std::string& output, const SmdDocument* doc,
                  const std::function<void()>& meanwhile = {});

// The rest of the unit after its model's run: each animation by rigport s
// (fixed[source] when kept, else read and fixed here), then the outputs
// checked, hashed and committed. A refused model's animations are not
// converted. The outcome's files are set when everything converted.
// onRun is told of each animation's run as it ends.
UnitOutcome FinishUnit(const ConvertSettings& settings, const PlannedUnit& unit,
                       const std::vector<BatchSource>& sources, const std::string& workDir,
                       ModelRun modelRun,
                       const std::vector<std::unique_ptr<const FixResult>>& fixed,
                       const std::function<void(const RunOutcome&)>& onRun);

// A run's outcome as planned, before it runs: its source, its output below
// OUT and why that is renamed (for the model, its working folder's reason
// too).
RunOutcome PlannedOutcome(const PlannedUnit& unit, const PlannedRun& planned, bool model);

// The files a unit writes in its working folder: scale.txt, cache.dat, the
// model's text and the animations' texts.
std::vector<std::string> UnitFileNames(const PlannedUnit& unit);

// Whether every file is in dir as recorded (a regular file of that size
// and hash): a unit up to date.
bool FilesAreAsWritten(const std::string& dir, const std::vector<WrittenFile>& files);

}  // namespace rigport
