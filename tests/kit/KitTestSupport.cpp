#include "KitTestSupport.hpp"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>

namespace rigport::test {

RunResult RunProgram(const std::string& binary, const TempDir& dir,
                     const std::vector<std::string>& args, unsigned timeoutSeconds) {
  TempDir capture;
  const std::string outPath = capture.PathOf("stdout");
  const std::string errPath = capture.PathOf("stderr");
  std::vector<std::string> argvStrings{binary};
  argvStrings.insert(argvStrings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& s : argvStrings) argv.push_back(s.data());
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int in = ::open("/dev/null", O_RDONLY);
    if (out < 0 || err < 0 || in < 0 || ::chdir(dir.Path().c_str()) != 0) ::_exit(127);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    ::alarm(timeoutSeconds);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
  }
  RunResult result;
  result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.out = ReadFileBytes(outPath);
  result.err = ReadFileBytes(errPath);
  return result;
}

std::vector<std::string> CorpusFiles() {
  std::vector<std::string> files;
  const std::string corpus = SharedDir("corpus");
  if (corpus.empty()) return files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(corpus)) {
    if (entry.is_regular_file() && entry.path().extension() == ".smd") {
      files.push_back(std::filesystem::relative(entry.path(), corpus).string());
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

std::string CorpusPath(const std::string& relative) {
  return SharedDir("corpus") + "/" + relative;
}

std::string TestData(const std::string& name) {
  return ReadFileBytes(std::string(RIGKIT_TEST_DATA) + "/" + name);
}

std::string Lf(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) out += line + "\n";
  return out;
}

}  // namespace rigport::test
