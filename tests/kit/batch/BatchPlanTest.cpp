// The pairing rule and the names in the working folders, on small trees of
// paths with node lists, no files needed.
#include <gtest/gtest.h>

#include "kit/batch/BatchNames.hpp"
#include "kit/batch/BatchPlan.hpp"

namespace rigport::test {
namespace {

// Marks the list as present even when it is given no nodes, so Nodes({}) is a list that is there
// but empty, as against the bare NodeList{} in the cases below. Parents are written as plain ints
// for reading and narrowed when stored.
NodeList Nodes(std::vector<std::pair<std::string, int>> nodes) {
  NodeList list;
  list.present = true;
  for (auto& [name, parent] : nodes) {
    // A parent of -1 is stored as 255 in the byte.
    list.nodes.push_back({name, static_cast<std::uint8_t>(parent)});
  }
  return list;
}

// Each list differs from kArm in one way, and the expected "node N" texts rest on where: kLeg at
// node 1 by its name, kArmElsewhere at node 1 by its parent alone, kThree at node 2, which kArm
// does not have.
const NodeList kArm = Nodes({{"root", -1}, {"arm", 0}});
const NodeList kLeg = Nodes({{"root", -1}, {"leg", 0}});
const NodeList kArmElsewhere = Nodes({{"root", -1}, {"arm", -1}});  // a parent differs
const NodeList kThree = Nodes({{"root", -1}, {"arm", 0}, {"hand", 1}});

// One source as a case writes it: its path relative to SRC, whether it is read as a model or as an
// animation, and its nodes.
struct File {
  std::string path;
  bool model;
  NodeList nodes;
};

// The plan as lines: "DIR: TEXT" per unit (with "(renamed: why)" when its
// folder is, "refused: why" when it is), then "  NAME <- SOURCE" per
// animation, then "unmatched SOURCE: nearest MODEL node N" per unmatched.
std::vector<std::string> Render(const std::vector<File>& files, std::string_view srcName = "src") {
  std::vector<BatchSource> sources;
  for (const File& file : files) {
    BatchSource source;
    source.path = file.path;
    source.kind = file.model ? SmdKind::Model : SmdKind::Animation;
    source.nodes = file.nodes;
    sources.push_back(source);
  }
  // The plan refers to sources by index, so the sort has to come before PlanBatch and the vector
  // must stay unchanged until the last line is rendered. It also lets the cases list their files
  // in any order. The order is by bytes: capitals come before small letters, and '-' before '.'
  // before '/'.
  std::sort(sources.begin(), sources.end(),
            [](const BatchSource& a, const BatchSource& b) { return a.path < b.path; });
  const BatchPlan plan = PlanBatch(sources, srcName);
  std::vector<std::string> lines;
  std::size_t runs = 0;
  for (const PlannedUnit& unit : plan.units) {
    std::string line = unit.directory + ": " + unit.model.outputName;
    if (!unit.directoryRenamed.empty()) line += " (renamed: " + unit.directoryRenamed + ")";
    if (!unit.refusal.empty()) line += " refused: " + unit.refusal;
    lines.push_back(line);
    for (const PlannedRun& anim : unit.animations) {
      lines.push_back("  " + anim.outputName + " <- " + sources[anim.source].path);
      ++runs;
    }
  }
  for (const UnmatchedAnimation& u : plan.unmatched) {
    std::string line = "unmatched " + sources[u.source].path;
    // An unmatched animation has no nearest model when the plan holds none to compare it with, or
    // when it has no node list itself; its line then ends after the path.
    if (u.nearest != kNoSource) {
      line += ": nearest " + sources[u.nearest].path + " at " + std::to_string(u.distance);
      line += u.difference.same ? " same" : " node " + std::to_string(u.difference.node);
    }
    lines.push_back(line);
  }
  // The plan's own total counts pairings, not files: one walk.smd given to two models adds 2.
  // Checking it here covers every plan that the tests render.
  EXPECT_EQ(plan.animationRuns, runs);
  return lines;
}

using Lines = std::vector<std::string>;

// Distance is the number of folders to climb from the animation to the one it shares with the
// model. From hero/lod/anims, body_lod.smd is 1 away and body.smd 2, so only body_lod gets
// walk.smd. Models with other nodes are left out before distances are compared, which is why
// ghost.smd at distance 0 does not keep walk.smd from body.smd at 1.
TEST(BatchPlan, PairsAnimationsWithTheNearestModelsOfTheSameNodes) {
  struct Case {
    const char* what;
    std::vector<File> files;
    Lines expected;
  };
  // The unmatched cases show how the model to name is chosen. For x/y/anim.smd, c.smd at 0 beats
  // a.smd and b.smd at 1, although c.smd has three nodes and the animation two. Without c.smd,
  // a.smd and b.smd tie at 1, and a.smd wins by having two nodes as well; the first difference is
  // then the parent of node 1.
  const std::vector<Case> cases = {
      {"same folder",
       {{"m/body.smd", true, kArm}, {"m/walk.smd", false, kArm}},
       {"m/body: body.txt", "  walk.txt <- m/walk.smd"}},
      {"sibling folders",
       {{"loader/meshes/body.smd", true, kArm}, {"loader/animations/walk.smd", false, kArm}},
       {"loader/meshes/body: body.txt", "  walk.txt <- loader/animations/walk.smd"}},
      {"the model sharing a deeper folder wins",
       {{"hero/body.smd", true, kArm},
        {"hero/lod/body_lod.smd", true, kArm},
        {"hero/lod/anims/walk.smd", false, kArm}},
       {"hero/body: body.txt", "hero/lod/body_lod: body_lod.txt",
        "  walk.txt <- hero/lod/anims/walk.smd"}},
      {"two models at one distance both get it, however deep each lies",
       {{"hero/meshes/a.smd", true, kArm},
        {"hero/b.smd", true, kArm},
        {"hero/anims/walk.smd", false, kArm}},
       {"hero/b: b.txt", "  walk.txt <- hero/anims/walk.smd", "hero/meshes/a: a.txt",
        "  walk.txt <- hero/anims/walk.smd"}},
      {"a nearer model of other nodes does not stop a farther one of the same",
       {{"hero/body.smd", true, kArm},
        {"hero/anims/ghost.smd", true, kLeg},
        {"hero/anims/walk.smd", false, kArm}},
       {"hero/anims/ghost: ghost.txt", "hero/body: body.txt", "  walk.txt <- hero/anims/walk.smd"}},
      {"both directly in SRC",
       {{"body.smd", true, kArm}, {"walk.smd", false, kArm}},
       {"body: body.txt", "  walk.txt <- walk.smd"}},
      {"a model in SRC and its animations in a folder beside it",
       {{"X_reference.smd", true, kArm},
        {"X_anims/idle.smd", false, kArm},
        {"X_anims/run.smd", false, kArm}},
       {"X_reference: X_reference.txt", "  idle.txt <- X_anims/idle.smd",
        "  run.txt <- X_anims/run.smd"}},
      {"no folder shared but SRC: the nearest model of the same nodes still",
       {{"models/body.smd", true, kArm},
        {"other/x/leg.smd", true, kLeg},
        {"anims/deep/walk.smd", false, kArm}},
       {"models/body: body.txt", "  walk.txt <- anims/deep/walk.smd", "other/x/leg: leg.txt"}},
      {"other nodes: the nearest model, the first difference",
       {{"kbat/bate.smd", true, kThree}, {"kbat/anims/attack.smd", false, kArm}},
       {"kbat/bate: bate.txt",
        "unmatched kbat/anims/attack.smd: nearest kbat/bate.smd at 1 node 2"}},
      {"the nearest first, then one of as many nodes",
       {{"x/a.smd", true, kArmElsewhere},
        {"x/b.smd", true, kThree},
        {"x/y/c.smd", true, kThree},
        {"x/y/anim.smd", false, kArm},
        {"x/y/z/anim.smd", false, kArm}},
       {"x/a: a.txt", "x/b: b.txt", "x/y/c: c.txt",
        "unmatched x/y/anim.smd: nearest x/y/c.smd at 0 node 2",
        "unmatched x/y/z/anim.smd: nearest x/y/c.smd at 1 node 2"}},
      {"at one distance, one of as many nodes: a parent differs",
       {{"x/a.smd", true, kArmElsewhere}, {"x/b.smd", true, kThree}, {"x/y/anim.smd", false, kArm}},
       {"x/a: a.txt", "x/b: b.txt", "unmatched x/y/anim.smd: nearest x/a.smd at 1 node 1"}},
      {"an animation with no node list pairs with nothing, not even an empty model",
       {{"m/empty.smd", true, Nodes({})}, {"m/text.smd", false, NodeList{}}},
       {"m/empty: empty.txt", "unmatched m/text.smd"}},
      {"no model at all", {{"a/walk.smd", false, kArm}}, {"unmatched a/walk.smd"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Render(c.files), c.expected) << c.what;
  }
}

// The animation comes first and the model second, and the order matters: only the first path's
// folders are counted. A file directly in SRC is thus 0 from any model, while x/y/c.smd is 2 from
// a model in SRC.
TEST(BatchPlan, FolderDistanceCountsFoldersUpToTheSharedOne) {
  EXPECT_EQ(FolderDistance("a/b/c.smd", "a/b/d.smd"), 0u);
  EXPECT_EQ(FolderDistance("a/b/c.smd", "a/bc/d.smd"), 1u);  // whole folders only
  EXPECT_EQ(FolderDistance("a/b/c.smd", "a/d.smd"), 1u);
  EXPECT_EQ(FolderDistance("a/c.smd", "a/b/x/d.smd"), 0u);  // the model's depth is no matter
  // The mirror of "a/b" against "a/bc": a folder name that merely begins like the other is not
  // shared.
  EXPECT_EQ(FolderDistance("ab/c.smd", "a/c.smd"), 1u);
  EXPECT_EQ(FolderDistance("c.smd", "x/y/d.smd"), 0u);
  EXPECT_EQ(FolderDistance("x/y/c.smd", "d.smd"), 2u);
}

// A clash is judged among the animations of one model: models/ld has a single "run" and keeps
// run.txt, while the four under props/box all take a suffix. The suffix is the nearest folder name
// that no other sharer has in its path. For the idle files "anims" and "x" are common to two of
// them, so "a" and "b" are used.
TEST(BatchPlan, AnimationsSharingAStemAllTellTheirFolders) {
  const Lines plan = Render(
      {
          {"animations/hd/dead.smd", false, kArm},
          {"animations/ld/dead.smd", false, kArm},
          {"animations/run.smd", false, kArm},
          {"models/ld.smd", true, kArm},
          // The nearest folder that tells each from the others.
          {"props/a/x/anims/idle.smd", false, kLeg},
          {"props/b/x/anims/idle.smd", false, kLeg},
          {"props/box.smd", true, kLeg},
          {"props/idle.smd", false, kLeg},  // in the model's folder
          {"q/a/x/run.smd", false, kLeg},   // no single folder tells these apart
          {"q/a/y/run.smd", false, kLeg},
          {"q/b/x/run.smd", false, kLeg},
          {"run.smd", false, kLeg},  // SRC by its name
          // Stems compared without case, as such a file system does.
          {"props/y/Walk.smd", false, kLeg},
          {"props/z/walk.SMD", false, kLeg},
      },
      "modelsrc");
  // Among the run files, "y" and "b" each occur once and suffice. In q/a/x, "x" is also in q/b/x
  // and "a" also in q/a/y, so the two are joined as "a-x". The run.smd directly in SRC has no
  // folder and takes the source name passed to Render. The Walk pair clashes without regard to
  // case, yet each name keeps its own letters.
  const Lines expected = {
      "models/ld: ld.txt",
      "  dead-hd.txt <- animations/hd/dead.smd",
      "  dead-ld.txt <- animations/ld/dead.smd",
      "  run.txt <- animations/run.smd",
      "props/box: box.txt",
      "  idle-a.txt <- props/a/x/anims/idle.smd",
      "  idle-b.txt <- props/b/x/anims/idle.smd",
      "  idle-props.txt <- props/idle.smd",
      "  Walk-y.txt <- props/y/Walk.smd",
      "  walk-z.txt <- props/z/walk.SMD",
      "  run-a-x.txt <- q/a/x/run.smd",
      "  run-y.txt <- q/a/y/run.smd",
      "  run-b.txt <- q/b/x/run.smd",
      "  run-modelsrc.txt <- run.smd",
  };
  EXPECT_EQ(plan, expected);
}

// Names are given out in turn, so an earlier file can take the name a later one would have had.
// The idle files share a stem and become idle-q, idle-r and idle-s; idle-q.smd then finds its name
// gone and adds its own folder, giving idle-q-t.txt.
TEST(BatchPlan, TakenNamesGetTheFolderThenANumber) {
  const Lines plan = Render({
      {"props/box.smd", true, kArm},
      {"props/anims/box.smd", false, kArm},    // the model's text: box-anims.txt
      {"props/anims/Scale.smd", false, kArm},  // scale.txt is taken, in any case
      {"props/box-anims.smd", false, kArm},    // box-anims.txt is taken by then
      {"props/q/anims/idle.smd", false, kArm},
      {"props/r/anims/idle.smd", false, kArm},
      {"props/s/anims/idle.SMD", false, kArm},
      {"props/t/idle-q.smd", false, kArm},  // idle-q.txt is taken by then
      {"scale.smd", true, kLeg},            // a model's own text steps aside too
      {"cache.smd", false, kLeg},
      {"x/scale.SMD", false, kLeg},
  });
  // Animations come in the byte order of their source paths, which puts Scale.smd before box.smd.
  // This order decides who gets a name first: props/anims/box.smd takes box-anims.txt before
  // props/box-anims.smd is reached.
  const Lines expected = {
      "props/box: box.txt",
      "  Scale-anims.txt <- props/anims/Scale.smd",
      "  box-anims.txt <- props/anims/box.smd",
      "  box-anims-props.txt <- props/box-anims.smd",
      "  idle-q.txt <- props/q/anims/idle.smd",
      "  idle-r.txt <- props/r/anims/idle.smd",
      "  idle-s.txt <- props/s/anims/idle.SMD",
      "  idle-q-t.txt <- props/t/idle-q.smd",
      "scale: scale-src.txt",  // directly in SRC: SRC's own name
      "  cache.txt <- cache.smd",
      "  scale-x.txt <- x/scale.SMD",
  };
  EXPECT_EQ(plan, expected);
}

// Taking ".smd" off "..smd" leaves ".", and off "...smd" leaves "..", which as folders would mean
// OUT itself and its parent. An underscore in front makes them ordinary names. Their texts,
// "..txt" and "...txt", are valid file names and stay as they are, whereas the text of
// .rigkit-run-abcdef.smd still begins with the reserved prefix and gets the underscore too.
TEST(BatchPlan, WorkingFoldersStayInOutAndApart) {
  const Lines plan = Render({
      {"..smd", true, kArm},   // would be OUT/.
      {"...smd", true, kArm},  // would be OUT/..
      {"sub/...smd", true, kLeg},
      {".rigkit-run-abcdef.smd", true, kThree},  // rigkit's own names in OUT
      {"m/body.SMD", true, kArm},
      {"m/body.smd", true, kArm},  // the same folder as body.SMD
      {"m/Body.smd", true, kArm},  // and on a file system that ignores case
  });
  const std::string dot = "a name in OUT cannot be ";
  const std::string taken =
      " refused: rigkit: its working folder is that of m/Body.smd; rename "
      "one of them";
  // Folders are compared without case. m/Body.smd sorts first and keeps its folder; both later
  // ones are refused and name it as the holder. Refused units stay in the plan, so each of them
  // still has a line.
  const Lines expected = {
      "_..: ...txt (renamed: " + dot + "\"..\")",
      "_.: ..txt (renamed: " + dot + "\".\")",
      "_.rigkit-run-abcdef: _.rigkit-run-abcdef.txt (renamed: names beginning \".rigkit-\" are "
      "rigkit's own in OUT)",
      "m/Body: Body.txt",
      "m/body: body.txt" + taken,
      "m/body: body.txt" + taken,
      "sub/_..: ...txt (renamed: " + dot + "\"..\")",
  };
  EXPECT_EQ(plan, expected);
  std::string why;
  EXPECT_EQ(OutputPart(".rigkit-batch", why), "_.rigkit-batch");
  // The reserved prefix includes the hyphen, so ".rigkitx" passes unchanged.
  EXPECT_EQ(OutputPart(".rigkitx", why), ".rigkitx");
}

TEST(BatchPlan, NamesOtherWorkingFoldersTakeAreTaken) {
  const Lines plan = Render({
      {"n.smd", true, kLeg},
      {"n/cache.dat.smd", true, kThree},  // its folder is where n's cache.dat goes
      {"p.smd", true, kArm},
      {"p/x.smd", false, kArm},
      {"p/x.txt.smd", true, kThree},  // its folder takes p's name x.txt
  });
  const Lines expected = {
      "n: n.txt refused: rigkit: its cache.dat would be a folder, for n/cache.dat.smd; rename "
      "one of them",
      "n/cache.dat: cache.dat.txt",
      "p: p.txt",
      "  x-p.txt <- p/x.smd",
      "p/x.txt: x.txt.txt",
  };
  EXPECT_EQ(plan, expected);
}

// Something must stand before the extension: ".smd" alone does not count, but "..smd" does, with
// "." as its stem. Only the end of the whole path is looked at, so the ".smd" of a folder in
// "a.smd/c" is left alone.
TEST(BatchPlan, TheExtensionInAnyCase) {
  EXPECT_TRUE(HasSmdExtension("x.SmD"));
  EXPECT_FALSE(HasSmdExtension(".smd"));
  EXPECT_TRUE(HasSmdExtension("..smd"));
  EXPECT_FALSE(HasSmdExtension("x.smd.txt"));
  EXPECT_EQ(WithoutSmdExtension("a.b/c.SMD"), "a.b/c");
  EXPECT_EQ(WithoutSmdExtension("a.smd/c"), "a.smd/c");
}

}  // namespace
}  // namespace rigport::test
