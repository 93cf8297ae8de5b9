/*
 * Turns the bytes of a .glb or .gltf into a LoadedGltf, stopping at the first thing it refuses.
 * LoadGltf finds the JSON text (through SplitGlb for a .glb), parses it, then checks the version,
 * the required extensions and the structure before any buffer file is opened. Buffers and image
 * names are read from the parsed JSON here, and a trimmed copy of that JSON goes to tinygltf last.
 * The buffers are held aside during that step and put back into the finished model, so their order
 * must stay that of the JSON array. Refusals are filled in by Refuse, whose false result the
 * callers pass straight up.
 */
#include "kit/import/GltfLoad.hpp"

#include <cstdint>
#include <cstring>
#include <nlohmann/json.hpp>

namespace rigport {
namespace {

using Json = nlohmann::json;

constexpr std::uint32_t kGlbMagic = 0x46546C67;  // "glTF"
// Chunk types are compared with what Word returns, so they are written with the first byte of the
// file in the lowest place.
constexpr std::uint32_t kJsonChunk = 0x4E4F534A;
constexpr std::uint32_t kBinChunk = 0x004E4942;

// Reads four bytes as a little-endian number, from the last byte down: 02 00 00 00 gives 2. There
// is no range check, so the caller must know that at + 4 lies within bytes. The cast to unsigned
// char keeps a byte of 0x80 or more from being sign-extended over the bits already gathered.
std::uint32_t Word(std::string_view bytes, std::size_t at) {
  std::uint32_t w = 0;
  for (int k = 3; k >= 0; --k) w = (w << 8) | static_cast<unsigned char>(bytes[at + k]);
  return w;
}

// Returns false in every case, so that a check can fill in the refusal and fail in a single return
// statement.
bool Refuse(GltfRefusal& refusal, std::string pointer, std::string message) {
  refusal.pointer = std::move(pointer);
  refusal.message = std::move(message);
  return false;
}

// The JSON chunk and the BIN chunk of a .glb.
bool SplitGlb(std::string_view bytes, std::string_view& json, std::string_view& bin, bool& hasBin,
              GltfRefusal& refusal) {
  // 20 bytes are the 12-byte file header and the 8-byte header of the first chunk, so the Word
  // calls up to offset 16 stay inside the view.
  if (bytes.size() < 20) return Refuse(refusal, "", "the .glb is shorter than its header");
  const std::uint32_t version = Word(bytes, 4);
  if (version != 2) {
    return Refuse(refusal, "",
                  "not glTF 2.0: the .glb header says version " + std::to_string(version));
  }
  // Lengths are widened to 64 bits so that sums such as 20 + jsonLength cannot wrap round at 32
  // bits and slip past the comparisons. From here on the header's length is the limit, and bytes
  // of the file beyond it are ignored.
  const std::uint64_t length = Word(bytes, 8);
  if (length > bytes.size()) {
    return Refuse(refusal, "",
                  "the .glb header says " + std::to_string(length) + " bytes, the file has " +
                      std::to_string(bytes.size()));
  }
  const std::uint64_t jsonLength = Word(bytes, 12);
  // This also refuses a header length below 20, since 20 + jsonLength is then already past it.
  if (Word(bytes, 16) != kJsonChunk || 20 + jsonLength > length) {
    return Refuse(refusal, "", "the .glb's first chunk is no JSON chunk inside the file");
  }
  json = bytes.substr(20, jsonLength);
  // The next chunk header starts right after the JSON. With a length of 100 and a jsonLength of
  // 60, binAt is 80 and the BIN data may take at most 100 - 80 - 8 = 12 bytes.
  const std::uint64_t binAt = 20 + jsonLength;
  hasBin = false;
  // A missing second chunk, or one of another type, is no error at this point: hasBin stays false,
  // and ReadBuffers refuses only if a buffer needs the chunk.
  if (binAt + 8 <= length && Word(bytes, binAt + 4) == kBinChunk) {
    const std::uint64_t binLength = Word(bytes, binAt);
    if (binAt + 8 + binLength > length) {
      return Refuse(refusal, "",
                    "the .glb's BIN chunk says " + std::to_string(binLength) +
                        " bytes, the file holds " + std::to_string(length - binAt - 8) +
                        " after its header");
    }
    bin = bytes.substr(binAt + 8, binLength);
    hasBin = true;
  }
  return true;
}

// The value of one hex digit in either case, or -1, which PercentDecode takes as a sign to leave
// the text as it is.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Replaces %XX by the byte it stands for, so "Arm%20Left" becomes "Arm Left". A percent sign
// without two hex digits after it is copied unchanged rather than refused.
std::string PercentDecode(std::string_view uri) {
  std::string out;
  for (std::size_t i = 0; i < uri.size(); ++i) {
    // Both digits must exist: i + 2 has to be a valid index, so a % among the last two characters
    // is taken literally.
    if (uri[i] == '%' && i + 2 < uri.size()) {
      const int high = HexValue(uri[i + 1]), low = HexValue(uri[i + 2]);
      if (high >= 0 && low >= 0) {
        out += static_cast<char>(high * 16 + low);
        i += 2;
        continue;
      }
    }
    out += uri[i];
  }
  return out;
}

// The match is case-sensitive and looks at the prefix alone; whether the rest can be decoded is
// left to DecodeDataUri.
bool IsDataUri(std::string_view uri) {
  return uri.substr(0, 5) == "data:";
}

// The bytes of a base64 data URI; false when it is none.
bool DecodeDataUri(std::string_view uri, std::string& bytes) {
  const std::size_t comma = uri.find(',');
  if (comma == std::string_view::npos) return false;
  const std::string_view head = uri.substr(0, comma);
  // The marker has to be the last thing before the comma; a media type in front of it is accepted
  // and not looked at.
  if (head.size() < 7 || head.substr(head.size() - 7) != ";base64") return false;
  bytes.clear();
  // bits collects six bits a character and count says how many of them are not yet written. For
  // "TWE=" the values are 19, 22 and 4: after the second, count is 12 and the top eight bits give
  // 77 ('M'); after the third, count is 10 and they give 97 ('a'). The two bits left over are
  // dropped.
  std::uint32_t bits = 0;
  int count = 0;
  bool padding = false;
  for (const char c : uri.substr(comma + 1)) {
    int v;
    if (c >= 'A' && c <= 'Z') {
      v = c - 'A';
    } else if (c >= 'a' && c <= 'z') {
      v = c - 'a' + 26;
    } else if (c >= '0' && c <= '9') {
      // Both the standard alphabet (+ and /) and the URL-safe one (- and _) are accepted, even
      // mixed. Other characters, white space included, make the whole URI invalid.
      v = c - '0' + 52;
    } else if (c == '+' || c == '-') {
      v = 62;
    } else if (c == '/' || c == '_') {
      v = 63;
    } else if (c == '=') {
      padding = true;
      continue;
    } else {
      return false;
    }
    // Once an = has been seen only further = may follow, so data after the padding is refused.
    if (padding) return false;
    bits = (bits << 6) | static_cast<std::uint32_t>(v);
    count += 6;
    if (count >= 8) {
      count -= 8;
      // Older bits may still stand above the wanted byte, so the mask takes just the eight that
      // are due. They fall off the top of the unsigned value in later shifts.
      bytes += static_cast<char>((bits >> count) & 0xFF);
    }
  }
  return true;
}

// True for whole numbers from 0 up. A number written as 2.0 is a float to the JSON library and
// does not count, nor does -1.
bool IsIndex(const Json& value) {
  return value.is_number_unsigned() ||
         (value.is_number_integer() && value.get<std::int64_t>() >= 0);
}

// The properties tinygltf insists on, checked here so that a missing one is
// refused with its pointer rather than with tinygltf's message alone.
bool CheckRequired(const Json& root, GltfRefusal& refusal) {
  struct Required {
    const char* array;
    const char* key;
    char kind;  // 'i' index or count, 's' string, 'a' array, 'o' object
  };
  static const Required kRequired[] = {
      {"accessors", "componentType", 'i'},
      {"accessors", "count", 'i'},
      {"accessors", "type", 's'},
      {"bufferViews", "buffer", 'i'},
      {"bufferViews", "byteLength", 'i'},
      {"meshes", "primitives", 'a'},
      {"skins", "joints", 'a'},
      {"animations", "channels", 'a'},
      {"animations", "samplers", 'a'},
  };
  auto fits = [](const Json& v, char kind) {
    switch (kind) {
      case 'i':
        return IsIndex(v);
      case 's':
        return v.is_string();
      case 'a':
        return v.is_array();
      default:
        return v.is_object();
    }
  };
  // Proves that these members are arrays of objects first, because the loops below call contains
  // on the items and index them by key. An array that is absent altogether is fine.
  for (const char* array : {"accessors", "bufferViews", "meshes", "skins", "animations", "nodes",
                            "materials", "textures", "scenes"}) {
    if (!root.contains(array)) continue;
    if (!root[array].is_array()) return Refuse(refusal, std::string("/") + array, "is no array");
    for (std::size_t i = 0; i < root[array].size(); ++i) {
      if (!root[array][i].is_object()) {
        return Refuse(refusal, "/" + std::string(array) + "/" + std::to_string(i),
                      "is no JSON object");
      }
    }
  }
  // Presence is tested before the value is fetched, since indexing a const JSON object with a key
  // it lacks is undefined in nlohmann::json. New entries need an array named in the loop above,
  // for the same reason.
  for (const Required& r : kRequired) {
    if (!root.contains(r.array)) continue;
    const Json& items = root[r.array];
    for (std::size_t i = 0; i < items.size(); ++i) {
      const std::string pointer = "/" + std::string(r.array) + "/" + std::to_string(i);
      if (!items[i].contains(r.key) || !fits(items[i][r.key], r.kind)) {
        return Refuse(refusal, pointer, std::string("has no valid \"") + r.key + "\"");
      }
    }
  }
  // The table has already shown that each mesh has a primitives array, so it is indexed here
  // without another test. The same holds for channels and samplers of the animations below.
  if (root.contains("meshes")) {
    for (std::size_t m = 0; m < root["meshes"].size(); ++m) {
      const Json& primitives = root["meshes"][m]["primitives"];
      for (std::size_t p = 0; p < primitives.size(); ++p) {
        const std::string pointer =
            "/meshes/" + std::to_string(m) + "/primitives/" + std::to_string(p);
        if (!primitives[p].is_object() || !primitives[p].contains("attributes") ||
            !primitives[p]["attributes"].is_object()) {
          return Refuse(refusal, pointer, "has no attributes object");
        }
      }
    }
  }
  if (root.contains("animations")) {
    for (std::size_t a = 0; a < root["animations"].size(); ++a) {
      const Json& animation = root["animations"][a];
      const std::string base = "/animations/" + std::to_string(a);
      for (std::size_t c = 0; c < animation["channels"].size(); ++c) {
        const Json& channel = animation["channels"][c];
        // The tests run from the outside in and rely on short-circuiting: each key is looked up
        // only after its parent is known to be an object that contains it.
        if (!channel.is_object() || !channel.contains("sampler") || !IsIndex(channel["sampler"]) ||
            !channel.contains("target") || !channel["target"].is_object() ||
            !channel["target"].contains("path") || !channel["target"]["path"].is_string()) {
          return Refuse(refusal, base + "/channels/" + std::to_string(c),
                        "needs a sampler and a target with a path");
        }
      }
      for (std::size_t s = 0; s < animation["samplers"].size(); ++s) {
        const Json& sampler = animation["samplers"][s];
        if (!sampler.is_object() || !sampler.contains("input") || !IsIndex(sampler["input"]) ||
            !sampler.contains("output") || !IsIndex(sampler["output"])) {
          return Refuse(refusal, base + "/samplers/" + std::to_string(s),
                        "needs an input and an output accessor");
        }
      }
    }
  }
  return true;
}

bool CheckVersion(const Json& root, GltfRefusal& refusal) {
  if (!root.contains("asset") || !root["asset"].is_object() || !root["asset"].contains("version") ||
      !root["asset"]["version"].is_string()) {
    return Refuse(refusal, "/asset", "not glTF 2.0: no asset version");
  }
  const std::string version = root["asset"]["version"].get<std::string>();
  // Any 2.x version passes, "2.1" included, while "2" and "20" do not. A later minor version is
  // turned away only by minVersion below.
  if (version.substr(0, 2) != "2.") {
    return Refuse(refusal, "/asset/version", "not glTF 2.0: version \"" + version + "\"");
  }
  if (root["asset"].contains("minVersion")) {
    const Json& least = root["asset"]["minVersion"];
    // Only the exact string "2.0" is accepted, so a minVersion of "2.1" is refused even where
    // version passed.
    if (!least.is_string() || least.get<std::string>() != "2.0") {
      return Refuse(refusal, "/asset/minVersion",
                    "needs a reader of glTF " + least.dump() + ", past 2.0");
    }
  }
  return true;
}

// Fills out.model.buffers with one entry for each JSON buffer, in order, because buffer views
// refer to buffers by index. The bytes come from the BIN chunk, a data URI or a file fetched
// through read.
bool ReadBuffers(const Json& root, std::string_view bin, bool hasBin, bool glb,
                 const std::string& baseDir, const GltfFileReader& read, LoadedGltf& out,
                 GltfRefusal& refusal) {
  if (!root.contains("buffers")) return true;
  const Json& buffers = root["buffers"];
  if (!buffers.is_array()) return Refuse(refusal, "/buffers", "is no array");
  for (std::size_t i = 0; i < buffers.size(); ++i) {
    const std::string pointer = "/buffers/" + std::to_string(i);
    const Json& buffer = buffers[i];
    if (!buffer.is_object() || !buffer.contains("byteLength") || !IsIndex(buffer["byteLength"])) {
      return Refuse(refusal, pointer, "has no valid byteLength");
    }
    const std::uint64_t length = buffer["byteLength"].get<std::uint64_t>();
    std::string bytes;
    std::string source;
    if (!buffer.contains("uri")) {
      // Only the first buffer of a .glb may go without a uri; it then means the BIN chunk.
      if (!glb || i != 0) return Refuse(refusal, pointer, "has no uri");
      if (!hasBin) return Refuse(refusal, pointer, "is the .glb's BIN chunk, which it lacks");
      if (bin.size() < length) {
        return Refuse(refusal, pointer,
                      "is short: the BIN chunk holds " + std::to_string(bin.size()) +
                          " bytes, byteLength says " + std::to_string(length));
      }
      // The chunk may be longer than the buffer, as chunks are padded to four bytes: with a
      // byteLength of 10 and a chunk of 12, the last two bytes are left out.
      bytes.assign(bin.substr(0, length));
    } else {
      if (!buffer["uri"].is_string()) return Refuse(refusal, pointer + "/uri", "is no string");
      const std::string uri = buffer["uri"].get<std::string>();
      if (IsDataUri(uri)) {
        if (!DecodeDataUri(uri, bytes)) {
          return Refuse(refusal, pointer + "/uri", "is a data URI that is not base64");
        }
        source = "its data URI";
      } else {
        const std::string decoded = PercentDecode(uri);
        const std::string path =
            baseDir.empty() || decoded.front() == '/' ? decoded : baseDir + "/" + decoded;
        std::string error;
        if (decoded.empty() || !read(path, bytes, error)) {
          return Refuse(
              refusal, pointer,
              "names a missing or unreadable file: " + (error.empty() ? "\"" + uri + "\"" : error));
        }
        // Recorded only once the read has succeeded. RunImport compares these paths with its
        // output paths.
        out.bufferFiles.push_back(path);
        source = "\"" + path + "\"";
      }
      if (bytes.size() < length) {
        return Refuse(refusal, pointer,
                      "is short: " + source + " holds " + std::to_string(bytes.size()) +
                          " bytes, byteLength says " + std::to_string(length));
      }
      // Surplus bytes are cut off, so the stored buffer is exactly byteLength long whichever
      // source it came from.
      bytes.resize(length);
    }
    tinygltf::Buffer loaded;
    if (buffer.contains("name") && buffer["name"].is_string()) loaded.name = buffer["name"];
    loaded.data.assign(bytes.begin(), bytes.end());
    out.model.buffers.push_back(std::move(loaded));
  }
  return true;
}

void ReadImageNames(const Json& root, LoadedGltf& out) {
  if (!root.contains("images") || !root["images"].is_array()) return;
  // Adds an entry for every image, empty if it has no usable name, so that positions in out.images
  // match the image indices of the JSON.
  for (const Json& image : root["images"]) {
    GltfImageName name;
    if (image.is_object()) {
      if (image.contains("name") && image["name"].is_string()) name.name = image["name"];
      if (image.contains("uri") && image["uri"].is_string()) {
        const std::string uri = image["uri"].get<std::string>();
        if (!IsDataUri(uri)) {
          const std::string decoded = PercentDecode(uri);
          // Decoding comes before the split, so an encoded slash separates folders too.
          // "textures/Arm%20Left.png" gives "Arm Left.png".
          const std::size_t slash = decoded.find_last_of("/\\");
          name.fileName = slash == std::string::npos ? decoded : decoded.substr(slash + 1);
        }
      }
    }
    out.images.push_back(std::move(name));
  }
}

}  // namespace

// Decides both which required extensions are accepted and which used ones are reported as ignored.
// A name added here lets files that require it through, so the code that reads the extension has
// to be there first.
bool IsReadExtension(std::string_view name) {
  return name == "KHR_mesh_quantization" || name == "KHR_texture_transform";
}

// Lists in out are appended to, not cleared, so the caller passes a fresh LoadedGltf. After a
// refusal out may be partly filled and should not be used.
bool LoadGltf(std::string_view bytes, const std::string& baseDir, const GltfFileReader& read,
              LoadedGltf& out, GltfRefusal& refusal) {
  std::string_view jsonText = bytes;
  std::string_view bin;
  bool hasBin = false;
  // The size test comes first because Word reads four bytes without checking.
  const bool glb = bytes.size() >= 4 && Word(bytes, 0) == kGlbMagic;
  if (glb && !SplitGlb(bytes, jsonText, bin, hasBin, refusal)) return false;
  // With exceptions switched off, a syntax error yields a discarded value, which the next test
  // turns into a refusal.
  Json root = Json::parse(jsonText.begin(), jsonText.end(), nullptr, false);
  if (root.is_discarded() || !root.is_object()) {
    return Refuse(refusal, "", "not glTF 2.0: neither a .glb nor a JSON object");
  }
  if (!CheckVersion(root, refusal)) return false;
  if (root.contains("extensionsRequired")) {
    const Json& required = root["extensionsRequired"];
    if (!required.is_array()) return Refuse(refusal, "/extensionsRequired", "is no array");
    for (std::size_t i = 0; i < required.size(); ++i) {
      const std::string name = required[i].is_string() ? required[i].get<std::string>() : "";
      if (!IsReadExtension(name)) {
        return Refuse(
            refusal, "/extensionsRequired/" + std::to_string(i),
            "requires the extension " + required[i].dump() + ", which rigkit import does not read");
      }
    }
  }
  // Unread extensions found here are optional, since a required one has already ended the load.
  // They are noted for the caller and do not stop it.
  if (root.contains("extensionsUsed") && root["extensionsUsed"].is_array()) {
    for (const Json& used : root["extensionsUsed"]) {
      if (used.is_string() && !IsReadExtension(used.get<std::string>())) {
        out.extensionsIgnored.push_back(used.get<std::string>());
      }
    }
  }
  if (!CheckRequired(root, refusal)) return false;
  if (!ReadBuffers(root, bin, hasBin, glb, baseDir, read, out, refusal)) return false;
  ReadImageNames(root, out);
  // tinygltf reads the rest; what import reads itself, or ignores, is left
  // out, so that tinygltf neither loads nor checks it again.
  std::vector<tinygltf::Buffer> buffers = std::move(out.model.buffers);
  // Only top-level keys are erased; the samplers inside each animation stay.
  for (const char* key : {"buffers", "images", "cameras", "extensions", "samplers"}) {
    root.erase(key);
  }
  // The replace handler puts a substitute character for invalid UTF-8, where the default one would
  // throw.
  const std::string text = root.dump(-1, ' ', false, Json::error_handler_t::replace);
  tinygltf::TinyGLTF loader;
  std::string error, warning;
  tinygltf::Model model;
  if (!loader.LoadASCIIFromString(&model, &error, &warning, text.data(),
                                  static_cast<unsigned int>(text.size()), "",
                                  tinygltf::REQUIRE_VERSION)) {
    while (!error.empty() && (error.back() == '\n' || error.back() == ' ')) error.pop_back();
    return Refuse(refusal, "", "tinygltf cannot read it: " + error);
  }
  out.model = std::move(model);
  // The assignment above replaces the whole model, so the buffers can go back in only after it.
  out.model.buffers = std::move(buffers);
  return true;
}

}  // namespace rigport
