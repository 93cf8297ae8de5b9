/*
 * Gives the tests temporary directories, runs of the built program in a child process, and helpers
 * that build or check exact bytes. For a run the child redirects its three standard streams,
 * applies the options and calls exec, while the parent waits and then reads the captured output
 * from a second temporary directory. Setup errors in the parent throw std::runtime_error; in the
 * child they end it with status 127.
 */
#include "support/TestSupport.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace rigport::test {
namespace fs = std::filesystem;

TempDir::TempDir() {
  std::string pattern = (fs::temp_directory_path() / "rigport-test-XXXXXX").string();
  // mkdtemp replaces the X characters in place, so it needs a writable buffer, and only afterwards
  // does the string hold the real name.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  // The overloads that take an error_code do not throw on file system errors, which a destructor
  // must not let out.
  std::error_code ec;
  // Tests may leave read-only parts behind; make them removable first.
  for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    // Runs before the iterator moves on, so that a directory without read or search permission is
    // opened up before the next step enters it.
    fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
  fs::remove_all(path_, ec);
}

void TempDir::Write(std::string_view name, std::string_view bytes) const {
  std::ofstream file(PathOf(name), std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!file) throw std::runtime_error("cannot write " + PathOf(name));
}

std::string TempDir::Read(std::string_view name) const {
  return ReadFileBytes(PathOf(name));
}

bool TempDir::Exists(std::string_view name) const {
  struct stat st;
  // lstat does not follow links, so a link whose target is missing still counts as existing.
  return ::lstat(PathOf(name).c_str(), &st) == 0;
}

std::vector<std::string> TempDir::List() const {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(path_)) {
    names.push_back(entry.path().filename().string());
  }
  // directory_iterator gives no fixed order; sorting lets tests compare whole lists.
  std::sort(names.begin(), names.end());
  return names;
}

std::string PatternBytes(std::size_t size) {
  std::string bytes(size, '\0');
  // The product alone would repeat every 256 bytes. The shifted index changes every 512 bytes and
  // breaks that up: byte 0 is 0, byte 512 is 1.
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131) ^ (i >> 9));
  return bytes;
}

std::string ReadFileBytes(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) throw std::runtime_error("cannot read " + path);
  std::ostringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

RunResult RunRigport(const TempDir& dir, const std::vector<std::string>& args,
                     unsigned timeoutSeconds) {
  RunOptions options;
  options.timeoutSeconds = timeoutSeconds;
  return RunRigport(dir, args, options);
}

RunResult RunRigport(const TempDir& dir, const std::vector<std::string>& args,
                     const RunOptions& options) {
  return RunProgram(RIGPORT_BINARY, dir, args, options);
}

// The child changes to dir before exec, so a relative binary path would be looked up from there.
RunResult RunProgram(const std::string& binary, const TempDir& dir,
                     const std::vector<std::string>& args, const RunOptions& options) {
  TempDir capture;  // outside the working directory, so it lists only the program's files
  const std::string outPath = capture.PathOf("stdout");
  const std::string errPath = capture.PathOf("stderr");
  std::vector<std::string> argvStrings;
  argvStrings.push_back(binary);
  argvStrings.insert(argvStrings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // argv points into argvStrings, which must therefore stay unchanged until exec. Both are built
  // before the fork, so the child has nothing to allocate.
  for (std::string& s : argvStrings) argv.push_back(s.data());
  argv.push_back(nullptr);

  pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int in = ::open("/dev/null", O_RDONLY);
    // _exit leaves the exit handlers and stdio buffers copied from the parent alone, which exit
    // would run and flush a second time.
    if (out < 0 || err < 0 || in < 0 || ::chdir(dir.Path().c_str()) != 0) ::_exit(127);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    if (options.closeStdout) ::close(1);
    if (options.fileSizeLimit >= 0) {
      // With soft and hard limit equal, an unprivileged program cannot raise it again. The limit
      // covers the captured output files as well.
      const rlimit limit{static_cast<rlim_t>(options.fileSizeLimit),
                         static_cast<rlim_t>(options.fileSizeLimit)};
      if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(127);
    }
    ::alarm(options.timeoutSeconds);  // survives exec: a hang ends in SIGALRM
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  int status = 0;
  // A signal can interrupt the wait, so it is repeated.
  while (::waitpid(pid, &status, 0) < 0) {
  }
  RunResult result;
  result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.out = ReadFileBytes(outPath);
  result.err = ReadFileBytes(errPath);
  return result;
}

std::string StopPrefix(int number) {
  return "\r\nRunError #" + std::to_string(number) + " at ";
}

bool IsStopLine(std::string_view out, int number) {
  const std::string prefix = StopPrefix(number);
  // The ten bytes after the prefix are eight upper-case hexadecimal digits and CR LF. For number
  // 100 the prefix has 19 bytes, so the line must have 29.
  if (out.size() != prefix.size() + 10 || out.substr(0, prefix.size()) != prefix) return false;
  for (std::size_t i = prefix.size(); i < prefix.size() + 8; ++i) {
    const char c = out[i];
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
  }
  return out.substr(out.size() - 2) == "\r\n";
}

std::string CrLf(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) {
    out += line;
    out += "\r\n";
  }
  return out;
}

std::string WithCrLfLineEnds(const std::string& bytes) {
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 16);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Looks at the input and not at the output, so "\n\n" becomes "\r\n\r\n" and an existing CR LF
    // stays as it is.
    if (bytes[i] == '\n' && (i == 0 || bytes[i - 1] != '\r')) out += '\r';
    out += bytes[i];
  }
  return out;
}

std::vector<std::string> FuzzInputs(std::string_view target) {
  std::vector<std::string> inputs;
  for (const char* folder : {"seeds", "regressions"}) {
    const fs::path dir = fs::path(RIGPORT_FUZZ_DIR) / folder / target;
    // A target need not have both folders; a missing one adds nothing.
    if (!fs::is_directory(dir)) continue;
    std::vector<std::string> files;
    for (const auto& entry : fs::directory_iterator(dir)) {
      if (entry.is_regular_file()) files.push_back(entry.path().string());
    }
    std::sort(files.begin(), files.end());
    inputs.insert(inputs.end(), files.begin(), files.end());
  }
  return inputs;
}

std::string SharedDir(std::string_view sub) {
  std::string path = std::string(RIGPORT_SHARED_DIR) + "/" + std::string(sub);
  struct stat st;
  // stat follows links, so a link to a directory is accepted here.
  if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::string();
  return path;
}

}  // namespace rigport::test
