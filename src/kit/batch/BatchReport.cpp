/*
 * Turns the result of a batch run into an exit status, a text summary and a JSON document. The
 * three public functions only read the BatchReport, and the counts they use come from Count; the
 * two writers also share Unreadable and UnmatchedMessage, so the text and the JSON tell the same
 * story. Count follows report.sources without a null test, so it must be set, while plan and
 * outcomes may be missing after an early stop and plan is tested before outcomes is followed.
 * Every source number in a run or an unmatched entry is an index into sources, whose order must
 * therefore not change after the run.
 */
#include "kit/batch/BatchReport.hpp"

#include <signal.h>

#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>

#include "base/Console.hpp"
#include "kit/batch/BatchProgress.hpp"
#include "kit/files/KitText.hpp"

namespace rigport {
namespace {

using Json = nlohmann::ordered_json;

// models and animations count source files, while runs and the four statuses count conversions: an
// animation paired with two models adds 1 to animations and 2 to runs. filesWithWarnings goes up
// once for a run with warnings, warnings by the number of its lines.
struct Totals {
  std::size_t models = 0, animations = 0, runs = 0;
  std::size_t converted = 0, upToDate = 0, refused = 0, notConverted = 0, renamed = 0;
  std::size_t filesWithWarnings = 0, warnings = 0, unmatched = 0, unreadable = 0;
};

// Each unit gives its model first, then its animations, in the order of outcomes. The pointers
// lead into that vector and hold only while it is neither changed nor destroyed. Without outcomes
// the list is empty, which spares the callers a null test.
std::vector<const RunOutcome*> AllRuns(const BatchReport& report) {
  std::vector<const RunOutcome*> runs;
  if (report.outcomes == nullptr) return runs;
  for (const UnitOutcome& outcome : *report.outcomes) {
    runs.push_back(&outcome.model);
    for (const RunOutcome& run : outcome.animations) runs.push_back(&run);
  }
  return runs;
}

Totals Count(const BatchReport& report) {
  Totals totals;
  // Starts with what the scan could not read; sources that failed when they were read are added
  // below. With 2 scan problems and 1 unreadable source the count is 3, the length of the list
  // that Unreadable builds.
  totals.unreadable = report.problems.size();
  for (const BatchSource& source : *report.sources) {
    if (!source.readable) {
      ++totals.unreadable;
    } else {
      // The conditional yields one of the two counters itself, not a copy, so the increment
      // reaches totals. An unreadable source is counted as neither, whatever its kind holds.
      ++(source.kind == SmdKind::Model ? totals.models : totals.animations);
    }
  }
  for (const RunOutcome* run : AllRuns(report)) {
    ++totals.runs;
    switch (run->status) {
      case RunStatus::Converted:
        ++totals.converted;
        break;
      case RunStatus::UpToDate:
        ++totals.upToDate;
        break;
      case RunStatus::Refused:
        ++totals.refused;
        break;
      case RunStatus::NotConverted:
        ++totals.notConverted;
        break;
    }
    if (!run->renamed.empty()) ++totals.renamed;
    if (!run->warnings.empty()) ++totals.filesWithWarnings;
    totals.warnings += run->warnings.size();
  }
  // Stays 0 when the run was stopped before pairing, as there is no plan to ask.
  if (report.plan != nullptr) totals.unmatched = report.plan->unmatched.size();
  return totals;
}

// Output that was already current counts as success, so a repeated batch with nothing left to do
// can still end with status 0.
bool Done(const RunOutcome& run) {
  return run.status == RunStatus::Converted || run.status == RunStatus::UpToDate;
}

// A signal without a case here is shown by its number, so 10 gives "signal 10".
std::string SignalName(int signal) {
  switch (signal) {
    case SIGINT:
      return "SIGINT";
    case SIGTERM:
      return "SIGTERM";
    case SIGHUP:
      return "SIGHUP";
  }
  return "signal " + std::to_string(signal);
}

// The order of the tests matters. Without a node list in the animation there is nothing to
// compare, and kNoSource is a marker rather than an index, so it must be ruled out before sources
// is read at unmatched.nearest.
std::string UnmatchedMessage(const std::vector<BatchSource>& sources,
                             const UnmatchedAnimation& unmatched) {
  const BatchSource& anim = sources[unmatched.source];
  if (!anim.nodes.present) return "it has no node list (no line \"nodes\")";
  if (unmatched.nearest == kNoSource) return "there is no model under SRC";
  const BatchSource& model = sources[unmatched.nearest];
  return "nearest model " + model.path + ": " +
         DescribeDifference(model.nodes, anim.nodes, unmatched.difference);
}

// A node that is absent becomes JSON null. The json library makes an object, not an array, of a
// braced list whose elements are all pairs starting with a string, which is what the return below
// relies on.
Json NodeJson(const std::optional<ListedNode>& node) {
  if (!node) return nullptr;
  return {{"name", node->name}, {"parent", ShownParent(node->parent)}};
}

// ordered_json keeps keys in the order they are added, so the order of these statements is the
// order in the document. renamed and stop are written even when there is nothing to tell, as null,
// so a reader finds the same keys in every run.
Json RunJson(const std::vector<BatchSource>& sources, const RunOutcome& run) {
  Json json;
  AddName(json, "file", sources[run.source].path);
  AddName(json, "output", run.output);
  json["status"] = StatusName(run.status);
  json["renamed"] = run.renamed.empty() ? Json(nullptr) : Json(run.renamed);
  json["stop"] =
      run.stopped ? Json{{"number", run.stopNumber}, {"site", run.stopSite}} : Json(nullptr);
  json["message"] = run.message;
  json["warnings"] = run.warnings;
  return json;
}

// nearest is null when there is no model at all. difference is null then too, and also when the
// comparison is marked same, because no differing node can be named in that case.
Json UnmatchedJson(const std::vector<BatchSource>& sources, const UnmatchedAnimation& u) {
  const BatchSource& anim = sources[u.source];
  Json entry;
  AddName(entry, "file", anim.path);
  entry["nodes"] = anim.nodes.present ? Json(anim.nodes.nodes.size()) : Json(nullptr);
  if (u.nearest == kNoSource) {
    entry["nearest"] = nullptr;
  } else {
    const BatchSource& model = sources[u.nearest];
    Json nearest;
    AddName(nearest, "file", model.path);
    nearest["nodes"] = model.nodes.nodes.size();
    nearest["distance"] = u.distance;
    entry["nearest"] = std::move(nearest);
  }
  if (u.nearest == kNoSource || u.difference.same) {
    entry["difference"] = nullptr;
  } else {
    entry["difference"] = {{"node", u.difference.node},
                           {"model", NodeJson(u.difference.model)},
                           {"animation", NodeJson(u.difference.animation)}};
  }
  entry["message"] = UnmatchedMessage(sources, u);
  return entry;
}

// Joins the two kinds of failure in one list: the scan's own problems first, then the sources that
// were found but could not be read. It works on a copy, so the report stays as it was.
std::vector<ScanProblem> Unreadable(const BatchReport& report) {
  std::vector<ScanProblem> all = report.problems;
  for (const BatchSource& source : *report.sources) {
    if (!source.readable) all.push_back({source.path, source.error});
  }
  return all;
}

}  // namespace

// A stop signal outranks every other result: SIGINT, number 2, gives 130 even when all runs before
// it went well.
int BatchExitStatus(const BatchReport& report) {
  if (report.signal != 0) return 128 + report.signal;
  const Totals totals = Count(report);
  // Testing plan here also protects the loops below, which follow outcomes without a null test of
  // their own.
  if (report.plan == nullptr || totals.unreadable > 0 || totals.unmatched > 0 ||
      !report.errors.empty()) {
    return 1;
  }
  // Every animation done with one of its models at least.
  std::vector<bool> animationDone(report.sources->size(), false);
  // Two passes are needed because a later unit can make good what an earlier one could not. If the
  // animation at index 3 is refused in unit 0 but converted in unit 1, the first pass marks it
  // done and the second accepts both entries. A model has no such second chance and fails the
  // batch at once.
  for (const UnitOutcome& outcome : *report.outcomes) {
    if (!Done(outcome.model)) return 1;
    for (const RunOutcome& run : outcome.animations) {
      if (Done(run)) animationDone[run.source] = true;
    }
  }
  for (const UnitOutcome& outcome : *report.outcomes) {
    for (const RunOutcome& run : outcome.animations) {
      if (!animationDone[run.source]) return 1;
    }
  }
  return 0;
}

// Writes one section per kind of result, leaving out the empty ones, then errors, notes and a
// closing line of counts. Paths go through EscapeControls, since a file name may hold a line end
// or other control characters that would spoil the listing.
void PrintSummary(const BatchReport& report, double seconds, std::ostream& err) {
  const std::vector<BatchSource>& sources = *report.sources;
  const Totals totals = Count(report);
  const std::vector<const RunOutcome*> runs = AllRuns(report);
  const auto name = [&](const RunOutcome& run) {
    return EscapeControls(sources[run.source].path) + " -> " + EscapeControls(run.output);
  };
  // Takes the count from totals rather than finding it, so that the heading can be written before
  // the runs are walked. The stop number and site come before the message when a run has both.
  const auto section = [&](RunStatus status, std::size_t count) {
    if (count == 0) return;
    err << StatusName(status) << " (" << count << "):\n";
    for (const RunOutcome* run : runs) {
      if (run->status != status) continue;
      err << "  " << name(*run);
      if (run->stopped) err << ": RunError #" << run->stopNumber << " at " << run->stopSite;
      if (!run->message.empty()) err << ": " << EscapeControls(run->message);
      err << '\n';
    }
  };
  section(RunStatus::Converted, totals.converted);
  section(RunStatus::UpToDate, totals.upToDate);
  section(RunStatus::Refused, totals.refused);
  section(RunStatus::NotConverted, totals.notConverted);
  // This cuts across the statuses: a run listed above appears here again if it has a renamed text.
  if (totals.renamed > 0) {
    err << "renamed (" << totals.renamed << "):\n";
    for (const RunOutcome* run : runs) {
      if (!run->renamed.empty())
        err << "  " << name(*run) << ": " << EscapeControls(run->renamed) << '\n';
    }
  }
  if (!report.removed.empty()) {
    err << "removed, no source gives them now (" << report.removed.size() << "):\n";
    for (const std::string& path : report.removed) err << "  " << EscapeControls(path) << '\n';
  }
  if (totals.warnings > 0) {
    err << "warnings (" << Counted(totals.filesWithWarnings, "file", "files") << ", "
        << Counted(totals.warnings, "warning", "warnings") << "):\n";
    for (const RunOutcome* run : runs) {
      if (run->warnings.empty()) continue;
      err << "  " << name(*run) << ": " << Counted(run->warnings.size(), "warning", "warnings")
          << '\n';
      for (const std::string& line : run->warnings) err << "    " << line << '\n';
    }
  }
  if (totals.unmatched > 0) {
    err << "unmatched (" << totals.unmatched << "):\n";
    for (const UnmatchedAnimation& unmatched : report.plan->unmatched) {
      err << "  " << EscapeControls(sources[unmatched.source].path) << ": "
          << EscapeControls(UnmatchedMessage(sources, unmatched)) << '\n';
    }
  }
  if (totals.unreadable > 0) {
    err << "unreadable (" << totals.unreadable << "):\n";
    for (const ScanProblem& problem : Unreadable(report)) {
      err << "  " << EscapeControls(problem.path) << ": " << EscapeControls(problem.message)
          << '\n';
    }
  }
  for (const std::string& error : report.errors) {
    err << "rigkit batch: " << EscapeControls(error) << '\n';
  }
  for (const std::string& note : report.notes) {
    err << "rigkit batch: note: " << EscapeControls(note) << '\n';
  }
  // snprintf cuts the text to fit the buffer rather than write past it. 12.34 seconds are shown as
  // "12.3 s".
  char time[32];
  std::snprintf(time, sizeof time, "%.1f s", seconds);
  err << "rigkit batch: " << Counted(totals.models, "model", "models") << ", "
      << Counted(totals.animations, "animation", "animations") << "; " << totals.converted << " of "
      << Counted(totals.runs, "run", "runs") << " converted, ";
  // Shown only when it applies, unlike the counts after it, which are printed even when they are
  // 0.
  if (totals.upToDate > 0) err << totals.upToDate << " up to date, ";
  err << totals.refused << " refused, " << totals.notConverted << " not converted, "
      << totals.unmatched << " unmatched, " << totals.unreadable << " unreadable, "
      << Counted(totals.warnings, "warning", "warnings") << "; " << time << '\n';
  if (report.signal != 0) {
    err << "rigkit batch: interrupted by " << SignalName(report.signal)
        << ": nothing more was started, and no unfinished output was kept\n";
  }
}

// The status is written as given and not worked out again, so the caller must pass the one the
// program will end with.
std::string ReportJson(const BatchReport& report, int status) {
  const std::vector<BatchSource>& sources = *report.sources;
  const BatchOptions& options = *report.options;
  const Totals totals = Count(report);
  Json models = Json::array();
  Json unmatched = Json::array();
  if (report.plan != nullptr) {
    // outcomes and the plan's units are matched by index, so entry u of one must belong to entry u
    // of the other. An animation appears under each model it was paired with.
    for (std::size_t u = 0; u < report.outcomes->size(); ++u) {
      const UnitOutcome& outcome = (*report.outcomes)[u];
      Json model = RunJson(sources, outcome.model);
      AddName(model, "directory", report.plan->units[u].directory);
      Json animations = Json::array();
      for (const RunOutcome& run : outcome.animations) animations.push_back(RunJson(sources, run));
      model["animations"] = animations;
      models.push_back(model);
    }
    for (const UnmatchedAnimation& u : report.plan->unmatched) {
      unmatched.push_back(UnmatchedJson(sources, u));
    }
  }
  Json unreadable = Json::array();
  for (const ScanProblem& problem : Unreadable(report)) {
    Json entry;
    AddName(entry, "file", problem.path);
    entry["message"] = problem.message;
    unreadable.push_back(std::move(entry));
  }
  const Json interrupted =
      report.signal == 0 ? Json(nullptr)
                         : Json{{"signal", report.signal}, {"name", SignalName(report.signal)}};
  Json json;
  AddName(json, "source", options.source);
  AddName(json, "output", options.output);
  json["scale"] = options.scale;
  json["fixSwitch"] = options.fixSwitch;
  json["strict"] = options.strict;
  json["force"] = options.force;
  json["jobs"] = report.threads;
  if (report.rigport.empty()) {
    json["rigport"] = nullptr;  // converted in this process, by the library
  } else {
    AddName(json, "rigport", report.rigport);
  }
  json["interrupted"] = interrupted;
  json["models"] = std::move(models);
  json["unmatched"] = std::move(unmatched);
  json["unreadable"] = std::move(unreadable);
  AddNames(json, "removed", report.removed);
  json["errors"] = report.errors;
  json["notes"] = report.notes;
  // removed has no counter in Totals and is taken from its list, as that list does not depend on
  // the runs.
  json["summary"] = {{"models", totals.models},
                     {"animations", totals.animations},
                     {"runs", totals.runs},
                     {"converted", totals.converted},
                     {"upToDate", totals.upToDate},
                     {"refused", totals.refused},
                     {"notConverted", totals.notConverted},
                     {"renamed", totals.renamed},
                     {"removed", report.removed.size()},
                     {"unmatched", totals.unmatched},
                     {"unreadable", totals.unreadable},
                     {"filesWithWarnings", totals.filesWithWarnings},
                     {"warnings", totals.warnings}};
  json["exitStatus"] = status;
  // The false keeps characters outside ASCII as they are instead of escaping them. With the
  // library's default handler dump throws on bytes that are not UTF-8, and a file name on Linux
  // may hold such bytes; replace puts U+FFFD in their place.
  return json.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

}  // namespace rigport
