// The number rules against the independently computed reference results in
// the shared vectors folder.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "support/TestSupport.hpp"
#include "text/Numbers.hpp"
#include "text/RealToText.hpp"
#include "text/RealToTextReference.hpp"

namespace rigport {
namespace {

// Replays tab-separated tables of expected results through the number conversions, one test per
// table. A test finds its table with VectorFile, skips itself when that gives an empty path, loads
// the rows with ReadRows and hands CheckRows a lambda that returns an empty string for a match or
// a description of the difference. Each row carries its raw text and line number along, so that a
// failure can point back into the table.
struct Row {
  std::size_t lineNumber;
  std::string line;
  std::vector<std::string> columns;
};

// Data rows of a tab-separated file; comment lines start with '#'.
std::vector<Row> ReadRows(const std::string& path, std::size_t columns) {
  std::ifstream file(path, std::ios::binary);
  EXPECT_TRUE(file) << "cannot read " << path;
  std::vector<Row> rows;
  std::string line;
  for (std::size_t number = 1; std::getline(file, line); ++number) {
    // Binary mode can leave the '\r' of a CRLF ending in place; kept, it would stick to the last
    // column and spoil text comparisons.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    Row row{number, line, {}};
    std::size_t start = 0;
    for (;;) {
      const std::size_t tab = line.find('\t', start);
      // Without a further tab, tab is npos and the oversized length makes substr stop at the
      // line's end, so the last column is stored before the break. Two adjacent tabs give an empty
      // column.
      row.columns.push_back(line.substr(start, tab - start));
      if (tab == std::string::npos) break;
      start = tab + 1;
    }
    EXPECT_EQ(row.columns.size(), columns) << path << ':' << number << ": " << line;
    // Only rows of the expected width are kept, since the checks index columns without testing the
    // size.
    if (row.columns.size() == columns) rows.push_back(std::move(row));
  }
  return rows;
}

std::string HexToBytes(const std::string& hex) {
  std::string bytes;
  // Takes two hex digits per byte, so "312E35" becomes "1.5"; an unpaired last digit is ignored.
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  }
  return bytes;
}

std::uint32_t HexToBits(const std::string& hex) {
  return static_cast<std::uint32_t>(std::stoul(hex, nullptr, 16));
}

std::string VectorFile(const char* name) {
  const std::string dir = test::SharedDir("vectors");
  return dir.empty() ? std::string() : dir + "/" + name;
}

// Runs check on every row; prints the first failures with their rows and
// fails with the total.
void CheckRows(const std::string& path, const std::vector<Row>& rows,
               const std::function<std::string(const Row&)>& check) {
  std::size_t failures = 0;
  for (const Row& row : rows) {
    const std::string problem = check(row);
    if (problem.empty()) continue;
    // Counting goes on after the 20th printed row, so the total below covers every failure.
    if (++failures <= 20) {
      ADD_FAILURE() << path << ':' << row.lineNumber << ": " << row.line << "\n  " << problem;
    }
  }
  EXPECT_EQ(failures, 0u) << "of " << rows.size() << " rows in " << path;
}

TEST(Vectors, RealToText) {
  const std::string path = VectorFile("real_to_text.tsv");
  if (path.empty()) GTEST_SKIP() << "shared vectors absent";
  const std::vector<Row> rows = ReadRows(path, 3);
  // A truncated or empty table would otherwise pass with little or nothing compared.
  ASSERT_GT(rows.size(), 10000u);
  CheckRows(path, rows, [](const Row& row) -> std::string {
    long double value = std::bit_cast<float>(HexToBits(row.columns[0]));
    // "-" in the second column marks a single float; otherwise the product is formed in long
    // double, without rounding to float first.
    if (row.columns[1] != "-") value *= std::bit_cast<float>(HexToBits(row.columns[1]));
    char buffer[kNumberTextCapacity];
    const std::string fast(buffer, RealToText(value, buffer));
    // The buffer can be reused because fast already holds its own copy of the characters.
    const std::string reference(buffer, RealToTextReference(value, buffer));
    std::string problem;
    if (fast != row.columns[2]) problem += "RealToText gave " + fast + " ";
    if (reference != row.columns[2]) problem += "RealToTextReference gave " + reference;
    return problem;
  });
}

TEST(Vectors, ParseReal) {
  const std::string path = VectorFile("parse_real.tsv");
  if (path.empty()) GTEST_SKIP() << "shared vectors absent";
  const std::vector<Row> rows = ReadRows(path, 2);
  ASSERT_GT(rows.size(), 1000u);
  CheckRows(path, rows, [](const Row& row) -> std::string {
    // Comparing bits tells -0 from 0, which == on floats would not.
    const std::uint32_t bits =
        std::bit_cast<std::uint32_t>(ParseReal(HexToBytes(row.columns[0]), 0.0f));
    if (bits == HexToBits(row.columns[1])) return {};
    std::ostringstream problem;
    problem << "gave bits " << std::uppercase << std::hex << bits;
    return problem.str();
  });
}

TEST(Vectors, ParseInteger) {
  const std::string path = VectorFile("parse_integer.tsv");
  if (path.empty()) GTEST_SKIP() << "shared vectors absent";
  const std::vector<Row> rows = ReadRows(path, 2);
  ASSERT_GT(rows.size(), 1000u);
  CheckRows(path, rows, [](const Row& row) -> std::string {
    const std::int32_t value = ParseInteger(HexToBytes(row.columns[0]));
    if (value == std::stol(row.columns[1])) return {};
    return "gave " + std::to_string(value);
  });
}

}  // namespace
}  // namespace rigport
