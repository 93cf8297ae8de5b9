// Where the runs of one rigkit batch unit (a model, then its animations)
// happen and where their outputs wait until they are renamed into the
// working folder together:
//  - the library (the default): each file converted by a Session of the
//    unit's own in this process, from memory, each text written at once to
//    a temporary beside its final name;
//  - a rigport program (--rigport): started per file in a run folder of the
//    unit's own (`.rigkit-run-XXXXXX`) that holds scale.txt and receives
//    rigport's cache.dat and texts.
// Either way nothing gets a final name before Commit, which renames every
// kept file under the temporaries' lock, so a stop or a failure leaves the
// working folder as it was, and every output is what rigport writes by hand.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kit/batch/BatchOutcome.hpp"
#include "kit/batch/BatchPlan.hpp"

namespace rigport {

struct ConvertSettings {
  std::string rigport;     // the program; empty: the library, in this process
  std::string scaleText;   // scale.txt's bytes
  bool strict = false;     // convert the files as they are stored, without the fix
  std::string sourceRoot;  // SRC, resolved
  std::string outputRoot;  // OUT, resolved
};

inline constexpr const char* kInterrupted = "rigkit batch was interrupted before it was done";

// What a run reads: bytes held in memory (the fix's, or the file's as read),
// or the source where it is stored.
struct RunInput {
  std::string_view bytes;
  bool inMemory = false;  // bytes hold what is read
  bool fixed = false;     // they are the fix's, not the file's
};

class UnitRuns {
 public:
  using Rename = std::pair<std::string, std::string>;  // a kept name, its name in the folder

  virtual ~UnitRuns() = default;

  // The unit begun in workDir (its scale.txt kept); false with a message.
  virtual bool Begin(const std::string& workDir, std::string& error) = 0;
  // Whether runs read from memory only: then the file's bytes are wanted
  // even where the fix leaves them as they are.
  virtual bool ReadsFromMemory() const = 0;
  // rigport r (model) or s (after the model) on source, its text kept as
  // name, shown in messages as run.output; sets run's status, stop, message
  // and warnings. meanwhile, when given, runs while the file converts, or
  // before.
  virtual void Convert(bool model, const BatchSource& source, const RunInput& input,
                       const std::string& name, RunOutcome& run,
                       const std::function<void()>& meanwhile) = 0;
  // The unit waits (for its animations' pairing): what its runs hold beyond
  // their kept outputs is given back.
  virtual void Pause() {}
  // A kept file's size and hash, recorded under the name as; false when it
  // cannot be told.
  virtual bool Record(const std::string& name, const std::string& as, WrittenFile& file) = 0;
  // Renames each kept file into the working folder, all under the
  // temporaries' lock; false with a message when a name there is no longer
  // a regular file or free, a rename fails or a stop came first. The unit is
  // over either way.
  virtual bool Commit(const std::vector<Rename>& files, std::string& error) = 0;
};

// The runs of a unit by the settings: the library, or the program.
std::unique_ptr<UnitRuns> StartUnitRuns(const ConvertSettings& settings);

// Why an output cannot go to path in a working folder: it is a symbolic
// link (batch writes through none) or no regular file. Empty when it can.
std::string DestinationRefusal(const std::string& path);

// Each (from, to) renamed under the temporaries' lock, once every `to` is
// found free or a regular file; false with a message otherwise, or after a
// stop (nothing renamed then).
bool RenameTogether(const std::vector<UnitRuns::Rename>& files, std::string& error);

// A regular file at path itself, not through a link.
bool IsRegularFile(const std::string& path);

}  // namespace rigport
