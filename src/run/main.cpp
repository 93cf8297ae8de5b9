// rigport: SMD models and animations to mesh, skeleton and animation text.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/Console.hpp"
#include "base/Context.hpp"
#include "base/RunError.hpp"
#include "run/Run.hpp"

namespace {

// A lost "fixed" line is a failure too; it can only be told on standard error.
bool WriteStdout(const std::string& bytes) {
  errno = 0;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size();
  if (std::fflush(stdout) == 0 && written) return true;
  rigport::PrintErrorLine(std::string("cannot write standard output: ") +
                          (errno != 0 ? std::strerror(errno) : "short write"));
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  // A write past the file-size limit, or to a closed pipe, then fails like
  // any other write and ends in the error stop, instead of killing the run.
  std::signal(SIGXFSZ, SIG_IGN);
  std::signal(SIGPIPE, SIG_IGN);
  rigport::OwnedContext context(rigport::Console::Warnings::kToStandardError);
  rigport::Console& console = context.GetConsole();
  int status = 0;
  const auto stop = rigport::CatchStop([&] { status = rigport::RunCommand(context, argc, argv); });
  if (stop) {
    console.Print(stop->StopLine());
    WriteStdout(console.TakeStdout());
    rigport::PrintErrorLine(stop->Detail());
    return 4;
  }
  return WriteStdout(console.TakeStdout()) ? status : 4;
}
