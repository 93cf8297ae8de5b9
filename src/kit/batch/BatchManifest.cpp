/*
 * Turns a Manifest into its text and back. Body appends everything to one Writer string and leaves
 * the outermost brace open; ManifestText hashes those bytes and adds the tail that closes the
 * object. ParseManifest goes by stages: the fixed-length tail, the checksum, then the JSON and its
 * format mark, and after these the fields. The small decoders throw on a bad value, which
 * ParseManifest turns into false with a reason, so the caller gets a full manifest or an empty
 * one.
 */
#include "kit/batch/BatchManifest.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "kit/batch/ContentHash.hpp"
#include "model/Records.hpp"

namespace rigport {
namespace {

using Json = nlohmann::ordered_json;

// Written as it stands and compared undecoded, so it must hold no character that JSON escapes. A
// change to the manifest's layout needs a new text here, or ParseManifest would go on to read
// files of the old layout.
constexpr const char* kFormat = "rigkit batch manifest 1";

// Escapes are '%' and two uppercase hex digits: "a b%" becomes "a%20b%25". '%' has to be escaped
// itself, or Decode could not tell a name holding "%20" from an escaped space.
std::string Encode(std::string_view text) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string encoded;
  encoded.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 32 || byte >= 127 || c == '%' || c == '"' || c == '\\') {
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
std::string Decode(const std::string& text) {
  std::string decoded;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      decoded += text[i];
      continue;
    }
    // Accepts uppercase digits, as Encode writes them. A position past the end reads as a space
    // and throws, so a text ending in "%2" fails instead of being read out of bounds.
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

// get_ref throws when the value is not a string, so a number or null in a text's place counts as
// damage too.
std::string Decode(const Json& value) {
  return Decode(value.get_ref<const std::string&>());
}

std::uint64_t DecodeHash(const Json& value) {
  std::uint64_t hash = 0;
  if (!ReadHashText(value.get_ref<const std::string&>(), hash)) {
    throw std::runtime_error("a broken hash");
  }
  return hash;
}

// The manifest's text is written here directly: every text in it is
// encoded, so it needs no JSON escape, and this is far faster than building
// a JSON value to write it.
class Writer {
 public:
  Writer& Raw(std::string_view text) {
    out_ += text;
    return *this;
  }
  // "key": before a value, a comma before it unless first in its object.
  Writer& Key(std::string_view key) {
    // The last character tells whether a comma is due, so no depth or count is kept. back() needs
    // a text that is not empty; Body's first Raw("{") sees to that.
    if (out_.back() != '{' && out_.back() != '[') out_ += ',';
    out_ += '"';
    out_ += key;
    out_ += "\":";
    return *this;
  }
  Writer& Text(std::string_view text) {  // already encoded
    out_ += '"';
    out_ += text;
    out_ += '"';
    return *this;
  }
  Writer& Number(std::uint64_t n) { return Raw(std::to_string(n)); }
  Writer& Hash(std::uint64_t hash) { return Text(HashText(hash)); }
  Writer& Bool(bool b) { return Raw(b ? "true" : "false"); }
  // A value in an array: a comma before it unless first.
  Writer& Next() {
    if (out_.back() != '[') out_ += ',';
    return *this;
  }
  std::string Take() { return std::move(out_); }

 private:
  std::string out_;
};

// Puts no comma before its brace: the run may be the value after "model", and for an array element
// the caller calls Next first.
void WriteRun(Writer& w, const ManifestRun& run) {
  w.Raw("{").Key("source").Text(Encode(run.source)).Key("size").Number(run.size);
  w.Key("hash").Hash(run.hash).Key("output").Text(Encode(run.output)).Key("warnings").Raw("[");
  for (const std::string& warning : run.warnings) w.Next().Text(Encode(warning));
  w.Raw("]}");
}

// Fields are looked up by name and at throws on a missing one, so a key renamed in WriteRun must
// be renamed here too.
ManifestRun ReadRun(const Json& json) {
  ManifestRun run;
  run.source = Decode(json.at("source"));
  run.size = json.at("size").get<std::uint64_t>();
  run.hash = DecodeHash(json.at("hash"));
  run.output = Decode(json.at("output"));
  for (const Json& w : json.at("warnings")) run.warnings.push_back(Decode(w));
  return run;
}

// A node list as one text, "name parent" per node, spaces between (an
// encoded name holds none): a few long texts read far faster than many
// small values.
std::string NodesText(const NodeList& nodes) {
  std::string text;
  for (const ListedNode& node : nodes.nodes) {
    if (!text.empty()) text += ' ';
    text += Encode(node.name);
    text += ' ';
    text += std::to_string(node.parent);
  }
  return text;
}

// Undoes NodesText. Null stands for a list that was not present, an empty text for one present
// without nodes; the two must stay apart. "hip 0 leg 0" gives four fields, hence two nodes.
NodeList ReadNodes(const Json& json) {
  NodeList nodes;
  if (json.is_null()) return nodes;
  nodes.present = true;
  const std::string& text = json.get_ref<const std::string&>();
  std::vector<std::string> fields;
  for (std::size_t begin = 0; begin < text.size();) {
    // For the last field find gives npos, cut back to the text's size; begin then passes the end
    // and the loop stops. A node with an empty name comes back as an empty field.
    const std::size_t end = std::min(text.find(' ', begin), text.size());
    fields.push_back(text.substr(begin, end - begin));
    begin = end + 1;
  }
  if (fields.size() % 2 != 0) throw std::runtime_error("a broken node list");
  for (std::size_t f = 0; f < fields.size(); f += 2) {
    const unsigned long parent = std::stoul(fields[f + 1]);
    // Checked before the cast to eight bits, which would quietly turn 256 into 0.
    if (parent > kNoParent) throw std::runtime_error("a broken parent");
    nodes.nodes.push_back({Decode(fields[f]), static_cast<std::uint8_t>(parent)});
  }
  return nodes;
}

// The manifest without its closing brace.
std::string Body(const Manifest& manifest) {
  const ManifestSettings& s = manifest.settings;
  Writer w;
  w.Raw("{").Key("manifest").Text(kFormat).Key("rigkit").Text(Encode(s.rigkit));
  w.Key("rigport").Raw("{").Key("path").Text(Encode(s.rigportPath));
  w.Key("version").Text(Encode(s.rigportVersion)).Key("size").Number(s.rigportSize);
  w.Key("hash").Hash(s.rigportHash).Raw("}");
  w.Key("settings").Raw("{").Key("scale").Text(Encode(s.scale));
  w.Key("fixSwitch").Bool(s.fixSwitch).Key("strict").Bool(s.strict).Raw("}");
  w.Key("sources").Raw("[");
  for (const ManifestSource& source : manifest.sources) {
    w.Next().Raw("{").Key("path").Text(Encode(source.path)).Key("size").Number(source.size);
    w.Key("hash").Hash(source.hash);
    w.Key("kind").Text(source.kind == SmdKind::Model ? "model" : "animation").Key("nodes");
    if (source.nodes.present) {
      w.Text(NodesText(source.nodes));
    } else {
      w.Raw("null");
    }
    w.Raw("}");
  }
  w.Raw("]").Key("units").Raw("[");
  for (const ManifestUnit& unit : manifest.units) {
    w.Next().Raw("{").Key("directory").Text(Encode(unit.directory)).Key("model");
    WriteRun(w, unit.model);
    w.Key("animations").Raw("[");
    for (const ManifestRun& run : unit.animations) WriteRun(w.Next(), run);
    w.Raw("]").Key("files").Raw("[");
    for (const WrittenFile& file : unit.files) {
      w.Next().Raw("{").Key("name").Text(Encode(file.name)).Key("size").Number(file.size);
      w.Key("hash").Hash(file.hash).Raw("}");
    }
    w.Raw("]}");
  }
  w.Raw("]");
  return w.Take();
}

// The manifest ends with its checksum, of every byte before it:
// ...,"checksum":"<16 hex digits>"} and a line end.
constexpr std::string_view kChecksumKey = ",\"checksum\":\"";
// The key's 13 characters, 16 hex digits, then quote, brace and line end: 32 bytes. HashText must
// keep giving 16 digits, or ParseManifest would look for the key in the wrong place.
constexpr std::size_t kChecksumTail = kChecksumKey.size() + 16 + 3;

}  // namespace

std::string ManifestText(const Manifest& manifest) {
  std::string text = Body(manifest);
  // Hashed before the key is added, so it covers the same bytes that ParseManifest hashes as the
  // first bodySize of the text.
  const std::string checksum = HashText(HashBytes(text));
  text += kChecksumKey;
  text += checksum;
  text += "\"}\n";
  return text;
}

bool ParseManifest(std::string_view text, Manifest& manifest, std::string& why) {
  manifest = Manifest{};
  // A text of 1000 bytes has a body of 968. One shorter than the tail gets 0, so the subtraction
  // cannot wrap around, and the size test below refuses it before any substr.
  const std::size_t bodySize = text.size() >= kChecksumTail ? text.size() - kChecksumTail : 0;
  std::uint64_t checksum = 0;
  if (text.size() < kChecksumTail || text.substr(bodySize, kChecksumKey.size()) != kChecksumKey ||
      text.substr(text.size() - 3) != "\"}\n" ||
      !ReadHashText(text.substr(bodySize + kChecksumKey.size(), 16), checksum)) {
    why = "it is damaged";
    return false;
  }
  if (HashBytes(text.substr(0, bodySize)) != checksum) {
    why = "its checksum does not match: it was edited or damaged";
    return false;
  }
  try {
    // Takes the whole text, since the body has no closing brace without the tail.
    const Json body = Json::parse(text);
    // Tested before the first field is stored, so this return leaves manifest empty without a
    // reset.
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
    // An exception can come after some sources or units were stored; the reset keeps a half-read
    // manifest from the caller.
    manifest = Manifest{};
    why = "it is damaged";
    return false;
  }
  return true;
}

}  // namespace rigport
