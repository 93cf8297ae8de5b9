// Checked file access. Every open, read, write and close either succeeds or
// ends the run with the error stop; nothing here returns an error code. An
// output may also be held in memory, where a Session's outputs are.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

struct stat;

namespace rigport {

class BlockPool;

// A whole file's bytes, held in one block of a pool (base/Blocks.hpp).
class FileBytes {
 public:
  FileBytes() = default;
  // A copy; out of memory is the error stop.
  FileBytes(BlockPool& blocks, std::string_view bytes);
  // The bytes where they are, without a copy (bytes given in memory, as a
  // Session's are): they must outlive the view, and nothing is given back.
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
  friend FileBytes ReadDescriptor(BlockPool& blocks, int fd, const struct stat& st,
                                  const std::string& path, std::uint32_t site);
  void Swap(FileBytes& other) noexcept;

  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
  BlockPool* blocks_ = nullptr;  // the block's pool; none for a View
};

// Reads a whole text input. It must be a regular file: a directory, FIFO,
// socket or device is refused as access denied (5), without blocking.
FileBytes ReadWholeFile(BlockPool& blocks, const std::string& path, std::uint32_t site);

// Reads an open descriptor to its end and closes it: one block of the file's
// size when fstat knows it, grown block by block otherwise (procfs files
// report size 0; a file may grow while it is read).
FileBytes ReadWholeDescriptor(BlockPool& blocks, int fd, const std::string& path,
                              std::uint32_t site);
// The same for a descriptor whose fstat the caller has (st).
FileBytes ReadDescriptor(BlockPool& blocks, int fd, const struct stat& st, const std::string& path,
                         std::uint32_t site);

// A file created or replaced for writing, with one large buffer.
//
// Created with keepForReading (the run's output), a file that exists is not
// truncated when it is opened: its bytes are written over from the start,
// and whatever lies past the last byte written is cut when the file is
// closed, or when an error stop unwinds past it, so it then holds what a
// truncating open and the same writes would leave. A truncation frees the
// blocks an earlier run wrote only for as many to be allocated again (on a
// disk mounted with discard, waiting for the device), and ext4 writes a file
// emptied by a truncation out to the disk when it is closed, in the closing
// process; an output rewritten in place pays neither. A run killed by a
// signal while writing it leaves its new bytes before an earlier run's.
// Any other file (cache.dat, which later runs read) is truncated at the open.
//
// The run's output holds the container first and then the text that
// replaces it. Created with keepForReading, a regular file is opened for
// reading too and stays open: BinaryInput reads the container back through
// it and Create() starts the text over it from the start. A device, or a
// file that cannot be read, is closed after the container and opened anew
// by name, as separate opens would.
//
// Held in memory, the output's bytes are a string the caller owns, which
// holds at every step what the file would: nothing until Create(), then what
// was written since, also when an error stop unwinds (as a file keeps what
// was written before it).
class OutputFile {
 public:
  // Names the file; Create() opens it.
  OutputFile(BlockPool& blocks, std::string path) : path_(std::move(path)), blocks_(&blocks) {}
  OutputFile(BlockPool& blocks, std::string path, std::uint32_t site)
      : path_(std::move(path)), blocks_(&blocks) {
    Create(site);
  }
  // An output held in memory, in bytes (emptied); name stands for a path in
  // messages.
  OutputFile(std::string& bytes, std::string name) : path_(std::move(name)), memory_(&bytes) {
    bytes.clear();
  }
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // What the caller has just found at the path (base/Paths.hpp's NamedFile):
  // a regular file or nothing, so that Create with keepForReading opens it
  // for reading too without looking it up again.
  void SetFoundRegularOrAbsent(bool regularOrAbsent) {
    found_ = regularOrAbsent ? Found::kRegularOrAbsent : Found::kOther;
  }

  // Creates the file, or starts it over, for the bytes that follow; a
  // failure is the error stop under `site`. On a file kept open, from its start.
  void Create(std::uint32_t site, bool keepForReading = false);

  void Write(const void* data, std::size_t size);
  void Write(std::string_view text) { Write(text.data(), text.size()); }
  // Room for at least `size` bytes at the end of the buffer; commit with Commit().
  char* Reserve(std::size_t size) {
    if (capacity_ - used_ < size) MakeRoom(size);  // inline: once per output line
    return buffer_ + used_;
  }
  void Commit(std::size_t size) { used_ += size; }
  // Writes out what is buffered; a failure is the error stop.
  void Flush();
  // Flushes, cuts the earlier bytes past the written ones and closes; every
  // failure is the error stop.
  void Close();
  const std::string& Path() const { return path_; }

 private:
  // Room for `size` more bytes: a file's full buffer written out, moving to
  // the large buffer after the first; memory grown.
  void MakeRoom(std::size_t size);
  // Writes all of bytes to the file; a failure is the error stop.
  void WriteOut(const char* bytes, std::size_t size);
  // The memory's string cut to the bytes written.
  void SettleMemory();
  // The file cut to the bytes written since Create, where an earlier run's
  // or the container's bytes lie past them; false (errno set) on a failure.
  bool CutStaleBytes();

  friend class BinaryInput;
  enum class Found { kNotLooked, kRegularOrAbsent, kOther };

  std::string path_;
  Found found_ = Found::kNotLooked;
  BlockPool* blocks_ = nullptr;    // a file's buffers come from it
  std::string* memory_ = nullptr;  // held in memory: the bytes, used_ of them written
  bool created_ = false;           // in memory: Create() has been called
  std::uint32_t site_ = 0;
  int fd_ = -1;
  bool readable_ = false;      // kept open for reading back
  std::uint64_t written_ = 0;  // bytes written to the file since Create
  std::uint64_t length_ = 0;   // the file's length before them (old bytes past written_)
  char* buffer_ = nullptr;
  std::size_t capacity_ = 0;
  std::size_t used_ = 0;
};

// A file read in exact-size blocks; a short read is error 100.
class BinaryInput {
 public:
  BinaryInput(std::string path, std::uint32_t site, std::uint32_t shortReadSite);
  // What `written` holds, from its start: through its descriptor when it was
  // kept open for reading, else by name once it is closed; in memory, from
  // its bytes.
  BinaryInput(OutputFile& written, std::uint32_t site, std::uint32_t shortReadSite);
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
  bool borrowed_ = false;  // the OutputFile's descriptor, which it closes
  bool inMemory_ = false;  // an output held in memory: its bytes are memory_
  std::string_view memory_;
  std::string_view ahead_;  // the file's first bytes, read ahead at once
  // A borrowed descriptor's end: the bytes written since Create. An earlier
  // run's may lie past them, and a read there is short, as after a truncation.
  std::uint64_t end_ = 0;
  std::uint64_t offset_ = 0;
};

}  // namespace rigport
