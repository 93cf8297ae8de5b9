// Text that rigkit shows of what it reads: whether bytes are UTF-8, and a
// file's name in a JSON document. On a terminal, names and quoted text go
// through base/Console.hpp's EscapeControls.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace rigport {

// Valid UTF-8: no stray continuation bytes, no overlong forms, no
// surrogates, nothing past U+10FFFF.
bool IsUtf8(std::string_view text);

// A count and the word for it: "1 file", "2 files".
std::string Counted(std::uint64_t n, std::string_view one, std::string_view many);

// The bytes as lower-case hexadecimal digits, two a byte.
std::string HexBytes(std::string_view bytes);

// A file's name in rigkit's JSON documents under key ("file", "output"...):
// JSON escapes its control characters, so a parser gives back its bytes. A
// name that is not UTF-8 cannot be a JSON string as it is: key then has
// U+FFFD for each byte that is not, and key + "_bytes" holds the name's
// bytes in hex. Json is nlohmann::ordered_json (a template, so this header
// needs none).
template <typename Json>
void AddName(Json& entry, const std::string& key, const std::string& name) {
  entry[key] = name;
  if (!IsUtf8(name)) entry[key + "_bytes"] = HexBytes(name);
}

// A list of names under key; when one is not UTF-8, key + "_bytes" lists,
// name by name, the bytes in hex of each that is not and null for the rest.
template <typename Json, typename Names>
void AddNames(Json& entry, const std::string& key, const Names& names) {
  entry[key] = Json::array();
  Json bytes = Json::array();
  bool exact = true;
  for (const std::string& name : names) {
    const bool utf8 = IsUtf8(name);
    entry[key].push_back(name);
    bytes.push_back(utf8 ? Json(nullptr) : Json(HexBytes(name)));
    exact = exact && utf8;
  }
  if (!exact) entry[key + "_bytes"] = std::move(bytes);
}

}  // namespace rigport
