/*
 * Takes one command line from its arguments to a finished conversion. RunCommand picks the mode,
 * takes the directory lock where the mode needs it, has CheckFileNames vet the names, then calls
 * ConvertModelFiles or ConvertAnimationFiles. These open the input, set up the output and pass
 * both to the conversion stages, along with callbacks through which the stages read the working
 * directory's files. An unknown mode prints the usage line and the help instead.
 */
#include "run/Run.hpp"

#include <optional>
#include <string_view>

#include "api/Conversion.hpp"
#include "base/Console.hpp"
#include "base/Files.hpp"
#include "base/RunError.hpp"
#include "base/Version.hpp"
#include "modelexport/ScaleFile.hpp"
#include "run/FileNames.hpp"
#include "run/WorkingDirectory.hpp"

namespace rigport {
namespace {

// A missing argument becomes an empty string, which ModeOf matches with no mode and CheckFileNames
// refuses as a missing name.
std::string Argument(int argc, const char* const* argv, int index) {
  return index < argc && argv[index] != nullptr ? std::string(argv[index]) : std::string();
}

// The mode is compared with the whole argument, case-sensitive.
std::optional<RunMode> ModeOf(const std::string& mode) {
  if (mode == "r") return RunMode::kModel;
  if (mode == "o") return RunMode::kModelOnly;
  if (mode == "s") return RunMode::kAnimation;
  return std::nullopt;
}

// What a first-time user needs when rigport only prints its usage line:
// the modes, the two files of the working directory, where to read more.
// Standard output stays the usage line alone.
std::string HelpText(const std::string& mode) {
  std::string help =
      "rigport " + std::string(kVersion) +
      ": SMD models and animations to mesh, skeleton and animation text\n"
      "  rigport r MODEL.smd OUTPUT  model: OUTPUT gets the mesh text, cache.dat "
      "the skeleton text\n"
      "  rigport s ANIM.smd OUTPUT   animation: OUTPUT gets the animation text, "
      "cache.dat copied in\n"
      "  rigport o MODEL.smd OUTPUT  the model container only, without node data\n"
      "In the working directory, modes r and s read scale.txt (line 1 the position "
      "scale,\n"
      "line 2 the fix switch; for scale 1 and no fix: printf '1\\r\\n0\\r\\n' > "
      "scale.txt),\n"
      "mode r writes cache.dat and mode s reads it: convert a model, then its "
      "animations,\n"
      "in one directory. Input lines must end in CR or CR LF; for files that\n"
      "break the rules, rigkit check FILE says how and rigkit fix IN OUT mends them.\n"
      "More: man rigport\n";
  // A mode written in capitals or as an option is the usual slip.
  std::string letter = mode;
  while (!letter.empty() && letter[0] == '-') letter.erase(0, 1);
  // "-R" loses its dash, is lowered to "r" and draws the hint; a missing mode, "-" or "model" does
  // not leave a single letter and draws none.
  if (letter.size() == 1) {
    // In ASCII a lower-case letter lies 32 above its capital: 'R' is 82 and 'r' is 114.
    const char lower =
        letter[0] >= 'A' && letter[0] <= 'Z' ? static_cast<char>(letter[0] + 32) : letter[0];
    if (lower == 'r' || lower == 'o' || lower == 's') {
      help += "rigport: the mode is the bare lower-case letter \"" + std::string(1, lower) +
              "\", not \"" + EscapeControls(mode) + "\"\n";
    }
  }
  return help;
}

}  // namespace

void ConvertModelFiles(const Context& context, const std::string& input, const std::string& output,
                       bool withNodes, bool outputRegularOrAbsent) {
  // Opened ahead of the output objects, so an input that cannot be opened stops the run before
  // they exist.
  TextFile file = OpenTextFile(context.blocks, input, site::kReferenceCountingPass);
  OutputFile out(context.blocks, output);
  out.SetFoundRegularOrAbsent(outputRegularOrAbsent);
  OutputFile skeleton(context.blocks, kSkeletonFileName);
  // The file is moved into the call and must not be used after it. The callback refers to this
  // function's parameters, so the stages may call it only while this call lasts.
  ConvertModelStages(context, std::move(file), out, skeleton, withNodes,
                     [&] { return ReadScaleFile(context, output); });
}

void ConvertAnimationFiles(const Context& context, const std::string& input,
                           const std::string& output, bool outputRegularOrAbsent) {
  TextFile file = OpenTextFile(context.blocks, input, site::kAnimationCountingPass);
  OutputFile out(context.blocks, output);
  out.SetFoundRegularOrAbsent(outputRegularOrAbsent);
  // Both working-directory files come through callbacks, so the stages decide when the scale and
  // the skeleton text are read.
  ConvertAnimationStages(
      context, std::move(file), out, [&] { return ReadScaleFile(context, output); },
      [&] { return OpenSkeletonText(context); });
}

int RunCommand(const Context& context, int argc, const char* const* argv) {
  const std::string mode = Argument(argc, argv, 1);
  const std::optional<RunMode> runMode = ModeOf(mode);
  if (!runMode) {
    context.console.PrintLine(kUsageLine);
    PrintToStderr(HelpText(mode));
    // Printing the usage counts as a normal end, with the same 0 as a finished conversion.
    return 0;
  }
  const std::string input = Argument(argc, argv, 2);
  const std::string output = Argument(argc, argv, 3);
  std::optional<WorkingDirectoryLock> lock;
  // Taken before the names are checked and held until this function returns, so the checks and the
  // conversion both run under it. Mode o, for which the help names neither scale.txt nor
  // cache.dat, goes without.
  if (*runMode != RunMode::kModelOnly) lock.emplace();
  const bool readable = CheckFileNames(*runMode, input, output);
  switch (*runMode) {
    case RunMode::kModel:
      ConvertModelFiles(context, input, output, true, readable);
      break;
    case RunMode::kModelOnly:
      ConvertModelFiles(context, input, output, false, readable);
      break;
    case RunMode::kAnimation:
      ConvertAnimationFiles(context, input, output, readable);
      break;
  }
  return 0;
}

}  // namespace rigport
