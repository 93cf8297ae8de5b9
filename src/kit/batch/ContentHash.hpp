// A 64-bit hash of file contents, for rigkit batch's manifest: whether a
// source or an output is still the file batch saw. Three lanes of 16 bytes
// each folded by 64 x 64 -> 128-bit multiplies (the mixing of the wyhash
// family), so that hashing costs a fraction of reading the bytes; any
// change of the bytes changes it but for a chance of 2^-64 (it is no defence
// against someone who wants two files to collide: the manifest only guards
// against mistakes).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace rigport {

// Bytes hashed piece by piece; the result is that of all of them at once.
class ContentHasher {
 public:
  ContentHasher();
  void Update(std::string_view bytes);
  std::uint64_t Finish() const;

 private:
  static constexpr std::size_t kStripe = 48;
  void Stripe(const unsigned char* p);

  std::uint64_t lanes_[3];
  unsigned char pending_[kStripe] = {};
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
bool HashFile(const std::string& path, std::uint64_t& size, std::uint64_t& hash, std::string& error,
              bool followLinks = false);

}  // namespace rigport
