#include "anim/AnimationContainer.hpp"

#include "model/ModelContainer.hpp"
#include "run/Files.hpp"
#include "run/RunError.hpp"

namespace rigport {

std::string EncodeAnimationContainer(const PoseTable& animation) {
  const std::size_t tableBytes = sizeof(Vector3) * animation.entryCount;
  std::string out;
  out.reserve(17 + 2 * tableBytes);
  out += kSignature;
  out += static_cast<char>(animation.nodeCount & 0xFF);
  out += static_cast<char>(animation.nodeCount >> 8);
  out += static_cast<char>(animation.frameCount & 0xFF);
  out += static_cast<char>(animation.frameCount >> 8);
  if (tableBytes > 0) {
    out.append(reinterpret_cast<const char*>(animation.positions), tableBytes);
    out.append(reinterpret_cast<const char*>(animation.rotations), tableBytes);
  }
  return out;
}

void WriteAnimationContainer(const std::string& path, const PoseTable& animation) {
  const std::string bytes = EncodeAnimationContainer(animation);
  OutputFile file(path, site::kAnimationContainerWrite);
  file.Write(bytes);
  file.Close();
}

void ReadAnimationContainer(const std::string& path, PoseTable& animation) {
  BinaryInput file(path, site::kAnimationContainerRead, site::kAnimationContainerReadEnd);
  std::uint8_t header[17];
  file.ReadExact(header, sizeof header, "the container header");
  // The signature is not compared: any 13 bytes are accepted.
  animation.nodeCount = static_cast<std::uint16_t>(header[13] | (header[14] << 8));
  animation.frameCount = static_cast<std::uint16_t>(header[15] | (header[16] << 8));
  const std::uint32_t entries = std::uint32_t{animation.frameCount} * animation.nodeCount;
  if (entries > 65535) {
    Fail(kErrorRange, site::kAnimationContainerRange,
         "\"" + path + "\": " + std::to_string(animation.frameCount) + " frames of " +
             std::to_string(animation.nodeCount) + " nodes are more than 65535 poses");
  }
  animation.entryCount = static_cast<std::uint16_t>(entries);
  animation.Allocate();
  const std::size_t tableBytes = sizeof(Vector3) * animation.entryCount;
  file.ReadExact(animation.positions, tableBytes, "the positions");
  file.ReadExact(animation.rotations, tableBytes, "the rotations");
  file.Close();
}

}  // namespace rigport
