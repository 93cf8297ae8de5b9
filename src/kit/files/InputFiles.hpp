// rigkit's inputs, by the file rule (kit/files/KitFiles.hpp): regular files
// only, refused from their kind before they are opened and again from the
// descriptor, which is opened without waiting.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace rigport {

// The whole file.
bool ReadWholeFileText(const std::string& path, std::string& bytes, std::string& error);

// At most count bytes from the start of a file (an image's signature).
bool ReadFileStart(const std::string& path, std::size_t count, std::string& bytes,
                   std::string& error);

// A whole file in memory of its own, whose front can be given back while the
// rest is still read: a rewrite that has copied the first bytes lets them
// go, so that a file and its rewrite are never both held whole.
class FileBuffer {
 public:
  FileBuffer() = default;
  ~FileBuffer();
  FileBuffer(const FileBuffer&) = delete;
  FileBuffer& operator=(const FileBuffer&) = delete;

  std::string_view Bytes() const { return {data_ != nullptr ? data_ : "", size_}; }
  // Gives back the memory of the bytes before offset (whole pages only); they
  // must not be read again.
  void ReleaseBefore(std::size_t offset);

 private:
  friend bool ReadWholeFile(const std::string& path, FileBuffer& buffer, std::string& error);
  void Unmap();

  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t mapped_ = 0;
  std::size_t released_ = 0;
};

// The whole file into buffer.
bool ReadWholeFile(const std::string& path, FileBuffer& buffer, std::string& error);

}  // namespace rigport
