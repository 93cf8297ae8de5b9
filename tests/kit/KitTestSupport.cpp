#include "KitTestSupport.hpp"

#include <algorithm>
#include <filesystem>
#include <stdexcept>

namespace rigport::test {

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
