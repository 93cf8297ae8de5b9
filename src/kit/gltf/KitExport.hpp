// rigkit export MODEL [ANIMATION...] -o OUT.glb|OUT.gltf [--fps N] [--scale F]
// [--strict]: an SMD model, its skin and its animations as one glTF 2.0 file.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace rigport {

struct ExportCommandOptions {
  std::string model;
  std::vector<std::string> animations;
  std::string output;  // .glb: one file; .gltf: the JSON, and a .bin of the same name beside it
  double fps = 30;
  double scale = 1;
  // Read the files as they stand and refuse what rigport refuses; without it
  // they are read as `rigkit fix` would make them.
  bool strict = false;
  // Write the animations of the model's skeleton and name each other one on
  // standard error; without it, any such animation refuses the export.
  bool skipMismatched = false;
};

// Writes OUT through a temporary file beside it, renamed, and reports what it
// wrote on err. Returns 0 when written; 1 when a file is refused (unreadable
// vertex or pose lines, an animation of another skeleton, with --strict a file
// rigport refuses), with nothing written; 2 for a wrong command line, an
// unreadable input or an output that cannot be written.
int RunExport(const ExportCommandOptions& options, std::ostream& err);

}  // namespace rigport
