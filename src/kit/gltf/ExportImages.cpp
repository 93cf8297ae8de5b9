#include "kit/gltf/ExportImages.hpp"

#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <string_view>

#include "kit/files/InputFiles.hpp"
#include "kit/gltf/GltfWrite.hpp"

namespace rigport {
namespace {

namespace fs = std::filesystem;

bool IsRegularFile(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// "image/png", "image/jpeg", or empty: by the file's first bytes, read by
// rigkit's rule for inputs (a file that became a FIFO is not waited for).
std::string ImageType(const std::string& path) {
  std::string head;
  std::string error;
  if (!ReadFileStart(path, 8, head, error)) return {};
  if (head == std::string_view("\x89PNG\r\n\x1a\n", 8)) return "image/png";
  if (head.size() >= 3 && static_cast<unsigned char>(head[0]) == 0xFF &&
      static_cast<unsigned char>(head[1]) == 0xD8 && static_cast<unsigned char>(head[2]) == 0xFF) {
    return "image/jpeg";
  }
  return {};
}

// The image file for a material beside the model: the name itself, the name
// with .png or .jpg added, or for a name with an extension (skin.bmp) the
// name with it replaced; only PNG and JPEG files count. A name that holds a
// path separator is not looked up: images are taken from beside the model
// only.
std::string FindImage(const fs::path& dir, const std::string& name, std::string& mimeType) {
  if (name.empty() || name == "." || name == ".." ||
      name.find_first_of(std::string("/\\\0", 3)) != std::string::npos) {
    return {};
  }
  std::vector<std::string> candidates = {name, name + ".png", name + ".jpg"};
  const std::size_t dot = name.rfind('.');
  if (dot != std::string::npos && dot > 0) {
    candidates.push_back(name.substr(0, dot) + ".png");
    candidates.push_back(name.substr(0, dot) + ".jpg");
  }
  for (const std::string& candidate : candidates) {
    const std::string path = (dir / candidate).string();
    if (!IsRegularFile(path)) continue;
    mimeType = ImageType(path);
    if (!mimeType.empty()) return path;
  }
  return {};
}

}  // namespace

void AttachImages(const std::string& model, bool embed, GltfScene& scene, ImageSearch& search) {
  const fs::path modelPath(model);
  const fs::path dir = modelPath.has_parent_path() ? modelPath.parent_path() : fs::path(".");
  std::map<std::string, std::int32_t> imageOf;  // by path
  for (GltfMaterial& material : scene.materials) {
    std::string mimeType;
    const std::string path = FindImage(dir, material.written, mimeType);
    if (path.empty()) {
      search.missing.push_back(material.name);
      continue;
    }
    const auto known = imageOf.find(path);
    if (known != imageOf.end()) {
      material.image = known->second;
      continue;
    }
    GltfImage image;
    image.name = material.name;
    image.mimeType = mimeType;
    image.path = path;
    if (embed) {
      std::string error;
      if (!ReadWholeFileText(path, image.bytes, error)) {
        search.unreadable.push_back(error);
        search.missing.push_back(material.name);
        continue;
      }
    }
    material.image = static_cast<std::int32_t>(scene.images.size());
    imageOf.emplace(path, material.image);
    scene.images.push_back(std::move(image));
  }
}

std::string ImageUri(const std::string& image, const std::string& output) {
  std::error_code ec;
  const fs::path outDir = fs::absolute(fs::path(output), ec).parent_path();
  const fs::path absolute = fs::absolute(fs::path(image), ec);
  fs::path relative = fs::relative(absolute, outDir, ec);
  if (ec || relative.empty()) relative = absolute;
  return PercentEncodePath(relative.generic_string());
}

}  // namespace rigport
