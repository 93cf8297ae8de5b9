#include "kit/batch/KitBatch.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <rigport/rigport.hpp>
#include <set>
#include <system_error>
#include <thread>

#include "base/Console.hpp"
#include "base/Paths.hpp"
#include "base/Version.hpp"
#include "kit/batch/BatchManifest.hpp"
#include "kit/batch/BatchNames.hpp"
#include "kit/batch/BatchOutputTree.hpp"
#include "kit/batch/BatchPlaces.hpp"
#include "kit/batch/BatchReport.hpp"
#include "kit/batch/BatchScan.hpp"
#include "kit/batch/BatchScheduler.hpp"
#include "kit/batch/BatchWork.hpp"
#include "kit/batch/ContentHash.hpp"
#include "kit/batch/RigportProcess.hpp"
#include "kit/files/InputFiles.hpp"
#include "kit/files/KitSignals.hpp"
#include "kit/files/KitText.hpp"
#include "kit/files/OutputFiles.hpp"

namespace rigport {
namespace {

// What the command line gives, checked and located.
struct Command {
  std::string sourceRoot;  // SRC, resolved
  Place source;
  Place output;
  bool reportToFile = false;
  Place report;
  std::string rigport;  // resolved
  std::uint64_t rigportSize = 0;
  std::uint64_t rigportHash = 0;
  std::string scaleText;
};

// The fds 0 to 2 open, so that pipes made later never take one of them and
// a child's standard streams are what they should be.
void KeepStandardDescriptorsOpen() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) >= 0) continue;
    const int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (opened >= 0 && opened != fd) ::close(opened);
  }
}

std::string ScaleFileText(const std::string& scale, bool fixSwitch) {
  return scale + "\r\n" + (fixSwitch ? "1" : "0") + "\r\n";
}

// Step 1: what the command line alone refuses; empty when nothing.
std::string CheckCommand(const BatchOptions& options, Command& command) {
  const std::string scale = ScaleRefusal(options.scale);
  if (!scale.empty()) return "--scale \"" + options.scale + "\": " + scale;
  command.scaleText = ScaleFileText(options.scale, options.fixSwitch);
  char* real = ::realpath(options.source.c_str(), nullptr);
  struct stat st;
  if (real == nullptr || ::stat(real, &st) != 0 || !S_ISDIR(st.st_mode)) {
    const std::string why = real == nullptr ? std::strerror(errno) : "it is no folder";
    std::free(real);
    return "cannot read the folder \"" + options.source + "\": " + why;
  }
  command.sourceRoot = real;
  std::free(real);
  command.source = Locate(command.sourceRoot);
  command.output = Locate(options.output);
  if (::stat(options.output.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) {
    return "\"" + options.output + "\" exists and is no folder; name a folder for OUT";
  }
  if (LiesIn(command.output, command.source)) {
    return "OUT \"" + options.output + "\" lies in SRC \"" + options.source +
           "\"; nothing is written under SRC: choose a folder outside it";
  }
  command.reportToFile = !options.jsonReport.empty() && options.jsonReport != "-";
  if (command.reportToFile) {
    OutputPlace place;
    std::string error;
    if (!FindOutputPlace(options.jsonReport, place, error)) return "the report: " + error;
    command.report = Locate(options.jsonReport);
    if (LiesIn(command.report, command.source)) {
      return "the report \"" + options.jsonReport + "\" lies in SRC; nothing is written under SRC";
    }
  }
  // Without --rigport the library converts, in this process.
  if (options.rigport.empty()) return std::string();
  std::string error;
  const std::string rigport = FindRigport(options.rigport, error);
  if (rigport.empty()) return error;
  real = ::realpath(rigport.c_str(), nullptr);
  command.rigport = real != nullptr ? real : rigport;
  std::free(real);
  if (!HashFile(command.rigport, command.rigportSize, command.rigportHash, error)) return error;
  return std::string();
}

// Step 2, once SRC is scanned: a report in OUT may not lie where batch
// writes (a working folder any file could have, or the manifest).
std::string CheckReportPlace(const BatchOptions& options, const Command& command,
                             const std::vector<std::string>& paths) {
  std::vector<std::string> below;
  if (!command.reportToFile || !PartsBelow(command.report, command.output, below)) {
    return std::string();
  }
  if (below.size() == 1 && below[0] == kManifestName) {
    return "the report \"" + options.jsonReport + "\" is rigkit batch's manifest in OUT";
  }
  std::set<std::string> folders;
  for (const std::string& path : paths) folders.insert(FoldCase(WorkingFolderOf(path).folder));
  std::string prefix;
  for (const std::string& part : below) {
    prefix += (prefix.empty() ? "" : "/") + part;
    if (folders.count(FoldCase(prefix)) != 0) {
      return "the report \"" + options.jsonReport + "\" lies in the working folder OUT/" + prefix +
             "; name a file outside the working folders";
    }
  }
  return std::string();
}

// Step 3: OUT made and locked against a second batch writing into it. The
// lock's descriptor, or -1 with a refusal.
int MakeOutput(const BatchOptions& options, std::string& refusal) {
  std::error_code ec;
  std::filesystem::create_directories(options.output, ec);
  if (ec) {
    refusal = "cannot make the folder \"" + options.output + "\": " + ec.message();
    return -1;
  }
  const int fd = ::open(options.output.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    refusal = "cannot open the folder \"" + options.output + "\": " + std::strerror(errno);
    return -1;
  }
  // A file system that has no locks goes on without one, as rigport does.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
    ::close(fd);
    refusal = "another rigkit batch is writing into \"" + options.output + "\"; wait for it";
    return -1;
  }
  return fd;
}

// Step 4: the last run's manifest, as far as it can be trusted.
struct ManifestState {
  Manifest manifest;
  std::string text;      // as read
  bool known = false;    // kinds, node lists and written files can be taken from it
  bool current = false;  // units can be up to date by it
};

ManifestState ReadLastManifest(const std::string& path, const ManifestSettings& settings,
                               bool force, std::vector<std::string>& notes) {
  ManifestState state;
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0 && errno == ENOENT) return state;
  std::string error;
  std::string why;
  if (!ReadWholeFileText(path, state.text, error)) {
    why = error;
  } else if (!ParseManifest(state.text, state.manifest, why)) {
  } else if (state.manifest.settings.rigkit != settings.rigkit) {
    why = "rigkit " + state.manifest.settings.rigkit + " wrote it";
  } else {
    state.known = true;
    // A program's version is the manifest's when it is the same file (it is
    // asked of it meanwhile); the library is told by its version alone.
    ManifestSettings same = settings;
    if (!settings.rigportPath.empty()) same.rigportVersion = state.manifest.settings.rigportVersion;
    state.current = !force && state.manifest.settings == same;
    if (!force && !state.current) {
      notes.push_back(
          "every model is converted again: the settings or rigport differ from the "
          "last run's");
    }
    return state;
  }
  notes.push_back("the manifest \"" + path + "\" is not used (" + why +
                  "); every model is converted");
  state.manifest = Manifest{};
  return state;
}

// The files this run's units write, by their paths below OUT, case folded.
std::set<std::string> PlannedPaths(const BatchPlan& plan) {
  std::set<std::string> planned;
  for (const PlannedUnit& unit : plan.units) {
    for (const std::string& name : UnitFileNames(unit)) {
      planned.insert(FoldCase(unit.directory + "/" + name));
    }
  }
  return planned;
}

// Step 6: the files of the last run that no unit writes now, removed when
// they are still as batch wrote them.
std::vector<std::string> RemoveGoneOutputs(const Manifest& last, const BatchPlan& plan,
                                           OutputTree& tree) {
  const std::set<std::string> planned = PlannedPaths(plan);
  std::vector<std::string> removed;
  for (const ManifestUnit& unit : last.units) {
    for (const WrittenFile& file : unit.files) {
      const std::string path = unit.directory + "/" + file.name;
      if (planned.count(FoldCase(path)) != 0 || !tree.RemoveIfAsWritten(unit.directory, file)) {
        continue;
      }
      removed.push_back(path);
      tree.NoteEmptied(unit.directory);
    }
  }
  return removed;
}

// Step 6 with no manifest to go by (an OUT from before there was one, or one
// not used): the files in OUT that no unit of this run writes, such as the
// outputs of sources that are gone, sorted. Nothing tells that batch wrote
// them, so none is removed; the summary says how many there are. Not
// counted: the manifest, rigkit's temporaries and the report.
std::vector<std::string> FilesNotPlanned(const std::string& root, const BatchPlan& plan,
                                         const std::string& report) {
  namespace fs = std::filesystem;
  const std::set<std::string> planned = PlannedPaths(plan);
  const std::string reportName = fs::path(report).filename().string();
  std::vector<std::string> files;
  std::error_code ec;
  fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec);
  for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (IsRunFolderName(name)) it.disable_recursion_pending();
    std::error_code typeError;  // a file gone meanwhile is no folder
    if (IsRunFolderName(name) || IsTemporaryFileName(name) || it->is_directory(typeError)) {
      continue;
    }
    const std::string path = it->path().lexically_relative(root).generic_string();
    if (path == kManifestName || planned.count(FoldCase(path)) != 0) continue;
    if (!report.empty() && name == reportName && SameFile(report, it->path().string())) continue;
    files.push_back(path);
  }
  std::sort(files.begin(), files.end());
  return files;
}

std::string NotPlannedNote(const std::vector<std::string>& files) {
  const bool one = files.size() == 1;
  return Counted(files.size(), "file", "files") + " in OUT " + (one ? "is" : "are") +
         " not from this run's sources (" + (one ? "" : "the first: ") + "\"" + files.front() +
         "\"); with no manifest of an earlier run, batch cannot tell that it wrote " +
         (one ? "it" : "them") + " and removes none: remove by hand what is an old output";
}

ManifestRun RecordedRun(const BatchSource& source, const PlannedRun& planned,
                        const RunOutcome& run) {
  return {source.path, source.size, source.hash, planned.outputName, run.warnings};
}

// Step 7: the manifest of this run: every source read and every unit done;
// after a stop, what the last one recorded of the units not done too (their
// files were left as they were).
Manifest NextManifest(const ManifestSettings& settings, const BatchWork& work,
                      const ManifestState& last, bool stopped) {
  Manifest next;
  next.settings = settings;
  std::set<std::string> recorded;
  for (const BatchSource& source : work.Sources()) {
    if (!source.readable) continue;
    next.sources.push_back({source.path, source.size, source.hash, source.kind, source.nodes});
    recorded.insert(source.path);
  }
  std::set<std::string> done;
  if (work.Planned()) {
    const std::vector<BatchSource>& sources = work.Sources();
    for (std::size_t u = 0; u < work.Plan().units.size(); ++u) {
      const PlannedUnit& unit = work.Plan().units[u];
      const UnitOutcome& outcome = work.Outcomes()[u];
      if (outcome.files.empty()) continue;
      ManifestUnit entry;
      entry.directory = unit.directory;
      entry.model = RecordedRun(sources[unit.model.source], unit.model, outcome.model);
      for (std::size_t a = 0; a < unit.animations.size(); ++a) {
        entry.animations.push_back(RecordedRun(sources[unit.animations[a].source],
                                               unit.animations[a], outcome.animations[a]));
      }
      entry.files = outcome.files;
      next.units.push_back(std::move(entry));
      done.insert(unit.directory);
    }
  }
  if (stopped && last.known) {
    for (const ManifestUnit& unit : last.manifest.units) {
      if (done.count(unit.directory) == 0) next.units.push_back(unit);
    }
    for (const ManifestSource& source : last.manifest.sources) {
      if (recorded.count(source.path) == 0) next.sources.push_back(source);
    }
  }
  std::sort(next.units.begin(), next.units.end(),
            [](const ManifestUnit& a, const ManifestUnit& b) { return a.directory < b.directory; });
  std::sort(next.sources.begin(), next.sources.end(),
            [](const ManifestSource& a, const ManifestSource& b) { return a.path < b.path; });
  return next;
}

std::string SourceName(const std::string& root) {
  const std::size_t slash = root.rfind('/');
  const std::string name = slash == std::string::npos ? root : root.substr(slash + 1);
  return name.empty() ? "src" : name;
}

// Clears the stop handler however RunBatch ends: it refers to the work.
struct StopHandlerScope {
  explicit StopHandlerScope(std::function<void(int)> handler) {
    SetStopHandler(std::move(handler));
  }
  ~StopHandlerScope() { SetStopHandler({}); }
};

}  // namespace

std::string ScaleRefusal(const std::string& text) {
  if (text.find_first_of("\r\n") != std::string::npos) {
    return "it holds a line end, and scale.txt's first line is the scale alone";
  }
  // Its warnings are said here, as a refusal: they are not printed.
  const Settings settings = ParseScaleText(ScaleFileText(text, false));
  if (settings.positionScale == 0.0f) {
    return "rigport reads it as 0, so every position would be written as 0 (write a decimal "
           "number such as 2.54, or 2,5)";
  }
  if (!std::isfinite(settings.positionScale)) {
    return "rigport reads it as no finite number (it is too large for a float)";
  }
  return std::string();
}

namespace {

ManifestSettings SettingsOf(const BatchOptions& options, const Command& command) {
  ManifestSettings settings;
  settings.rigkit = kVersion;
  settings.rigportPath = command.rigport;
  settings.rigportSize = command.rigportSize;
  settings.rigportHash = command.rigportHash;
  if (command.rigport.empty()) settings.rigportVersion = "rigport " + std::string(Version());
  settings.scale = options.scale;
  settings.fixSwitch = options.fixSwitch;
  settings.strict = options.strict;
  return settings;
}

// A rigport program's version: the manifest's for the same program, else
// asked of it (by running it) beside the work; settings.rigportVersion is
// set at once or by the future.
std::future<std::string> AskRigportVersion(const ManifestState& last, ManifestSettings& settings,
                                           const std::string& directory) {
  if (settings.rigportPath.empty()) return {};  // the library's, known already
  const ManifestSettings& known = last.manifest.settings;
  if (last.known && !known.rigportVersion.empty() && known.rigportPath == settings.rigportPath &&
      known.rigportSize == settings.rigportSize && known.rigportHash == settings.rigportHash) {
    settings.rigportVersion = known.rigportVersion;
    return {};
  }
  try {
    return std::async(std::launch::async, RigportVersion, settings.rigportPath, directory);
  } catch (const std::system_error&) {
    settings.rigportVersion = RigportVersion(settings.rigportPath, directory);
    return {};
  }
}

// Steps 6 and 7, once the work has ended: the last run's outputs that no
// source gives any more removed (not after a stop), folders left empty
// removed, and the manifest written, last.
void RecordOutputs(const ManifestSettings& settings, const BatchWork& work,
                   const ManifestState& last, const std::string& reportFile, OutputTree& tree,
                   BatchReport& report) {
  if (report.signal == 0 && work.Planned()) {
    if (last.known) {
      report.removed = RemoveGoneOutputs(last.manifest, work.Plan(), tree);
    } else if (const std::vector<std::string> files =
                   FilesNotPlanned(tree.Root(), work.Plan(), reportFile);
               !files.empty()) {
      report.notes.push_back(NotPlannedNote(files));
    }
  }
  tree.Tidy();
  const std::string path = tree.Root() + "/" + kManifestName;
  const std::string text = ManifestText(NextManifest(settings, work, last, report.signal != 0));
  std::string error;
  if (text != last.text && !WriteFileReplacing(path, text, error)) {
    ::unlink(path.c_str());  // an outdated one would only cost time, but be sure
    report.errors.push_back("the manifest is not written: " + error +
                            "; the next run converts everything");
  }
}

// Step 8: the summary, and the JSON report when asked for; the exit status.
int WriteReport(const BatchOptions& options, const Command& command, const BatchReport& report,
                double seconds, std::ostream& out, std::ostream& err) {
  int status = BatchExitStatus(report);
  PrintSummary(report, seconds, err);
  if (!options.jsonReport.empty()) {
    const std::string json = ReportJson(report, status);
    std::string error;
    if (!command.reportToFile) {
      out << json << std::flush;
    } else if (!WriteFileReplacing(options.jsonReport, json, error)) {
      err << "rigkit batch: " << EscapeControls(error) << '\n';
      status = std::max(status, 1);
    }
  }
  // A closed standard error lost the summary: that is a failure too.
  if (!err.good() || !out.good()) status = std::max(status, 1);
  return status;
}

}  // namespace

int RunBatch(const BatchOptions& options, std::ostream& out, std::ostream& err) {
  const auto refuse = [&](const std::string& message) {
    err << "rigkit batch: " << EscapeControls(message) << '\n';
    return 2;
  };
  Command command;
  std::string refusal = CheckCommand(options, command);
  if (!refusal.empty()) return refuse(refusal);
  const SourceScan scan = ScanSource(command.sourceRoot);
  refusal = CheckReportPlace(options, command, scan.files);
  if (!refusal.empty()) return refuse(refusal);
  KeepStandardDescriptorsOpen();
  const int lock = MakeOutput(options, refusal);
  if (lock < 0) return refuse(refusal);
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closeLock{lock};
  // Where OUT lies once it is made, links and `..` followed by the system.
  const Place output = Locate(options.output);
  if (LiesIn(output, command.source)) {
    return refuse("OUT \"" + options.output + "\" lies in SRC \"" + options.source +
                  "\"; nothing is written under SRC: choose a folder outside it");
  }
  OutputTree tree(PlacePath(output), command.source, output);
  tree.RemoveTopLitter();

  BatchReport report;
  report.options = &options;
  report.rigport = command.rigport;
  report.problems = scan.problems;
  ManifestSettings settings = SettingsOf(options, command);
  const ManifestState last =
      ReadLastManifest(tree.Root() + "/" + kManifestName, settings, options.force, report.notes);
  std::future<std::string> version = AskRigportVersion(last, settings, tree.Root());

  WorkSetup setup;
  setup.convert = {command.rigport, command.scaleText, options.strict, command.sourceRoot,
                   tree.Root()};
  setup.sourceName = SourceName(command.sourceRoot);
  setup.known = last.known ? &last.manifest : nullptr;
  setup.current = last.current ? &last.manifest : nullptr;
  setup.memoryBudget = options.memoryBudget > 0 ? options.memoryBudget : MemoryBudget();
  BatchProgress progress(err, options.terminal, options.terminalColumns);
  BatchWork work(setup, scan.files, progress, tree);
  const unsigned jobs =
      options.jobs > 0 ? options.jobs : std::max(1u, std::thread::hardware_concurrency());
  {
    const StopHandlerScope handler([&work](int) { work.Stop(); });
    const BatchScheduler::Threads threads = work.Run(jobs);
    progress.End();
    report.threads = threads.started;
    if (threads.started < threads.wanted) {
      report.errors.push_back("could not start " +
                              std::to_string(threads.wanted - threads.started) + " of " +
                              std::to_string(threads.wanted) + " threads (" + threads.error +
                              "); the work ran on " + std::to_string(threads.started));
    }
    if (version.valid()) settings.rigportVersion = version.get();
    report.signal = StopSignal();
    // The report and the manifest are written after a stop too.
    if (report.signal != 0) AllowFilesAfterStop();
    RecordOutputs(settings, work, last, command.reportToFile ? options.jsonReport : "", tree,
                  report);
  }
  report.sources = &work.Sources();
  report.plan = work.Planned() ? &work.Plan() : nullptr;
  report.outcomes = &work.Outcomes();
  return WriteReport(options, command, report, progress.Seconds(), out, err);
}

}  // namespace rigport
