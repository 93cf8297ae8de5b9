// rigkit batch SRC OUT: every SMD file under SRC converted by rigport, each
// model in a working directory of its own under OUT with the animations made
// for it (BatchPlan.hpp says which and under what names), models in
// parallel. rigport runs as a program per file, so every output is what a
// run by hand in a fresh directory with the same scale.txt writes. Nothing
// is written under SRC.
#pragma once

#include <ostream>
#include <string>

namespace rigport {

struct BatchOptions {
  std::string source;
  std::string output;
  unsigned jobs = 0;             // models at a time; 0: one per core
  std::string scale = "1";       // line 1 of scale.txt, as given
  bool fixSwitch = false;        // line 2 of scale.txt: 1, else 0
  bool strict = false;           // convert the files as they are, without rigkit fix
  std::string jsonReport;        // the report's file; "-" for out; empty for none
  std::string rigport;           // the rigport to start; empty: beside rigkit, then PATH
  bool terminal = false;         // progress as one line updated in place
  unsigned terminalColumns = 0;  // its width; 0: 80
};

// Progress and the summary on err, out empty but for `--json -`. Returns 0
// when every model converted and every animation converted at least once,
// 1 otherwise, 2 when the command cannot start (a wrong option value, SRC
// unreadable, OUT in SRC, no rigport) before anything is written.
int RunBatch(const BatchOptions& options, std::ostream& out, std::ostream& err);

// Whether text is a number for line 1 of scale.txt: digits with at most one
// point (and a sign), which rigport reads as its value, not as 0.
bool IsPlainScale(const std::string& text);

}  // namespace rigport
