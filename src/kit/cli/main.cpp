// rigkit: checks and mends SMD files for rigport, shows, draws, converts and
// exports them. The command line only; each command is a function of its own
// (KitCheck, KitFix, KitInfo, KitPreview, KitMatch, KitBatch, KitExport).
#include <sys/ioctl.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "base/Console.hpp"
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
  // Expected after the command's last output. std::max keeps the graver status: a command that
  // ended with 0 rises to errorStatus, while one that ended with 2 stays at 2 even if errorStatus
  // is 1.
  std::string error;
  if (rigport::StandardOutput::Finish(error)) return status;
  // An empty command name stands for rigkit itself and adds no space, giving "rigkit: ..." instead
  // of "rigkit : ...".
  std::cerr << "rigkit" << (*command != 0 ? " " : "") << command << ": " << error << '\n';
  return std::max(status, errorStatus);
}

// The app's own subcommands, so that a command added to it is listed by itself.
std::vector<rigport::CommandSummary> Commands(const CLI::App& app) {
  std::vector<rigport::CommandSummary> commands;
  // The empty filter asks CLI11 for all subcommands in the order they were added. Without an
  // argument the call would return those found on the command line, which is how RunCommand uses
  // it.
  for (const CLI::App* command : app.get_subcommands({})) {
    commands.push_back({command->get_name(), command->get_description()});
  }
  return commands;
}

// Declared ahead because main stands before the definition, which needs the Add functions that
// follow main.
int RunCommand(int argc, char** argv);

}  // namespace

int main(int argc, char** argv) {
  // Before any thread: the stop signals are taken by a thread of their own.
  rigport::InstallStopSignals();
  // Comes before RunCommand, whose returns all pass through FinishStandardOutput and so through
  // StandardOutput::Finish.
  rigport::StandardOutput::Install();
  return RunCommand(argc, argv);
}

namespace {

// A command of the app, what runs it once the command line is parsed, and
// its status when standard output lost data.
struct Command {
  // Owned by the CLI::App it was added to, so a Command must not outlive that app.
  CLI::App* app;
  // Holds a reference to the command's options, not a copy; they must still exist when it is
  // called.
  std::function<int()> run;
  int lostOutputStatus = 2;
};

// The pattern the other Add functions follow: the options are bound by reference, the parse writes
// into them, and the returned function reads them when it runs. Capturing by value would freeze
// the defaults, since nothing has been parsed yet at this point.
Command AddCheck(CLI::App& app, rigport::CheckOptions& options) {
  CLI::App* command = app.add_subcommand(
      "check", "List every problem rigport would trip on or silently lose, one line each");
  command->add_flag("--json", options.json, "Write one JSON document instead");
  command->add_option("FILE", options.files, "SMD files")->required();
  return {command, [&options] { return rigport::RunCheck(options, std::cout, std::cerr); }};
}

Command AddFix(CLI::App& app, rigport::FixCommandOptions& options) {
  CLI::App* command =
      app.add_subcommand("fix", "Rewrite IN into a file rigport accepts, changing nothing else");
  command->add_flag("--bind-from-links", options.bindFromLinks,
                    "Bind each vertex to the node of its heaviest weight link");
  command->add_flag("-q,--quiet", options.quiet, "Report no changes");
  // Positionals are filled in the order they are added, so IN must come before OUT. That the two
  // differ is not tested by the parse but by RunFix, which returns 2 for the same file.
  command->add_option("IN", options.input, "The SMD file to read")->required();
  command->add_option("OUT", options.output, "The file to write; not IN")->required();
  return {command, [&options] { return rigport::RunFix(options, std::cout, std::cerr); }};
}

Command AddInfo(CLI::App& app, rigport::InfoOptions& options) {
  CLI::App* command = app.add_subcommand(
      "info", "Show what rigport reads from each file, each count beside its limit");
  command->add_flag("--json", options.json, "Write one JSON document instead");
  command->add_option("FILE", options.files, "SMD files")->required();
  return {command, [&options] { return rigport::RunInfo(options, std::cout, std::cerr); }};
}

Command AddPreview(CLI::App& app, rigport::PreviewOptions& options) {
  CLI::App* command = app.add_subcommand(
      "preview", "Draw a model or animation as rigport reads it: an SVG of three views");
  command->add_option("FILE", options.file, "The SMD file to draw")->required();
  command->add_option("-o,--output", options.output,
                      "The SVG file to write (default: standard output)");
  // No range is set here, since the number of frames is not known until the file has been read.
  command->add_option("--frame", options.frame, "The animation frame to draw, from 0 (default 0)");
  return {command, [&options] {
            // Set when the command runs, not by an option: it tells RunPreview whether a drawing
            // sent to standard output would land on a terminal.
            options.stdoutIsTerminal = ::isatty(STDOUT_FILENO) == 1;
            return rigport::RunPreview(options, std::cout, std::cerr);
          }};
}

Command AddMatch(CLI::App& app, rigport::MatchOptions& options) {
  CLI::App* command = app.add_subcommand(
      "match", "Tell whether each animation has the model's nodes: names, parents and order");
  // Has to be added before ANIMATION, which takes all the words left: "match a.smd b.smd c.smd"
  // compares b.smd and c.smd with a.smd. A single file is a mistake in the command line, as both
  // are required.
  command->add_option("MODEL", options.model, "The model (or any SMD file) to compare with")
      ->required();
  command->add_option("ANIMATION", options.animations, "SMD animations")->required();
  return {command, [&options] { return rigport::RunMatch(options, std::cout, std::cerr); }};
}

Command AddBatch(CLI::App& app, rigport::BatchOptions& options) {
  CLI::App* command = app.add_subcommand(
      "batch", "Convert every SMD file under SRC into OUT, each model with its animations");
  command->add_option("SRC", options.source, "The folder of SMD files (never written to)")
      ->required();
  command->add_option("OUT", options.output, "The folder for the working directories")->required();
  // The check turns 0 and negative numbers into a parse error, so RunBatch does not run with them;
  // without the option the default in BatchOptions stands.
  command->add_option("-j,--jobs", options.jobs, "Models converted at a time (default: cores)")
      ->check(CLI::PositiveNumber);
  command->add_option("--scale", options.scale, "The position scale in scale.txt (default 1)");
  command->add_flag("--fix-switch", options.fixSwitch,
                    "Set the fix switch in scale.txt: node 0's y position written as 0");
  command->add_flag("--strict", options.strict, "Convert the files as they are, without fix");
  command->add_flag("--force", options.force,
                    "Convert everything, also what the last run left up to date");
  // type_name changes just the word that help shows for the value. A "-" gets no special treatment
  // from the parse and reaches RunBatch as it was typed.
  command
      ->add_option("--json", options.jsonReport,
                   "Write the report as JSON to REPORT (- for "
                   "standard output)")
      ->type_name("REPORT");
  command
      ->add_option("--rigport", options.rigport,
                   "A rigport program to run per file (default: convert in this "
                   "process, by the library rigkit is built with)")
      ->type_name("PATH");
  return {command,
          [&options] {
            // Descriptor 2 is standard error, so sending standard output to a file does not change
            // the answer.
            options.terminal = ::isatty(2) == 1;
            winsize size{};
            // The width is asked for only on a terminal. If the call fails, terminalColumns keeps
            // the default from BatchOptions.
            if (options.terminal && ::ioctl(2, TIOCGWINSZ, &size) == 0) {
              options.terminalColumns = size.ws_col;
            }
            return rigport::RunBatch(options, std::cout, std::cerr);
          },
          // The work is done by then; what was lost is the report.
          1};
}

Command AddExport(CLI::App& app, rigport::ExportCommandOptions& options) {
  CLI::App* command = app.add_subcommand(
      "export", "Write a model, its skin and its animations as one glTF 2.0 file");
  command->add_option("MODEL", options.model, "The SMD model")->required();
  // Not required, so a model can be exported without animations.
  command->add_option("ANIMATION", options.animations,
                      "SMD animations of the model's skeleton, one glTF animation each");
  command
      ->add_option("-o,--output", options.output,
                   "OUT.glb (one binary file) or OUT.gltf (JSON and OUT.bin beside it)")
      ->required();
  // capture_default_str takes the value fps holds at this moment for the help text, so the default
  // has to be in ExportCommandOptions already and cannot be set later.
  command->add_option("--fps", options.fps, "Frames a second of the animations")
      ->capture_default_str();
  command->add_option("--scale", options.scale, "Multiplies positions and translations")
      ->capture_default_str();
  command->add_flag("--strict", options.strict,
                    "Read the files as they stand; refuse what rigport refuses");
  command->add_flag("--skip-mismatched", options.skipMismatched,
                    "Leave out animations of another skeleton, naming each");
  // RunExport is handed standard error alone; its result goes to the file named by --output.
  return {command, [&options] { return rigport::RunExport(options, std::cerr); }};
}

Command AddImport(CLI::App& app, rigport::ImportCommandOptions& options) {
  CLI::App* command = app.add_subcommand(
      "import", "Write a glTF 2.0 model and its animations as SMD files for rigport");
  // The one argument import must have. The others may be left out, and RunImport then finds their
  // defaults in the options.
  command->add_option("IN", options.input, "IN.glb or IN.gltf")->required();
  command->add_option("-o,--output", options.outputDir,
                      "The folder for the SMD files (default: beside IN)");
  command->add_option("--fps", options.fps, "Frames a second sampled")->capture_default_str();
  command->add_option("--scene", options.scene, "The scene to import (default: the file's)");
  command->add_option("--skin", options.skin,
                      "The skin to import (default: the first skinned mesh's)");
  return {command, [&options] { return rigport::RunImport(options, std::cerr); }};
}

// Each command's options, filled in by the parse.
struct CommandOptions {
  rigport::CheckOptions check;
  rigport::FixCommandOptions fix;
  rigport::InfoOptions info;
  rigport::PreviewOptions preview;
  rigport::MatchOptions match;
  rigport::BatchOptions batch;
  // Not named export like its command, as that is a C++ keyword.
  rigport::ExportCommandOptions exportOptions;
  rigport::ImportCommandOptions importOptions;
};

// Sets up the app, parses, then runs the one command that was named. app and options are locals
// that live until the return, which the pointers and references held in commands depend on. A
// parse that fails or asks for help ends in the catch block, so the loop at the end is reached
// only with a complete command line.
int RunCommand(int argc, char** argv) {
  CLI::App app{"rigkit: checks SMD models and animations for rigport, and mends what it can"};
  app.set_version_flag("--version", std::string("rigkit ") + rigport::kVersion);
  // Exactly one command; a command line without any makes parse throw, and the catch block answers
  // it with the listing.
  app.require_subcommand(1);
  CommandOptions options;
  // In the order --help lists them.
  const Command commands[] = {AddCheck(app, options.check),
                              AddFix(app, options.fix),
                              AddInfo(app, options.info),
                              AddPreview(app, options.preview),
                              AddMatch(app, options.match),
                              AddBatch(app, options.batch),
                              AddExport(app, options.exportOptions),
                              AddImport(app, options.importOptions)};

  // CLI11's messages quote what was typed: its control bytes are shown escaped.
  app.failure_message([](const CLI::App*, const CLI::Error& e) {
    return rigport::EscapeControls(e.what()) + "\nRun with --help for more information.\n";
  });
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // No command, a word that is none, or an option before the command:
    // the commands, and the one meant. The words left over are rigkit's
    // own; a command's are its own.
    const std::vector<std::string> rest = app.remaining();
    // Exit code 0 means help or version was asked for. "rigkit" alone leaves rest empty and gets
    // the bare usage; "rigkit chek a.smd" leaves "chek" first and gets "check" suggested; "rigkit
    // check" without a file has found its command and leaves nothing over, so it falls through to
    // CLI11's own message.
    if (e.get_exit_code() != 0 && (app.get_subcommands().empty() || !rest.empty())) {
      std::cerr << rigport::CommandListing(rest.empty() ? "" : rest[0], Commands(app));
      return FinishStandardOutput("", 2, 2);
    }
    // Help and version end well; any other mistake in the command line is status 2.
    const int status = app.exit(e);
    return FinishStandardOutput("", status == 0 ? 0 : 2, 2);
  }
  for (const Command& command : commands) {
    if (command.app->parsed()) {
      // The command runs while the arguments are evaluated, so all its output has been written
      // before FinishStandardOutput looks for losses.
      return FinishStandardOutput(command.app->get_name().c_str(), command.run(),
                                  command.lostOutputStatus);
    }
  }
  return FinishStandardOutput("", 2, 2);  // not reached: one command is required
}

}  // namespace
