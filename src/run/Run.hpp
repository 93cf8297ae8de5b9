// The command line and the stage sequence of each mode.
#pragma once

#include <string>

namespace rigport {

inline constexpr const char* kUsageLine = "usage: rigport.exe [r|s|o] [filename] [output]";

// Runs one conversion; returns the exit status of a run that ends normally.
// Failures end with RunError, which main turns into the error stop.
int RunCommand(int argc, const char* const* argv);

// The model path; withNodes false is mode o, which ends after the container.
void ConvertModel(const std::string& input, const std::string& output, bool withNodes);
void ConvertAnimation(const std::string& input, const std::string& output);

}  // namespace rigport
