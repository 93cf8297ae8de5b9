// Checked file access. Every open, read, write and close either succeeds or
// ends the run with the error stop; nothing here returns an error code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace rigport {

// A whole file's bytes, held in one block (base/Blocks.hpp).
class FileBytes {
 public:
  FileBytes() = default;
  explicit FileBytes(std::string_view bytes);  // a copy; out of memory is the error stop
  // The bytes where they are, without a copy (rigkit reads its own buffers
  // with the readers): they must outlive the view, and nothing is given back.
  static FileBytes View(std::string_view bytes);
  FileBytes(FileBytes&& other) noexcept { Swap(other); }
  FileBytes& operator=(FileBytes&& other) noexcept {
    Swap(other);
    return *this;
  }
  ~FileBytes();

  // Never null, also when empty, so it can go to memchr and memcpy as it is.
  const char* data() const { return data_ != nullptr ? data_ : ""; }
  // The same without the test, for a block that is not empty.
  const char* bytes() const { return data_; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  char operator[](std::size_t i) const { return data_[i]; }
  std::string_view view() const { return {data(), size_}; }
  operator std::string_view() const { return view(); }  // as std::string converts
  // Bytes obtained for the block.
  std::size_t capacity() const { return capacity_; }

 private:
  friend FileBytes ReadWholeDescriptor(int fd, const std::string& path, std::uint32_t site);
  void Swap(FileBytes& other) noexcept;

  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
  bool viewed_ = false;  // a View: the block is someone else's
};

// Reads a whole text input. It must be a regular file: a directory, FIFO,
// socket or device is refused as access denied (5), without blocking.
FileBytes ReadWholeFile(const std::string& path, std::uint32_t site);

// Reads an open descriptor to its end and closes it: one block of the file's
// size when fstat knows it, grown block by block otherwise (procfs files
// report size 0; a file may grow while it is read).
FileBytes ReadWholeDescriptor(int fd, const std::string& path, std::uint32_t site);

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
  char* Reserve(std::size_t size) {
    if (capacity_ - used_ < size) FlushFull();  // inline: once per output line
    return buffer_ + used_;
  }
  void Commit(std::size_t size) { used_ += size; }
  // Writes out what is buffered; a failure is the error stop.
  void Flush();
  // Flushes and closes; every failure is the error stop.
  void Close();
  const std::string& Path() const { return path_; }

 private:
  // Flush() for a full buffer, moving to the large buffer after the first.
  void FlushFull();
  // Writes all of bytes to the file; a failure is the error stop.
  void WriteOut(const char* bytes, std::size_t size);

  std::string path_;
  std::uint32_t site_;
  int fd_ = -1;
  char* buffer_ = nullptr;
  std::size_t capacity_ = 0;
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
