// Checked file access. Every open, read, write and close either succeeds or
// ends the run with the error stop; nothing here returns an error code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace rigport {

// Reads a whole file; a directory is refused as access denied (5).
std::string ReadWholeFile(const std::string& path, std::uint32_t site);

// True when the path names an existing file (of any kind).
bool FileExists(const std::string& path);

// A file created or truncated for writing, with one large buffer.
class OutputFile {
 public:
  OutputFile(std::string path, std::uint32_t site);
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  void Write(const void* data, std::size_t size);
  void Write(std::string_view text) { Write(text.data(), text.size()); }
  // Room for at least `size` bytes at the end of the buffer; commit with Commit().
  char* Reserve(std::size_t size);
  void Commit(std::size_t size) { used_ += size; }
  // Writes out what is buffered; a failure is the error stop.
  void Flush();
  // Flushes and closes; every failure is the error stop.
  void Close();
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
  std::uint32_t site_;
  int fd_ = -1;
  char* buffer_ = nullptr;
  std::size_t used_ = 0;
};

// A file read in exact-size blocks; a short read is error 100.
class BinaryInput {
 public:
  BinaryInput(std::string path, std::uint32_t site, std::uint32_t shortReadSite);
  ~BinaryInput();
  BinaryInput(const BinaryInput&) = delete;
  BinaryInput& operator=(const BinaryInput&) = delete;

  void ReadExact(void* data, std::size_t size, std::string_view what);
  void Close();

 private:
  std::string path_;
  std::uint32_t site_;
  std::uint32_t shortReadSite_;
  int fd_ = -1;
  std::uint64_t offset_ = 0;
};

}  // namespace rigport
