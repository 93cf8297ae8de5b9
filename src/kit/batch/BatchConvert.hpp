// One unit of rigkit batch's work converted: a model by rigport r, then its
// animations by rigport s, all in a run folder of its own inside the
// model's working folder (`.rigkit-run-XXXXXX`), which holds scale.txt and
// receives rigport's outputs and cache.dat. Once every run has ended the
// outputs that converted are checked (each must be a regular file),
// hashed, and renamed into the working folder together, under the
// temporaries' lock: so no file under a final name is ever partial or left
// from another model's run, and a stop leaves the working folder as it was.
// Every output is what rigport writes by hand: it runs in a folder holding
// the same scale.txt and cache.dat, and its texts do not depend on their
// names.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "kit/batch/BatchOutcome.hpp"
#include "kit/batch/BatchPlan.hpp"
#include "kit/smd/SmdDocument.hpp"
#include "kit/smd/SmdFix.hpp"

namespace rigport {

struct ConvertSettings {
  std::string rigport;     // the program
  std::string scaleText;   // scale.txt's bytes
  bool strict = false;     // convert the files as they are stored, without the fix
  std::string sourceRoot;  // SRC, resolved
  std::string outputRoot;  // OUT, resolved
};

// A run folder: made in a working folder, registered as a temporary (a stop
// removes it), removed when the object goes unless its files were committed.
class RunFolder {
 public:
  RunFolder() = default;
  RunFolder(const RunFolder&) = delete;
  RunFolder& operator=(const RunFolder&) = delete;
  ~RunFolder();

  // Makes it in workDir with scale.txt; false with a message.
  bool Make(const std::string& workDir, std::string_view scaleText, std::string& error);
  const std::string& Path() const { return path_; }

  // Renames each file (its name here, its name in workDir) into workDir,
  // all under the temporaries' lock, and removes the folder. False with a
  // message when a name in workDir is no longer a regular file or free, a
  // rename fails or a stop came first.
  using Rename = std::pair<std::string, std::string>;
  bool Commit(const std::vector<Rename>& files, const std::string& workDir, std::string& error);

 private:
  std::string path_;
};

// Why an output cannot go to path in a working folder: it is a symbolic
// link (batch writes through none) or no regular file. Empty when it can.
std::string DestinationRefusal(const std::string& path);

// A model's own run begun: its run folder and rigport r's outcome in it.
struct ModelRun {
  std::unique_ptr<RunFolder> folder;
  RunOutcome outcome;
};

// rigport r on a model in a new run folder of workDir (made already); output
// is its text's path below OUT as far as it is known (for messages). doc is
// the model's document when the caller has read it (null: read here); it
// is fixed unless strict. It may run before the animations are paired: in
// the run folder the text has a name no animation's text can have, and gets
// the unit's when it is committed. meanwhile runs while rigport does.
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
