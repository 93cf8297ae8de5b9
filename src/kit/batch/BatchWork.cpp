/*
 * Carries a batch from reading the sources to finished units, as tasks on the scheduler. Each
 * source gets a ReadSource task; the last one to finish calls PlanUnits, which pairs models with
 * animations and pushes a RunUnit task per usable unit. A model with a folder of its own may be
 * converted while others are still being read, and its EarlyModel is then handed to its unit.
 * lock_ guards the plan and the handover, while the per-source entries are filled by the task that
 * reads that source. Run finally gives an outcome to planned units that a stop left undone.
 */
#include "kit/batch/BatchWork.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <optional>

#include "kit/batch/BatchNames.hpp"
#include "kit/batch/ContentHash.hpp"
#include "kit/batch/RigportProcess.hpp"
#include "kit/files/InputFiles.hpp"
#include "kit/files/KitSignals.hpp"

namespace rigport {
namespace {

// What a conversion holds at most, in bytes per byte of the file: the file,
// its lenient reading, its fixed copy, and rigport's own tables and texts
// (a unit's Session in this process, or a rigport program's; measured:
// rigkit fix takes about 7 times a file's size, rigport r about 3.5 times,
// a batch of one model in-process 6.5 times).
constexpr std::uint64_t kMemoryPerByte = 10;
// 256 MiB, the upper limit for fixed animations kept between reading and conversion.
constexpr std::uint64_t kKeptFixesAtMost = std::uint64_t{256} << 20;
constexpr const char* kNotReached = "rigkit batch was interrupted before it was done";

}  // namespace

// The scheduler gets the budget less the share set aside for kept fixes, which is a quarter of it
// or 256 MiB, whichever is smaller. From 4 GiB it gets 3840 MiB, from 400 MiB it gets 300. KeepFix
// works out the same share, so the two formulas must change together. The manifest maps hold
// pointers into setup.known and setup.current, which must outlive this object.
BatchWork::BatchWork(const WorkSetup& setup, const std::vector<std::string>& paths,
                     BatchProgress& progress, OutputTree& tree)
    : setup_(setup),
      progress_(progress),
      tree_(tree),
      scheduler_(setup.memoryBudget - std::min(setup.memoryBudget / 4, kKeptFixesAtMost)),
      sources_(paths.size()),
      fixed_(paths.size()),
      unitOf_(paths.size(), kNoSource),
      early_(paths.size()),
      earlyStarted_(paths.size(), false),
      modelTold_(paths.size(), false) {
  std::map<std::string, std::size_t> uses;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    sources_[i].path = paths[i];
    folders_.push_back(WorkingFolderOf(paths[i]).folder);
    ++uses[FoldCase(folders_.back())];
  }
  // A folder counts as alone when its folded name was met once. Only such a model may be converted
  // before the plan exists, because sources that share a folder have to be sorted out by the plan
  // first.
  for (const std::string& folder : folders_) alone_.push_back(uses[FoldCase(folder)] == 1);
  if (setup.known != nullptr) {
    for (const ManifestSource& source : setup.known->sources) knownSources_[source.path] = &source;
  }
  if (setup.current != nullptr) {
    for (const ManifestUnit& unit : setup.current->units) currentUnits_[unit.directory] = &unit;
  }
}

BatchScheduler::Threads BatchWork::Run(unsigned threads) {
  // The largest files first, so that the longest work does not start last.
  std::vector<std::uint64_t> sizes(sources_.size(), 0);
  std::vector<std::size_t> order(sources_.size());
  for (std::size_t i = 0; i < sources_.size(); ++i) {
    // A file that cannot be examined keeps size 0 and goes to the end of the order; its ReadSource
    // task still runs and records the reason.
    struct stat st;
    const std::string path = setup_.convert.sourceRoot + "/" + sources_[i].path;
    if (::stat(path.c_str(), &st) == 0) sizes[i] = static_cast<std::uint64_t>(st.st_size);
    order[i] = i;
  }
  // A stable sort leaves files of equal size in the order of their paths.
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return sizes[a] > sizes[b]; });
  for (const std::size_t i : order) {
    scheduler_.Push(kMemoryPerByte * sizes[i], [this, i] { ReadSource(i); });
  }
  // Without sources no ReadSource task exists to start the planning, so it is done here, and the
  // result is an empty plan rather than none.
  if (sources_.empty()) {
    const std::lock_guard<std::mutex> guard(lock_);
    PlanUnits();
  }
  // More threads than sources are of no use: 16 threads for 3 files become 3. The inner limit
  // keeps the result at 1 when there are no files.
  const unsigned wanted = static_cast<unsigned>(
      std::min<std::size_t>(std::max(1u, threads), std::max<std::size_t>(1, sources_.size())));
  const BatchScheduler::Threads started = scheduler_.Run(wanted);
  const std::lock_guard<std::mutex> guard(lock_);
  early_.clear();  // models run while reading whose units were never reached
  // After a stop during reading there is no plan, and so there are no units to fill in.
  if (planned_) {
    for (std::size_t u = 0; u < outcomes_.size(); ++u) {
      // A folder of a unit not done may be empty; it goes at the end then.
      if (outcomes_[u].files.empty()) tree_.NoteEmptied(plan_.units[u].directory);
      // Units never reached get an outcome for each planned run, so that the report still lists
      // them with a reason.
      if (outcomes_[u].reached) continue;
      const PlannedUnit& unit = plan_.units[u];
      outcomes_[u].model = PlannedOutcome(unit, unit.model, true);
      outcomes_[u].model.message = kNotReached;
      for (const PlannedRun& anim : unit.animations) {
        outcomes_[u].animations.push_back(PlannedOutcome(unit, anim, false));
        outcomes_[u].animations.back().message = kNotReached;
      }
    }
  }
  return started;
}

void BatchWork::Stop() {
  // The scheduler is stopped first; a task started between the two calls could otherwise begin a
  // child that EndChildren had missed.
  scheduler_.Stop();
  EndChildren();
}

// PushUnit calls this with lock_ held and the workers call it without, so it must not take lock_
// itself.
void BatchWork::Told(const RunOutcome& run) {
  progress_.Finished(sources_[run.source].path, sources_[run.source].size, run);
}

// A cheap guess from the model alone, made before its animations are known. True merely puts off
// the early conversion; FindUpToDate decides once the unit is planned.
bool BatchWork::MayBeUpToDate(std::size_t i) const {
  const auto unit = currentUnits_.find(folders_[i]);
  if (unit == currentUnits_.end()) return false;
  const ManifestRun& model = unit->second->model;
  return model.source == sources_[i].path && model.size == sources_[i].size &&
         model.hash == sources_[i].hash;
}

// Whether the file is the one the manifest recorded (its size and hash),
// found without reading it whole; then its kind and node list are taken.
bool BatchWork::FindKnown(std::size_t i) {
  BatchSource& source = sources_[i];
  const auto known = knownSources_.find(source.path);
  struct stat st;
  const std::string path = setup_.convert.sourceRoot + "/" + source.path;
  // The size comes first because it costs one stat, and a different size spares hashing the file.
  if (known == knownSources_.end() || ::stat(path.c_str(), &st) != 0 ||
      static_cast<std::uint64_t>(st.st_size) != known->second->size) {
    return false;
  }
  std::string error;  // reading it whole says it again
  // The size is compared again, since the file may have changed between stat and hashing.
  if (!HashFile(path, source.size, source.hash, error, true) ||
      source.size != known->second->size || source.hash != known->second->hash) {
    return false;
  }
  source.kind = known->second->kind;
  source.nodes = known->second->nodes;
  return true;
}

// First reads or recognizes the source, then counts it as read, and last converts a model that
// need not wait for the plan. The middle step must happen on every path, because planning starts
// only when read_ reaches the number of sources.
void BatchWork::ReadSource(std::size_t i) {
  BatchSource& source = sources_[i];
  std::string bytes;
  std::optional<SmdDocument> doc;
  bool convertNow = false;
  bool hashed = false;
  bool read = false;
  try {
    const bool known = FindKnown(i);
    // A model converted now needs its bytes even when the manifest knows it.
    read = !known || (source.kind == SmdKind::Model && alone_[i] && !MayBeUpToDate(i));
    if (read &&
        !ReadWholeFileText(setup_.convert.sourceRoot + "/" + source.path, bytes, source.error)) {
      source.readable = false;
    } else if (read) {
      source.size = bytes.size();
      hashed = known;  // a file not known is hashed once it is clear whether it converts now
      if (!known) {
        doc.emplace(ReadSmdDocument(bytes));
        source.kind = doc->kind;
        source.nodes = ReadNodeList(*doc);
      }
      // convertNow is settled here, before the hash, because it decides where the hash is made. An
      // animation is fixed ahead only when its document was just parsed, so one known from the
      // manifest is not.
      if (source.kind == SmdKind::Model) {
        convertNow = alone_[i] && !MayBeUpToDate(i);
      } else if (doc && !setup_.convert.strict && source.nodes.present) {
        KeepFix(i, *doc);
      }
    }
  } catch (const std::exception& e) {
    // An exception becomes a reading error of this file, so the count below still goes up and the
    // other sources can be planned.
    source.readable = false;
    source.error = std::string("rigkit: ") + e.what();
    convertNow = false;
  }
  // A model converted now is hashed while rigport converts it.
  if (read && source.readable && !convertNow && !hashed) source.hash = HashBytes(bytes);
  {
    const std::lock_guard<std::mutex> guard(lock_);
    // Must be set before the count goes up: PlanUnits uses it to tell a unit it should push from
    // one whose model run will carry it on.
    earlyStarted_[i] = convertNow;
    if (++read_ == sources_.size()) PlanUnits();
  }
  // After a stop signal a model marked as started is not run, and its unit is never pushed. Run
  // then reports it as not reached.
  if (!convertNow || StopSignal() != 0) return;
  // The model converted now, from what was read; its unit goes on once the
  // animations are paired.
  auto early = std::make_shared<EarlyModel>();
  RunOutcome& outcome = early->run.outcome;
  const std::string output =
      folders_[i] + "/" + NameUnitTexts(source.path, {}, {}, setup_.sourceName).model.name;
  early->refusal = tree_.Prepare(folders_[i], source.path, true);
  if (!early->refusal.empty()) {
    outcome.status = RunStatus::Refused;
    outcome.message = early->refusal;
  } else {
    try {
      if (!doc) doc.emplace(ReadSmdDocument(bytes));
      early->run =
          RunModel(setup_.convert, source, tree_.Root() + "/" + folders_[i], output, &*doc, [&] {
            // Called back from RunModel, so hashing can overlap with the conversion; the flag
            // prevents a second hash afterwards.
            source.hash = HashBytes(bytes);
            hashed = true;
          });
      if (early->run.runs) early->run.runs->Pause();  // until its unit goes on
    } catch (const std::exception& e) {
      outcome.status = RunStatus::Refused;
      outcome.message = std::string("rigkit: ") + e.what();
    }
  }
  // Covers the ways past the callback, such as a refused folder or an exception before it was
  // called.
  if (!hashed) source.hash = HashBytes(bytes);
  // Set only now because assigning early->run above replaces the whole outcome, these two fields
  // included.
  outcome.source = i;
  outcome.output = output;
  // The document and the bytes are let go before the unit continues. Swapping with an empty string
  // gives the memory back, which clear need not do.
  doc.reset();
  std::string().swap(bytes);
  Told(outcome);
  // Planning happens under the same lock, so exactly one side carries the unit on: either the
  // result is left in early_ for PlanUnits, or the plan exists and this task continues it.
  std::unique_lock<std::mutex> guard(lock_);
  modelTold_[i] = true;
  if (!planned_) {
    early_[i] = std::move(early);
    return;
  }
  // The animations are paired already: the unit goes on here, at once.
  const std::size_t u = unitOf_[i];
  // A refused unit goes through PushUnit, which writes its outcome and needs the lock; modelTold_
  // keeps it from reporting the model twice.
  if (!plan_.units[u].refusal.empty()) {
    PushUnit(u, std::move(early));
    return;
  }
  // RunUnit takes lock_ itself to store its outcome, so holding it here would deadlock.
  guard.unlock();
  RunUnit(u, early);
}

void BatchWork::KeepFix(std::size_t i, const SmdDocument& doc) {
  const std::uint64_t size = sources_[i].size;
  {
    const std::lock_guard<std::mutex> guard(lock_);
    const std::uint64_t cap = std::min(setup_.memoryBudget / 4, kKeptFixesAtMost);
    // The space is claimed before the fix is made, so tasks running side by side cannot pass the
    // limit together. With a cap of 256 MiB and 250 taken, a file of 10 is not kept, but a later
    // one of 5 still is. The measure is the source's size, not the size of the fix.
    if (keptBytes_ + size > cap) return;
    keptBytes_ += size;
  }
  auto fixed = std::make_unique<FixResult>(FixSmd(doc, FixOptions{}));
  if (!fixed->changed) std::string().swap(fixed->bytes);  // rigport reads the file itself
  fixed_[i] = std::move(fixed);
}

// With a model of 2 MB and animations of 5 and 3 MB this gives 10 times 5, or 50 MB, as the unit's
// files are worked on in turn and not together.
std::uint64_t BatchWork::UnitMemory(const PlannedUnit& unit) const {
  std::uint64_t largest = sources_[unit.model.source].size;
  for (const PlannedRun& anim : unit.animations) {
    largest = std::max(largest, sources_[anim.source].size);
  }
  return kMemoryPerByte * largest;
}

// Under lock_, once, when the last file is read.
void BatchWork::PlanUnits() {
  plan_ = PlanBatch(sources_, setup_.sourceName);
  planned_ = true;
  outcomes_.resize(plan_.units.size());
  std::uint64_t totalBytes = 0;
  std::vector<std::uint64_t> weight(plan_.units.size(), 0);
  for (std::size_t u = 0; u < plan_.units.size(); ++u) {
    const PlannedUnit& unit = plan_.units[u];
    unitOf_[unit.model.source] = u;
    // The weight is the sum of the sizes, since it stands for the length of the work: 2, 5 and 3
    // MB weigh 10. An animation paired with two models counts in both, just as Told is called for
    // each of its runs.
    weight[u] = sources_[unit.model.source].size;
    for (const PlannedRun& anim : unit.animations) weight[u] += sources_[anim.source].size;
    totalBytes += weight[u];
  }
  progress_.SetTotal(plan_.units.size() + plan_.animationRuns, totalBytes);
  // The heaviest first, so that one long unit does not start last.
  std::vector<std::size_t> order(plan_.units.size());
  for (std::size_t u = 0; u < order.size(); ++u) order[u] = u;
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return weight[a] > weight[b]; });
  for (const std::size_t u : order) {
    const std::size_t model = plan_.units[u].model.source;
    // Three cases: no early run, so the unit starts from nothing; an early run that has ended,
    // whose result is passed on; or one still going, which finds planned_ set when it ends.
    if (!earlyStarted_[model]) {
      PushUnit(u, nullptr);
    } else if (early_[model]) {
      PushUnit(u, std::move(early_[model]));
    }  // else its model's run, still going, pushes it
  }
}

// Under lock_.
void BatchWork::PushUnit(std::size_t u, std::shared_ptr<EarlyModel> early) {
  const PlannedUnit& unit = plan_.units[u];
  if (!unit.refusal.empty()) {
    outcomes_[u] = RefusedUnit(unit, unit.refusal);
    if (!modelTold_[unit.model.source]) Told(outcomes_[u].model);
    for (const RunOutcome& run : outcomes_[u].animations) Told(run);
    return;
  }
  // The unit's runs one after another: the largest of its files bounds it.
  scheduler_.Push(UnitMemory(unit), [this, u, early] { RunUnit(u, early); });
}

// Setting reached keeps Run from replacing this with an interrupted outcome. Only the model is
// marked refused; the animations keep the status PlannedOutcome gave them and name the model as
// the reason.
UnitOutcome BatchWork::RefusedUnit(const PlannedUnit& unit, const std::string& message) const {
  UnitOutcome outcome;
  outcome.reached = true;
  outcome.model = PlannedOutcome(unit, unit.model, true);
  outcome.model.status = RunStatus::Refused;
  outcome.model.message = message;
  for (const PlannedRun& anim : unit.animations) {
    outcome.animations.push_back(PlannedOutcome(unit, anim, false));
    outcome.animations.back().message =
        "its model " + sources_[unit.model.source].path + " was not converted";
  }
  return outcome;
}

// Goes from cheap to costly: recorded sources and names first, then the folder, then the files on
// disk. outcome is filled only after the last test, so on false the caller can go on with it
// untouched.
bool BatchWork::FindUpToDate(std::size_t u, UnitOutcome& outcome) {
  const PlannedUnit& unit = plan_.units[u];
  const auto found = currentUnits_.find(unit.directory);
  if (found == currentUnits_.end()) return false;
  const ManifestUnit& old = *found->second;
  const auto same = [&](const ManifestRun& recorded, const PlannedRun& planned) {
    const BatchSource& source = sources_[planned.source];
    return recorded.source == source.path && recorded.size == source.size &&
           recorded.hash == source.hash && recorded.output == planned.outputName;
  };
  if (!same(old.model, unit.model) || old.animations.size() != unit.animations.size()) {
    return false;
  }
  // Animations are compared by position, so the same set in another order counts as changed.
  for (std::size_t a = 0; a < unit.animations.size(); ++a) {
    if (!same(old.animations[a], unit.animations[a])) return false;
  }
  const std::vector<std::string> names = UnitFileNames(unit);
  if (old.files.size() != names.size()) return false;
  for (std::size_t f = 0; f < names.size(); ++f) {
    if (old.files[f].name != names[f]) return false;
  }
  bool exists = false;
  const std::string refusal =
      tree_.Prepare(unit.directory, sources_[unit.model.source].path, false, &exists);
  if (!refusal.empty() || !exists) return false;
  if (!FilesAreAsWritten(tree_.Root() + "/" + unit.directory, old.files)) return false;
  outcome.reached = true;
  outcome.model = PlannedOutcome(unit, unit.model, true);
  outcome.model.status = RunStatus::UpToDate;
  // Nothing is converted, so the warnings recorded last time are reported again instead of being
  // lost.
  outcome.model.warnings = old.model.warnings;
  for (std::size_t a = 0; a < unit.animations.size(); ++a) {
    outcome.animations.push_back(PlannedOutcome(unit, unit.animations[a], false));
    outcome.animations.back().status = RunStatus::UpToDate;
    outcome.animations.back().warnings = old.animations[a].warnings;
  }
  outcome.files = old.files;
  return true;
}

void BatchWork::RunUnit(std::size_t u, const std::shared_ptr<EarlyModel>& early) {
  const PlannedUnit& unit = plan_.units[u];
  const BatchSource& model = sources_[unit.model.source];
  const std::string workDir = tree_.Root() + "/" + unit.directory;
  const auto tell = [this](const UnitOutcome& outcome, bool model) {
    if (model) Told(outcome.model);
    for (const RunOutcome& run : outcome.animations) Told(run);
  };
  UnitOutcome outcome;
  // A unit with an early run skips this test, since its model has already been converted or
  // refused.
  if (!early && FindUpToDate(u, outcome)) {
    tell(outcome, true);
  } else if (early && !early->refusal.empty()) {
    outcome = RefusedUnit(unit, early->refusal);
    // The model was told in ReadSource already, so only the animations are reported here.
    tell(outcome, false);
  } else if (StopSignal() != 0) {
    // Leaves reached unset in outcomes_, which is how Run recognizes the unit as not done.
    return;  // not reached
  } else {
    ModelRun run;
    if (early) {
      run = std::move(early->run);
    } else {
      // Nothing is touched in a folder that cannot be used.
      const std::string refusal = tree_.Prepare(unit.directory, model.path, true);
      if (!refusal.empty()) {
        outcome = RefusedUnit(unit, refusal);
        tell(outcome, true);
        const std::lock_guard<std::mutex> guard(lock_);
        outcomes_[u] = std::move(outcome);
        return;
      }
      run = RunModel(setup_.convert, model, workDir, unit.directory + "/" + unit.model.outputName,
                     nullptr);
      run.outcome.source = unit.model.source;
      // Reported before the animations start, so progress shows the model as soon as it is done.
      Told(run.outcome);
    }
    outcome = FinishUnit(setup_.convert, unit, sources_, workDir, std::move(run), fixed_,
                         [this](const RunOutcome& r) { Told(r); });
  }
  // Each unit writes only its own slot, under the lock that also guards the other uses of
  // outcomes_.
  const std::lock_guard<std::mutex> guard(lock_);
  outcomes_[u] = std::move(outcome);
}

}  // namespace rigport
