#include "kit/batch/BatchManifest.hpp"

#include <nlohmann/json.hpp>

#include "kit/batch/ContentHash.hpp"

namespace rigport {
namespace {

using Json = nlohmann::ordered_json;

constexpr const char* kFormat = "rigkit batch manifest 1";

std::string Encode(std::string_view text) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string encoded;
  encoded.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 32 || byte >= 127 || c == '%') {
      encoded += '%';
      encoded += kDigits[byte >> 4];
      encoded += kDigits[byte & 15];
    } else {
      encoded += c;
    }
  }
  return encoded;
}

// The text back; throws on a broken escape, which makes the manifest damaged.
std::string Decode(const Json& value) {
  const std::string& text = value.get_ref<const std::string&>();
  std::string decoded;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      decoded += text[i];
      continue;
    }
    const auto digit = [&](std::size_t at) {
      const char c = at < text.size() ? text[at] : ' ';
      if (c >= '0' && c <= '9') return c - '0';
      if (c >= 'A' && c <= 'F') return c - 'A' + 10;
      throw std::runtime_error("a broken escape");
    };
    decoded += static_cast<char>(digit(i + 1) * 16 + digit(i + 2));
    i += 2;
  }
  return decoded;
}

std::uint64_t DecodeHash(const Json& value) {
  std::uint64_t hash = 0;
  if (!ReadHashText(value.get_ref<const std::string&>(), hash)) {
    throw std::runtime_error("a broken hash");
  }
  return hash;
}

Json RunJson(const ManifestRun& run) {
  Json warnings = Json::array();
  for (const std::string& w : run.warnings) warnings.push_back(Encode(w));
  return {{"source", Encode(run.source)},
          {"size", run.size},
          {"hash", HashText(run.hash)},
          {"output", Encode(run.output)},
          {"warnings", warnings}};
}

ManifestRun ReadRun(const Json& json) {
  ManifestRun run;
  run.source = Decode(json.at("source"));
  run.size = json.at("size").get<std::uint64_t>();
  run.hash = DecodeHash(json.at("hash"));
  run.output = Decode(json.at("output"));
  for (const Json& w : json.at("warnings")) run.warnings.push_back(Decode(w));
  return run;
}

Json NodesJson(const NodeList& nodes) {
  if (!nodes.present) return nullptr;
  Json list = Json::array();
  for (const ListedNode& node : nodes.nodes) list.push_back({Encode(node.name), node.parent});
  return list;
}

NodeList ReadNodes(const Json& json) {
  NodeList nodes;
  if (json.is_null()) return nodes;
  nodes.present = true;
  for (const Json& node : json) {
    nodes.nodes.push_back({Decode(node.at(0)), node.at(1).get<std::uint8_t>()});
  }
  return nodes;
}

Json Body(const Manifest& manifest) {
  const ManifestSettings& s = manifest.settings;
  Json sources = Json::array();
  for (const ManifestSource& source : manifest.sources) {
    sources.push_back({{"path", Encode(source.path)},
                       {"size", source.size},
                       {"hash", HashText(source.hash)},
                       {"kind", source.kind == SmdKind::Model ? "model" : "animation"},
                       {"nodes", NodesJson(source.nodes)}});
  }
  Json units = Json::array();
  for (const ManifestUnit& unit : manifest.units) {
    Json animations = Json::array();
    for (const ManifestRun& run : unit.animations) animations.push_back(RunJson(run));
    Json files = Json::array();
    for (const WrittenFile& file : unit.files) {
      files.push_back(
          {{"name", Encode(file.name)}, {"size", file.size}, {"hash", HashText(file.hash)}});
    }
    units.push_back({{"directory", Encode(unit.directory)},
                     {"model", RunJson(unit.model)},
                     {"animations", animations},
                     {"files", files}});
  }
  return {{"manifest", kFormat},
          {"rigkit", Encode(s.rigkit)},
          {"rigport",
           {{"path", Encode(s.rigportPath)},
            {"version", Encode(s.rigportVersion)},
            {"size", s.rigportSize},
            {"hash", HashText(s.rigportHash)}}},
          {"settings", {{"scale", Encode(s.scale)}, {"fixSwitch", s.fixSwitch}, {"strict", s.strict}}},
          {"sources", sources},
          {"units", units}};
}

std::string Checksum(const Json& body) {
  return HashText(HashBytes(body.dump()));
}

}  // namespace

std::string ManifestText(const Manifest& manifest) {
  Json body = Body(manifest);
  const std::string checksum = Checksum(body);
  body["checksum"] = checksum;
  return body.dump() + "\n";
}

bool ParseManifest(std::string_view text, Manifest& manifest, std::string& why) {
  manifest = Manifest{};
  try {
    Json body = Json::parse(text);
    if (!body.is_object() || !body.contains("checksum") || !body["checksum"].is_string()) {
      why = "it has no checksum";
      return false;
    }
    const std::string checksum = body["checksum"];
    body.erase("checksum");
    if (Checksum(body) != checksum) {
      why = "its checksum does not match: it was edited or damaged";
      return false;
    }
    if (body.at("manifest") != kFormat) {
      why = "another format wrote it";
      return false;
    }
    ManifestSettings& s = manifest.settings;
    s.rigkit = Decode(body.at("rigkit"));
    const Json& rigport = body.at("rigport");
    s.rigportPath = Decode(rigport.at("path"));
    s.rigportVersion = Decode(rigport.at("version"));
    s.rigportSize = rigport.at("size").get<std::uint64_t>();
    s.rigportHash = DecodeHash(rigport.at("hash"));
    const Json& settings = body.at("settings");
    s.scale = Decode(settings.at("scale"));
    s.fixSwitch = settings.at("fixSwitch").get<bool>();
    s.strict = settings.at("strict").get<bool>();
    for (const Json& json : body.at("sources")) {
      ManifestSource source;
      source.path = Decode(json.at("path"));
      source.size = json.at("size").get<std::uint64_t>();
      source.hash = DecodeHash(json.at("hash"));
      source.kind = json.at("kind") == "model" ? SmdKind::Model : SmdKind::Animation;
      source.nodes = ReadNodes(json.at("nodes"));
      manifest.sources.push_back(std::move(source));
    }
    for (const Json& json : body.at("units")) {
      ManifestUnit unit;
      unit.directory = Decode(json.at("directory"));
      unit.model = ReadRun(json.at("model"));
      for (const Json& run : json.at("animations")) unit.animations.push_back(ReadRun(run));
      for (const Json& file : json.at("files")) {
        unit.files.push_back({Decode(file.at("name")), file.at("size").get<std::uint64_t>(),
                              DecodeHash(file.at("hash"))});
      }
      manifest.units.push_back(std::move(unit));
    }
  } catch (const std::exception&) {
    manifest = Manifest{};
    why = "it is damaged";
    return false;
  }
  return true;
}

}  // namespace rigport
