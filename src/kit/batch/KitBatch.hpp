// rigkit batch SRC OUT: every SMD file under SRC converted by rigport, each
// model in a working folder of its own under OUT with the animations made
// for it (BatchPlan.hpp says which, BatchNames.hpp under what names), models
// in parallel. rigport's library converts each file in this process (or a
// rigport program named by --rigport, started per file), and every output is
// what a run by hand in a fresh folder with the same scale.txt writes. Nothing
// is written under SRC, nothing outside OUT; a second run converts only
// what changed (BatchManifest.hpp).
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

namespace rigport {

struct BatchOptions {
  std::string source;
  std::string output;
  unsigned jobs = 0;               // models at a time; 0: one per core
  std::string scale = "1";         // line 1 of scale.txt, as given
  bool fixSwitch = false;          // line 2 of scale.txt: 1, else 0
  bool strict = false;             // convert the files as they are, without rigkit fix
  bool force = false;              // convert everything, whatever the manifest says
  std::string jsonReport;          // the report's file; "-" for out; empty for none
  std::string rigport;             // a rigport program to start per file; empty: the library
  bool terminal = false;           // progress as one line updated in place
  unsigned terminalColumns = 0;    // its width; 0: 80
  std::uint64_t memoryBudget = 0;  // bytes the work may hold at once; 0: from the system
};

// Progress and the summary on err, out empty but for `--json -`. Returns 0
// when every model converted (or was up to date) and every animation did at
// least once, 1 otherwise, 2 when the command cannot start (a wrong option
// value, SRC unreadable, OUT in SRC, no rigport, another batch writing into
// OUT) before anything is written, 128 + the signal after a stop.
int RunBatch(const BatchOptions& options, std::ostream& out, std::ostream& err);

// Why rigport cannot use text as line 1 of scale.txt: it reads it (by its
// own reading of scale.txt) as 0, or as no finite number, or the text would
// not stay one line. Empty when it reads a usable factor (`2.54`, `2,5`).
std::string ScaleRefusal(const std::string& text);

}  // namespace rigport
