// A unit's runs by the library, in this process: each file converted from
// memory by the unit's own Session (its pages reused from the model to its
// animations, and given back with the unit, so that they count against the
// unit's memory in the scheduler and no longer), the skeleton text kept for
// the animations as cache.dat would hold it, and each output written at once
// to a temporary beside its final name, hashed from memory, and freed.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <rigport/rigport.hpp>

#include "kit/batch/ContentHash.hpp"
#include "kit/batch/UnitRuns.hpp"
#include "kit/files/InputFiles.hpp"
#include "kit/files/KitFiles.hpp"
#include "kit/files/KitSignals.hpp"
#include "kit/files/OutputFiles.hpp"

namespace rigport {
namespace {

class LibraryRuns final : public UnitRuns {
 public:
  explicit LibraryRuns(const ConvertSettings& settings)
      : settings_(settings), scale_(ParseScaleText(settings.scaleText)) {}
  ~LibraryRuns() override {
    for (const auto& [name, kept] : kept_) ForgetTemporary(kept.temporary);
  }

  bool Begin(const std::string& workDir, std::string& error) override {
    workDir_ = workDir;
    if (Keep("scale.txt", settings_.scaleText, workDir + "/scale.txt", error)) return true;
    error = "rigkit: " + error;
    return false;
  }

  bool ReadsFromMemory() const override { return true; }

  void Convert(bool model, const BatchSource& source, const RunInput& input,
               const std::string& name, RunOutcome& run,
               const std::function<void()>& meanwhile) override {
    std::string read;
    std::string_view bytes = input.bytes;
    if (!input.inMemory) {
      std::string error;
      if (!ReadWholeFileText(settings_.sourceRoot + "/" + source.path, read, error)) {
        run.status = RunStatus::Refused;
        run.message = "rigkit: " + error;
        return;
      }
      bytes = read;
    }
    if (meanwhile) meanwhile();
    if (!session_) session_.emplace();
    std::string text;
    std::string skeleton;
    Failure failure;
    if (model) {
      ModelResult result = session_->ConvertModel(bytes, source.path, scale_);
      failure = std::move(result.failure);
      run.warnings = std::move(result.warnings);
      text = std::move(result.mesh);
      skeleton = std::move(result.skeleton);
    } else {
      AnimationResult result = session_->ConvertAnimation(bytes, source.path, skeleton_, scale_);
      failure = std::move(result.failure);
      run.warnings = std::move(result.warnings);
      text = std::move(result.text);
    }
    std::string().swap(read);
    if (StopSignal() != 0) {  // its outputs go unused
      run.status = RunStatus::NotConverted;
      run.message = kInterrupted;
      return;
    }
    run.status = RunStatus::Refused;
    if (failure.number != 0) {
      // As the program's stop line and its line for standard error say it.
      char site[9];
      std::snprintf(site, sizeof site, "%08X", static_cast<unsigned>(failure.site));
      run.stopped = true;
      run.stopNumber = failure.number;
      run.stopSite = site;
      run.message = std::move(failure.message);
      return;
    }
    std::string error;
    if (!Keep(name, text, run.output, error) ||
        (model && !Keep("cache.dat", skeleton, FolderOf(run.output) + "/cache.dat", error))) {
      run.message = StopSignal() != 0 ? std::string(kInterrupted) : "rigkit: " + error;
      if (StopSignal() != 0) run.status = RunStatus::NotConverted;
      return;
    }
    if (model) skeleton_ = std::move(skeleton);
    run.status = RunStatus::Converted;
  }

  // The pages go back to the system until the animations come.
  void Pause() override { session_.reset(); }

  bool Record(const std::string& name, const std::string& as, WrittenFile& file) override {
    const auto found = kept_.find(name);
    if (found == kept_.end()) return false;
    file = found->second.file;
    file.name = as;
    return true;
  }

  bool Commit(const std::vector<Rename>& files, std::string& error) override {
    std::vector<Rename> paths;
    for (const auto& [from, to] : files) {
      const auto found = kept_.find(from);
      if (found == kept_.end()) {
        error = "rigkit: \"" + workDir_ + "/" + to + "\" was not written";
        return false;
      }
      paths.emplace_back(found->second.temporary, workDir_ + "/" + to);
    }
    const bool renamed = RenameTogether(paths, error);
    for (const auto& [name, kept] : kept_) ForgetTemporary(kept.temporary);
    kept_.clear();
    session_.reset();
    return renamed;
  }

 private:
  struct Kept {
    std::string temporary;
    WrittenFile file;
  };

  static std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
  }

  // bytes in a new temporary beside name in the working folder, recorded
  // with their size and hash; false with a message naming the file as shown.
  bool Keep(const std::string& name, std::string_view bytes, const std::string& shown,
            std::string& error) {
    // As the program creates its files: 0666 less the umask.
    static const mode_t mode = 0666 & ~CurrentUmask();
    const std::string temporary = WriteTemporaryBeside(workDir_ + "/" + name, mode, bytes);
    if (temporary.empty()) {
      error = FileFailure("write", shown, errno);
      return false;
    }
    const auto old = kept_.find(name);
    if (old != kept_.end()) ForgetTemporary(old->second.temporary);
    kept_[name] = {temporary, {name, bytes.size(), HashBytes(bytes)}};
    return true;
  }

  const ConvertSettings& settings_;
  const Settings scale_;
  std::string workDir_;
  std::optional<Session> session_;
  std::string skeleton_;  // the model's cache.dat, which its animations read
  std::map<std::string, Kept> kept_;
};

}  // namespace

std::unique_ptr<UnitRuns> StartLibraryRuns(const ConvertSettings& settings) {
  return std::make_unique<LibraryRuns>(settings);
}

}  // namespace rigport
