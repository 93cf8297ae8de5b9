/*
 * Turns bytes into a 64-bit hash, and that hash into text and back. Update hands full 48-byte
 * stripes to Stripe and holds the rest in pending_ for the next call; Finish folds in that rest,
 * the lanes and the total length. HashBytes does this for one block in memory and HashFile for a
 * file read piece by piece, so equal content gives equal hashes either way.
 */
#include "kit/batch/ContentHash.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace rigport {
namespace {

__extension__ typedef unsigned __int128 U128;

// Entry 0 starts the lanes and entry k + 1 keys lane k; with other values, hashes stored earlier
// would no longer match.
constexpr std::uint64_t kSecret[4] = {0xa0761d6478bd642full, 0xe7037ed1a0b428dbull,
                                      0x8ebc6af09c88c6e3ull, 0x589965cc75374cc3ull};

std::uint64_t Read64(const unsigned char* p) {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  return v;  // little-endian, as every machine rigport builds on
}

// The 128-bit product of a and b, its halves folded together.
std::uint64_t Mix(std::uint64_t a, std::uint64_t b) {
  const U128 product = static_cast<U128>(a) * b;
  return static_cast<std::uint64_t>(product) ^ static_cast<std::uint64_t>(product >> 64);
}

}  // namespace

ContentHasher::ContentHasher() {
  for (std::uint64_t& lane : lanes_) lane = kSecret[0];
}

void ContentHasher::Stripe(const unsigned char* p) {
  for (int k = 0; k < 3; ++k) {
    lanes_[k] = Mix(Read64(p + 16 * k) ^ kSecret[k + 1], Read64(p + 16 * k + 8) ^ lanes_[k]);
  }
}

// pendingSize_ stays below kStripe between calls, so how the input is cut does not matter. After
// 30 bytes, a call with 100 takes 18 to fill the stripe, hashes 48 in place and keeps 34.
void ContentHasher::Update(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t n = bytes.size();
  total_ += n;
  if (pendingSize_ > 0) {
    const std::size_t take = std::min(n, kStripe - pendingSize_);
    std::memcpy(pending_ + pendingSize_, p, take);
    pendingSize_ += take;
    p += take;
    n -= take;
    if (pendingSize_ < kStripe) return;
    Stripe(pending_);
    pendingSize_ = 0;
  }
  for (; n >= kStripe; p += kStripe, n -= kStripe) Stripe(p);
  std::memcpy(pending_, p, n);
  pendingSize_ = n;
}

// Works on copies of the lanes, so Update may go on afterwards. total_ separates inputs the
// padding makes alike, such as one zero byte and two.
std::uint64_t ContentHasher::Finish() const {
  // The bytes left, zero-padded to a stripe, then the lanes and the length
  // folded into one.
  unsigned char last[kStripe] = {};
  std::memcpy(last, pending_, pendingSize_);
  std::uint64_t lanes[3] = {lanes_[0], lanes_[1], lanes_[2]};
  for (int k = 0; k < 3; ++k) {
    lanes[k] = Mix(Read64(last + 16 * k) ^ kSecret[k + 1], Read64(last + 16 * k + 8) ^ lanes[k]);
  }
  const std::uint64_t h = Mix(lanes[0] ^ kSecret[1], lanes[1] ^ total_);
  return Mix(h ^ kSecret[2], lanes[2] ^ kSecret[3]);
}

std::uint64_t HashBytes(std::string_view bytes) {
  ContentHasher hasher;
  hasher.Update(bytes);
  return hasher.Finish();
}

std::string HashText(std::uint64_t hash) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text(16, '0');
  for (int i = 15; i >= 0; --i, hash >>= 4) text[i] = kDigits[hash & 15];
  return text;
}

bool ReadHashText(std::string_view text, std::uint64_t& hash) {
  if (text.size() != 16) return false;
  hash = 0;
  for (const char c : text) {
    // Upper case is refused too; hash is then left holding the digits before the bad one.
    const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (digit < 0) return false;
    hash = hash << 4 | static_cast<std::uint64_t>(digit);
  }
  return true;
}

bool HashFile(const std::string& path, std::uint64_t& size, std::uint64_t& hash, std::string& error,
              bool followLinks) {
  const auto fail = [&](int err) {
    error = "cannot read \"" + path + "\": " + std::strerror(err);
    return false;
  };
  int fd;
  do {
    // O_NONBLOCK makes opening a FIFO return at once, so the S_ISREG check can refuse it.
    fd = ::open(path.c_str(),
                O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | (followLinks ? 0 : O_NOFOLLOW));
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return fail(errno);
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    const int err = errno;
    ::close(fd);
    return fail(err);
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    error = "cannot read \"" + path + "\": it is no regular file";
    return false;
  }
  ContentHasher hasher;
  size = 0;
  static thread_local char buffer[1 << 18];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int err = errno;
      ::close(fd);
      return fail(err);
    }
    if (n == 0) break;
    hasher.Update({buffer, static_cast<std::size_t>(n)});
    // Counted from the bytes read, not st_size, so size and hash describe the same data even if
    // the file grows meanwhile.
    size += static_cast<std::uint64_t>(n);
  }
  ::close(fd);
  hash = hasher.Finish();
  return true;
}

}  // namespace rigport
