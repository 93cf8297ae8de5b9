// What rigport says on standard error about what it reads differently from
// what a file means. Each case has a twin: the same file with the problem
// taken out in a way rigport reads the same, so the outputs must be byte
// for byte those of the twin, and only the problem's file warns.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/TestSupport.hpp"

namespace rigport::test {
namespace {

using Lines = std::vector<std::string>;

const Lines kHead = {"version 1",     "nodes",         "0 \"root\" -1", "1 \"arm\" 0",
                     "2 \"hand\" 1",  "end",           "skeleton",      "time 0",
                     "0 0 0 0 0 0 0", "1 1 0 0 0 0 0", "2 2 0 0 0 0 0", "end"};

// kHead with lines [at, at + count) replaced.
Lines Replace(Lines lines, std::size_t at, std::size_t count, const Lines& with) {
  // The range must lie inside lines, for erase checks nothing. lines is a copy, so kHead itself
  // stays as it is.
  lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(at),
              lines.begin() + static_cast<std::ptrdiff_t>(at + count));
  // begin() is asked for again because erase invalidates the old iterators. at now names the place
  // where the gap was, so with may be shorter or longer than count: Replace(kHead, 8, 3, ...) with
  // two lines turns 12 lines into 11.
  lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), with.begin(), with.end());
  return lines;
}

Lines Model(const Lines& head, const Lines& triangles) {
  Lines lines = head;
  lines.push_back("triangles");
  lines.insert(lines.end(), triangles.begin(), triangles.end());
  lines.push_back("end");
  return lines;
}

// One triangle: a material name, then three vertex lines of nine fields, the first field being the
// node the vertex is bound to. The name must stay the first entry, since the material list test
// copies from begin() + 1 to get the vertex lines alone.
const Lines kTriangle = {"skin", "0 0 0 0 0 0 1 0 0", "1 1 0 0 0 0 1 1 0", "2 0 1 0 0 0 1 0 1"};

// text and cache stay empty when the directory holds no such file after the run, so a file with
// content that only one of two runs leaves shows up as a difference.
struct Outputs {
  RunResult run;
  std::string text, cache;
};

// Each call works in a directory of its own, so no cache.dat or output of an earlier call can be
// picked up. The input is always in.smd, the name the expected warnings start with.
Outputs Convert(const std::string& mode, const std::string& smd, const std::string& scale) {
  TempDir dir;
  dir.Write("scale.txt", scale);
  Outputs o;
  // Mode s needs the cache.dat that a mode-r run leaves in the directory, so a model of three
  // nodes is converted first. An animation passed in with another node count draws a warning about
  // cache.dat on top of its own.
  if (mode == "s") {
    dir.Write("model.smd", CrLf(Model(kHead, kTriangle)));
    // EXPECT and not ASSERT, since gtest's ASSERT macros return without a value and do not compile
    // in a function that returns one. After a failure here the conversion is still tried.
    EXPECT_EQ(RunRigport(dir, {"r", "model.smd", "model.txt"}).exitStatus, 0);
  }
  dir.Write("in.smd", smd);
  o.run = RunRigport(dir, {mode, "in.smd", "out.txt"});
  if (dir.Exists("out.txt")) o.text = dir.Read("out.txt");
  // In mode s this is cache.dat as it stands after both runs, not only what the second run did.
  if (dir.Exists("cache.dat")) o.cache = dir.Read("cache.dat");
  return o;
}

struct WarningCase {
  const char* what;
  std::string mode;
  std::string file;
  std::string twin;     // reads the same, without the problem
  // Compared with the start of standard error. It holds newlines only where a case expects several
  // whole lines, and their number is then the number of lines expected.
  std::string warning;  // "rigport: warning: in.smd: line N: ..." up to some point
  // The first line is the position scale. It is 1 for both runs unless the case is about the scale
  // itself.
  std::string scale = CrLf({"1", "0"});
};

TEST(Warnings, EachProblemWarnsOnceWithItsLineAndCountAndChangesNoOutput) {
  const std::vector<WarningCase> cases = {
      {"node lines numbered otherwise than by place", "r",
       CrLf(Model(Replace(kHead, 2, 3, {"0 \"root\" -1", "1 \"arm\" 0", "3 \"hand\" 1"}),
                  kTriangle)),
       CrLf(Model(kHead, kTriangle)),
       "rigport: warning: in.smd: line 5: 1 of 3 node lines are not numbered by their place "
       "(the first says 3 for node 2)"},
      {"node lines without a quoted name or parent", "r",
       CrLf(Model(Replace(kHead, 3, 2, {"1 arm 0", "2 \"hand\""}), kTriangle)),
       CrLf(Model(Replace(kHead, 3, 2, {"1 \"arm\" 0", "2 \"hand\" 0"}), kTriangle)),
       "rigport: warning: in.smd: line 4: 2 of 3 node lines have no quoted name or no parent"},
      {"a base pose one line short", "r",
       CrLf(Model(Replace(kHead, 8, 3, {"0 0 0 0 0 0 0", "1 1 0 0 0 0 0"}), kTriangle)),
       // "end" read as node 2's pose gives zeros; the search for "triangles" goes on.
       CrLf(Model(Replace(kHead, 8, 3, {"0 0 0 0 0 0 0", "1 1 0 0 0 0 0", "x 0 0 0 0 0 0", "end"}),
                  kTriangle)),
       "rigport: warning: in.smd: line 11: the \"time 0\" block has fewer lines than the 3 "
       "nodes: \"end\" is read as the pose of node 2"},
      {"vertex lines with fewer than 9 fields", "r",
       CrLf(Model(kHead, {"skin", "0 0 0 0 0 0 1 0", "1 1 0 0 0 0 1 1 0", "2 0 1"})),
       CrLf(Model(kHead, {"skin", "0 0 0 0 0 0 1 0 0", "1 1 0 0 0 0 1 1 0", "2 0 1 0 0 0 0 0 0"})),
       "rigport: warning: in.smd: line 15: 2 of 3 vertex lines have fewer than 9 fields"},
      {"a pose line with fewer than 7 fields", "r",
       CrLf(Model(Replace(kHead, 9, 1, {"1 1"}), kTriangle)),
       CrLf(Model(Replace(kHead, 9, 1, {"1 1 0 0 0 0 0"}), kTriangle)),
       "rigport: warning: in.smd: line 10: 1 of 3 pose lines have fewer than 7 fields"},
      {"an animation's pose line with fewer than 7 fields", "s",
       CrLf({"nodes", "0 \"a\" -1", "1 \"b\" 0", "2 \"c\" 1", "end", "skeleton", "time 0",
             "0 1 1 1 0 0 0", "1 1 1 1 0 0 0", "2 1 1 1 0 0 0", "time 1", "0 2 2", "1 2 2 2 0 0 0",
             "2 2 2 2 0 0 0", "end"}),
       CrLf({"nodes", "0 \"a\" -1", "1 \"b\" 0", "2 \"c\" 1", "end", "skeleton", "time 0",
             "0 1 1 1 0 0 0", "1 1 1 1 0 0 0", "2 1 1 1 0 0 0", "time 1", "0 2 2 0 0 0 0",
             "1 2 2 2 0 0 0", "2 2 2 2 0 0 0", "end"}),
       "rigport: warning: in.smd: line 12: 1 of 6 pose lines have fewer than 7 fields"},
      {"weight links that bind another node", "r",
       CrLf(Model(kHead, {"skin", "0 0 0 0 0 0 1 0 0 2 1 0.25 2 0.75", "1 1 0 0 0 0 1 1 0 1 1 1",
                          "0 0 1 0 0 0 1 0 1 2 2 0.5 1 0.5"})),
       CrLf(Model(kHead, {"skin", "0 0 0 0 0 0 1 0 0", "1 1 0 0 0 0 1 1 0", "0 0 1 0 0 0 1 0 1"})),
       // Line 15: heaviest 2 against 0; line 17: a tie, the first link (2) wins against 0.
       "rigport: warning: in.smd: line 15: 2 of 3 vertex lines bind another node in their "
       "weight links than in their first field; the mesh text keeps the first field "
       "(rigkit fix --bind-from-links IN OUT writes a copy bound by the heaviest link)\n"
       "rigport: warning: in.smd: line 15: 2 of 3 vertex lines have two or more weight links; "
       "the mesh text binds each vertex to one node with weight 1.0\n"},
      {"a blank first line of scale.txt", "r", CrLf(Model(kHead, kTriangle)),
       CrLf(Model(kHead, kTriangle)),
       "rigport: warning: scale.txt: line 1: the line is empty or blank, so the position scale "
       "is 0 and every position will be written as 0",
       CrLf({"  ", "0"})},
      {"a reference model given to mode s", "s", CrLf(Model(kHead, kTriangle)), CrLf(kHead),
       "rigport: warning: in.smd: line 13: the file has a triangles section, so it looks like a "
       "reference model"},
      {"a frame block one line short", "s",
       CrLf({"nodes", "0 \"a\" -1", "1 \"b\" 0", "2 \"c\" 1", "end", "skeleton", "time 0",
             "0 1 1 1 0 0 0", "1 2 2 2 0 0 0", "2 2 2 2 0 0 0", "time 1", "0 3 3 3 0 0 0",
             "1 3 3 3 0 0 0", "time 2", "0 4 4 4 0 0 0", "1 5 5 5 0 0 0", "2 5 5 5 0 0 0",
             "2 9 9 9 0 0 0", "end"}),
       CrLf({"nodes", "0 \"a\" -1", "1 \"b\" 0", "2 \"c\" 1", "end", "skeleton", "time 0",
             "0 1 1 1 0 0 0", "1 2 2 2 0 0 0", "2 2 2 2 0 0 0", "time 1", "0 3 3 3 0 0 0",
             "1 3 3 3 0 0 0", "x 2 0 0 0 0 0", "0 4 4 4 0 0 0", "1 5 5 5 0 0 0", "2 5 5 5 0 0 0",
             "2 9 9 9 0 0 0", "end"}),
       "rigport: warning: in.smd: line 14: 1 time lines are read as pose lines (the first as "
       "node 2 of frame 1)"},
  };
  for (const WarningCase& c : cases) {
    const Outputs problem = Convert(c.mode, c.file, c.scale);
    // A blank first line of scale.txt is read as scale 0, so the twin of that case writes the 0
    // out. The case is recognised by its warning text, so any new case whose warning mentions
    // scale.txt gets this twin scale too.
    const Outputs twin =
        Convert(c.mode, c.twin,
                c.warning.find("scale.txt") != std::string::npos ? CrLf({"0", "0"}) : c.scale);
    // ASSERT leaves the whole test, so the cases after a failed run are not tried. Outputs are
    // compared only once both runs have ended well.
    ASSERT_EQ(problem.run.exitStatus, 0) << c.what << ": " << problem.run.err;
    ASSERT_EQ(twin.run.exitStatus, 0) << c.what << ": " << twin.run.err;
    // The warning must stand at position 0, so nothing may be printed before it; what follows the
    // given text is left open.
    EXPECT_EQ(problem.run.err.find(c.warning), 0u) << c.what << ":\n" << problem.run.err;
    // One line for each problem, none for the twin.
    const std::size_t expectedLines =
        static_cast<std::size_t>(std::count(c.warning.begin(), c.warning.end(), '\n'));
    // The weight link case has two newlines in its warning, so two lines are expected there. The
    // other cases give only a beginning without a newline, which counts 0 and is raised to 1 by
    // max. Together with the check above, this fails a run that prints a second, unexpected
    // warning.
    EXPECT_EQ(
        static_cast<std::size_t>(std::count(problem.run.err.begin(), problem.run.err.end(), '\n')),
        std::max<std::size_t>(expectedLines, 1))
        << c.what << problem.run.err;
    EXPECT_EQ(twin.run.err, "") << c.what;
    EXPECT_EQ(problem.run.out, twin.run.out) << c.what;
    EXPECT_EQ(problem.text, twin.text) << c.what;
    EXPECT_EQ(problem.cache, twin.cache) << c.what;
  }
}

TEST(Warnings, NodeNumbersAreReadAsTheReaderSplitsTheLine) {
  // Node 1's line; the number is the first word before the name's quote,
  // by ParseInteger, so any blank ends it and any integer form counts.
  const struct {
    const char* line;
    const char* says;  // the numbering warning's "(the first says ...)", or none
  } cases[] = {
      {"1\t\"arm\"\t0", nullptr},
      {"\t1 \t \"arm\" 0", nullptr},
      {"1\"arm\" 0", nullptr},
      {"01 \"arm\" 0", nullptr},
      {"+1 \"arm\" 0", nullptr},
      {"$1 \"arm\" 0", nullptr},
      {"1 arm 0", nullptr},  // only the unquoted-name warning
      {"", nullptr},         // a blank line: the unquoted-name warning counts it
      {"5 \"arm\" 0", "the first says 5 for node 1)"},
      {"5\t\"arm\" 0", "the first says 5 for node 1)"},
      {"1.0 \"arm\" 0", "the first says no number for node 1)"},
      {"one \"arm\" 0", "the first says no number for node 1)"},
      {"\"arm\" 0", "the first says no number for node 1)"},
  };
  for (const auto& c : cases) {
    const Outputs o =
        Convert("r", CrLf(Model(Replace(kHead, 3, 1, {c.line}), kTriangle)), CrLf({"1", "0"}));
    ASSERT_EQ(o.run.exitStatus, 0) << c.line;
    const std::size_t at = o.run.err.find("node lines are not numbered by their place");
    // Only the numbering warning is looked for, not an empty standard error, because the lines
    // without a quoted name still draw their own warning.
    if (c.says == nullptr) {
      EXPECT_EQ(at, std::string::npos) << c.line << ":\n" << o.run.err;
    } else {
      // The text fixes both the line and the count of 1 of 3, so a check that also blamed node 0
      // or node 2 would fail here.
      EXPECT_NE(o.run.err.find("in.smd: line 4: 1 of 3 node lines are not numbered by their place "
                               "(" +
                               std::string(c.says)),
                std::string::npos)
          << c.line << ":\n"
          << o.run.err;
    }
  }
  // A whole node list separated by tabs, as some exporters write it.
  const Outputs tabs = Convert(
      "r",
      CrLf(Model(Replace(kHead, 2, 3, {"0\t\"root\"\t-1", "1\t\"arm\"\t0", "2\t\"hand\"\t1"}),
                 kTriangle)),
      CrLf({"1", "0"}));
  // Nothing at all may be printed, so the tabs must disturb neither the numbering check nor the
  // one for a quoted name and a parent.
  EXPECT_EQ(tabs.run.err, "");
}

// Every line with a CR added after its CR: rigport reads an empty line after
// each, as in the twin, which has those empty lines written out.
std::string Doubled(const Lines& lines) {
  // A CR alone ends a line, so in CR CR LF the first CR ends the text and the CR LF ends an empty
  // line.
  std::string out;
  for (const std::string& line : lines) out += line + "\r\r\n";
  return out;
}
std::string WithEmptyLines(const Lines& lines) {
  // Splits into the same lines as Doubled, with CR LF as the only line end, so the warning about
  // CR CR LF has no cause here.
  std::string out;
  for (const std::string& line : lines) out += line + "\r\n\r\n";
  return out;
}

TEST(Warnings, DoubledCrIsNamedOnceInPlaceOfWhatItCauses) {
  const Lines animation = {"nodes",         "0 \"a\" -1",    "1 \"b\" 0", "2 \"c\" 1",
                           "end",           "skeleton",      "time 0",    "0 1 1 1 0 0 0",
                           "1 1 1 1 0 0 0", "2 1 1 1 0 0 0", "time 1",    "0 2 2 2 0 0 0",
                           "1 2 2 2 0 0 0", "2 2 2 2 0 0 0", "end"};
  const struct {
    std::string mode;
    Lines lines;
    const char* converted;
  } cases[] = {
      {"r", Model(kHead, kTriangle), "nodes, base pose and triangles"},
      {"s", animation, "nodes and frames"},
  };
  for (const auto& c : cases) {
    const std::string scale = CrLf({"1", "0"});
    // Only in.smd is doubled: the model that Convert runs first for mode s has plain line ends, so
    // its cache.dat lists the true three nodes.
    const Outputs doubled = Convert(c.mode, Doubled(c.lines), scale);
    const Outputs twin = Convert(c.mode, WithEmptyLines(c.lines), scale);
    ASSERT_EQ(doubled.run.exitStatus, 0) << doubled.run.err;
    // All of standard error is compared, so the warnings the empty lines would otherwise cause
    // must be held back.
    EXPECT_EQ(doubled.run.err,
              "rigport: warning: in.smd: line 1: the lines end in CR CR LF, which rigport reads "
              "as an empty line after every line: every section counts twice its lines, and the " +
                  std::string(c.converted) +
                  " it converts are not the file's (rigkit fix IN OUT makes a copy rigport "
                  "reads)\n");
    // What the one warning stands for: the twin's warnings about empty node,
    // pose and vertex lines, empty material names, and in mode s the node
    // count against cache.dat.
    EXPECT_GE(std::count(twin.run.err.begin(), twin.run.err.end(), '\n'), 2) << twin.run.err;
    // With an empty line after "nodes" and after each node, three nodes count as 1 + 2 * 3 = 7
    // node lines, which disagrees with the three in cache.dat. A mode-r run starts here without a
    // cache.dat to disagree with.
    if (c.mode == "s") {
      EXPECT_NE(twin.run.err.find("cache.dat lists 3 nodes"), std::string::npos) << twin.run.err;
    }
    // Both files give the same lines, so holding back warnings must be the only difference between
    // the runs.
    EXPECT_EQ(doubled.run.out, twin.run.out);
    EXPECT_EQ(doubled.text, twin.text);
    EXPECT_EQ(doubled.cache, twin.cache);
  }
  // The warning comes before a stop the doubling causes: 32768 nodes read as 65537.
  Lines nodes = {"nodes"};
  nodes.insert(nodes.end(), 32768, "0 \"n\" -1");
  nodes.insert(nodes.end(), {"end", "skeleton", "time 0", "end", "triangles", "end"});
  const Outputs stopped = Convert("r", Doubled(nodes), CrLf({"1", "0"}));
  // The stop line with its number goes to standard output, while its explanation follows the
  // warning on standard error.
  EXPECT_TRUE(IsStopLine(stopped.run.out, 201));
  EXPECT_EQ(stopped.run.err.find("rigport: warning: in.smd: line 1: the lines end in CR CR LF"), 0u)
      << stopped.run.err;
  // The leading newline requires the stop message to begin a line of its own after the warning.
  EXPECT_NE(stopped.run.err.find("\nrigport: in.smd: line 65539: the model has 65537 node lines"),
            std::string::npos)
      << stopped.run.err;
}

TEST(Warnings, MaterialListCountsTheTrianglesThatLoseTheirNames) {
  // Six names of 60 characters: four fit with their bars (244), the fifth is
  // cut to 11, the sixth left out.
  Lines triangles;
  for (int k = 0; k < 6; ++k) {
    const std::string name(60, static_cast<char>('a' + k));
    // The first four names get one triangle each and the last two get two, so names lost (2 of 6)
    // and triangles affected (4 of 8) are different figures and a mix-up of the two counts would
    // show.
    for (int t = 0; t < (k < 4 ? 1 : 2); ++t) {
      triangles.push_back(name);
      triangles.insert(triangles.end(), kTriangle.begin() + 1, kTriangle.end());
    }
  }
  TempDir dir;
  dir.Write("scale.txt", CrLf({"1", "0"}));
  dir.Write("in.smd", CrLf(Model(kHead, triangles)));
  const RunResult run = RunRigport(dir, {"r", "in.smd", "out.txt"});
  ASSERT_EQ(run.exitStatus, 0);
  // The fifth name first appears on line 14 + 4 * 4 = 30.
  EXPECT_EQ(run.err,
            "rigport: warning: in.smd: line 30: the material list holds at most 255 characters; "
            "2 of 6 material names are cut or left out, so 4 of 8 triangles lose their material "
            "name or get a cut one in the mesh text\n");
  const std::string mesh = dir.Read("out.txt");
  // The list has room for 255 - 4 * 61 = 11 letters of the fifth name. The line ends on both sides
  // require exactly 11, not merely a name that begins with them.
  EXPECT_NE(mesh.find("face\r\n" + std::string(11, 'e') + "\r\n"), std::string::npos);
  EXPECT_NE(mesh.find("face\r\n\r\n"), std::string::npos);  // the sixth: no name at all
}

TEST(Warnings, MissingFilesSayHowToMakeThem) {
  TempDir dir;
  dir.Write("model.smd", CrLf(Model(kHead, kTriangle)));
  dir.Write("anim.smd", CrLf(kHead));
  // Run before scale.txt exists. The run stops with error 2 but has already touched the output, so
  // the message must say what model.txt now holds.
  const RunResult noScale = RunRigport(dir, {"r", "model.smd", "model.txt"});
  EXPECT_TRUE(IsStopLine(noScale.out, 2));
  EXPECT_NE(noScale.err.find("\"model.txt\" now holds rigport's binary container, not the text"),
            std::string::npos)
      << noScale.err;
  EXPECT_NE(noScale.err.find("printf '1\\r\\n0\\r\\n' > scale.txt"), std::string::npos)
      << noScale.err;
  // With the scale in place, cache.dat is the input still missing. This relies on the stopped
  // mode-r run above having left none behind.
  dir.Write("scale.txt", CrLf({"1", "0"}));
  const RunResult noCache = RunRigport(dir, {"s", "anim.smd", "anim.txt"});
  EXPECT_TRUE(IsStopLine(noCache.out, 2));
  EXPECT_EQ(noCache.err,
            "rigport: cannot open \"cache.dat\": No such file or directory; a mode-r run of the "
            "animation's model in this directory writes it (rigport r MODEL.smd OUTPUT), then "
            "convert the animation again\n");
}

TEST(Warnings, TheUsageLineComesWithAShortHelpOnStandardError) {
  const struct {
    std::vector<std::string> args;
    const char* hint;  // empty: none
  } cases[] = {
      {{}, ""},
      {{"--help"}, ""},
      {{"-h"}, ""},
      {{"help"}, ""},
      {{"--version"}, ""},
      {{"R", "a", "b"}, "\"r\", not \"R\""},
      {{"-s"}, "\"s\", not \"-s\""},
      {{"--O"}, "\"o\", not \"--O\""},
      {{"rs"}, ""},
  };
  for (const auto& c : cases) {
    // A new empty directory for each call, so the check at the end of the loop sees only what this
    // call created.
    TempDir dir;
    const RunResult run = RunRigport(dir, c.args);
    EXPECT_EQ(run.exitStatus, 0);
    // The usage line alone goes to standard output, with CR LF, and the status is 0 even for an
    // unknown mode; the help is kept to standard error.
    EXPECT_EQ(run.out, "usage: rigport.exe [r|s|o] [filename] [output]\r\n");
    EXPECT_EQ(run.err.find("rigport 1."), 0u) << run.err;  // the version first
    for (const char* part :
         {"rigport r MODEL.smd OUTPUT", "rigport s ANIM.smd OUTPUT", "rigport o MODEL.smd OUTPUT",
          "scale.txt", "cache.dat", "man rigport"}) {
      EXPECT_NE(run.err.find(part), std::string::npos) << part;
    }
    // Both sides must agree, so the sentence about lower-case letters may not appear without a
    // hint either. "R", "-s" and "--O" come down to a mode letter once dashes and case are set
    // aside; "-h" and "rs" do not.
    EXPECT_EQ(run.err.find("lower-case letter") != std::string::npos, *c.hint != '\0') << run.err;
    if (*c.hint != '\0') {
      EXPECT_NE(run.err.find(c.hint), std::string::npos) << run.err;
    }
    // No file may be created, not even for "R a b", which names an output.
    EXPECT_TRUE(dir.List().empty());
  }
}

}  // namespace
}  // namespace rigport::test
