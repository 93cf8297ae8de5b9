// rigkit's outputs, by the file rule (kit/files/KitFiles.hpp): a regular file
// or a new name through a temporary beside it, renamed; a character device
// directly; a link followed to its target; anything else refused.
#pragma once

#include <sys/types.h>

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace rigport {

// The umask, read without changing it (umask() would, for a moment, for
// every thread): from /proc when it says, else the usual 022.
mode_t CurrentUmask();

// bytes in a new hidden file beside target, "." + its name + ".rigkit-XXXXXX"
// (a later run takes such names for litter), with the given mode and
// registered for removal on a signal. Returns its path; empty, with errno set
// and nothing left behind, when it cannot be written (EINTR: rigkit is
// stopping).
std::string WriteTemporaryBeside(const std::string& target, mode_t mode, std::string_view bytes);
// The same for bytes in pieces, written one after another.
std::string WriteTemporaryBeside(const std::string& target, mode_t mode,
                                 std::span<const std::string_view> pieces);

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
  // The same for bytes in pieces, written one after another (none copied).
  bool AddInPlace(const std::string& path, std::span<const std::string_view> pieces,
                  std::string& error);
  // Devices first (they are the outputs that can still fail), then every
  // rename; on a failure the outputs not yet renamed are removed.
  bool Commit(std::string& error);

 private:
  struct Staged {
    std::string name;
    OutputPlace place;
    std::string temporary;  // a regular file's
    bool copied = false;    // a device's bytes: deviceCopy, else devicePieces
    std::string deviceCopy;
    std::vector<std::string_view> devicePieces;  // the caller's
  };
  bool Stage(const std::string& path, std::span<const std::string_view> pieces, bool copy,
             std::string& error);
  void RemoveTemporaries();

  std::vector<Staged> staged_;
};

// One output by the rule.
bool WriteFileReplacing(const std::string& path, std::string_view bytes, std::string& error);
// One output of bytes in pieces, written one after another.
bool WriteFileReplacing(const std::string& path, std::span<const std::string_view> pieces,
                        std::string& error);

}  // namespace rigport
