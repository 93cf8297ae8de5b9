// The documentation lists exactly the problem codes check has, each with an
// example, in docs/checks.md and in the manual page.
#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "KitTestSupport.hpp"
#include "kit/SmdCheck.hpp"

namespace rigport::test {
namespace {

std::set<std::string> Codes() {
  std::set<std::string> codes;
  for (const ProblemCodeInfo& info : ProblemCodes()) codes.insert(std::string(info.name));
  return codes;
}

// Each match's first group, with roff's "\-" read as "-".
std::set<std::string> Matches(const std::string& text, const std::regex& pattern) {
  std::set<std::string> found;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), pattern);
       it != std::sregex_iterator(); ++it) {
    found.insert(std::regex_replace((*it)[1].str(), std::regex(R"(\\-)"), "-"));
  }
  return found;
}

TEST(KitDocs, ChecksPageHasEveryCodeWithAnExampleOfIt) {
  const std::string page = ReadFileBytes(std::string(RIGPORT_DOCS_DIR) + "/checks.md");
  EXPECT_EQ(Matches(page, std::regex("\n#### `([a-z0-9-]+)`\n")), Codes());
  // The example check prints for a code ends with that code.
  EXPECT_EQ(
      Matches(page,
              std::regex(R"(\nx\.smd:[0-9]+: (?:error|warning|note): [^\n]* \[([a-z0-9-]+)\]\n)")),
      Codes());
}

TEST(KitDocs, ManualPageHasEveryCodeWithAnExampleOfIt) {
  const std::string page = ReadFileBytes(std::string(RIGPORT_DOCS_DIR) + "/man/rigkit.1");
  const std::size_t codes = page.find(".SH \"PROBLEM CODES\"");
  ASSERT_NE(codes, std::string::npos);
  const std::string section = page.substr(codes, page.find(".SH EXAMPLES") - codes);
  EXPECT_EQ(Matches(section, std::regex(R"(\n\.TP\n\.B ([a-z0-9\\-]+)\n)")), Codes());
  EXPECT_EQ(Matches(section,
                    std::regex(
                        R"(\nx\.smd:[0-9]+: (?:error|warning|note): [^\n]* \[([a-z0-9\\-]+)\]\n)")),
            Codes());
}

}  // namespace
}  // namespace rigport::test
