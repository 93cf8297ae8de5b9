/*
 * Finds the corpus and fixture files, and makes the devices and sockets that tests want inside a
 * temporary folder. CorpusFiles gives relative names, which CorpusPath turns into paths that can
 * be opened. The two makers report failure differently: MakeCharDevice by its return value,
 * MakeSocket as a gtest failure.
 */
#include "KitTestSupport.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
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
  // The directory iterator gives entries in no set order; sorting keeps runs comparable.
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

bool MakeCharDevice(const TempDir& dir, const std::string& name, unsigned minor) {
  return ::mknod(dir.PathOf(name).c_str(), S_IFCHR | 0666, makedev(1, minor)) == 0;
}

void MakeSocket(const TempDir& dir, const std::string& name) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  // A failed ASSERT leaves only this helper; the calling test goes on.
  ASSERT_GE(fd, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string path = dir.PathOf(name);
  // Strictly less, because the copy below also needs room for the terminating NUL.
  ASSERT_LT(path.size(), sizeof address.sun_path);
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ::close(fd);
}

}  // namespace rigport::test
