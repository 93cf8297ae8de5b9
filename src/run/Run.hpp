// The command line: the mode, the file names' checks, the working
// directory's lock and files around the conversion's stages.
#pragma once

#include <string>

#include "base/Context.hpp"

namespace rigport {

inline constexpr const char* kUsageLine = "usage: rigport.exe [r|s|o] [filename] [output]";

// Runs one command line with the program's context; returns the exit status
// of a run that ends normally. Failures end with RunError, which main turns
// into the error stop.
int RunCommand(const Context& context, int argc, const char* const* argv);

// The files of one run: the model path (withNodes false is mode o, which
// ends after the container), the animation path. outputRegularOrAbsent is
// what the file names' check found at output (CheckFileNames).
void ConvertModelFiles(const Context& context, const std::string& input, const std::string& output,
                       bool withNodes, bool outputRegularOrAbsent);
void ConvertAnimationFiles(const Context& context, const std::string& input,
                           const std::string& output, bool outputRegularOrAbsent);

}  // namespace rigport
