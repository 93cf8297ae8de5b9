// rigkit match and the node lists under it: names as written, parents as
// rigport stores them, the first difference named, the exit statuses.
#include <gtest/gtest.h>

#include <sstream>

#include "base/Context.hpp"
#include "kit/KitTestSupport.hpp"
#include "kit/cli/KitMatch.hpp"
#include "kit/smd/NodeList.hpp"
#include "kit/smd/SmdFix.hpp"
#include "model/ReferenceModel.hpp"
#include "smd/ReadSmdReference.hpp"

namespace rigport::test {
namespace {

// Builds a one-frame animation with an all-zero pose for each node line. The poses are numbered by
// position, whatever number the node line itself bears. The lines have no line ends yet, and the
// last one is "end", which the match test relies on when it turns the list into a model.
std::vector<std::string> Animation(const std::vector<std::string>& nodeLines) {
  std::vector<std::string> lines = {"version 1", "nodes"};
  lines.insert(lines.end(), nodeLines.begin(), nodeLines.end());
  lines.push_back("end");
  lines.push_back("skeleton");
  lines.push_back("time 0");
  for (std::size_t i = 0; i < nodeLines.size(); ++i) {
    lines.push_back(std::to_string(i) + " 0 0 0 0 0 0");
  }
  lines.push_back("end");
  return lines;
}

// Each line stands alone as the only node of a file, even where its parent is 3 or 300: the list
// keeps the number without asking whether such a node exists. Parents are held in 8 bits, so -1 is
// stored as 255 and 300 as 300 - 256 = 44.
TEST(NodeList, ReadsNamesAsWrittenAndParentsAsRigportStoresThem) {
  struct Case {
    std::string line;
    std::string name;
    int parent;  // as stored: 255 for none
  } const cases[] = {
      {"0 \"root\" -1", "root", 255},
      {"  0   \"with space\"   3  ", "with space", 3},
      {"0 \"Bip01 L Arm\" 300", "Bip01 L Arm", 300 & 255},  // low 8 bits
      {"0 \"a\" x", "a", 0},                                // no integer
      {"0 \"a\" 1 2", "a", 0},                              // "1 2" is no integer either
      {"0 \"\" -1", "", 0},       // the two quotes are one separator: no text after the name
      {"0 root -1", "root", 0},   // no quotes: nothing after a closing quote
      {"0 \"a\"\t-1", "a", 255},  // a tab is a blank to trim
  };
  for (const Case& c : cases) {
    const std::string bytes = CrLf(Animation({c.line}));
    const NodeList list = ReadNodeList(ReadSmdDocument(bytes));
    // Stops here if the list is missing or has another length, since nodes[0] is read next.
    ASSERT_TRUE(list.present);
    ASSERT_EQ(list.nodes.size(), 1u) << c.line;
    EXPECT_EQ(list.nodes[0].name, c.name) << c.line;
    EXPECT_EQ(list.nodes[0].parent, c.parent) << c.line;
  }
  // rigport reads 255 characters of a line: a parent past them is not read.
  const std::string longLine = "0 \"" + std::string(260, 'n') + "\" 4";
  // The number, blank and opening quote take 3 characters and the name 260, so a cut at 255 falls
  // inside the name. The closing quote and the 4 are gone, and the parent is 0 as for a name
  // without quotes.
  const NodeList cut = ReadNodeList(ReadSmdDocument(CrLf(Animation({longLine}))));
  EXPECT_EQ(cut.nodes[0].parent, 0);
  EXPECT_FALSE(ReadNodeList(ReadSmdDocument(CrLf({"version 1", "skeleton", "end"}))).present);
}

// The node lists of the corpus: the same from a file as from its fixed copy,
// and for models the parents rigport's own reader stores.
TEST(NodeList, AgreesWithTheFixedFileAndWithRigportsReaderOnTheCorpus) {
  const std::vector<std::string> files = CorpusFiles();
  if (files.empty()) GTEST_SKIP() << "../shared/corpus is absent";
  std::size_t models = 0;
  for (const std::string& file : files) {
    const std::string bytes = ReadFileBytes(CorpusPath(file));
    const SmdDocument doc = ReadSmdDocument(bytes);
    const NodeList direct = ReadNodeList(doc);
    // Default options, so this is the plain fix. Its bytes serve twice: for the second node list
    // and as the input of rigport's reader below.
    const FixResult fixed = FixSmd(doc, FixOptions{});
    const NodeList afterFix = ReadNodeList(ReadSmdDocument(fixed.bytes));
    EXPECT_TRUE(direct.present) << file;
    // Checked for animations too, before the loop leaves them: fixing a file must change neither
    // its names nor its stored parents.
    EXPECT_EQ(direct.nodes, afterFix.nodes) << file;
    // ReadSmdReference is given models only.
    if (doc.kind != SmdKind::Model) continue;
    OwnedContext context(Console::Warnings::kKept);
    ReferenceModel model;
    try {
      ReadSmdReference(context, TextFileView(file, fixed.bytes), model);
    } catch (const std::exception&) {
      continue;  // a file rigport refuses even fixed stores nothing
    }
    // Equal counts are needed before the loop, which indexes both lists with the same i.
    ASSERT_EQ(model.model.nodeCount, afterFix.nodes.size()) << file;
    for (std::size_t i = 0; i < afterFix.nodes.size(); ++i) {
      EXPECT_EQ(model.model.parents[i], afterFix.nodes[i].parent) << file << " node " << i;
    }
    // Comes after the last look at the model's parents.
    model.Release();
    ++models;
  }
  // A refused file is passed over without a failure, so this floor keeps the test from succeeding
  // when the reader has refused nearly everything.
  EXPECT_GE(models, 20u);
}

struct Output {
  int status;
  std::string out;
  std::string err;
};

// Runs the command in this process with its two outputs caught apart. The paths appear in the
// messages as they are passed in here.
Output Match(const std::string& model, const std::vector<std::string>& animations) {
  MatchOptions options;
  options.model = model;
  options.animations = animations;
  std::ostringstream out, err;
  const int status = RunMatch(options, out, err);
  return {status, out.str(), err.str()};
}

// The statuses rank as 0 for a match, 1 for a difference and 2 for a file that cannot be read or
// has no node list. The worst one among the animations is the status of the run.
TEST(KitMatchCommand, NamesTheFirstDifferingNodeAndExitsByTheWorst) {
  TempDir dir;
  const std::vector<std::string> modelNodes = {"0 \"root\" -1", "1 \"arm\" 0", "2 \"hand\" 1"};
  std::vector<std::string> model = Animation(modelNodes);
  // Takes off the closing "end"; the lines added below start with an "end" for the skeleton and go
  // on with the triangles.
  model.pop_back();
  for (const char* line : {"end", "triangles", "skin", "0 0 0 0 0 0 1 0 0", "1 1 0 0 0 0 1 1 0",
                           "2 0 1 0 0 0 1 0 1", "end"}) {
    model.push_back(line);
  }
  dir.Write("m.smd", Lf(model));  // read leniently: LF is no obstacle
  dir.Write("same.smd", CrLf(Animation(modelNodes)));
  // Three ways to differ, one in each file: a name in another case only, a parent only, and a last
  // node that is absent.
  dir.Write("renamed.smd", Lf(Animation({"0 \"root\" -1", "1 \"Arm\" 0", "2 \"hand\" 1"})));
  dir.Write("reparented.smd", Lf(Animation({"0 \"root\" -1", "1 \"arm\" 0", "2 \"hand\" 0"})));
  dir.Write("short.smd", Lf(Animation({"0 \"root\" -1", "1 \"arm\" 0"})));
  dir.Write("notsmd.smd", "hello\n");
  const std::string m = dir.PathOf("m.smd");

  Output all = Match(m, {dir.PathOf("same.smd")});
  EXPECT_EQ(all.status, 0);
  EXPECT_EQ(all.out, dir.PathOf("same.smd") + ": matches " + m + " (3 nodes)\n");
  EXPECT_EQ(all.err, "");

  // The lines must come in the order of the arguments, and the match in front must not hide the
  // differences after it: the status is 1.
  Output some = Match(m, {dir.PathOf("same.smd"), dir.PathOf("renamed.smd"),
                          dir.PathOf("reparented.smd"), dir.PathOf("short.smd")});
  EXPECT_EQ(some.status, 1);
  EXPECT_EQ(some.out,
            dir.PathOf("same.smd") + ": matches " + m + " (3 nodes)\n" + dir.PathOf("renamed.smd") +
                ": differs from " + m +
                ": node 1 is \"arm\" (parent 0) in the model, \"Arm\" (parent 0) in the "
                "animation\n" +
                dir.PathOf("reparented.smd") + ": differs from " + m +
                ": node 2 is \"hand\" (parent 1) in the model, \"hand\" (parent 0) in the "
                "animation\n" +
                dir.PathOf("short.smd") + ": differs from " + m +
                ": 3 nodes in the model, 2 in the animation; node 2 is \"hand\" (parent 1) in "
                "the model, no node in the animation\n");

  // An unreadable animation is 2, the others are still compared.
  Output unreadable = Match(m, {dir.PathOf("missing.smd"), dir.PathOf("renamed.smd")});
  // The unreadable file comes first and a mere difference second, so 2 has to outrank the later 1.
  EXPECT_EQ(unreadable.status, 2);
  EXPECT_NE(unreadable.err.find("cannot read \"" + dir.PathOf("missing.smd")), std::string::npos)
      << unreadable.err;
  EXPECT_NE(unreadable.out.find("renamed.smd: differs"), std::string::npos);
  // This file can be read but holds no nodes, and that is also 2, not a difference of 1.
  Output noNodes = Match(m, {dir.PathOf("notsmd.smd")});
  EXPECT_EQ(noNodes.status, 2);
  EXPECT_NE(noNodes.err.find("has no node list"), std::string::npos) << noNodes.err;
  // Without a model there is nothing to compare with, so a good animation does not help.
  EXPECT_EQ(Match(dir.PathOf("missing.smd"), {dir.PathOf("same.smd")}).status, 2);

  // The program: the same statuses, and a wrong command line is 2.
  EXPECT_EQ(RunRigkit(dir, {"match", "m.smd", "same.smd"}).exitStatus, 0);
  // The program is given bare names, and its message repeats them as given, without a directory.
  const RunResult differs = RunRigkit(dir, {"match", "m.smd", "short.smd"});
  EXPECT_EQ(differs.exitStatus, 1);
  EXPECT_EQ(differs.out,
            "short.smd: differs from m.smd: 3 nodes in the model, 2 in the animation; node 2 is "
            "\"hand\" (parent 1) in the model, no node in the animation\n");
  // A model without an animation is a wrong command line.
  EXPECT_EQ(RunRigkit(dir, {"match", "m.smd"}).exitStatus, 2);
}

// One pair from the corpus that matches and one that does not, to try the comparison on files not
// built by this test.
TEST(KitMatchCommand, TheCorpusAnimationsAgainstTheirModels) {
  if (CorpusFiles().empty()) GTEST_SKIP() << "../shared/corpus is absent";
  const Output loader = Match(CorpusPath("hl-unified-sdk-assets/loader/meshes/body.smd"),
                              {CorpusPath("hl-unified-sdk-assets/loader/animations/rampwalk.smd")});
  EXPECT_EQ(loader.status, 0) << loader.out << loader.err;
  // Nodes 0 and 1 agree, so the first difference is node 2, which the animation lacks. Its parent
  // is printed as -1, although the node list stores no parent as 255.
  const Output kbat = Match(CorpusPath("kbat/bate.smd"), {CorpusPath("kbat/anims/attack.smd")});
  EXPECT_EQ(kbat.status, 1);
  EXPECT_NE(kbat.out.find(": 3 nodes in the model, 2 in the animation; node 2 is "
                          "\"vcabone_idle\" (parent -1) in the model, no node in the animation"),
            std::string::npos)
      << kbat.out;
}

}  // namespace
}  // namespace rigport::test
