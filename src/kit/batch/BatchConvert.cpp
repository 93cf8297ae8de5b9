#include "kit/batch/BatchConvert.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>

#include "base/Console.hpp"
#include "kit/batch/ContentHash.hpp"
#include "kit/batch/RigportProcess.hpp"
#include "kit/files/InputFiles.hpp"
#include "kit/files/KitFiles.hpp"
#include "kit/files/KitSignals.hpp"

namespace rigport {
namespace {

constexpr std::string_view kWarningPrefix = "rigport: warning: ";
// Names in a run folder that no output has (those end in .txt).
constexpr const char* kInputName = "input.smd";
constexpr const char* kModelText = "model.out";
constexpr const char* kInterrupted = "rigkit batch was interrupted before it was done";

// A new file in a run folder (no link can be there: the folder is private).
bool WriteNewFile(const std::string& path, std::string_view bytes, const std::string& shown,
                  std::string& error) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    error = FileFailure("write", shown, errno);
    return false;
  }
  bool ok = WriteAll(fd, bytes);
  int err = errno;
  if (::close(fd) != 0 && ok) {
    ok = false;
    err = errno;
  }
  if (!ok) error = FileFailure("write", shown, err);
  return ok;
}

bool IsRegularFile(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
  if (from.empty()) return;
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

// rigport's standard output and error read into the outcome: its stop
// line, its line for standard error and its warnings.
void ReadRigportResult(const ProcessResult& process, std::string err, RunOutcome& run) {
  std::vector<std::string> others;
  std::size_t begin = 0;
  while (begin < err.size()) {
    std::size_t end = err.find('\n', begin);
    if (end == std::string::npos) end = err.size();
    std::string line = err.substr(begin, end - begin);
    begin = end + 1;
    if (line.empty()) continue;
    if (line.compare(0, kWarningPrefix.size(), kWarningPrefix) == 0) {
      run.warnings.push_back(std::move(line));
    } else {
      others.push_back(std::move(line));
    }
  }
  if (process.exitStatus == 0) {
    run.status = RunStatus::Converted;
    return;
  }
  run.status = RunStatus::Refused;
  const std::size_t stop = process.out.rfind("RunError #");
  if (process.exitStatus == 4 && stop != std::string::npos) {
    int number = 0;
    char site[9] = {};
    if (std::sscanf(process.out.c_str() + stop, "RunError #%d at %8[0-9A-F]", &number, site) == 2) {
      run.stopped = true;
      run.stopNumber = number;
      run.stopSite = site;
    }
  }
  std::string message;
  for (const std::string& line : others) message += (message.empty() ? "" : "; ") + line;
  if (!run.stopped) {
    const std::string how = process.signal != 0
                                ? "rigport was ended by signal " + std::to_string(process.signal)
                                : "rigport ended with status " + std::to_string(process.exitStatus);
    message = message.empty() ? how : how + ": " + message;
  }
  run.message = message;
}

// One rigport run in the run folder: mode r or s on the source, its text to
// outputName there. bytes, when given, are what rigport reads (the fixed
// file); else it reads the source where it is.
void RunRigport(const ConvertSettings& settings, const RunFolder& folder, char mode,
                const BatchSource& source, const std::string& outputName, const std::string* bytes,
                RunOutcome& run, const std::function<void()>& meanwhile = {}) {
  const std::string sourcePath = settings.sourceRoot + "/" + source.path;
  std::string input = sourcePath;
  if (bytes != nullptr) {
    input = folder.Path() + "/" + kInputName;
    std::string error;
    if (!WriteNewFile(input, *bytes, "the fixed copy of " + source.path, error)) {
      ::unlink(input.c_str());
      run.status = RunStatus::Refused;
      run.message = "rigkit: " + error;
      return;
    }
  }
  const ProcessResult process = RunInDirectory(
      settings.rigport, {std::string(1, mode), input, outputName}, folder.Path(), meanwhile);
  if (bytes != nullptr) ::unlink(input.c_str());
  if (StopSignal() != 0) {  // its child was ended, or its outputs go unused
    run.status = RunStatus::NotConverted;
    run.message = kInterrupted;
    return;
  }
  if (!process.started || !process.error.empty()) {
    run.status = RunStatus::Refused;
    run.message = "rigkit: " + process.error;
    return;
  }
  // rigport's messages name the source by its path below SRC, and the text
  // by its path below OUT, not the run folder's names.
  std::string err = process.err;
  ReplaceAll(err, input, EscapeControls(source.path));
  ReplaceAll(err, "\"" + outputName + "\"", "\"" + EscapeControls(run.output) + "\"");
  ReadRigportResult(process, std::move(err), run);
  if (run.status != RunStatus::Converted) return;
  // A program that ends well without writing is no conversion.
  std::vector<std::string> expected = {outputName};
  if (mode == 'r') expected.push_back("cache.dat");
  for (const std::string& name : expected) {
    if (IsRegularFile(folder.Path() + "/" + name)) continue;
    run.status = RunStatus::Refused;
    run.message = "rigkit: rigport ended with status 0 but wrote no regular file \"" +
                  EscapeControls(name == outputName ? run.output : name) + "\"";
    return;
  }
}

// The bytes rigport reads for a source: the fix of doc, or of the file read
// now; null when the fix leaves them as they are (rigport reads the source
// itself) or with --strict. A refusal in run when the file cannot be read.
std::unique_ptr<const FixResult> FixedInput(const ConvertSettings& settings,
                                            const BatchSource& source, const SmdDocument* doc,
                                            RunOutcome& run) {
  if (settings.strict) return nullptr;
  std::string bytes;
  std::optional<SmdDocument> read;
  if (doc == nullptr) {
    std::string error;
    if (!ReadWholeFileText(settings.sourceRoot + "/" + source.path, bytes, error)) {
      run.status = RunStatus::Refused;
      run.message = "rigkit: " + error;
      return nullptr;
    }
    read.emplace(ReadSmdDocument(bytes));
    doc = &*read;
  }
  auto fixed = std::make_unique<const FixResult>(FixSmd(*doc, FixOptions{}));
  return fixed->changed ? std::move(fixed) : nullptr;
}

}  // namespace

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

RunFolder::~RunFolder() {
  if (!path_.empty()) ForgetTemporary(path_);
}

bool RunFolder::Make(const std::string& workDir, std::string_view scaleText, std::string& error) {
  path_ = MakeTemporary([&] {
    std::string path = workDir + "/.rigkit-run-XXXXXX";
    return ::mkdtemp(path.data()) != nullptr ? path : std::string();
  });
  if (path_.empty()) {
    error = errno == EINTR ? "rigkit: " + std::string(kInterrupted)
                           : "rigkit: " + FileFailure("make a folder in", workDir, errno);
    return false;
  }
  if (!WriteNewFile(path_ + "/scale.txt", scaleText, workDir + "/scale.txt", error)) {
    error = "rigkit: " + error;
    return false;
  }
  return true;
}

bool RunFolder::Commit(const std::vector<Rename>& files, const std::string& workDir,
                       std::string& error) {
  error = "rigkit: " + std::string(kInterrupted);  // unless finish runs
  // Keyed apart from the folder, which stays recorded until it is removed
  // below: a stop meanwhile still removes what is left in it.
  const bool renamed = FinishTemporary(path_ + "/", [&] {
    for (const auto& [from, to] : files) {
      error = DestinationRefusal(workDir + "/" + to);
      if (!error.empty()) return false;
    }
    for (const auto& [from, to] : files) {
      const std::string target = workDir + "/" + to;
      if (::rename((path_ + "/" + from).c_str(), target.c_str()) == 0) continue;
      error = "rigkit: " + FileFailure("write", target, errno);
      return false;
    }
    return true;
  });
  ForgetTemporary(path_);
  path_.clear();
  if (renamed) error.clear();
  return renamed;
}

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
  result.folder = std::make_unique<RunFolder>();
  if (!result.folder->Make(workDir, settings.scaleText, run.message)) return result;
  try {
    run.message.clear();
    const std::unique_ptr<const FixResult> fixed = FixedInput(settings, source, doc, run);
    if (!run.message.empty()) return result;
    RunRigport(settings, *result.folder, 'r', source, kModelText, fixed ? &fixed->bytes : nullptr,
               run, meanwhile);
  } catch (const std::exception& e) {
    run.status = RunStatus::Refused;
    run.message = std::string("rigkit: ") + e.what();
  }
  return result;
}

namespace {

// rigport s on one animation in the run folder after its model.
// The outputs of a run folder hashed for the manifest, each as soon as it
// is written and, where it can be, while rigport converts the next file.
class OutputHashes {
 public:
  explicit OutputHashes(const RunFolder& folder) : folder_(folder) {}

  void Add(const std::string& name) { pending_.push_back(name); }
  void HashPending() {
    for (const std::string& name : pending_) {
      WrittenFile file{name, 0, 0};
      std::string error;  // an output that cannot be read is not recorded
      if (HashFile(folder_.Path() + "/" + name, file.size, file.hash, error)) hashed_[name] = file;
    }
    pending_.clear();
  }
  // The file written as name, recorded under its final name; false when it
  // could not be hashed.
  bool Take(const std::string& name, const std::string& as, WrittenFile& file) {
    HashPending();
    const auto found = hashed_.find(name);
    if (found == hashed_.end()) return false;
    file = found->second;
    file.name = as;
    return true;
  }

 private:
  const RunFolder& folder_;
  std::vector<std::string> pending_;
  std::map<std::string, WrittenFile> hashed_;
};

RunOutcome ConvertAnimation(const ConvertSettings& settings, const PlannedUnit& unit,
                            const PlannedRun& anim, const std::vector<BatchSource>& sources,
                            const std::string& workDir, const RunFolder& folder,
                            const std::vector<std::unique_ptr<const FixResult>>& fixed,
                            OutputHashes& hashes) {
  RunOutcome run = PlannedOutcome(unit, anim, false);
  if (StopSignal() != 0) {
    run.message = kInterrupted;
    return run;
  }
  run.status = RunStatus::Refused;
  run.message = DestinationRefusal(workDir + "/" + anim.outputName);
  if (!run.message.empty()) return run;
  try {
    std::unique_ptr<const FixResult> read;
    const FixResult* input = fixed[anim.source].get();
    if (input == nullptr) {
      read = FixedInput(settings, sources[anim.source], nullptr, run);
      if (!run.message.empty()) return run;
      input = read.get();
    }
    RunRigport(settings, folder, 's', sources[anim.source], anim.outputName,
               input != nullptr && input->changed ? &input->bytes : nullptr, run,
               [&] { hashes.HashPending(); });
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
// hashed for the manifest and renamed into the working folder together.
// The names of the unit's texts that were not written now.
std::vector<std::string> CommitOutputs(const PlannedUnit& unit,
                                       const std::vector<BatchSource>& sources,
                                       const std::string& workDir, RunFolder& folder,
                                       OutputHashes& hashes, UnitOutcome& outcome) {
  std::vector<RunFolder::Rename> names = {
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
    if (!hashes.Take(from, to, file)) break;
    files.push_back(file);
  }
  std::string error;
  if (folder.Commit(names, workDir, error)) {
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
  std::optional<OutputHashes> hashes;
  if (modelConverted) {
    hashes.emplace(*modelRun.folder);
    for (const char* name : {"scale.txt", "cache.dat", kModelText}) hashes->Add(name);
  }
  for (const PlannedRun& anim : unit.animations) {
    RunOutcome run;
    if (modelConverted) {
      run = ConvertAnimation(settings, unit, anim, sources, workDir, *modelRun.folder, fixed,
                             *hashes);
      if (run.status == RunStatus::Converted) hashes->Add(anim.outputName);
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
      modelConverted ? CommitOutputs(unit, sources, workDir, *modelRun.folder, *hashes, outcome)
                     : UnitFileNames(unit);
  if (StopSignal() == 0) RemoveStale(workDir, stale);
  return outcome;
}

}  // namespace rigport
