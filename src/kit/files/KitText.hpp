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

// A file's name in rigkit's JSON documents: "file" holds the name; JSON
// escapes its control characters, so a parser gives back its bytes. A name
// that is not UTF-8 cannot be a JSON string as it is: "file" then has U+FFFD
// for each byte that is not, and "file_bytes" holds the name's bytes in hex.
// Json is nlohmann::ordered_json (a template, so this header needs none).
template <typename Json>
void AddFileName(Json& entry, const std::string& name) {
  entry["file"] = name;
  if (!IsUtf8(name)) entry["file_bytes"] = HexBytes(name);
}

}  // namespace rigport
