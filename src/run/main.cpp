// rigport: SMD models and animations to mesh, skeleton and animation text.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "base/Console.hpp"
#include "base/RunError.hpp"
#include "run/Run.hpp"

namespace {

// A lost "fixed" line is a failure too; it can only be told on standard error.
bool WriteStdout(const std::string& bytes) {
  errno = 0;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size();
  if (std::fflush(stdout) == 0 && written) return true;
  std::fprintf(stderr, "rigport: cannot write standard output: %s\n",
               errno != 0 ? std::strerror(errno) : "short write");
  return false;
}

int Stop(const rigport::RunError& error) {
  WriteStdout(rigport::TakeStdout() + error.StopLine());
  std::fprintf(stderr, "rigport: %s\n", error.Detail().c_str());
  return 4;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const int status = rigport::RunCommand(argc, argv);
    return WriteStdout(rigport::TakeStdout()) ? status : 4;
  } catch (const rigport::RunError& error) {
    return Stop(error);
  } catch (const std::bad_alloc&) {
    return Stop(
        rigport::RunError(rigport::kErrorNoMemory, rigport::site::kAllocate, "out of memory"));
  }
}
