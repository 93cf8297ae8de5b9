#include "anim/AnimationContainer.hpp"

#include <cstdint>
#include <cstring>

#include "base/Context.hpp"
#include "base/Files.hpp"
#include "base/RunError.hpp"
#include "model/ContainerBytes.hpp"

namespace rigport {

namespace {

// The signature, the node count and the frame count.
constexpr std::size_t kHeaderSize = kSignatureSize + 2 * 2;

// The container's bytes in order, handed to put(data, size) piece by piece,
// so the tables go to the file straight from where they are.
template <typename Put>
void PutAnimationContainer(const PoseTable& animation, Put put) {
  const std::size_t tableBytes = sizeof(Vector3) * animation.entryCount;
  std::uint8_t header[kHeaderSize];
  std::memcpy(header, kSignature.data(), kSignatureSize);
  PutCount(header + kSignatureSize, animation.nodeCount);
  PutCount(header + kSignatureSize + 2, animation.frameCount);
  put(header, sizeof header);
  put(animation.positions, tableBytes);
  put(animation.rotations, tableBytes);
}

// The container's bytes in order into the table; path names the file in a message.
void ReadAnimation(const Context& context, BinaryInput& file, const std::string& path,
                   PoseTable& animation) {
  std::uint8_t header[kHeaderSize];
  file.ReadExact(header, sizeof header, "the container header");
  // The signature is not compared: any 13 bytes are accepted.
  animation.nodeCount = GetCount(header + kSignatureSize);
  animation.frameCount = GetCount(header + kSignatureSize + 2);
  const std::uint32_t entries = std::uint32_t{animation.frameCount} * animation.nodeCount;
  if (entries > kMaxCount) {
    Fail(kErrorRange, site::kAnimationContainerRange,
         "\"" + path + "\": " + std::to_string(animation.frameCount) + " frames of " +
             std::to_string(animation.nodeCount) + " nodes are more than " +
             std::to_string(kMaxCount) + " poses");
  }
  animation.entryCount = static_cast<std::uint16_t>(entries);
  animation.Allocate(context.blocks, false);  // every byte comes from the file, or the run stops
  const std::size_t tableBytes = sizeof(Vector3) * animation.entryCount;
  file.ReadExact(animation.positions, tableBytes, "the positions");
  file.ReadExact(animation.rotations, tableBytes, "the rotations");
  file.Close();
}

}  // namespace

std::string EncodeAnimationContainer(const PoseTable& animation) {
  std::string out;
  PutAnimationContainer(animation, [&out](const void* data, std::size_t size) {
    if (size > 0) out.append(static_cast<const char*>(data), size);
  });
  return out;
}

void WriteAnimationContainer(OutputFile& file, const PoseTable& animation) {
  file.Create(site::kAnimationContainerWrite, true);  // read back, then replaced by the text
  PutAnimationContainer(animation,
                        [&file](const void* data, std::size_t size) { file.Write(data, size); });
  file.Flush();
}

void WriteAnimationContainer(const Context& context, const std::string& path,
                             const PoseTable& animation) {
  OutputFile file(context.blocks, path);
  WriteAnimationContainer(file, animation);
  file.Close();
}

void ReadAnimationContainer(const Context& context, OutputFile& written, PoseTable& animation) {
  BinaryInput file(written, site::kAnimationContainerRead, site::kAnimationContainerReadEnd);
  ReadAnimation(context, file, written.Path(), animation);
}

void ReadAnimationContainer(const Context& context, const std::string& path, PoseTable& animation) {
  BinaryInput file(path, site::kAnimationContainerRead, site::kAnimationContainerReadEnd);
  ReadAnimation(context, file, path, animation);
}

}  // namespace rigport
