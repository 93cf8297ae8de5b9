// The pairing rule and the names in the working directories, on small trees
// of paths with node lists, no files needed.
#include <gtest/gtest.h>

#include "kit/BatchPlan.hpp"

namespace rigport::test {
namespace {

NodeList Nodes(std::vector<std::pair<std::string, int>> nodes) {
  NodeList list;
  list.present = true;
  for (auto& [name, parent] : nodes) {
    list.nodes.push_back({name, static_cast<std::uint8_t>(parent)});
  }
  return list;
}

const NodeList kArm = Nodes({{"root", -1}, {"arm", 0}});
const NodeList kLeg = Nodes({{"root", -1}, {"leg", 0}});
const NodeList kArmElsewhere = Nodes({{"root", -1}, {"arm", -1}});  // a parent differs
const NodeList kThree = Nodes({{"root", -1}, {"arm", 0}, {"hand", 1}});

struct File {
  std::string path;
  bool model;
  NodeList nodes;
};

// The plan as lines: "DIR: TEXT" per model, then "  NAME <- SOURCE" per
// animation, then "unmatched SOURCE: nearest MODEL node N" per unmatched.
std::vector<std::string> Render(const std::vector<File>& files) {
  std::vector<BatchSource> sources;
  for (const File& file : files) {
    BatchSource source;
    source.path = file.path;
    source.kind = file.model ? SmdKind::Model : SmdKind::Animation;
    source.nodes = file.nodes;
    sources.push_back(source);
  }
  std::sort(sources.begin(), sources.end(),
            [](const BatchSource& a, const BatchSource& b) { return a.path < b.path; });
  const BatchPlan plan = PlanBatch(sources);
  std::vector<std::string> lines;
  std::size_t runs = 0;
  for (const PlannedModel& model : plan.models) {
    lines.push_back(model.directory + ": " + model.outputName);
    for (const PlannedAnimation& anim : model.animations) {
      lines.push_back("  " + anim.outputName + " <- " + sources[anim.source].path);
      ++runs;
    }
  }
  for (const UnmatchedAnimation& u : plan.unmatched) {
    std::string line = "unmatched " + sources[u.source].path;
    if (u.nearest != kNoSource) {
      line += ": nearest " + sources[u.nearest].path + (u.canPair ? "" : " (apart)");
      line += u.difference.same ? " same" : " node " + std::to_string(u.difference.node);
    }
    if (u.sameNodesElsewhere != kNoSource) {
      line += "; same nodes in " + sources[u.sameNodesElsewhere].path;
    }
    lines.push_back(line);
  }
  EXPECT_EQ(plan.animationRuns, runs);
  return lines;
}

using Lines = std::vector<std::string>;

TEST(BatchPlan, PairsAnimationsWithTheNearestModelsOfTheSameNodes) {
  struct Case {
    const char* what;
    std::vector<File> files;
    Lines expected;
  };
  const std::vector<Case> cases = {
      {"same folder",
       {{"m/body.smd", true, kArm}, {"m/walk.smd", false, kArm}},
       {"m/body: body.txt", "  walk.txt <- m/walk.smd"}},
      {"sibling folders",
       {{"loader/meshes/body.smd", true, kArm}, {"loader/animations/walk.smd", false, kArm}},
       {"loader/meshes/body: body.txt", "  walk.txt <- loader/animations/walk.smd"}},
      {"the model sharing more folders wins",
       {{"hero/body.smd", true, kArm},
        {"hero/lod/body_lod.smd", true, kArm},
        {"hero/lod/anims/walk.smd", false, kArm}},
       {"hero/body: body.txt", "hero/lod/body_lod: body_lod.txt",
        "  walk.txt <- hero/lod/anims/walk.smd"}},
      {"two equal models at one distance both get it",
       {{"hero/meshes/a.smd", true, kArm},
        {"hero/meshes/b.smd", true, kArm},
        {"hero/anims/walk.smd", false, kArm}},
       {"hero/meshes/a: a.txt", "  walk.txt <- hero/anims/walk.smd", "hero/meshes/b: b.txt",
        "  walk.txt <- hero/anims/walk.smd"}},
      {"a nearer model of other nodes does not stop a farther one of the same",
       {{"hero/body.smd", true, kArm},
        {"hero/anims/ghost.smd", true, kLeg},
        {"hero/anims/walk.smd", false, kArm}},
       {"hero/anims/ghost: ghost.txt", "hero/body: body.txt", "  walk.txt <- hero/anims/walk.smd"}},
      {"both directly in SRC",
       {{"body.smd", true, kArm}, {"walk.smd", false, kArm}},
       {"body: body.txt", "  walk.txt <- walk.smd"}},
      {"no folder shared: unmatched, the model with its nodes named",
       {{"models/body.smd", true, kArm}, {"anims/walk.smd", false, kArm}},
       {"models/body: body.txt", "unmatched anims/walk.smd: nearest models/body.smd (apart) same"}},
      {"a model in SRC and an animation in a folder share none",
       {{"body.smd", true, kArm}, {"anims/walk.smd", false, kArm}},
       {"body: body.txt", "unmatched anims/walk.smd: nearest body.smd (apart) same"}},
      {"other nodes: the nearest model it could pair with, the first difference",
       {{"kbat/bate.smd", true, kThree}, {"kbat/anims/attack.smd", false, kArm}},
       {"kbat/bate: bate.txt", "unmatched kbat/anims/attack.smd: nearest kbat/bate.smd node 2"}},
      {"a parent differs; a same-count model preferred over a nearer one; its twin elsewhere",
       {{"x/a.smd", true, kArmElsewhere},
        {"x/y/c.smd", true, kThree},
        {"x/y/anim.smd", false, kArm},
        {"z/twin.smd", true, kArm}},
       {"x/a: a.txt", "x/y/c: c.txt", "z/twin: twin.txt",
        "unmatched x/y/anim.smd: nearest x/a.smd node 1; same nodes in z/twin.smd"}},
      {"an animation with no node list pairs with nothing, not even an empty model",
       {{"m/empty.smd", true, Nodes({})}, {"m/text.smd", false, NodeList{}}},
       {"m/empty: empty.txt", "unmatched m/text.smd"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Render(c.files), c.expected) << c.what;
  }
}

TEST(BatchPlan, TakenNamesGetTheFolderThenANumber) {
  const Lines plan = Render({
      {"props/box.smd", true, kArm},
      {"props/anims/box.smd", false, kArm},    // the model's text: box-anims.txt
      {"props/anims/idle.smd", false, kArm},   // idle.txt
      {"props/anims/scale.smd", false, kArm},  // scale.txt is taken
      {"props/more/idle.smd", false, kArm},    // idle-more.txt
      {"props/x/anims/idle.smd", false, kArm},
      {"props/y/anims/idle.smd", false, kArm},
      {"props/z/anims/idle.SMD", false, kArm},
      {"scale.smd", true, kLeg},  // a model's own text steps aside too
      {"cache.smd", false, kLeg},
      {"scale.SMD", false, kLeg},
  });
  const Lines expected = {
      "props/box: box.txt",
      "  box-anims.txt <- props/anims/box.smd",
      "  idle.txt <- props/anims/idle.smd",
      "  scale-anims.txt <- props/anims/scale.smd",
      "  idle-more.txt <- props/more/idle.smd",
      "  idle-anims.txt <- props/x/anims/idle.smd",
      "  idle-anims-2.txt <- props/y/anims/idle.smd",
      "  idle-anims-3.txt <- props/z/anims/idle.SMD",
      "scale: scale-2.txt",  // directly in SRC there is no folder to add
      "  cache.txt <- cache.smd",
      "  scale-3.txt <- scale.SMD",
  };
  EXPECT_EQ(plan, expected);
}

TEST(BatchPlan, AModelWhoseFolderIsTakenIsLeftOut) {
  std::vector<BatchSource> sources(3);
  sources[0].path = "m/body.SMD";
  sources[1].path = "m/body.smd";
  sources[2].path = "m/walk.smd";
  for (BatchSource& s : sources) s.nodes = kArm;
  sources[0].kind = sources[1].kind = SmdKind::Model;
  const BatchPlan plan = PlanBatch(sources);
  ASSERT_EQ(plan.models.size(), 2u);
  EXPECT_EQ(plan.models[0].directoryTakenBy, kNoSource);
  EXPECT_EQ(plan.models[0].animations.size(), 1u);
  EXPECT_EQ(plan.models[1].directoryTakenBy, 0u);
  EXPECT_TRUE(plan.models[1].animations.empty());
  EXPECT_EQ(plan.animationRuns, 1u);
}

TEST(BatchPlan, FoldersAreCountedWholeAndTheExtensionInAnyCase) {
  EXPECT_EQ(SharedFolders("a/b/c.smd", "a/b/d.smd"), 2u);
  EXPECT_EQ(SharedFolders("a/b/c.smd", "a/bc/d.smd"), 1u);
  EXPECT_EQ(SharedFolders("ab/c.smd", "a/c.smd"), 0u);
  EXPECT_EQ(SharedFolders("a/c.smd", "a.smd"), 0u);
  EXPECT_TRUE(CanPair("c.smd", "d.smd"));
  EXPECT_FALSE(CanPair("a/c.smd", "d.smd"));
  EXPECT_TRUE(HasSmdExtension("x.SmD"));
  EXPECT_FALSE(HasSmdExtension(".smd"));
  EXPECT_FALSE(HasSmdExtension("x.smd.txt"));
  EXPECT_EQ(WithoutSmdExtension("a.b/c.SMD"), "a.b/c");
}

}  // namespace
}  // namespace rigport::test
