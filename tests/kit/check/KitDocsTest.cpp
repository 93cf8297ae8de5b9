// The documentation lists exactly the problem codes check has, each with an
// example, in docs/checks.md and in the manual page.
#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include "kit/KitTestSupport.hpp"
#include "kit/check/SmdCheck.hpp"

namespace rigport::test {
namespace {

// Gathers two sets from each documentation page: the codes that have an entry of their own, and
// the codes that example lines end with. Both must equal the names in ProblemCodes(), so a code
// missing from a page fails, and so does one the table does not have. The two pages differ in how
// an entry is marked, while ExampleCode reads the examples of both.
std::set<std::string> Codes() {
  std::set<std::string> codes;
  for (const ProblemCodeInfo& info : ProblemCodes()) codes.insert(std::string(info.name));
  return codes;
}

std::vector<std::string> LinesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// roff writes "-" as "\-".
std::string Unescaped(std::string text) {
  // Each round erases one backslash and leaves the "-", so the search from the start comes to an
  // end.
  for (std::size_t at; (at = text.find("\\-")) != std::string::npos;) text.erase(at, 1);
  return text;
}

// The code an example line of check's output ends with: "x.smd:N: severity: ... [code]".
bool ExampleCode(const std::string& line, std::string& code) {
  if (line.rfind("x.smd:", 0) != 0 || line.empty() || line.back() != ']') return false;
  const bool severity = line.find(": error: ") != std::string::npos ||
                        line.find(": warning: ") != std::string::npos ||
                        line.find(": note: ") != std::string::npos;
  const std::size_t open = line.rfind(" [");
  if (!severity || open == std::string::npos) return false;
  // For a line ending in " [cr]", open + 2 skips the space and bracket, and 5 - 3 leaves the two
  // characters "cr".
  code = Unescaped(line.substr(open + 2, line.size() - open - 3));
  return true;
}

TEST(KitDocs, ChecksPageHasEveryCodeWithAnExampleOfIt) {
  const std::string page = ReadFileBytes(std::string(RIGPORT_DOCS_DIR) + "/checks.md");
  std::set<std::string> headings, examples;
  for (const std::string& line : LinesOf(page)) {
    std::string code;
    if (line.rfind("#### `", 0) == 0 && line.back() == '`') {
      headings.insert(line.substr(6, line.size() - 7));
    } else if (ExampleCode(line, code)) {
      examples.insert(code);
    }
  }
  EXPECT_EQ(headings, Codes());
  EXPECT_EQ(examples, Codes());
}

TEST(KitDocs, ManualPageHasEveryCodeWithAnExampleOfIt) {
  const std::string page = ReadFileBytes(std::string(RIGPORT_DOCS_DIR) + "/man/rigkit.1");
  const std::vector<std::string> lines = LinesOf(page);
  std::set<std::string> entries, examples;
  bool inCodes = false;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // Every .SH line sets this anew, so the next section's heading ends the collecting.
    if (lines[i].rfind(".SH", 0) == 0) inCodes = lines[i] == ".SH \"PROBLEM CODES\"";
    if (!inCodes) continue;
    std::string code;
    // In roff the line after .TP is the entry's tag.
    if (lines[i] == ".TP" && i + 1 < lines.size() && lines[i + 1].rfind(".B ", 0) == 0) {
      entries.insert(Unescaped(lines[i + 1].substr(3)));
    } else if (ExampleCode(lines[i], code)) {
      examples.insert(code);
    }
  }
  EXPECT_EQ(entries, Codes());
  EXPECT_EQ(examples, Codes());
}

}  // namespace
}  // namespace rigport::test
