// A unit's runs by a rigport program (--rigport): each file converted by
// rigport started in the unit's run folder, `.rigkit-run-XXXXXX` inside the
// working folder, which holds scale.txt, the fixed copy being converted,
// and receives rigport's cache.dat and texts; the outputs are hashed from
// there (while rigport converts the next file, where it can be) and renamed
// into the working folder when the unit commits.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <map>

#include "base/Console.hpp"
#include "kit/batch/ContentHash.hpp"
#include "kit/batch/RigportProcess.hpp"
#include "kit/batch/UnitRuns.hpp"
#include "kit/files/KitFiles.hpp"
#include "kit/files/KitSignals.hpp"

namespace rigport {
namespace {

constexpr std::string_view kWarningPrefix = "rigport: warning: ";
// Names in a run folder that no output has (those end in .txt).
constexpr const char* kInputName = "input.smd";

// A new file in a folder only batch writes in (no link can be there).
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

class ProcessRuns final : public UnitRuns {
 public:
  explicit ProcessRuns(const ConvertSettings& settings) : settings_(settings) {}
  ~ProcessRuns() override {
    if (!folder_.empty()) ForgetTemporary(folder_);
  }

  bool Begin(const std::string& workDir, std::string& error) override {
    workDir_ = workDir;
    folder_ = MakeTemporary([&] {
      std::string path = workDir + "/.rigkit-run-XXXXXX";
      return ::mkdtemp(path.data()) != nullptr ? path : std::string();
    });
    if (folder_.empty()) {
      error = errno == EINTR ? "rigkit: " + std::string(kInterrupted)
                             : "rigkit: " + FileFailure("make a folder in", workDir, errno);
      return false;
    }
    if (!WriteNewFile(folder_ + "/scale.txt", settings_.scaleText, workDir + "/scale.txt", error)) {
      error = "rigkit: " + error;
      return false;
    }
    pending_.push_back("scale.txt");
    return true;
  }

  bool ReadsFromMemory() const override { return false; }

  void Convert(bool model, const BatchSource& source, const RunInput& input,
               const std::string& name, RunOutcome& run,
               const std::function<void()>& meanwhile) override {
    std::string path = settings_.sourceRoot + "/" + source.path;
    if (input.fixed) {
      path = folder_ + "/" + kInputName;
      std::string error;
      if (!WriteNewFile(path, input.bytes, "the fixed copy of " + source.path, error)) {
        ::unlink(path.c_str());
        run.status = RunStatus::Refused;
        run.message = "rigkit: " + error;
        return;
      }
    }
    const ProcessResult process =
        RunInDirectory(settings_.rigport, {model ? "r" : "s", path, name}, folder_, [&] {
          if (meanwhile) meanwhile();
          HashPending();  // what rigport writes meanwhile waits in the pipes
        });
    if (input.fixed) ::unlink(path.c_str());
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
    ReplaceAll(err, path, EscapeControls(source.path));
    ReplaceAll(err, "\"" + name + "\"", "\"" + EscapeControls(run.output) + "\"");
    ReadRigportResult(process, std::move(err), run);
    if (run.status != RunStatus::Converted) return;
    // A program that ends well without writing is no conversion.
    std::vector<std::string> expected = {name};
    if (model) expected.push_back("cache.dat");
    for (const std::string& file : expected) {
      if (IsRegularFile(folder_ + "/" + file)) continue;
      run.status = RunStatus::Refused;
      run.message = "rigkit: rigport ended with status 0 but wrote no regular file \"" +
                    EscapeControls(file == name ? run.output : file) + "\"";
      return;
    }
    pending_.insert(pending_.end(), expected.begin(), expected.end());
  }

  bool Record(const std::string& name, const std::string& as, WrittenFile& file) override {
    HashPending();
    const auto found = hashed_.find(name);
    if (found == hashed_.end()) return false;
    file = found->second;
    file.name = as;
    return true;
  }

  bool Commit(const std::vector<Rename>& files, std::string& error) override {
    std::vector<Rename> paths;
    for (const auto& [from, to] : files)
      paths.emplace_back(folder_ + "/" + from, workDir_ + "/" + to);
    const bool renamed = RenameTogether(paths, error);
    ForgetTemporary(folder_);  // the folder and what is left in it
    folder_.clear();
    return renamed;
  }

 private:
  // The outputs not yet hashed, each once it is written; an output that
  // cannot be read is not recorded.
  void HashPending() {
    for (const std::string& name : pending_) {
      WrittenFile file{name, 0, 0};
      std::string error;
      if (HashFile(folder_ + "/" + name, file.size, file.hash, error)) hashed_[name] = file;
    }
    pending_.clear();
  }

  const ConvertSettings& settings_;
  std::string workDir_;
  std::string folder_;  // the run folder, a registered temporary
  std::vector<std::string> pending_;
  std::map<std::string, WrittenFile> hashed_;
};

}  // namespace

std::unique_ptr<UnitRuns> StartProcessRuns(const ConvertSettings& settings) {
  return std::make_unique<ProcessRuns>(settings);
}

}  // namespace rigport
