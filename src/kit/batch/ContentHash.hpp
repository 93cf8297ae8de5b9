// A 64-bit hash of file contents, for rigkit batch's manifest: whether a
// source or an output is still the file batch saw. It is xxHash64's
// procedure (seed 0): several gigabytes a second, so that hashing every
// source of a tree costs less than reading it, and it changes with any
// change of the bytes (it is no defence against someone who wants two files
// to collide; the manifest only guards against mistakes).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace rigport {

// Bytes hashed piece by piece; the result is that of all of them at once.
class ContentHasher {
 public:
  void Update(std::string_view bytes);
  std::uint64_t Finish() const;

 private:
  void Stripe(const unsigned char* p);

  std::uint64_t lanes_[4] = {0x9E3779B185EBCA87ull + 0xC2B2AE3D27D4EB4Full, 0xC2B2AE3D27D4EB4Full,
                             0, 0 - 0x9E3779B185EBCA87ull};
  unsigned char pending_[32] = {};
  std::size_t pendingSize_ = 0;
  std::uint64_t total_ = 0;
};

std::uint64_t HashBytes(std::string_view bytes);

// The hash as 16 lower-case hexadecimal digits, and back (false when text is
// not such digits).
std::string HashText(std::uint64_t hash);
bool ReadHashText(std::string_view text, std::uint64_t& hash);

// A regular file's size and hash, read in pieces; false with a message
// ("cannot read "x": ...") when it is not a regular file (or, unless
// followLinks, a symbolic link) or cannot be read. Never waits on a FIFO.
bool HashFile(const std::string& path, std::uint64_t& size, std::uint64_t& hash,
              std::string& error, bool followLinks = false);

}  // namespace rigport
