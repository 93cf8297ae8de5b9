// rigkit's file rule, for every command, and what its inputs (InputFiles),
// outputs (OutputFiles) and standard output (StandardOutput) share: which
// kinds of file are read and written, the message of a failure, and a write
// of every byte. Failures come back as messages ("cannot write "x":
// reason"); nothing here ends the program.
//
// Inputs are regular files only: anything else (a folder, FIFO, socket,
// device) is refused from its kind before it is opened, and again from the
// open descriptor, which is opened without waiting.
//
// Outputs: a regular file, or a name that does not exist yet, is written to
// a temporary file beside it and renamed over it, so it holds either what it
// held or all of the new bytes; a character device (/dev/null, a terminal)
// is written directly; a symbolic link is followed and its target is what is
// replaced, never the link; a folder, FIFO, socket or block device is
// refused. Nothing is ever renamed over a file that is not regular.
// Temporaries are recorded with KitSignals, so a stop signal removes them.
// The same-file test is base/Paths.hpp's SameFile.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

namespace rigport {

// "cannot ACTION "PATH": REASON"; with an errno value, its text is the reason.
std::string FileFailure(std::string_view action, const std::string& path, std::string_view reason);
std::string FileFailure(std::string_view action, const std::string& path, int err);

// Why a file of this kind is neither read nor replaced; empty for the kinds
// that are (regular files, and character devices for outputs).
std::string KindRefusal(mode_t mode, bool output);

// Writes every byte to fd, again after EINTR; false with errno set (EIO for
// a write that took nothing).
bool WriteAll(int fd, std::string_view bytes);

}  // namespace rigport
