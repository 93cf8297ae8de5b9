/*
 * Sets up in-memory text files for line reading and cuts lines into delimiter-separated fields.
 * The three builders leave the read position at zero and differ in where the bytes come from. The
 * field cutters return views into the caller's text, valid only while that text lives.
 */
#include "text/Lines.hpp"

#include "base/Files.hpp"

namespace rigport {

TextFile OpenTextFile(BlockPool& blocks, const std::string& path, std::uint32_t site) {
  TextFile file;
  file.name = path;
  file.data = ReadWholeFile(blocks, path, site);
  return file;
}

TextFile TextFileView(std::string name, std::string_view bytes) {
  TextFile file;
  file.name = std::move(name);
  file.data = FileBytes::View(bytes);
  return file;
}

TextFile TextFileFromBytes(BlockPool& blocks, std::string name, std::string_view data) {
  TextFile file;
  file.name = std::move(name);
  file.data = FileBytes(blocks, data);
  return file;
}

std::string_view FieldAt(std::string_view text, char delimiter, std::size_t n) {
  // Counting starts at 1, so 0 would match no field and cost a scan of the whole text.
  if (n == 0) return {};
  std::size_t i = 0;
  const std::size_t size = text.size();
  for (std::size_t field = 1;; ++field) {
    while (i < size && text[i] == delimiter) ++i;
    if (i == size) return {};
    const std::size_t start = i;
    while (i < size && text[i] != delimiter) ++i;
    // With "a||bc", '|' and n = 2, the second run spans 3 to 5 and gives "bc".
    if (field == n) return text.substr(start, i - start);
  }
}

void SplitFields(std::string_view text, char delimiter, std::string_view* fields,
                 std::size_t count) {
  std::size_t i = 0;
  const std::size_t size = text.size();
  std::size_t k = 0;
  for (; k < count; ++k) {
    while (i < size && text[i] == delimiter) ++i;
    if (i == size) break;
    const std::size_t start = i;
    while (i < size && text[i] != delimiter) ++i;
    fields[k] = std::string_view(text.data() + start, i - start);
  }
  // k is the first unfilled entry: "a b" split at spaces with count 4 clears entries 2 and 3,
  // which could otherwise keep views from an earlier call.
  for (; k < count; ++k) fields[k] = std::string_view();
}

}  // namespace rigport
