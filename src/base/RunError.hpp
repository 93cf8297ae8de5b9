// The run-time error stop: one exception type, thrown where a failure is
// detected and caught once in main (or by a test or fuzz target).
#pragma once

#include <cstdint>
#include <exception>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace rigport {

// The numbers a failed file operation maps to (FileErrorNumber), also used
// by the run's own refusals of a file name before anything is opened.
inline constexpr int kErrorMissingFile = 2;
inline constexpr int kErrorMissingDirectory = 3;
inline constexpr int kErrorAccessDenied = 5;

// Error numbers of the system's own checks; file operations use errno values.
inline constexpr int kErrorShortRead = 100;
inline constexpr int kErrorRange = 201;
inline constexpr int kErrorNoMemory = 203;
inline constexpr int kErrorShortWrite = 305;

// The eight hex digits of the stop line name the place that detected the
// failure. File helpers add kSiteRead, kSiteWrite or kSiteClose to the site of
// the open, so every operation on every file has its own code.
namespace site {
inline constexpr std::uint32_t kSiteRead = 0x1;
inline constexpr std::uint32_t kSiteWrite = 0x2;
inline constexpr std::uint32_t kSiteClose = 0x3;

inline constexpr std::uint32_t kArguments = 0x00011010;
inline constexpr std::uint32_t kSameFile = 0x00011020;
inline constexpr std::uint32_t kAllocate = 0x00041010;
inline constexpr std::uint32_t kRelease = 0x00041020;
inline constexpr std::uint32_t kReferenceCountingPass = 0x00031010;
inline constexpr std::uint32_t kReferenceFillingPass = 0x00031020;
inline constexpr std::uint32_t kReferenceLimits = 0x00031030;
inline constexpr std::uint32_t kReferenceEnd = 0x00031040;
inline constexpr std::uint32_t kAnimationCountingPass = 0x00032010;
inline constexpr std::uint32_t kAnimationFillingPass = 0x00032020;
inline constexpr std::uint32_t kAnimationLimits = 0x00032030;
inline constexpr std::uint32_t kAnimationEnd = 0x00032040;
inline constexpr std::uint32_t kModelContainerWrite = 0x00042010;
inline constexpr std::uint32_t kModelContainerRead = 0x00042020;
inline constexpr std::uint32_t kModelContainerReadEnd = 0x00042030;
inline constexpr std::uint32_t kScaleFile = 0x00051010;
inline constexpr std::uint32_t kMeshText = 0x00051020;
inline constexpr std::uint32_t kSkeletonText = 0x00051030;
inline constexpr std::uint32_t kMeshCorner = 0x00051040;
inline constexpr std::uint32_t kAnimationContainerWrite = 0x00061010;
inline constexpr std::uint32_t kAnimationContainerRead = 0x00061020;
inline constexpr std::uint32_t kAnimationContainerRange = 0x00061030;
inline constexpr std::uint32_t kAnimationContainerReadEnd = 0x00061040;
inline constexpr std::uint32_t kAnimationText = 0x00062010;
inline constexpr std::uint32_t kAnimationCache = 0x00062020;
}  // namespace site

class RunError : public std::exception {
 public:
  RunError(int number, std::uint32_t site, std::string detail)
      : number_(number), site_(site), detail_(std::move(detail)) {}

  int Number() const noexcept { return number_; }
  std::uint32_t Site() const noexcept { return site_; }
  // The line for standard error, without the program name.
  const std::string& Detail() const noexcept { return detail_; }
  const char* what() const noexcept override { return detail_.c_str(); }

  // "\r\nRunError #N at XXXXXXXX\r\n", the exact bytes for standard output.
  std::string StopLine() const;

 private:
  int number_;
  std::uint32_t site_;
  std::string detail_;
};

[[noreturn]] void Fail(int number, std::uint32_t site, std::string detail);

// Runs work and gives the error stop it ended with, if any: a RunError, or
// memory running out anywhere (a table, a string), which is error 203.
template <typename Work>
std::optional<RunError> CatchStop(Work&& work) {
  try {
    work();
    return std::nullopt;
  } catch (const RunError& error) {
    return error;
  } catch (const std::bad_alloc&) {
  } catch (const std::length_error&) {  // a string or table past what memory holds
  }
  return RunError(kErrorNoMemory, site::kAllocate, "out of memory");
}

// Maps a failed file operation's errno to its error number: 2 missing file,
// 3 missing directory, 5 access refused; others keep their own value.
int FileErrorNumber(int err, std::string_view path);

// Stops with FileErrorNumber(err, path) and "cannot <action> "<path>": <reason>".
[[noreturn]] void FailFile(int err, std::uint32_t site, std::string_view action,
                           std::string_view path);

}  // namespace rigport
