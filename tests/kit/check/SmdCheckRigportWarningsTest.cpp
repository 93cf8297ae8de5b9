// rigkit check against rigport's own warnings on the same files. check runs
// rigport's readers with their warnings silenced and says the same in its
// own words: where rigport warns that node lines are numbered otherwise, or
// that the line ends are doubled, check names the same first line (and as
// many node lines), and where rigport says nothing of them, neither does check.
#include <gtest/gtest.h>

#include <cstdio>

#include "kit/KitTestSupport.hpp"
#include "kit/check/SmdCheck.hpp"

namespace rigport::test {
namespace {

using Lines = std::vector<std::string>;

// A problem as named: its first line and how many lines (0, 0: not named).
struct Named {
  std::uint32_t line = 0;
  std::uint32_t count = 0;
  bool operator==(const Named&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Named& n) {
  return out << "line " << n.line << ", " << n.count << " lines";
}

// rigport's warning holding `text`: "rigport: warning: in.smd: line N: K of ...".
Named FromRigport(const std::string& err, const std::string& text) {
  const std::size_t at = err.find(text);
  if (at == std::string::npos) return {};
  const std::size_t start = err.rfind('\n', at);
  const std::string line = err.substr(start == std::string::npos ? 0 : start + 1);
  Named named;
  if (std::sscanf(line.c_str(), "rigport: warning: in.smd: line %u: %u of", &named.line,
                  &named.count) < 1) {
    ADD_FAILURE() << "not a warning line: " << line;
  }
  return named;
}

Named FromCheck(const CheckResult& result, ProblemCode code) {
  for (const Problem& p : result.problems) {
    if (p.code == code) return {p.line, p.count};
  }
  return {};
}

// Both views of one problem on bytes that rigport converts in mode r.
void ExpectSameView(const std::string& bytes, const std::string& what) {
  TempDir dir;
  dir.Write("scale.txt", CrLf({"1", "0"}));
  dir.Write("in.smd", bytes);
  const RunResult run = RunRigport(dir, {"r", "in.smd", "out.txt"});
  if (run.exitStatus != 0) return;  // a stop comes before the node lines are read
  const CheckResult check = CheckSmd(bytes, "in.smd");
  const Named doubled = FromRigport(run.err, "the lines end in CR CR LF");
  EXPECT_EQ(doubled.line, FromCheck(check, ProblemCode::DoubledCr).line) << what << run.err;
  if (doubled.line != 0) {
    // rigport's reading of such a file is not the file's: it says that alone.
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << what << run.err;
    return;
  }
  const Named numbering = FromRigport(run.err, "node lines are not numbered by their place");
  EXPECT_EQ(numbering, FromCheck(check, ProblemCode::NodeNumbering)) << what << run.err;
}

TEST(CheckAndRigportWarnings, NameTheSameNodeNumberingAndDoubledLineEnds) {
  const Lines model = {
      "version 1", "nodes",  "0 \"root\" -1",     "1 \"arm\" 0",       "2 \"hand\" 1",      "end",
      "skeleton",  "time 0", "0 0 0 0 0 0 0",     "1 0 0 1 0 0 0",     "2 0 0 2 0 0 0",     "end",
      "triangles", "skin",   "0 0 0 0 0 0 1 0 0", "1 1 0 0 0 0 1 1 0", "2 0 1 0 0 0 1 0 1", "end"};
  const auto with = [&](std::size_t at, std::vector<std::string> lines) {
    Lines out = model;
    for (std::size_t k = 0; k < lines.size(); ++k) out[at + k] = lines[k];
    return out;
  };
  const Lines nodeOne[] = {
      {"1 \"arm\" 0"},
      {"1\t\"arm\"\t0"},
      {"\t1 \"arm\" 0"},
      {"1\"arm\" 0"},
      {"01 \"arm\" 0"},
      {"+1 \"arm\" 0"},
      {"$1 \"arm\" 0"},
      {"%1 \"arm\" 0"},
      {"1 arm 0"},
      {""},
      {"5 \"arm\" 0"},
      {"1.0 \"arm\" 0"},
      {"one \"arm\" 0"},
      {"\"arm\" 0"},
      {"-1 \"arm\" 0"},
      {"5 \"arm\" 0", "7 \"hand\" 1"},
      {"1 \"arm\" 0", "\"hand\" 1"},
  };
  for (const Lines& lines : nodeOne) {
    const Lines file = with(3, lines);
    ExpectSameView(CrLf(file), "node 1 \"" + lines[0] + "\": ");
  }
  std::string doubled;
  for (const std::string& line : model) doubled += line + "\r\r\n";
  ExpectSameView(doubled, "CR CR LF: ");
  // The same on real files, their lines ended by CR LF and, separately,
  // doubled, and their node lines split by tabs.
  for (const std::string& file : CorpusFiles()) {
    const std::string crlf = WithCrLfLineEnds(ReadFileBytes(CorpusPath(file)));
    ExpectSameView(crlf, file + ": ");
    std::string twice, tabs;
    for (std::size_t at = 0, end; at < crlf.size(); at = end + 2) {
      end = crlf.find("\r\n", at);
      if (end == std::string::npos) end = crlf.size();
      std::string line = crlf.substr(at, end - at);
      twice += line + "\r\r\n";
      const std::size_t blank = line.find(" \"");
      if (blank != std::string::npos) line[blank] = '\t';
      tabs += line + "\r\n";
    }
    ExpectSameView(twice, file + " doubled: ");
    ExpectSameView(tabs, file + " with tabs: ");
  }
}

}  // namespace
}  // namespace rigport::test
