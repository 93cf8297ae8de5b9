/*
 * Turns one SMD file into an SVG picture, in a fixed order: settle where the picture goes, read
 * the file, check the frame, render, write. Each step returns early on failure, so nothing is
 * written before the whole SVG exists in memory. Messages go to err alone, which keeps a
 * redirected standard output pure SVG.
 */
#include "kit/preview/KitPreview.hpp"

#include "base/Console.hpp"
#include "base/Paths.hpp"
#include "kit/files/InputFiles.hpp"
#include "kit/files/KitText.hpp"
#include "kit/files/OutputFiles.hpp"
#include "kit/preview/PreviewSvg.hpp"
#include "kit/rigport/RigportReading.hpp"

namespace rigport {

int RunPreview(const PreviewOptions& options, std::ostream& out, std::ostream& err) {
  // "-" means standard output, just as an empty name does.
  const bool toFile = !options.output.empty() && options.output != "-";
  if (!toFile && options.stdoutIsTerminal) {
    err << "rigkit preview: the SVG would go to the terminal; give -o OUT.svg, or redirect "
           "standard output\n";
    return 2;
  }
  const std::string file = EscapeControls(options.file);  // as messages show it
  // Asked before anything is read, since writing the output would replace the very file being
  // previewed.
  if (toFile && SameFile(options.file, options.output)) {
    err << "rigkit preview: \"" << EscapeControls(options.output)
        << "\" is the input file; write the picture to another one\n";
    return 2;
  }
  std::string error;
  RigportReading reading;
  {
    // The block ends the raw bytes' life before rendering, when only the reading is still needed.
    FileBuffer bytes;
    if (!ReadWholeFile(options.file, bytes, error)) {
      err << "rigkit preview: " << EscapeControls(error) << '\n';
      return 2;
    }
    reading = ReadFixedAsRigport(bytes, options.file);
  }
  if (!reading.Readable()) {
    err << "rigkit preview: rigport refuses \"" << file
        << "\" even as rigkit fix makes it: " << EscapeControls(reading.fixed.detail) << '\n';
    return 1;
  }
  // Compared at 64 bits, before the cast below narrows it: 4294967296 would otherwise turn into
  // frame 0. With 30 frames, 0 to 29 pass.
  if (options.frame < 0 || options.frame >= reading.frameCount) {
    err << "rigkit preview: --frame " << options.frame << " is out of range: ";
    if (reading.kind == SmdKind::Model) {
      err << "\"" << file << "\" is a model, whose only pose is its base pose, frame 0\n";
    } else {
      err << "\"" << file << "\" has " << Counted(reading.frameCount, "frame", "frames")
          << ", 0 to " << reading.frameCount - 1 << '\n';
    }
    return 2;
  }
  PreviewSettings settings;
  settings.title = options.file;
  settings.frame = static_cast<std::uint32_t>(options.frame);
  // Not a failure: the picture is still drawn and the status stays 0, but both the picture and err
  // say that it shows the mended file.
  if (reading.asStored.refused) {
    settings.note =
        "rigport refuses the file as it is stored; this is the file as rigkit fix "
        "makes it.";
    err << "rigkit preview: note: rigport refuses \"" << file
        << "\" as it is stored; the picture shows it as rigkit fix makes it\n";
  }
  const std::string svg = RenderPreviewSvg(reading, settings);
  if (!toFile) {
    out << svg;
    out.flush();
    return 0;
  }
  if (!WriteFileReplacing(options.output, svg, error)) {
    err << "rigkit preview: " << EscapeControls(error) << '\n';
    return 2;
  }
  return 0;
}

}  // namespace rigport
