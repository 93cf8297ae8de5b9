// rigkit import IN.glb|IN.gltf [-o OUTDIR] [--fps N] [--scene K] [--skin K]:
// a glTF 2.0 model and its animations as SMD files for rigport.
#pragma once

#include <ostream>
#include <string>

namespace rigport {

struct ImportCommandOptions {
  std::string input;
  std::string outputDir;  // empty: beside the input
  double fps = 30;
  int scene = -1;
  int skin = -1;
};

// Writes OUTDIR/<name>.smd and OUTDIR/<animation>.smd, all or none, and
// reports on err what it wrote and changed, then what `rigkit check` finds
// in the written files. Returns 0 when written and clean; 1 when the file is
// refused (nothing written) or a written file passes one of rigport's limits;
// 2 for a wrong command line, an unreadable input or an unwritable output.
int RunImport(const ImportCommandOptions& options, std::ostream& err);

}  // namespace rigport
