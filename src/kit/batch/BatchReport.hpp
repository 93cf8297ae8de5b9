// rigkit batch's report: the summary on standard error and the same as one
// JSON document (--json), from what the run found, planned and did, as far
// as it got; and the exit status that follows from it.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "kit/batch/BatchOutcome.hpp"
#include "kit/batch/BatchPlan.hpp"
#include "kit/batch/BatchScan.hpp"
#include "kit/batch/KitBatch.hpp"

namespace rigport {

struct BatchReport {
  const BatchOptions* options = nullptr;
  std::string rigport;  // the program run
  unsigned threads = 0;
  const std::vector<BatchSource>* sources = nullptr;
  std::vector<ScanProblem> problems;  // unreadable folders and files found by the scan
  const BatchPlan* plan = nullptr;    // null when it was interrupted before pairing
  const std::vector<UnitOutcome>* outcomes = nullptr;  // by plan unit
  std::vector<std::string> removed;  // outputs of sources that are gone, relative to OUT
  std::vector<std::string> errors;   // rigkit's own failures beside the runs
  std::vector<std::string> notes;    // what the reader should know (the manifest not used)
  int signal = 0;                    // the stop signal, or 0
};

// 128 + the signal after a stop; else 0 when every model converted (or was
// up to date), every animation did with one of its models at least, every
// file was read and nothing else failed; 1 otherwise.
int BatchExitStatus(const BatchReport& report);

void PrintSummary(const BatchReport& report, double seconds, std::ostream& err);

// The JSON document, bytes that are not UTF-8 replaced, with a line end.
std::string ReportJson(const BatchReport& report, int status);

}  // namespace rigport
