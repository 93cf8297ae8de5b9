// rigkit's standard output: writes go straight to descriptor 1 through a
// buffer, and the first failure is kept (a full disk, a closed pipe, a
// descriptor closed before the program started), so that the command can
// report it instead of ending well with its data lost.
#pragma once

#include <string>

namespace rigport {

class StandardOutput {
 public:
  // Installs the buffer under std::cout. Call in main before anything is
  // written (and before descriptor 1 is reopened for children).
  static void Install();
  // Flushes what is buffered and closes descriptor 1; false with a message
  // when any write to standard output, or the close, failed. The last call.
  static bool Finish(std::string& error);
};

}  // namespace rigport
