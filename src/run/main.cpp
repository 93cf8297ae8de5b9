// rigport: SMD models and animations to mesh, skeleton and animation text.
#include <cstdio>
#include <new>
#include <string>

#include "run/Console.hpp"
#include "run/Run.hpp"
#include "run/RunError.hpp"

namespace {

void WriteStdout(const std::string& bytes) {
  std::fwrite(bytes.data(), 1, bytes.size(), stdout);
  std::fflush(stdout);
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
    WriteStdout(rigport::TakeStdout());
    return status;
  } catch (const rigport::RunError& error) {
    return Stop(error);
  } catch (const std::bad_alloc&) {
    return Stop(
        rigport::RunError(rigport::kErrorNoMemory, rigport::site::kAllocate, "out of memory"));
  }
}
