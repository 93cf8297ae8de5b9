// What rigkit says to a command line without a command it knows (or with an
// option before it): the name meant when one is near, and every command of
// its --help, one line each; and the parse errors of a command, whose
// quoted words reach the terminal escaped.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>

#include "kit/KitTestSupport.hpp"
#include "kit/cli/CommandListing.hpp"

namespace rigport::test {
namespace {

// Tests the edit distance and the nearest-name search as plain functions, then runs rigkit itself
// in a temporary directory and compares what it prints. The expected command names are read from
// the --help text, so a command added there must also be listed after every kind of wrong command
// line tried here. These failing runs have to exit with 2, keep standard output empty and leave no
// file behind, as all they have to say belongs on standard error.
TEST(CommandListing, EditDistanceCountsASwapOfNeighboursAsOneEdit) {
  const struct {
    const char* a;
    const char* b;
    std::size_t distance;
  } cases[] = {
      {"", "", 0},
      {"check", "check", 0},
      {"chek", "check", 1},
      {"checkk", "check", 1},
      {"exprot", "export", 1},
      {"ab", "ba", 1},
      {"abc", "", 3},
      {"", "fix", 3},
      {"kitten", "sitting", 3},
      {"preveiw", "preview", 1},
      {"xyz", "fix", 3},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EditDistance(c.a, c.b), c.distance) << c.a << " " << c.b;
    // The distance has to be symmetric: "abc" to "" takes three deletions, "" to "abc" three
    // insertions.
    EXPECT_EQ(EditDistance(c.b, c.a), c.distance) << c.b << " " << c.a;
  }
}

TEST(CommandListing, NamesTheNearestCommandOnlyWhenItIsNear) {
  const std::vector<CommandSummary> commands = {
      {"check", "c"}, {"fix", "f"}, {"info", "i"}, {"preview", "p"}, {"export", "e"}};
  // Near is a matter of few edits: "exports" loses one letter to become "export", while "checkout"
  // would have to lose three and gets no suggestion.
  const struct {
    const char* typed;
    const char* meant;  // empty: none is near
  } cases[] = {
      {"chek", "check"},     {"exprot", "export"}, {"fi", "fix"}, {"inof", "info"},
      {"prevew", "preview"}, {"xyz", ""},          {"c", ""},     {"checkout", ""},
      {"exports", "export"}, {"batch", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(NearestCommand(c.typed, commands), c.meant) << c.typed;
}

// The names of the "  name  description" lines after `heading`.
std::set<std::string> ListedNames(const std::string& text, const std::string& heading) {
  std::set<std::string> names;
  // The heading must occur in the text and include its own line end, so that the first line read
  // is already a listed one.
  std::istringstream in(text.substr(text.find(heading) + heading.size()));
  // The first line not indented by two blanks ends the list, which keeps later sections of the
  // help out of the set.
  for (std::string line; std::getline(in, line) && line.rfind("  ", 0) == 0;) {
    // In "  fix  text" the next blank is at 5, so three characters are taken from 2 on: "fix".
    names.insert(line.substr(2, line.find(' ', 2) - 2));
  }
  return names;
}

TEST(CommandListing, RigkitListsItsCommandsWithoutOneAndNamesTheOneMeant) {
  TempDir dir;
  const RunResult help = RunRigkit(dir, {"--help"});
  const std::set<std::string> commands = ListedNames(help.out, "Subcommands:\n");
  // Without this a listing that failed to parse could pass: two empty sets compare equal below.
  ASSERT_GE(commands.size(), 7u) << help.out;
  const struct {
    std::vector<std::string> args;
    const char* first;  // the first line of standard error
  } cases[] = {
      {{}, "usage: rigkit COMMAND ARGUMENTS... (rigkit COMMAND --help for its options)"},
      {{"chek", "in.smd"}, "rigkit: unknown command \"chek\"; did you mean \"check\"?"},
      {{"exprot", "-o", "a.glb"}, "rigkit: unknown command \"exprot\"; did you mean \"export\"?"},
      {{"convert"}, "rigkit: unknown command \"convert\""},
      {{"a\tb"}, "rigkit: unknown command \"a\\tb\""},
      // An option before any command, whatever follows it.
      {{"--bogus"}, "rigkit: unknown option \"--bogus\""},
      {{"--bogus", "check", "in.smd"}, "rigkit: unknown option \"--bogus\""},
      {{"-x", "in.smd"}, "rigkit: unknown option \"-x\""},
      {{"--bogus=3"}, "rigkit: unknown option \"--bogus\""},
      {{"--check", "in.smd"}, "rigkit: unknown option \"--check\"; did you mean \"check\"?"},
      {{"--\x1b[31m\n"}, "rigkit: unknown option \"--\\x1B[31m\\n\""},
  };
  for (const auto& c : cases) {
    const RunResult run = RunRigkit(dir, c.args);
    EXPECT_EQ(run.exitStatus, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err.substr(0, run.err.find('\n')), c.first) << run.err;
    // The headings differ, "Subcommands:" in the help and "commands:" here, but the names under
    // them must be the same set.
    EXPECT_EQ(ListedNames(run.err, "commands:\n"), commands) << run.err;
  }
  EXPECT_TRUE(dir.List().empty());
}

// No control byte but the line ends.
bool Printable(const std::string& text) {
  return std::none_of(text.begin(), text.end(), [](char c) {
    // Where char is signed, a UTF-8 byte such as 0xC3 is negative and would count as below 32
    // without the cast.
    const auto byte = static_cast<unsigned char>(c);
    return (byte < 32 && c != '\n') || byte == 127;
  });
}

TEST(CommandListing, ACommandsParseErrorShowsWhatWasTypedEscaped) {
  TempDir dir;
  // Sent raw, the escape sequence would recolour the terminal and the newline would split the
  // message.
  const std::string typed = "\x1b[31m\n\t\x7f";
  const std::string shown = "\\x1B[31m\\n\\t\\x7F";
  const struct {
    std::vector<std::string> args;
    std::string said;  // on standard error
  } cases[] = {
      {{"fix", "a.smd", "b.smd", typed}, "not expected: " + shown},
      {{"check", "--xml" + typed, "a.smd"}, "not expected: --xml" + shown},
      {{"preview", "--frame", typed, "a.smd"}, "--frame = " + shown},
      {{"batch", "--jobs", typed, "src", "out"}, "--jobs: Value " + shown},
      {{"export", "a.smd", "-o", "a.glb", "--fps", typed}, "--fps = " + shown},
      {{"import", "a.glb", "--scene", typed}, "--scene = " + shown},
  };
  for (const auto& c : cases) {
    const RunResult run = RunRigkit(dir, c.args);
    EXPECT_EQ(run.exitStatus, 2) << c.args[0];
    EXPECT_EQ(run.out, "") << c.args[0];
    // Looks at the whole error text, so a raw copy of the argument fails the test even when the
    // escaped one is there too.
    EXPECT_TRUE(Printable(run.err)) << c.args[0] << ": " << run.err;
    EXPECT_NE(run.err.find(c.said), std::string::npos) << c.args[0] << ": " << run.err;
    EXPECT_NE(run.err.find("\nRun with --help for more information.\n"), std::string::npos)
        << c.args[0] << ": " << run.err;
  }
  EXPECT_TRUE(dir.List().empty());
}

}  // namespace
}  // namespace rigport::test
