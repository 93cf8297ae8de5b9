// The work of one rigkit batch run, on the scheduler's threads:
//  1. every source is read once (the largest first): its size and hash, and
//     its kind and node list (from the manifest when the file is the one it
//     recorded); a model that must be converted and whose working folder no
//     other file could share is converted right then, from what was read;
//  2. once the last file is read the animations are paired (BatchPlan);
//  3. each unit is then found up to date (the manifest records the same
//     sources, names and settings, and its files are as written) or
//     converted (BatchConvert), after its model's run when that came first.
// A stop lets the runs under way end (their children killed) and starts no
// more; the units not reached are reported as not converted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "kit/batch/BatchConvert.hpp"
#include "kit/batch/BatchManifest.hpp"
#include "kit/batch/BatchOutputTree.hpp"
#include "kit/batch/BatchPlan.hpp"
#include "kit/batch/BatchProgress.hpp"
#include "kit/batch/BatchScheduler.hpp"
#include "kit/smd/SmdFix.hpp"

namespace rigport {

struct WorkSetup {
  ConvertSettings convert;
  std::string sourceName;             // SRC's own folder name
  const Manifest* known = nullptr;    // sources' kinds and node lists from here: same rigkit
  const Manifest* current = nullptr;  // units up to date by it: same settings, no --force
  std::uint64_t memoryBudget = 0;
};

// A model converted while the files were being read, waiting for its unit.
struct EarlyModel {
  std::string refusal;  // its working folder cannot be used: nothing is touched there
  ModelRun run;
};

class BatchWork {
 public:
  BatchWork(const WorkSetup& setup, const std::vector<std::string>& paths, BatchProgress& progress,
            OutputTree& tree);

  // Runs everything on up to threads threads (never more than there are files).
  BatchScheduler::Threads Run(unsigned threads);
  // From the stop handler: no more work starts, the children end.
  void Stop();

  const std::vector<BatchSource>& Sources() const { return sources_; }
  bool Planned() const { return planned_; }
  const BatchPlan& Plan() const { return plan_; }
  const std::vector<UnitOutcome>& Outcomes() const { return outcomes_; }

 private:
  void ReadSource(std::size_t i);
  bool FindKnown(std::size_t i);
  bool MayBeUpToDate(std::size_t i) const;
  void KeepFix(std::size_t i, const SmdDocument& doc);
  void PlanUnits();
  void PushUnit(std::size_t u, std::shared_ptr<EarlyModel> early);
  void RunUnit(std::size_t u, const std::shared_ptr<EarlyModel>& early);
  bool FindUpToDate(std::size_t u, UnitOutcome& outcome);
  UnitOutcome RefusedUnit(const PlannedUnit& unit, const std::string& message) const;
  void Told(const RunOutcome& run);
  std::uint64_t UnitMemory(const PlannedUnit& unit) const;

  const WorkSetup& setup_;
  BatchProgress& progress_;
  OutputTree& tree_;
  BatchScheduler scheduler_;
  std::vector<BatchSource> sources_;
  std::vector<std::string> folders_;  // each source's working folder, were it a model
  std::vector<bool> alone_;           // no other source's folder is the same
  std::map<std::string, const ManifestSource*> knownSources_;
  std::map<std::string, const ManifestUnit*> currentUnits_;
  // Animations fixed when read, kept within a budget; unchanged by the fix:
  // kept without bytes. Null: fixed again when converted.
  std::vector<std::unique_ptr<const FixResult>> fixed_;
  std::uint64_t keptBytes_ = 0;

  std::mutex lock_;  // the members below
  std::size_t read_ = 0;
  bool planned_ = false;
  BatchPlan plan_;
  std::vector<UnitOutcome> outcomes_;
  std::vector<std::size_t> unitOf_;                 // by source: its unit, once planned
  std::vector<std::shared_ptr<EarlyModel>> early_;  // by source: a model run while reading
  std::vector<bool> earlyStarted_;
  std::vector<bool> modelTold_;  // by source: its run is in the progress already
};

}  // namespace rigport
