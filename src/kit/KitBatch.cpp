/*
 * Converts a folder tree by running the external rigport program once per model and once per
 * pairing of an animation with a model, several at a time. RunBatch checks its options, lists the
 * .smd files and gives each to a TaskPool; a reading task records kind and node list, and a model
 * whose folder no other file claims is converted at once. The task that reads the last file calls
 * PlanBatch and queues the animations, which run after their model in the same folder. The
 * outcomes then become totals, a summary, an optional JSON report and the exit status.
 */
#include "kit/KitBatch.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <thread>

#include "base/Console.hpp"
#include "kit/BatchPlan.hpp"
#include "kit/KitFiles.hpp"
#include "kit/RigportProcess.hpp"
#include "kit/SmdFix.hpp"
#include "text/Numbers.hpp"

namespace rigport {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::string_view kWarningPrefix = "rigport: warning: ";

// Refused covers a run that was tried, or denied before it started, and gave no finished text.
// NotConverted is what an animation keeps when its model failed, so that it was never tried.
enum class RunStatus { Converted, Refused, NotConverted };

std::string_view StatusName(RunStatus status) {
  switch (status) {
    case RunStatus::Converted:
      return "converted";
    case RunStatus::Refused:
      return "refused";
    case RunStatus::NotConverted:
      return "not converted";
  }
  return "";
}

// One conversion: a model (rigport r) or an animation after it (rigport s).
struct RunOutcome {
  std::size_t source = kNoSource;
  std::string output;  // relative to OUT
  RunStatus status = RunStatus::NotConverted;
  bool stopped = false;  // rigport ended with its error stop
  int stopNumber = 0;
  std::string stopSite;
  std::string message;  // rigport's line for standard error, or why it did not run
  std::vector<std::string> warnings;
};

struct ModelOutcome {
  RunOutcome model;
  std::vector<RunOutcome> animations;
};

// A folder under SRC that cannot be read, or a file link to nothing.
struct ScanProblem {
  std::string path;  // relative to SRC
  std::string message;
};

// The fds 0 to 2 open, so that pipes made later never take one of them and
// a child's standard streams are what they should be.
void KeepStandardDescriptorsOpen() {
  // Ascending order matters: open gives the lowest free descriptor, so with 0 closed the first
  // open lands on 0, and only then is 1 looked at. A descriptor that lands elsewhere is closed
  // again.
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) >= 0) continue;
    const int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (opened >= 0 && opened != fd) ::close(opened);
  }
}

// path lies in folder or is it; both absolute and normal.
bool IsWithin(const fs::path& path, const fs::path& folder) {
  // Compares whole path components, not characters: /data/in2 is not within /data/in, because in2
  // differs from in, while /data/in/a is, since the folder's components run out first.
  auto p = path.begin();
  for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
    if (f->empty()) continue;  // a trailing separator
    if (p == path.end() || *p != *f) return false;
  }
  return true;
}

// The path as the system finds it, every link followed; the part that does
// not exist yet is kept as written, made normal.
fs::path RealPath(const std::string& path) {
  std::error_code ec;
  fs::path real = fs::weakly_canonical(fs::absolute(path, ec), ec);
  // weakly_canonical can fail, for example on a loop of links; the path is then only made absolute
  // and freed of . and .. by its text, without following links.
  if (ec) real = fs::absolute(path, ec).lexically_normal();
  return real;
}

// Every .smd file under root, sorted bytewise. Folder links are not
// followed (no loops, nothing outside SRC twice); file links are read as
// the files they name.
void FindSmdFiles(const fs::path& root, const std::string& relative,
                  std::vector<std::string>& files, std::vector<ScanProblem>& problems) {
  std::error_code ec;
  fs::directory_iterator it(root / relative, ec);
  if (ec) {
    problems.push_back({relative + "/", "cannot read the folder: " + ec.message()});
    return;
  }
  std::vector<std::string> folders;
  // increment reports a failure through ec and leaves the end iterator, so the loop may end
  // without reaching the break; the test after it catches both ways, and the files found so far
  // are kept.
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const std::string name = it->path().filename().string();
    const std::string path = relative.empty() ? name : relative + "/" + name;
    std::error_code kindError;
    // symlink_status looks at the entry itself, so a link to a folder is no directory here and is
    // not entered. Only a link with the extension is then followed with status.
    const fs::file_status own = it->symlink_status(kindError);
    if (fs::is_directory(own)) {
      folders.push_back(path);
    } else if (HasSmdExtension(name)) {
      const fs::file_status target = fs::is_symlink(own) ? it->status(kindError) : own;
      if (fs::is_regular_file(target)) {
        files.push_back(path);
      } else if (!fs::exists(target)) {
        problems.push_back({path, "it is a link to nothing"});
      }
    }
  }
  if (ec) {
    problems.push_back(
        {relative.empty() ? "." : relative + "/", "cannot read the folder: " + ec.message()});
  }
  for (const std::string& folder : folders) FindSmdFiles(root, folder, files, problems);
}

std::string FormatDuration(double seconds) {
  // Rounded to whole seconds first, so that 59.6 gives 1:00 and not 0:60; 3725 gives 1:02:05. A
  // negative duration counts as 0.
  const long total = std::lround(std::max(0.0, seconds));
  char buffer[32];
  if (total >= 3600) {
    std::snprintf(buffer, sizeof buffer, "%ld:%02ld:%02ld", total / 3600, total / 60 % 60,
                  total % 60);
  } else {
    std::snprintf(buffer, sizeof buffer, "%ld:%02ld", total / 60, total % 60);
  }
  return buffer;
}

std::string Counted(std::size_t n, std::string_view one, std::string_view many) {
  return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

// The finished runs told on standard error: on a terminal one line that is
// rewritten, else one line per run. Runs that end before the count of all
// is known (the models converted while the others are read) wait for it.
class Progress {
 public:
  Progress(std::ostream& err, bool terminal, std::size_t columns)
      : err_(err), terminal_(terminal), columns_(columns), start_(Clock::now()) {}

  // The finishes held back are told here in the order they arrived, and known_ lets later ones out
  // at once. Both change under lock_, so no finish is lost or told twice.
  void SetTotal(std::size_t total, std::uint64_t totalBytes) {
    const std::lock_guard<std::mutex> guard(lock_);
    total_ = total;
    totalBytes_ = totalBytes;
    known_ = true;
    for (const Finish& finish : waiting_) Tell(finish);
    waiting_.clear();
  }

  // Worker threads call this at the same time. The finish holds copies, since it may wait longer
  // than the caller's outcome lives.
  void Finished(const std::string& source, std::uint64_t bytes, const RunOutcome& run) {
    const std::lock_guard<std::mutex> guard(lock_);
    Finish finish{source,      bytes,          run.output,         run.status,
                  run.stopped, run.stopNumber, run.warnings.size()};
    if (known_) {
      Tell(finish);
    } else {
      waiting_.push_back(std::move(finish));
    }
  }

  void End() {
    const std::lock_guard<std::mutex> guard(lock_);
    if (terminal_ && done_ > 0) err_ << "\r\x1b[K" << std::flush;
  }

  double Seconds() const { return std::chrono::duration<double>(Clock::now() - start_).count(); }

 private:
  struct Finish {
    std::string source;
    std::uint64_t bytes;
    std::string output;
    RunStatus status;
    bool stopped;
    int stopNumber;
    std::size_t warnings;
  };

  // Expects the caller to hold lock_; std::mutex is not recursive, so this must not lock it again.
  void Tell(const Finish& finish) {
    ++done_;
    doneBytes_ += finish.bytes;
    const std::string count = "[" + std::to_string(done_) + "/" + std::to_string(total_) + "] ";
    if (terminal_) {
      const double elapsed = Seconds();
      std::string times = "  " + FormatDuration(elapsed) + " elapsed";
      // The time left assumes that the remaining bytes go as fast as those done: 100 of 400 bytes
      // in 30 seconds leave 30 * 300 / 100 = 90 seconds. No estimate is shown before the first
      // byte, which would divide by 0, nor once all runs or bytes are done.
      if (doneBytes_ > 0 && doneBytes_ < totalBytes_ && done_ < total_) {
        const double left = elapsed * static_cast<double>(totalBytes_ - doneBytes_) /
                            static_cast<double>(doneBytes_);
        times += ", about " + FormatDuration(left) + " left";
      }
      // Within the terminal's width, or the line wraps and \r rewrites only its end.
      std::string path = EscapeControls(finish.source);
      // With 80 columns, a count of 7 characters and times of 31, used is 39 with one column left
      // free, and room is 41; a longer path keeps its last 38 characters behind three dots. On a
      // narrow terminal room stays at 8, enough for the dots and 5 characters.
      const std::size_t used = count.size() + times.size() + 1;
      const std::size_t room = columns_ > used + 8 ? columns_ - used : 8;
      if (path.size() > room) path = "..." + path.substr(path.size() - (room - 3));
      err_ << '\r' << count << path << times << "\x1b[K" << std::flush;
      return;
    }
    std::string line = count + EscapeControls(finish.source) + " -> " +
                       EscapeControls(finish.output) + ": " +
                       std::string(StatusName(finish.status));
    if (finish.stopped) line += " (RunError #" + std::to_string(finish.stopNumber) + ")";
    if (finish.warnings > 0) line += ", " + Counted(finish.warnings, "warning", "warnings");
    err_ << line << '\n' << std::flush;
  }

  std::ostream& err_;
  bool terminal_;
  std::size_t columns_;
  Clock::time_point start_;
  std::mutex lock_;
  bool known_ = false;
  std::vector<Finish> waiting_;
  std::size_t total_ = 0;
  std::uint64_t totalBytes_ = 0;
  std::size_t done_ = 0;
  std::uint64_t doneBytes_ = 0;
};

void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
  if (from.empty()) return;
  // The search goes on behind the inserted text, so a replacement that contains from is not
  // replaced again, which would never end.
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

// rigport's standard output and error read into the outcome: its stop
// line, its line for standard error and its warnings, with the name it was
// given for the input replaced by the file's path under SRC.
void ReadRigportResult(const ProcessResult& process, const std::string& inputName,
                       const std::string& sourcePath, RunOutcome& run) {
  std::string err = process.err;
  ReplaceAll(err, inputName, EscapeControls(sourcePath));
  std::vector<std::string> others;
  std::size_t begin = 0;
  while (begin < err.size()) {
    std::size_t end = err.find('\n', begin);
    if (end == std::string::npos) end = err.size();
    std::string line = err.substr(begin, end - begin);
    begin = end + 1;
    if (line.empty()) continue;
    if (line.compare(0, kWarningPrefix.size(), kWarningPrefix) == 0) {
      run.warnings.push_back(std::move(line));
    } else {
      others.push_back(std::move(line));
    }
  }
  if (process.exitStatus == 0) {
    run.status = RunStatus::Converted;
    return;
  }
  run.status = RunStatus::Refused;
  const std::size_t stop = process.out.rfind("RunError #");
  // Both status 4 and a stop line are needed, and rfind takes the last one. RunError #203 at
  // 00041010 gives number 203 and site 00041010; the width 8 leaves room in site for the closing
  // zero byte. A result other than 2 means the line is not whole, and the run counts as refused
  // without a stop.
  if (process.exitStatus == 4 && stop != std::string::npos) {
    int number = 0;
    char site[9] = {};
    if (std::sscanf(process.out.c_str() + stop, "RunError #%d at %8[0-9A-F]", &number, site) == 2) {
      run.stopped = true;
      run.stopNumber = number;
      run.stopSite = site;
    }
  }
  std::string message;
  for (const std::string& line : others) message += (message.empty() ? "" : "; ") + line;
  if (!run.stopped) {
    const std::string how = process.signal != 0
                                ? "rigport was ended by signal " + std::to_string(process.signal)
                                : "rigport ended with status " + std::to_string(process.exitStatus);
    message = message.empty() ? how : how + ": " + message;
  }
  run.message = message;
}

// What the tasks share, filled in by RunBatch before the pool starts. The pointers own nothing:
// they lead to locals of RunBatch, which outlive the tasks because TaskPool::Run returns after the
// last one.
struct BatchContext {
  const BatchOptions* options = nullptr;
  fs::path sourceRoot;  // real
  fs::path outputRoot;  // real
  std::string rigport;
  std::string scaleText;
  const std::vector<BatchSource>* sources = nullptr;
  Progress* progress = nullptr;
  // Animations fixed when they were read, kept within a budget; null: fix again.
  std::vector<std::unique_ptr<const FixResult>>* fixedAnimations = nullptr;
};

// Bytes of fixed animations kept from reading to converting; past them, a
// file is read and fixed again when its turn comes.
constexpr std::uint64_t kFixedAnimationBudget = std::uint64_t{256} << 20;

// Removes a file rigport left from a refused run: OUT holds finished texts only.
void RemoveIfPresent(const fs::path& path) {
  std::error_code ec;
  fs::remove(path, ec);
}

// Writes bytes to a new hidden file in dir, named so that it is never an
// output's name; its name, or empty with errno set.
std::string WriteTemporaryInput(const fs::path& dir, std::string_view bytes) {
  std::string temp = (dir / ".rigkit-in-XXXXXX.smd").string();
  // The 4 is the length of the suffix .smd, which mkstemps keeps while it replaces the six X
  // before it in place; temp then holds the real name. The file is created new, so two inputs in
  // one folder never collide.
  const int fd = ::mkstemps(temp.data(), 4);
  if (fd < 0) return std::string();
  bool written = true;
  while (written && !bytes.empty()) {
    // write may take only part of the bytes, so the loop goes on with the rest; an interrupted
    // call is repeated. A result of 0 sets no errno, so EIO is put there for the caller's message.
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    written = n > 0;
    if (n == 0) errno = EIO;
    if (written) bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  // Kept because close and unlink may change errno, and the caller builds its message from it.
  const int writeError = errno;
  if (::close(fd) != 0 && written) return ::unlink(temp.c_str()), std::string();
  if (!written) {
    ::unlink(temp.c_str());
    errno = writeError;
    return std::string();
  }
  return temp;
}

// A file rigport writes: refused when it is a link, which rigport would
// write through, perhaps into SRC.
std::string LinkRefusal(const fs::path& path) {
  std::error_code ec;
  if (!fs::is_symlink(fs::symlink_status(path, ec))) return std::string();
  return "rigkit: \"" + path.string() +
         "\" is a symbolic link; remove it, rigkit batch writes through no link";
}

// One run of rigport in workDir: r for a model, s for an animation. The
// file goes through the fix first (fixed, when the caller has it, else read
// here) unless --strict; a file the fix leaves as it is is read where it is.
RunOutcome Convert(const BatchContext& context, const fs::path& workDir, bool model,
                   std::size_t source, const std::string& outputName, const std::string& output,
                   const FixResult* fixed) {
  const BatchSource& file = (*context.sources)[source];
  RunOutcome run;
  run.source = source;
  run.output = output;
  run.status = RunStatus::Refused;
  run.message = LinkRefusal(workDir / outputName);
  if (run.message.empty() && model) run.message = LinkRefusal(workDir / "cache.dat");
  if (!run.message.empty()) return run;
  const std::string sourcePath = (context.sourceRoot / file.path).string();
  std::string inputName = sourcePath;
  std::string temp;
  // The temporary goes, however the run ends.
  struct RemoveTemp {
    // A reference, so the destructor sees the name that temp gets later; while temp is empty there
    // is nothing to remove. temp is declared first and so outlives this object.
    const std::string& path;
    ~RemoveTemp() {
      if (!path.empty()) ::unlink(path.c_str());
    }
  } removeTemp{temp};
  if (!context.options->strict) {
    FixResult own;
    if (fixed == nullptr) {
      std::string bytes;
      std::string error;
      if (!ReadWholeFileText(sourcePath, bytes, error)) {
        run.message = "rigkit: " + error;
        return run;
      }
      own = FixSmd(ReadSmdDocument(bytes), FixOptions{});
      fixed = &own;
    }
    // Only a changed file gets a temporary. rigport runs in workDir, so the bare name finds it
    // there; an unchanged input keeps its absolute path, which holds from any folder.
    if (fixed->changed) {
      temp = WriteTemporaryInput(workDir, fixed->bytes);
      if (temp.empty()) {
        run.message = "rigkit: cannot write the fixed file into \"" + workDir.string() +
                      "\": " + std::strerror(errno);
        return run;
      }
      inputName = fs::path(temp).filename().string();
    }
  }
  const ProcessResult process =
      RunInDirectory(context.rigport, {model ? "r" : "s", inputName, outputName}, workDir.string());
  if (!process.started || !process.error.empty()) {
    run.message = "rigkit: " + process.error;
  } else {
    run.message.clear();
    ReadRigportResult(process, inputName, file.path, run);
  }
  if (run.status != RunStatus::Converted) {
    // OUT holds finished texts only; and without its model a cache.dat
    // would pair later animations run by hand wrongly.
    RemoveIfPresent(workDir / outputName);
    if (model) RemoveIfPresent(workDir / "cache.dat");
  }
  return run;
}

// Makes a model's working directory and its scale.txt; why it cannot be
// used, or empty.
std::string PrepareWorkingDirectory(const BatchContext& context, const fs::path& workDir) {
  // Where it would lie before it is made (a link in OUT may lead into SRC),
  // and where it lies once made.
  const auto inSource = [&] {
    return "rigkit: the folder \"" + workDir.string() +
           "\" lies in SRC through a link; nothing is written there";
  };
  // create_directories follows links, so a test made only afterwards would find the folder already
  // created under SRC.
  if (IsWithin(RealPath(workDir.string()), context.sourceRoot)) return inSource();
  std::error_code ec;
  fs::create_directories(workDir, ec);
  if (ec) return "rigkit: cannot make the folder \"" + workDir.string() + "\": " + ec.message();
  if (IsWithin(RealPath(workDir.string()), context.sourceRoot)) return inSource();
  std::string refusal = LinkRefusal(workDir / "scale.txt");
  if (!refusal.empty()) return refusal;
  std::string error;
  if (!WriteFileReplacing((workDir / "scale.txt").string(), context.scaleText, error)) {
    return "rigkit: " + error;
  }
  return std::string();
}

// The model's own run: its directory made, then rigport r on the file
// fixed from doc (read here when null).
RunOutcome RunModel(const BatchContext& context, std::size_t source, const SmdDocument* doc) {
  // Directory and name are computed as PlanBatch computes them, because this can run before there
  // is a plan; ModelTextName starts from the same taken names.
  const std::string& path = (*context.sources)[source].path;
  const std::string directory = WithoutSmdExtension(path);
  const std::string outputName = ModelTextName(path);
  const fs::path workDir = context.outputRoot / directory;
  RunOutcome run;
  run.source = source;
  run.output = directory + "/" + outputName;
  run.status = RunStatus::Refused;
  // An exception that left a pool thread would end the whole program, so it becomes this run's
  // refusal, and Finished is still called, which the count of finished runs depends on.
  try {
    run.message = PrepareWorkingDirectory(context, workDir);
    if (run.message.empty()) {
      FixResult fixed;
      const bool haveFix = doc != nullptr && !context.options->strict;
      if (haveFix) fixed = FixSmd(*doc, FixOptions{});
      run = Convert(context, workDir, true, source, outputName, run.output,
                    haveFix ? &fixed : nullptr);
    }
  } catch (const std::exception& e) {
    run.status = RunStatus::Refused;
    run.message = std::string("rigkit: ") + e.what();
  }
  context.progress->Finished(path, (*context.sources)[source].size, run);
  return run;
}

// A model's animations, one after another in its directory, after its run.
std::vector<RunOutcome> RunAnimations(const BatchContext& context, const PlannedModel& model,
                                      const RunOutcome& modelRun) {
  const std::vector<BatchSource>& sources = *context.sources;
  std::vector<RunOutcome> runs;
  for (const PlannedAnimation& anim : model.animations) {
    RunOutcome run;
    run.source = anim.source;
    run.output = model.directory + "/" + anim.outputName;
    // Without a converted model the animation is not tried: it keeps the default NotConverted, but
    // is still told to progress, since it is part of the total, and gets its own entry in the
    // results.
    if (modelRun.status != RunStatus::Converted) {
      run.message = "its model " + sources[model.source].path + " was not converted";
    } else {
      try {
        // The kept fix may be null, as when the budget was used up; Convert then reads the file
        // again. It is not released here, because an animation paired with several models uses it
        // once for each, perhaps at the same time.
        run = Convert(context, context.outputRoot / model.directory, false, anim.source,
                      anim.outputName, run.output, (*context.fixedAnimations)[anim.source].get());
      } catch (const std::exception& e) {
        run.status = RunStatus::Refused;
        run.message = std::string("rigkit: ") + e.what();
      }
    }
    context.progress->Finished(sources[anim.source].path, sources[anim.source].size, run);
    runs.push_back(std::move(run));
  }
  return runs;
}

// Tasks on a fixed number of threads; a task may add more. Run returns
// when every task, the added ones too, has ended.
class TaskPool {
 public:
  // A task may call this itself, because Work holds no lock while a task runs. pending_ rises with
  // the queue under one lock, so no worker sees a queued task that is not counted.
  void Push(std::function<void()> task) {
    const std::lock_guard<std::mutex> guard(lock_);
    queue_.push_back(std::move(task));
    ++pending_;
    wake_.notify_one();
  }

  // The calling thread is one of the workers: 4 threads start 3 and work on this one, and 1 starts
  // none. With nothing queued it returns at once, so the first tasks must be pushed before.
  void Run(unsigned threads) {
    std::vector<std::thread> pool;
    for (unsigned t = 1; t < threads; ++t) pool.emplace_back([this] { Work(); });
    Work();
    for (std::thread& thread : pool) thread.join();
  }

 private:
  void Work() {
    for (;;) {
      std::function<void()> task;
      {
        std::unique_lock<std::mutex> guard(lock_);
        // An empty queue alone does not mean the end, since a running task may still push more;
        // only pending_ at 0 does. Tasks queued before a worker waits are found by the predicate,
        // so an early notify is not lost.
        wake_.wait(guard, [this] { return !queue_.empty() || pending_ == 0; });
        if (queue_.empty()) return;
        task = std::move(queue_.front());
        queue_.pop_front();
      }
      task();
      // The task counts as pending until here, after whatever it pushed was counted, so pending_
      // reaches 0 only when no work can come. All sleeping workers are then woken to leave.
      const std::lock_guard<std::mutex> guard(lock_);
      if (--pending_ == 0) wake_.notify_all();
    }
  }

  std::mutex lock_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  std::size_t pending_ = 0;
};

// Gives the first reason that applies; the summary and the JSON report share this text. nearest
// must be tested before it is used as an index, since kNoSource lies outside the vector.
std::string UnmatchedMessage(const std::vector<BatchSource>& sources,
                             const UnmatchedAnimation& unmatched) {
  const BatchSource& anim = sources[unmatched.source];
  if (!anim.nodes.present) return "it has no node list (no line \"nodes\")";
  if (unmatched.nearest == kNoSource) return "there is no model under SRC";
  const BatchSource& model = sources[unmatched.nearest];
  std::string message;
  if (unmatched.difference.same) {
    message = "it has the nodes of " + model.path + ", which shares no folder with it";
  } else {
    message = "nearest model " + model.path +
              (unmatched.canPair ? "" : " (shares no folder with it)") + ": " +
              DescribeDifference(model.nodes, anim.nodes, unmatched.difference);
    if (unmatched.sameNodesElsewhere != kNoSource) {
      message += "; " + sources[unmatched.sameNodesElsewhere].path +
                 " has its nodes but shares no folder with it";
    }
  }
  return message;
}

nlohmann::ordered_json NodeJson(const std::optional<ListedNode>& node) {
  if (!node) return nullptr;
  return {{"name", node->name}, {"parent", ShownParent(node->parent)}};
}

nlohmann::ordered_json RunJson(const std::vector<BatchSource>& sources, const RunOutcome& run) {
  nlohmann::ordered_json json = {{"file", sources[run.source].path},
                                 {"output", run.output},
                                 {"status", StatusName(run.status)}};
  json["stop"] = run.stopped
                     ? nlohmann::ordered_json{{"number", run.stopNumber}, {"site", run.stopSite}}
                     : nlohmann::ordered_json(nullptr);
  json["message"] = run.message;
  json["warnings"] = run.warnings;
  return json;
}

struct Totals {
  std::size_t models = 0, animations = 0, runs = 0;
  std::size_t converted = 0, refused = 0, notConverted = 0;
  std::size_t filesWithWarnings = 0, warnings = 0;
};

Totals CountRuns(const std::vector<BatchSource>& sources,
                 const std::vector<ModelOutcome>& outcomes) {
  Totals totals;
  // Models and animations are counted among the readable files, runs among the outcomes: one
  // animation paired with two models is 1 animation and 2 runs.
  for (const BatchSource& source : sources) {
    if (!source.readable) continue;
    ++(source.kind == SmdKind::Model ? totals.models : totals.animations);
  }
  const auto count = [&](const RunOutcome& run) {
    ++totals.runs;
    if (run.status == RunStatus::Converted) ++totals.converted;
    if (run.status == RunStatus::Refused) ++totals.refused;
    if (run.status == RunStatus::NotConverted) ++totals.notConverted;
    if (!run.warnings.empty()) ++totals.filesWithWarnings;
    totals.warnings += run.warnings.size();
  };
  for (const ModelOutcome& outcome : outcomes) {
    count(outcome.model);
    for (const RunOutcome& run : outcome.animations) count(run);
  }
  return totals;
}

void PrintSummary(const std::vector<BatchSource>& sources,
                  const std::vector<ModelOutcome>& outcomes, const BatchPlan& plan,
                  const std::vector<ScanProblem>& problems, const Totals& totals, double seconds,
                  std::ostream& err) {
  std::vector<const RunOutcome*> runs;
  for (const ModelOutcome& outcome : outcomes) {
    runs.push_back(&outcome.model);
    for (const RunOutcome& run : outcome.animations) runs.push_back(&run);
  }
  const auto name = [&](const RunOutcome& run) {
    return EscapeControls(sources[run.source].path) + " -> " + EscapeControls(run.output);
  };
  const auto section = [&](RunStatus status, std::size_t count) {
    if (count == 0) return;
    err << StatusName(status) << " (" << count << "):\n";
    for (const RunOutcome* run : runs) {
      if (run->status != status) continue;
      err << "  " << name(*run);
      if (run->stopped) err << ": RunError #" << run->stopNumber << " at " << run->stopSite;
      if (!run->message.empty()) err << ": " << EscapeControls(run->message);
      err << '\n';
    }
  };
  section(RunStatus::Converted, totals.converted);
  section(RunStatus::Refused, totals.refused);
  section(RunStatus::NotConverted, totals.notConverted);
  if (totals.warnings > 0) {
    err << "warnings (" << Counted(totals.filesWithWarnings, "file", "files") << ", "
        << Counted(totals.warnings, "warning", "warnings") << "):\n";
    for (const RunOutcome* run : runs) {
      if (run->warnings.empty()) continue;
      err << "  " << name(*run) << ": " << Counted(run->warnings.size(), "warning", "warnings")
          << '\n';
      for (const std::string& line : run->warnings) err << "    " << line << '\n';
    }
  }
  if (!plan.unmatched.empty()) {
    err << "unmatched (" << plan.unmatched.size() << "):\n";
    for (const UnmatchedAnimation& unmatched : plan.unmatched) {
      err << "  " << EscapeControls(sources[unmatched.source].path) << ": "
          << EscapeControls(UnmatchedMessage(sources, unmatched)) << '\n';
    }
  }
  // Scan problems never became sources, so adding the unreadable sources to them counts nothing
  // twice.
  std::size_t unreadable = problems.size();
  for (const BatchSource& source : sources) unreadable += source.readable ? 0 : 1;
  if (unreadable > 0) {
    err << "unreadable (" << unreadable << "):\n";
    for (const ScanProblem& problem : problems) {
      err << "  " << EscapeControls(problem.path) << ": " << EscapeControls(problem.message)
          << '\n';
    }
    for (const BatchSource& source : sources) {
      if (!source.readable) {
        err << "  " << EscapeControls(source.path) << ": " << EscapeControls(source.error) << '\n';
      }
    }
  }
  char time[32];
  std::snprintf(time, sizeof time, "%.1f s", seconds);
  err << "rigkit batch: " << Counted(totals.models, "model", "models") << ", "
      << Counted(totals.animations, "animation", "animations") << "; " << totals.converted << " of "
      << Counted(totals.runs, "run", "runs") << " converted, " << totals.refused << " refused, "
      << totals.notConverted << " not converted, " << plan.unmatched.size() << " unmatched, "
      << unreadable << " unreadable, " << Counted(totals.warnings, "warning", "warnings") << "; "
      << time << '\n';
}

nlohmann::ordered_json ReportJson(const BatchContext& context,
                                  const std::vector<ModelOutcome>& outcomes, const BatchPlan& plan,
                                  const std::vector<ScanProblem>& problems, const Totals& totals,
                                  unsigned jobs, int status) {
  const std::vector<BatchSource>& sources = *context.sources;
  const BatchOptions& options = *context.options;
  nlohmann::ordered_json models = nlohmann::ordered_json::array();
  // outcomes and plan.models run in parallel: pairAll gives both the same size, and the tasks fill
  // outcomes[m] for plan.models[m].
  for (std::size_t m = 0; m < outcomes.size(); ++m) {
    nlohmann::ordered_json model = RunJson(sources, outcomes[m].model);
    model["directory"] = plan.models[m].directory;
    nlohmann::ordered_json animations = nlohmann::ordered_json::array();
    for (const RunOutcome& run : outcomes[m].animations) {
      animations.push_back(RunJson(sources, run));
    }
    model["animations"] = animations;
    models.push_back(model);
  }
  nlohmann::ordered_json unmatched = nlohmann::ordered_json::array();
  for (const UnmatchedAnimation& u : plan.unmatched) {
    const BatchSource& anim = sources[u.source];
    nlohmann::ordered_json entry = {
        {"file", anim.path},
        {"nodes", anim.nodes.present ? nlohmann::ordered_json(anim.nodes.nodes.size())
                                     : nlohmann::ordered_json(nullptr)}};
    if (u.nearest == kNoSource) {
      entry["nearest"] = nullptr;
    } else {
      const BatchSource& model = sources[u.nearest];
      entry["nearest"] = {
          {"file", model.path}, {"nodes", model.nodes.nodes.size()}, {"sharesFolder", u.canPair}};
    }
    entry["sameNodesElsewhere"] = u.sameNodesElsewhere == kNoSource
                                      ? nlohmann::ordered_json(nullptr)
                                      : nlohmann::ordered_json(sources[u.sameNodesElsewhere].path);
    if (u.nearest == kNoSource || u.difference.same) {
      entry["difference"] = nullptr;
    } else {
      entry["difference"] = {{"node", u.difference.node},
                             {"model", NodeJson(u.difference.model)},
                             {"animation", NodeJson(u.difference.animation)}};
    }
    entry["message"] = UnmatchedMessage(sources, u);
    unmatched.push_back(entry);
  }
  nlohmann::ordered_json unreadable = nlohmann::ordered_json::array();
  for (const ScanProblem& problem : problems) {
    unreadable.push_back({{"file", problem.path}, {"message", problem.message}});
  }
  for (const BatchSource& source : sources) {
    if (!source.readable) unreadable.push_back({{"file", source.path}, {"message", source.error}});
  }
  // scaleText holds the scale and the switch, each ended by \r\n, so cutting it at the first \r
  // gives back the number: 2.54\r\n1\r\n gives 2.54.
  return {{"source", options.source},
          {"output", options.output},
          {"scale", context.scaleText.substr(0, context.scaleText.find('\r'))},
          {"fixSwitch", options.fixSwitch},
          {"strict", options.strict},
          {"jobs", jobs},
          {"rigport", context.rigport},
          {"models", models},
          {"unmatched", unmatched},
          {"unreadable", unreadable},
          {"summary",
           {{"models", totals.models},
            {"animations", totals.animations},
            {"runs", totals.runs},
            {"converted", totals.converted},
            {"refused", totals.refused},
            {"notConverted", totals.notConverted},
            {"unmatched", plan.unmatched.size()},
            {"unreadable", unreadable.size()},
            {"filesWithWarnings", totals.filesWithWarnings},
            {"warnings", totals.warnings}}},
          {"exitStatus", status}};
}

}  // namespace

// A sign is allowed in front only. The loop takes digits and one point, so -2.54 and .5 pass while
// 1e3 and 1.2.3 are refused; a text such as +. passes the loop but has no digit and is refused
// after it.
bool IsPlainScale(const std::string& text) {
  if (text.empty() || text.size() > 64) return false;
  std::size_t i = text[0] == '-' || text[0] == '+' ? 1 : 0;
  std::size_t digits = 0;
  bool point = false;
  for (; i < text.size(); ++i) {
    if (text[i] >= '0' && text[i] <= '9') {
      ++digits;
    } else if (text[i] == '.' && !point) {
      point = true;
    } else {
      return false;
    }
  }
  if (digits == 0) return false;
  // The character test says nothing of size; a number that ParseRealChecked marks invalid or gives
  // as infinite is refused here.
  const ParsedReal parsed = ParseRealChecked(text, 0.0f);
  return parsed.valid && std::isfinite(parsed.value);
}

// Returns 2 for a call refused before a file is converted, 1 when something was not converted,
// paired, read or reported, and 0 otherwise.
int RunBatch(const BatchOptions& options, std::ostream& out, std::ostream& err) {
  const auto refuse = [&](const std::string& message) {
    err << "rigkit batch: " << EscapeControls(message) << '\n';
    return 2;
  };
  if (!IsPlainScale(options.scale)) {
    return refuse("--scale \"" + options.scale +
                  "\" is no plain decimal number (digits with at most one point, such as 2.54); "
                  "rigport would read it as 0");
  }
  std::error_code ec;
  // canonical needs the folder to exist and follows each link, so later tests with IsWithin
  // compare real places. When it fails, ec is left for the message because the second test is
  // skipped.
  const fs::path sourceRoot = fs::canonical(options.source, ec);
  if (ec || !fs::is_directory(sourceRoot, ec)) {
    return refuse("cannot read the folder \"" + options.source +
                  "\": " + (ec ? ec.message() : std::string("it is no folder")));
  }
  const fs::path outputRoot = RealPath(options.output);
  const fs::file_status outputStatus = fs::status(outputRoot, ec);
  if (fs::exists(outputStatus) && !fs::is_directory(outputStatus)) {
    return refuse("\"" + options.output + "\" exists and is no folder; name a folder for OUT");
  }
  // The reverse passes here: SRC may lie inside OUT. Each model's own folder is tested again in
  // PrepareWorkingDirectory.
  if (IsWithin(outputRoot, sourceRoot)) {
    return refuse("OUT \"" + options.output + "\" lies in SRC \"" + options.source +
                  "\"; nothing is written under SRC: choose a folder outside it");
  }
  if (!options.jsonReport.empty() && options.jsonReport != "-") {
    if (IsWithin(RealPath(options.jsonReport), sourceRoot)) {
      return refuse("the report \"" + options.jsonReport +
                    "\" lies in SRC; nothing is written under SRC");
    }
    if (fs::is_directory(options.jsonReport, ec)) {
      return refuse("the report \"" + options.jsonReport + "\" is a folder; name a file");
    }
  }
  KeepStandardDescriptorsOpen();
  std::string error;
  const std::string rigport = FindRigport(options.rigport, error);
  if (rigport.empty()) return refuse(error);
  // hardware_concurrency may return 0 when it cannot tell, so at least 1 is taken.
  const unsigned jobs =
      options.jobs > 0 ? options.jobs : std::max(1u, std::thread::hardware_concurrency());

  {
    // FindSmdFiles would only note an unreadable SRC as a problem and leave an empty batch; tried
    // here first, it refuses the call with 2.
    fs::directory_iterator probe(sourceRoot, ec);
    if (ec) return refuse("cannot read the folder \"" + options.source + "\": " + ec.message());
  }
  std::vector<std::string> paths;
  std::vector<ScanProblem> problems;
  FindSmdFiles(sourceRoot, "", paths, problems);
  // PlanBatch needs this order: earlier animations get the plain names, and among models with one
  // folder the first owns it.
  std::sort(paths.begin(), paths.end());
  fs::create_directories(outputRoot, ec);
  if (ec) return refuse("cannot make the folder \"" + options.output + "\": " + ec.message());

  std::vector<BatchSource> sources(paths.size());
  // How many files map to one working directory. walk.smd and walk.SMD both give walk, count 2,
  // and which of them is a model is not known until both are read; a count of 1 lets a model be
  // converted at once.
  std::map<std::string, std::size_t> directoryUses;
  std::vector<std::uint64_t> fileSize(paths.size());
  for (std::size_t i = 0; i < paths.size(); ++i) {
    sources[i].path = paths[i];
    ++directoryUses[WithoutSmdExtension(paths[i])];
    // Used only to order the reading; on an error it counts as 0, and the read itself reports a
    // failure. Progress goes by source.size, the bytes really read.
    const std::uintmax_t size = fs::file_size(sourceRoot / paths[i], ec);
    fileSize[i] = ec ? 0 : size;
  }
  Progress progress(err, options.terminal,
                    options.terminalColumns > 0 ? options.terminalColumns : 80);
  BatchContext context;
  context.options = &options;
  context.sourceRoot = sourceRoot;
  context.outputRoot = outputRoot;
  context.rigport = rigport;
  context.scaleText = options.scale + "\r\n" + (options.fixSwitch ? "1" : "0") + "\r\n";
  context.sources = &sources;
  context.progress = &progress;
  std::vector<std::unique_ptr<const FixResult>> fixedAnimations(sources.size());
  // Raised by each animation that could be kept, also by those over the budget: after 200 and 100
  // MiB it stands at 300, over 256, so the second and all later ones are not kept.
  std::atomic<std::uint64_t> keptBytes{0};
  context.fixedAnimations = &fixedAnimations;

  // Every file is read once, to tell models from animations and take their
  // node lists; a model is converted right then, from what was read. When
  // the last file is read the animations are paired, and each model's run
  // their turn as soon as the model is converted.
  TaskPool pool;
  // Guards read, planned, modelRuns and modelRunDone, and the making of the plan. A model's run
  // and the plan can be finished in either order; under this lock exactly one side sees the other
  // done and queues the animations.
  std::mutex stateLock;
  BatchPlan plan;
  bool planned = false;
  std::size_t read = 0;
  std::vector<ModelOutcome> outcomes;
  std::vector<std::size_t> modelOfSource(sources.size(), kNoSource);
  std::vector<RunOutcome> modelRuns(sources.size());
  // vector<bool> packs several flags into one word, so even separate elements need the lock.
  std::vector<bool> modelRunDone(sources.size(), false);
  const auto pushAnimations = [&](std::size_t m) {
    if (plan.models[m].animations.empty()) return;
    // m is copied because it ends with this call; what is captured by reference lives until
    // pool.Run has returned. outcomes[m] is written without the lock, as no other task uses that
    // element by then.
    pool.Push([&, m] {
      outcomes[m].animations = RunAnimations(context, plan.models[m], outcomes[m].model);
    });
  };
  // Under stateLock, once every file is read.
  const auto pairAll = [&] {
    plan = PlanBatch(sources);
    planned = true;
    // Sized before a task gets an index into it, and not resized later, so writing one element
    // never moves another.
    outcomes.resize(plan.models.size());
    std::uint64_t totalBytes = 0;
    std::vector<std::uint64_t> weight(plan.models.size());
    for (std::size_t m = 0; m < plan.models.size(); ++m) {
      modelOfSource[plan.models[m].source] = m;
      // A model of 10 MiB with animations of 5 and 7 weighs 22. An animation with two models is in
      // both weights, just as each of its runs reports its size, so the bytes done end at the
      // total.
      weight[m] = sources[plan.models[m].source].size;
      for (const PlannedAnimation& anim : plan.models[m].animations) {
        weight[m] += sources[anim.source].size;
      }
      totalBytes += weight[m];
    }
    progress.SetTotal(plan.models.size() + plan.animationRuns, totalBytes);
    // The heaviest first, so that one long model does not start last.
    std::vector<std::size_t> order(plan.models.size());
    for (std::size_t m = 0; m < order.size(); ++m) order[m] = m;
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return weight[a] > weight[b]; });
    for (const std::size_t m : order) {
      const PlannedModel& model = plan.models[m];
      outcomes[m].model.source = model.source;
      outcomes[m].model.output = model.directory + "/" + model.outputName;
      if (model.directoryTakenBy != kNoSource) {
        outcomes[m].model.status = RunStatus::Refused;
        outcomes[m].model.message = "rigkit: its working folder is that of " +
                                    sources[model.directoryTakenBy].path + "; rename one of them";
        progress.Finished(sources[model.source].path, sources[model.source].size,
                          outcomes[m].model);
        pushAnimations(m);
      } else if (directoryUses.at(model.directory) > 1) {
        // Not converted while reading: which one owns the folder was open.
        pool.Push([&, m] {
          // Model and animations share one task, and the document is null because none was kept
          // for this model: Convert reads the file again.
          outcomes[m].model = RunModel(context, plan.models[m].source, nullptr);
          outcomes[m].animations = RunAnimations(context, plan.models[m], outcomes[m].model);
        });
      } else if (modelRunDone[model.source]) {
        // Converted before the plan was there, so its animations can go now. A model still being
        // converted matches no branch; its reading task finds planned set and queues them itself.
        outcomes[m].model = modelRuns[model.source];
        pushAnimations(m);
      }
    }
  };
  const auto readFile = [&](std::size_t i) {
    BatchSource& source = sources[i];
    std::string bytes;
    std::optional<SmdDocument> doc;
    bool convertNow = false;
    // An exception while reading or parsing makes the file unreadable instead of ending the batch;
    // it is still counted below, or pairing would never start.
    try {
      if (!ReadWholeFileText((sourceRoot / source.path).string(), bytes, source.error)) {
        source.readable = false;
      } else {
        doc.emplace(ReadSmdDocument(bytes));
        source.kind = doc->kind;
        source.nodes = ReadNodeList(*doc);
        source.size = bytes.size();
        convertNow =
            doc->kind == SmdKind::Model && directoryUses.at(WithoutSmdExtension(source.path)) == 1;
        // An animation's fix kept for its runs, which come after pairing.
        if (doc->kind == SmdKind::Animation && !options.strict && source.nodes.present &&
            (keptBytes += bytes.size()) <= kFixedAnimationBudget) {
          fixedAnimations[i] = std::make_unique<const FixResult>(FixSmd(*doc, FixOptions{}));
        }
      }
    } catch (const std::exception& e) {
      source.readable = false;
      source.error = std::string("rigkit: ") + e.what();
      convertNow = false;
    }
    {
      const std::lock_guard<std::mutex> guard(stateLock);
      // The last reader, whichever thread it is, does the pairing. The lock also makes the other
      // tasks' writes to sources visible to it.
      if (++read == sources.size()) pairAll();
    }
    if (!convertNow) return;
    // Fixed after the count, so that pairing need not wait for it.
    const RunOutcome run = RunModel(context, i, &*doc);
    // RunModel ran without the lock, since it waits for a whole rigport process and would hold up
    // the other readers.
    const std::lock_guard<std::mutex> guard(stateLock);
    modelRuns[i] = run;
    modelRunDone[i] = true;
    if (planned) {
      const std::size_t m = modelOfSource[i];
      outcomes[m].model = run;
      pushAnimations(m);
    }
  };
  std::vector<std::size_t> byteOrder(sources.size());
  for (std::size_t i = 0; i < byteOrder.size(); ++i) byteOrder[i] = i;
  // Large files first, so that a long one does not start when the others are nearly done; equal
  // sizes keep the order of their paths.
  std::stable_sort(byteOrder.begin(), byteOrder.end(),
                   [&](std::size_t a, std::size_t b) { return fileSize[a] > fileSize[b]; });
  for (const std::size_t i : byteOrder) pool.Push([&, i] { readFile(i); });
  // With no file, no task reaches the count that starts pairing, so it is called here; no thread
  // runs yet, and the lock is not needed.
  if (sources.empty()) pairAll();
  pool.Run(jobs);
  progress.End();

  const Totals totals = CountRuns(sources, outcomes);
  // Every animation converted at least once: with one of its models.
  std::vector<bool> animationConverted(sources.size(), false);
  bool allModels = true;
  // Two passes, because a later model may have converted what an earlier one refused: an animation
  // refused with one model and converted with another counts as converted.
  for (const ModelOutcome& outcome : outcomes) {
    allModels &= outcome.model.status == RunStatus::Converted;
    for (const RunOutcome& run : outcome.animations) {
      if (run.status == RunStatus::Converted) animationConverted[run.source] = true;
    }
  }
  bool allAnimations = plan.unmatched.empty();
  for (const ModelOutcome& outcome : outcomes) {
    for (const RunOutcome& run : outcome.animations)
      allAnimations &= animationConverted[run.source];
  }
  bool allRead = problems.empty();
  for (const BatchSource& source : sources) allRead &= source.readable;
  const int status = allModels && allAnimations && allRead ? 0 : 1;

  PrintSummary(sources, outcomes, plan, problems, totals, progress.Seconds(), err);
  if (!options.jsonReport.empty()) {
    // File names may hold bytes that are no UTF-8, on which dump would throw by default; replace
    // puts a substitute character there instead.
    const std::string report =
        ReportJson(context, outcomes, plan, problems, totals, jobs, status)
            .dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) +
        "\n";
    if (options.jsonReport == "-") {
      out << report << std::flush;
    } else if (!WriteFileReplacing(options.jsonReport, report, error)) {
      err << "rigkit batch: " << EscapeControls(error) << '\n';
      // The conversions may all have gone well, but a report that was asked for and not written
      // still gives 1.
      return std::max(status, 1);
    }
  }
  return status;
}

}  // namespace rigport
