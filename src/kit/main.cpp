// rigkit: checks and mends SMD files for rigport, and exports them. The command
// line only; each command is a function of its own (KitCheck, KitFix, ...).
#include <CLI/CLI.hpp>
#include <iostream>
#include <string>
#include <vector>

#include "base/Version.hpp"
#include "kit/KitCheck.hpp"
#include "kit/KitExport.hpp"
#include "kit/KitFix.hpp"

// Each subcommand's flags and options are bound by reference to a local struct, which parsing
// fills in, so the structs are declared here and outlive both the parse and the command that then
// reads them.
int main(int argc, char** argv) {
  CLI::App app{"rigkit: checks SMD models and animations for rigport, and mends what it can"};
  app.set_version_flag("--version", std::string("rigkit ") + rigport::kVersion);
  // Exactly one subcommand: none, or a second, is a parse error. The dispatch at the end relies on
  // this.
  app.require_subcommand(1);

  rigport::CheckOptions check;
  CLI::App* checkCommand = app.add_subcommand(
      "check", "List every problem rigport would trip on or silently lose, one line each");
  checkCommand->add_flag("--json", check.json, "Write one JSON document instead");
  checkCommand->add_option("FILE", check.files, "SMD files")->required();

  rigport::FixCommandOptions fix;
  CLI::App* fixCommand =
      app.add_subcommand("fix", "Rewrite IN into a file rigport accepts, changing nothing else");
  fixCommand->add_flag("--bind-from-links", fix.bindFromLinks,
                       "Bind each vertex to the node of its heaviest weight link");
  fixCommand->add_flag("-q,--quiet", fix.quiet, "Report no changes");
  fixCommand->add_option("IN", fix.input, "The SMD file to read")->required();
  fixCommand->add_option("OUT", fix.output, "The file to write; not IN")->required();

  rigport::ExportCommandOptions exportOptions;
  CLI::App* exportCommand = app.add_subcommand(
      "export", "Write a model, its skin and its animations as one glTF 2.0 file");
  exportCommand->add_option("MODEL", exportOptions.model, "The SMD model")->required();
  // Not required, so a model can be exported without any animation; MODEL is added first and so
  // takes the first positional argument.
  exportCommand->add_option("ANIMATION", exportOptions.animations,
                            "SMD animations of the model's skeleton, one glTF animation each");
  exportCommand
      ->add_option("-o,--output", exportOptions.output,
                   "OUT.glb (one binary file) or OUT.gltf (JSON and OUT.bin beside it)")
      ->required();
  // The default shown in the help is read from the struct when capture_default_str runs, so the
  // initial value there is the one place to change it.
  exportCommand->add_option("--fps", exportOptions.fps, "Frames a second of the animations")
      ->capture_default_str();
  exportCommand->add_option("--scale", exportOptions.scale, "Multiplies positions and translations")
      ->capture_default_str();
  exportCommand->add_flag("--strict", exportOptions.strict,
                          "Read the files as they stand; refuse what rigport refuses");

  try {
    // CLI11 also throws for --help and --version, which is why they arrive in the handler below
    // along with the real mistakes.
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // Help and version end well; any other mistake in the command line is status 2.
    const int status = app.exit(e);
    // CLI11 has an exit code of its own for each kind of error; all of them become 2 here.
    return status == 0 ? 0 : 2;
  }
  if (checkCommand->parsed()) return rigport::RunCheck(check, std::cout, std::cerr);
  if (exportCommand->parsed()) return rigport::RunExport(exportOptions, std::cerr);
  // With exactly one subcommand parsed, and neither check nor export, only fix is left. A new
  // command needs its own test above this line.
  return rigport::RunFix(fix, std::cout, std::cerr);
}
