// The files a run names, checked before anything is opened: a file the run
// writes is never one it reads or another one it writes.
#pragma once

#include <string>

namespace rigport {

enum class RunMode { kModel, kModelOnly, kAnimation };  // r, o, s

// Refuses missing names (2) and a written file that is a read or another
// written one (5), naming both. Each name is looked up once; returns whether
// the output is a regular file or is not there yet (so it may be opened for
// reading back too), which its opening then need not look up again.
bool CheckFileNames(RunMode mode, const std::string& input, const std::string& output);

}  // namespace rigport
