// rigkit preview FILE [-o OUT.svg] [--frame N]: a picture of what rigport
// reads from FILE once rigkit fix has made it acceptable (kit/preview/PreviewSvg.hpp).
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

namespace rigport {

struct PreviewOptions {
  std::string file;
  std::string output;             // empty: standard output
  std::int64_t frame = 0;         // an animation's frame; a model has only frame 0
  bool stdoutIsTerminal = false;  // then an SVG without -o is refused
};

// Writes the SVG to OUTPUT (through a temporary file beside it, renamed) or to
// out. Returns 0 when written; 1 when rigport refuses FILE even as rigkit fix
// makes it (rigport's reason on err); 2 when FILE cannot be read, OUTPUT is
// FILE or cannot be written, the frame is out of range, or the SVG would go
// to a terminal.
int RunPreview(const PreviewOptions& options, std::ostream& out, std::ostream& err);

}  // namespace rigport
