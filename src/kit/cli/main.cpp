// rigkit: checks and mends SMD files for rigport, shows, draws, converts and
// exports them. The command line only; each command is a function of its own
// (KitCheck, KitFix, KitInfo, KitPreview, KitMatch, KitBatch, KitExport).
#include <sys/ioctl.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <iostream>
#include <string>
#include <vector>

#include "base/Version.hpp"
#include "kit/batch/KitBatch.hpp"
#include "kit/cli/CommandListing.hpp"
#include "kit/cli/KitCheck.hpp"
#include "kit/cli/KitFix.hpp"
#include "kit/cli/KitInfo.hpp"
#include "kit/cli/KitMatch.hpp"
#include "kit/files/KitSignals.hpp"
#include "kit/files/StandardOutput.hpp"
#include "kit/gltf/KitExport.hpp"
#include "kit/import/KitImport.hpp"
#include "kit/preview/KitPreview.hpp"

namespace {

// The command's status, or its error status when standard output lost data.
int FinishStandardOutput(const char* command, int status, int errorStatus) {
  std::string error;
  if (rigport::StandardOutput::Finish(error)) return status;
  std::cerr << "rigkit" << (*command != 0 ? " " : "") << command << ": " << error << '\n';
  return std::max(status, errorStatus);
}

// The app's own subcommands, so that a command added to it is listed by itself.
std::vector<rigport::CommandSummary> Commands(const CLI::App& app) {
  std::vector<rigport::CommandSummary> commands;
  for (const CLI::App* command : app.get_subcommands({})) {
    commands.push_back({command->get_name(), command->get_description()});
  }
  return commands;
}

int RunCommand(int argc, char** argv);

}  // namespace

int main(int argc, char** argv) {
  // Before any thread: the stop signals are taken by a thread of their own.
  rigport::InstallStopSignals();
  rigport::StandardOutput::Install();
  return RunCommand(argc, argv);
}

namespace {

int RunCommand(int argc, char** argv) {
  CLI::App app{"rigkit: checks SMD models and animations for rigport, and mends what it can"};
  app.set_version_flag("--version", std::string("rigkit ") + rigport::kVersion);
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

  rigport::InfoOptions info;
  CLI::App* infoCommand = app.add_subcommand(
      "info", "Show what rigport reads from each file, each count beside its limit");
  infoCommand->add_flag("--json", info.json, "Write one JSON document instead");
  infoCommand->add_option("FILE", info.files, "SMD files")->required();

  rigport::PreviewOptions preview;
  CLI::App* previewCommand = app.add_subcommand(
      "preview", "Draw a model or animation as rigport reads it: an SVG of three views");
  previewCommand->add_option("FILE", preview.file, "The SMD file to draw")->required();
  previewCommand->add_option("-o,--output", preview.output,
                             "The SVG file to write (default: standard output)");
  previewCommand->add_option("--frame", preview.frame,
                             "The animation frame to draw, from 0 (default 0)");
  rigport::MatchOptions match;
  CLI::App* matchCommand = app.add_subcommand(
      "match", "Tell whether each animation has the model's nodes: names, parents and order");
  matchCommand->add_option("MODEL", match.model, "The model (or any SMD file) to compare with")
      ->required();
  matchCommand->add_option("ANIMATION", match.animations, "SMD animations")->required();

  rigport::BatchOptions batch;
  CLI::App* batchCommand = app.add_subcommand(
      "batch", "Convert every SMD file under SRC into OUT, each model with its animations");
  batchCommand->add_option("SRC", batch.source, "The folder of SMD files (never written to)")
      ->required();
  batchCommand->add_option("OUT", batch.output, "The folder for the working directories")
      ->required();
  batchCommand->add_option("-j,--jobs", batch.jobs, "Models converted at a time (default: cores)")
      ->check(CLI::PositiveNumber);
  batchCommand->add_option("--scale", batch.scale, "The position scale in scale.txt (default 1)");
  batchCommand->add_flag("--fix-switch", batch.fixSwitch,
                         "Set the fix switch in scale.txt: node 0's y position written as 0");
  batchCommand->add_flag("--strict", batch.strict, "Convert the files as they are, without fix");
  batchCommand->add_flag("--force", batch.force,
                         "Convert everything, also what the last run left up to date");
  batchCommand
      ->add_option("--json", batch.jsonReport,
                   "Write the report as JSON to REPORT (- for "
                   "standard output)")
      ->type_name("REPORT");
  batchCommand
      ->add_option("--rigport", batch.rigport,
                   "The rigport to run (default: beside rigkit, then on PATH)")
      ->type_name("PATH");

  rigport::ExportCommandOptions exportOptions;
  CLI::App* exportCommand = app.add_subcommand(
      "export", "Write a model, its skin and its animations as one glTF 2.0 file");
  exportCommand->add_option("MODEL", exportOptions.model, "The SMD model")->required();
  exportCommand->add_option("ANIMATION", exportOptions.animations,
                            "SMD animations of the model's skeleton, one glTF animation each");
  exportCommand
      ->add_option("-o,--output", exportOptions.output,
                   "OUT.glb (one binary file) or OUT.gltf (JSON and OUT.bin beside it)")
      ->required();
  exportCommand->add_option("--fps", exportOptions.fps, "Frames a second of the animations")
      ->capture_default_str();
  exportCommand->add_option("--scale", exportOptions.scale, "Multiplies positions and translations")
      ->capture_default_str();
  exportCommand->add_flag("--strict", exportOptions.strict,
                          "Read the files as they stand; refuse what rigport refuses");
  exportCommand->add_flag("--skip-mismatched", exportOptions.skipMismatched,
                          "Leave out animations of another skeleton, naming each");

  rigport::ImportCommandOptions importOptions;
  CLI::App* importCommand = app.add_subcommand(
      "import", "Write a glTF 2.0 model and its animations as SMD files for rigport");
  importCommand->add_option("IN", importOptions.input, "IN.glb or IN.gltf")->required();
  importCommand->add_option("-o,--output", importOptions.outputDir,
                            "The folder for the SMD files (default: beside IN)");
  importCommand->add_option("--fps", importOptions.fps, "Frames a second sampled")
      ->capture_default_str();
  importCommand->add_option("--scene", importOptions.scene,
                            "The scene to import (default: the file's)");
  importCommand->add_option("--skin", importOptions.skin,
                            "The skin to import (default: the first skinned mesh's)");

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // No command, or a word that is none: the commands, and the one meant.
    const std::vector<std::string> rest = app.remaining();
    if (e.get_exit_code() != 0 && app.get_subcommands().empty() &&
        (rest.empty() || rest[0][0] != '-')) {
      std::cerr << rigport::CommandListing(rest.empty() ? "" : rest[0], Commands(app));
      return FinishStandardOutput("", 2, 2);
    }
    // Help and version end well; any other mistake in the command line is status 2.
    const int status = app.exit(e);
    return FinishStandardOutput("", status == 0 ? 0 : 2, 2);
  }
  if (checkCommand->parsed()) {
    return FinishStandardOutput("check", rigport::RunCheck(check, std::cout, std::cerr), 2);
  }
  if (infoCommand->parsed()) {
    return FinishStandardOutput("info", rigport::RunInfo(info, std::cout, std::cerr), 2);
  }
  if (previewCommand->parsed()) {
    preview.stdoutIsTerminal = ::isatty(STDOUT_FILENO) == 1;
    return FinishStandardOutput("preview", rigport::RunPreview(preview, std::cout, std::cerr), 2);
  }
  if (matchCommand->parsed()) {
    return FinishStandardOutput("match", rigport::RunMatch(match, std::cout, std::cerr), 2);
  }
  if (batchCommand->parsed()) {
    batch.terminal = ::isatty(2) == 1;
    winsize size{};
    if (batch.terminal && ::ioctl(2, TIOCGWINSZ, &size) == 0) batch.terminalColumns = size.ws_col;
    // The work is done by then; what was lost is the report.
    return FinishStandardOutput("batch", rigport::RunBatch(batch, std::cout, std::cerr), 1);
  }
  if (importCommand->parsed()) {
    return FinishStandardOutput("import", rigport::RunImport(importOptions, std::cerr), 2);
  }
  if (exportCommand->parsed()) {
    return FinishStandardOutput("export", rigport::RunExport(exportOptions, std::cerr), 2);
  }
  return FinishStandardOutput("fix", rigport::RunFix(fix, std::cout, std::cerr), 2);
}

}  // namespace
