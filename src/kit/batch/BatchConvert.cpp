#include "kit/batch/BatchConvert.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "kit/batch/ContentHash.hpp"
#include "kit/files/InputFiles.hpp"
#include "kit/files/KitFiles.hpp"
#include "kit/files/KitSignals.hpp"

namespace rigport {

std::unique_ptr<UnitRuns> StartProcessRuns(const ConvertSettings& settings);  // ProcessRuns.cpp
std::unique_ptr<UnitRuns> StartLibraryRuns(const ConvertSettings& settings);  // LibraryRuns.cpp

namespace {

// The model's text until the unit commits it under its name: no
// animation's text has this name (those end in .txt).
constexpr const char* kModelText = "model.out";

// What a run's input holds while it runs.
struct HeldInput {
  std::string read;                        // the file, read here
  std::unique_ptr<const FixResult> fixed;  // its fix, when that changed it
};

// What rigport reads for a source, into input: the fix of doc (the
// caller's reading, or the file's read now) or kept (the fix made when the
// file was first read), when the fix changes the file; else the file's
// bytes when the runs read from memory and they are at hand, else the
// source where it is stored. With --strict the file as it is. False with a
// refusal in run when the file cannot be read.
bool PrepareInput(const ConvertSettings& settings, const UnitRuns& runs, const BatchSource& source,
                  const SmdDocument* doc, const FixResult* kept, HeldInput& held, RunInput& input,
                  RunOutcome& run) {
  if (kept != nullptr) {
    if (kept->changed) input = {kept->bytes, true, true};
    return true;
  }
  if (settings.strict) {
    if (doc != nullptr && runs.ReadsFromMemory()) input = {doc->bytes, true, false};
    return true;
  }
  std::optional<SmdDocument> read;
  if (doc == nullptr) {
    std::string error;
    if (!ReadWholeFileText(settings.sourceRoot + "/" + source.path, held.read, error)) {
      run.status = RunStatus::Refused;
      run.message = "rigkit: " + error;
      return false;
    }
    read.emplace(ReadSmdDocument(held.read));
    doc = &*read;
  }
  auto fixed = std::make_unique<const FixResult>(FixSmd(*doc, FixOptions{}));
  if (fixed->changed) {
    held.fixed = std::move(fixed);
    input = {held.fixed->bytes, true, true};
  } else if (runs.ReadsFromMemory()) {
    input = {doc->bytes, true, false};
    return true;
  }
  std::string().swap(held.read);  // not what is read
  return true;
}

}  // namespace

bool IsRegularFile(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::unique_ptr<UnitRuns> StartUnitRuns(const ConvertSettings& settings) {
  return settings.rigport.empty() ? StartLibraryRuns(settings) : StartProcessRuns(settings);
}

bool RenameTogether(const std::vector<UnitRuns::Rename>& files, std::string& error) {
  error = "rigkit: " + std::string(kInterrupted);  // unless finish runs
  const bool renamed = FinishTemporary(std::string(), [&] {
    for (const auto& [from, to] : files) {
      error = DestinationRefusal(to);
      if (!error.empty()) return false;
    }
    for (const auto& [from, to] : files) {
      if (::rename(from.c_str(), to.c_str()) == 0) continue;
      error = "rigkit: " + FileFailure("write", to, errno);
      return false;
    }
    return true;
  });
  if (renamed) error.clear();
  return renamed;
}

RunOutcome PlannedOutcome(const PlannedUnit& unit, const PlannedRun& planned, bool model) {
  RunOutcome run;
  run.source = planned.source;
  run.output = unit.directory + "/" + planned.outputName;
  run.renamed = planned.renamed;
  if (model && !unit.directoryRenamed.empty()) {
    run.renamed = unit.directoryRenamed + (run.renamed.empty() ? "" : "; " + run.renamed);
  }
  return run;
}

namespace {

// Removes what an earlier run left under names this unit did not write
// now: a text of a refused run would pass for its output.
void RemoveStale(const std::string& workDir, const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    const std::string path = workDir + "/" + name;
    if (IsRegularFile(path)) ::unlink(path.c_str());
  }
}

}  // namespace

std::string DestinationRefusal(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode)) return std::string();
  if (S_ISLNK(st.st_mode)) {
    return "rigkit: \"" + path +
           "\" is a symbolic link; remove it, rigkit batch writes through no link";
  }
  return "rigkit: \"" + path + "\" is no regular file; rigkit batch replaces regular files only";
}

std::vector<std::string> UnitFileNames(const PlannedUnit& unit) {
  std::vector<std::string> names = {"scale.txt", "cache.dat", unit.model.outputName};
  for (const PlannedRun& anim : unit.animations) names.push_back(anim.outputName);
  return names;
}

bool FilesAreAsWritten(const std::string& dir, const std::vector<WrittenFile>& files) {
  for (const WrittenFile& file : files) {
    std::uint64_t size = 0;
    std::uint64_t hash = 0;
    std::string error;
    struct stat st;
    const std::string path = dir + "/" + file.name;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
        static_cast<std::uint64_t>(st.st_size) != file.size) {
      return false;
    }
    if (!HashFile(path, size, hash, error) || size != file.size || hash != file.hash) return false;
  }
  return true;
}

ModelRun RunModel(const ConvertSettings& settings, const BatchSource& source,
                  const std::string& workDir, const std::string& output, const SmdDocument* doc,
                  const std::function<void()>& meanwhile) {
  ModelRun result;
  RunOutcome& run = result.outcome;
  run.output = output;
  run.status = RunStatus::Refused;
  const std::string text = output.substr(output.rfind('/') + 1);
  for (const std::string& name : {std::string("scale.txt"), std::string("cache.dat"), text}) {
    run.message = DestinationRefusal(workDir + "/" + name);
    if (!run.message.empty()) return result;
  }
  result.runs = StartUnitRuns(settings);
  if (!result.runs->Begin(workDir, run.message)) return result;
  try {
    run.message.clear();
    HeldInput held;
    RunInput input;
    if (!PrepareInput(settings, *result.runs, source, doc, nullptr, held, input, run)) {
      return result;
    }
    result.runs->Convert(true, source, input, kModelText, run, meanwhile);
  } catch (const std::exception& e) {
    run.status = RunStatus::Refused;
    run.message = std::string("rigkit: ") + e.what();
  }
  return result;
}

namespace {

// rigport s on one animation after its model.
RunOutcome ConvertAnimation(const ConvertSettings& settings, const PlannedUnit& unit,
                            const PlannedRun& anim, const std::vector<BatchSource>& sources,
                            const std::string& workDir, UnitRuns& runs,
                            const std::vector<std::unique_ptr<const FixResult>>& fixed) {
  RunOutcome run = PlannedOutcome(unit, anim, false);
  if (StopSignal() != 0) {
    run.message = kInterrupted;
    return run;
  }
  run.status = RunStatus::Refused;
  run.message = DestinationRefusal(workDir + "/" + anim.outputName);
  if (!run.message.empty()) return run;
  try {
    HeldInput held;
    RunInput input;
    if (!PrepareInput(settings, runs, sources[anim.source], nullptr, fixed[anim.source].get(), held,
                      input, run)) {
      return run;
    }
    runs.Convert(false, sources[anim.source], input, anim.outputName, run, {});
  } catch (const std::exception& e) {
    run.status = RunStatus::Refused;
    run.message = std::string("rigkit: ") + e.what();
  }
  return run;
}

// Nothing is committed after a stop: what converted is not done.
void MarkInterrupted(UnitOutcome& outcome) {
  const auto interrupted = [](RunOutcome& run) {
    if (run.status != RunStatus::Converted) return;
    run.status = RunStatus::NotConverted;
    run.message = kInterrupted;
  };
  interrupted(outcome.model);
  for (RunOutcome& run : outcome.animations) interrupted(run);
}

// The outputs of a converted model and of its animations that converted,
// recorded for the manifest and renamed into the working folder together.
// The names of the unit's texts that were not written now.
std::vector<std::string> CommitOutputs(const PlannedUnit& unit,
                                       const std::vector<BatchSource>& sources, UnitRuns& runs,
                                       UnitOutcome& outcome) {
  std::vector<UnitRuns::Rename> names = {
      {"scale.txt", "scale.txt"}, {"cache.dat", "cache.dat"}, {kModelText, unit.model.outputName}};
  std::vector<std::string> notWritten;
  for (std::size_t a = 0; a < unit.animations.size(); ++a) {
    const std::string& name = unit.animations[a].outputName;
    if (outcome.animations[a].status == RunStatus::Converted) {
      names.emplace_back(name, name);
    } else {
      notWritten.push_back(name);
    }
  }
  std::vector<WrittenFile> files;
  for (const auto& [from, to] : names) {
    WrittenFile file;
    if (!runs.Record(from, to, file)) break;
    files.push_back(file);
  }
  std::string error;
  if (runs.Commit(names, error)) {
    // The manifest records a unit only when all of it is written.
    if (notWritten.empty() && files.size() == names.size()) outcome.files = std::move(files);
    return notWritten;
  }
  outcome.model.status = StopSignal() != 0 ? RunStatus::NotConverted : RunStatus::Refused;
  outcome.model.message = error;
  for (RunOutcome& run : outcome.animations) {
    if (run.status != RunStatus::Converted) continue;
    run.status = RunStatus::NotConverted;
    run.message = "its model " + sources[unit.model.source].path + " was not converted";
  }
  return {};
}

}  // namespace

UnitOutcome FinishUnit(const ConvertSettings& settings, const PlannedUnit& unit,
                       const std::vector<BatchSource>& sources, const std::string& workDir,
                       ModelRun modelRun,
                       const std::vector<std::unique_ptr<const FixResult>>& fixed,
                       const std::function<void(const RunOutcome&)>& onRun) {
  UnitOutcome outcome;
  outcome.reached = true;
  outcome.model = std::move(modelRun.outcome);
  const RunOutcome planned = PlannedOutcome(unit, unit.model, true);
  outcome.model.source = planned.source;
  outcome.model.output = planned.output;
  outcome.model.renamed = planned.renamed;
  const bool modelConverted = outcome.model.status == RunStatus::Converted;
  for (const PlannedRun& anim : unit.animations) {
    RunOutcome run;
    if (modelConverted) {
      run = ConvertAnimation(settings, unit, anim, sources, workDir, *modelRun.runs, fixed);
    } else {
      run = PlannedOutcome(unit, anim, false);
      run.message = "its model " + sources[unit.model.source].path + " was not converted";
    }
    onRun(run);
    outcome.animations.push_back(std::move(run));
  }
  if (StopSignal() != 0) {
    MarkInterrupted(outcome);
    return outcome;
  }
  // A refused model leaves none of its unit's files: what an earlier run
  // left would pass for its outputs (its cache.dat for its skeleton).
  const std::vector<std::string> stale =
      modelConverted ? CommitOutputs(unit, sources, *modelRun.runs, outcome) : UnitFileNames(unit);
  if (StopSignal() == 0) RemoveStale(workDir, stale);
  return outcome;
}

}  // namespace rigport
