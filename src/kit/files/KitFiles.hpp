// File access for rigkit's commands. Failures come back as messages
// ("cannot write "x": reason"); nothing here ends the program.
//
// The rule for every file rigkit writes: a regular file, or a name that does
// not exist yet, is written to a temporary file beside it and renamed over
// it, so it holds either what it held or all of the new bytes; a character
// device (/dev/null, a terminal) is written directly; a symbolic link is
// followed and its target is what is replaced, never the link; a folder,
// FIFO, socket or block device is refused. Nothing is ever renamed over a
// file that is not regular. Temporaries are recorded with KitSignals, so a
// stop signal removes them. The same-file test is base/Paths.hpp's SameFile.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace rigport {

// The whole file. Only a regular file is read: anything else (a folder,
// FIFO, socket, device) is refused from its kind before it is opened, and
// again from the open descriptor, which is opened without waiting.
bool ReadWholeFileText(const std::string& path, std::string& bytes, std::string& error);

// At most count bytes from the start of a file, by the same rule (an image's
// signature).
bool ReadFileStart(const std::string& path, std::size_t count, std::string& bytes,
                   std::string& error);

// A whole file in memory of its own, whose front can be given back while the
// rest is still read: a rewrite that has copied the first bytes lets them
// go, so that a file and its rewrite are never both held whole.
class FileBuffer {
 public:
  FileBuffer() = default;
  ~FileBuffer();
  FileBuffer(const FileBuffer&) = delete;
  FileBuffer& operator=(const FileBuffer&) = delete;

  std::string_view Bytes() const { return {data_ != nullptr ? data_ : "", size_}; }
  // Gives back the memory of the bytes before offset (whole pages only); they
  // must not be read again.
  void ReleaseBefore(std::size_t offset);

 private:
  friend bool ReadWholeFile(const std::string& path, FileBuffer& buffer, std::string& error);
  void Unmap();

  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t mapped_ = 0;
  std::size_t released_ = 0;
};

// The whole file into buffer, by the rule above.
bool ReadWholeFile(const std::string& path, FileBuffer& buffer, std::string& error);

// Where a named output is written: the file at the end of its links, and
// whether that is a character device (written directly).
struct OutputPlace {
  std::string path;
  bool device = false;
};

// The place for an output named path; false with a message when the rule
// refuses it (a folder, FIFO, socket, block device, a loop of links).
bool FindOutputPlace(const std::string& path, OutputPlace& place, std::string& error);

// Several outputs that appear together or not at all: each is written to its
// temporary when added, and Commit writes the devices and renames the
// temporaries. Whatever was not committed is removed when the object ends.
class StagedOutputs {
 public:
  StagedOutputs() = default;
  StagedOutputs(const StagedOutputs&) = delete;
  StagedOutputs& operator=(const StagedOutputs&) = delete;
  ~StagedOutputs();

  // path as the user named it (messages use it). Refused when its place is
  // that of an output already added.
  bool Add(const std::string& path, std::string_view bytes, std::string& error);
  // The same, but the bytes of a device output are not copied: they must
  // stay where they are until Commit.
  bool AddInPlace(const std::string& path, std::string_view bytes, std::string& error);
  // Devices first (they are the outputs that can still fail), then every
  // rename; on a failure the outputs not yet renamed are removed.
  bool Commit(std::string& error);

 private:
  struct Staged {
    std::string name;
    OutputPlace place;
    std::string temporary;  // a regular file's
    bool copied = false;    // a device's bytes: deviceCopy, else deviceBytes
    std::string deviceCopy;
    std::string_view deviceBytes;  // the caller's
  };
  bool Stage(const std::string& path, std::string_view bytes, bool copy, std::string& error);
  void RemoveTemporaries();

  std::vector<Staged> staged_;
};

// One output by the rule above.
bool WriteFileReplacing(const std::string& path, std::string_view bytes, std::string& error);

// rigkit's standard output: writes go straight to descriptor 1 through a
// buffer, and the first failure is kept (a full disk, a closed pipe, a
// descriptor closed before the program started), so that the command can
// report it instead of ending well with its data lost.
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
