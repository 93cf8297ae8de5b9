// The rewrite of rigkit fix: what changes, what stays, and that nothing else does.
#include <gtest/gtest.h>

#include "KitReferenceRules.hpp"
#include "kit/KitTestSupport.hpp"
#include "kit/smd/SmdFix.hpp"

namespace rigport::test {
namespace {

FixResult Fix(const std::string& bytes, bool bind = false) {
  FixOptions options;
  options.bindFromLinks = bind;
  return FixSmd(ReadSmdDocument(bytes), options);
}

// A small CR LF model with one line to vary, at index 12 (a vertex line),
// or anywhere through `at`.
std::vector<std::string> Model() {
  return {"version 1", "nodes",  "0 \"root\" -1",     "1 \"arm\" 0",       "end",
          "skeleton",  "time 0", "0 0 0 0 0 0 0",     "1 0 0 1 0 0 0",     "end",
          "triangles", "skin",   "0 0 0 0 0 0 1 0 0", "1 1 0 0 0 0 1 1 0", "1 0 1 0 0 0 1 0 1",
          "end"};
}

TEST(SmdFix, RewritesEachLineAsItsPlaceWants) {
  struct Case {
    std::size_t at;
    const char* line;
    const char* fixed;
    FixChange change;
  };
  const Case cases[] = {
      {1, "Nodes", "nodes", FixChange::Keywords},
      {4, "  END\t", "end", FixChange::Keywords},
      {5, "SKELETON", "skeleton", FixChange::Keywords},
      {6, " Time \t 0", "time 0", FixChange::Keywords},
      {0, "Version  1", "version 1", FixChange::Keywords},
      {10, "Triangles ", "triangles", FixChange::Keywords},
      {15, "   end", "end", FixChange::Keywords},
      {8, "1\t0 0\t\t1 0 0 0", "1 0 0 1 0 0 0", FixChange::Tabs},
      {8, "  1 0  0\t 1 0 0 0 \t", "  1 0  0 1 0 0 0 \t", FixChange::Tabs},  // ends stay
      {8, "1 0 0 1e0 0 0 -1.5E-3", "1 0 0 1 0 0 -0.0015", FixChange::Exponents},
      {12, "0 0 0 0 0 0 1 0 2.5e-1", "0 0 0 0 0 0 1 0 0.25", FixChange::Exponents},
  };
  for (const Case& c : cases) {
    std::vector<std::string> in = Model();
    in[c.at] = c.line;
    std::vector<std::string> want = Model();
    want[c.at] = c.fixed;
    const FixResult fixed = Fix(CrLf(in));
    EXPECT_EQ(fixed.bytes, CrLf(want)) << c.line;
    EXPECT_EQ(fixed.Of(c.change).lines, 1u) << c.line;
    EXPECT_EQ(fixed.Of(c.change).first[0], c.at) << c.line;
    EXPECT_EQ(fuzz::FixPromiseBroken(CrLf(in), fixed.bytes, false), "") << c.line;
  }
}

// The lines to rewrite are found by one scan across many lines: a tab or an
// exponent in any one of them, at any place, is found in that line and no
// other, whatever the line ends around it.
TEST(SmdFix, FindsTheOneLineToRewriteAmongMany) {
  std::vector<std::string> in = {"version 1", "nodes"};
  for (int k = 0; k < 30; ++k) in.push_back(std::to_string(k) + " \"n\" " + std::to_string(k - 1));
  in.insert(in.end(), {"end", "skeleton", "time 0"});
  const std::size_t firstPose = in.size();
  for (int k = 0; k < 30; ++k) {
    in.push_back(std::to_string(k) + " 1.500000 -2.250000 3.125000 0.500000 -0.750000 1.000000");
  }
  in.push_back("end");
  for (std::size_t line = firstPose; line < firstPose + 30; line += 7) {
    for (std::size_t at = 0; at < in[line].size(); ++at) {
      if (in[line][at] != ' ' && in[line][at] != '5') continue;
      std::vector<std::string> changed = in;
      changed[line][at] = in[line][at] == ' ' ? '\t' : 'e';
      std::string bytes;
      for (std::size_t k = 0; k < changed.size(); ++k)
        bytes += changed[k] + (k % 3 == 0 ? "\n" : "\r\n");
      const FixResult fixed = Fix(bytes);
      const FixChange change = in[line][at] == ' ' ? FixChange::Tabs : FixChange::ExponentsKept;
      const std::uint32_t lines = fixed.Of(change).lines + fixed.Of(FixChange::Exponents).lines;
      ASSERT_EQ(lines, 1u) << "line " << line << " byte " << at;
      const std::uint32_t first = fixed.Of(change).lines > 0
                                      ? fixed.Of(change).first[0]
                                      : fixed.Of(FixChange::Exponents).first[0];
      EXPECT_EQ(first, line) << "byte " << at;
    }
  }
}

TEST(SmdFix, LeavesWhatRigportReadsAsItIs) {
  // A material line is a name: case, blanks and tabs stay; an End material
  // too; node lines are never touched; a first field with an exponent stays.
  std::vector<std::string> in = Model();
  in[11] = " Skin\tTone ";
  in[2] = "0\t\"root\"\t-1";
  in[12] = "0e0 0 0 0 0 0 1 0 0";
  const std::string bytes = CrLf(in);
  const FixResult fixed = Fix(bytes);
  EXPECT_FALSE(fixed.changed);
  EXPECT_EQ(fixed.bytes, bytes);
  in[11] = "End";
  EXPECT_EQ(Fix(CrLf(in)).bytes, CrLf(in));
}

TEST(SmdFix, MakesEveryLineEndCrLfButKeepsAMissingLastOne) {
  const std::string in =
      "version 1\nnodes\r0 \"a\" -1\r\r\nend\r\nskeleton\ntime 0\n0 0 0 0 0 0 0\nend";
  const FixResult fixed = Fix(in);
  EXPECT_EQ(
      fixed.bytes,
      "version 1\r\nnodes\r\n0 \"a\" -1\r\nend\r\nskeleton\r\ntime 0\r\n0 0 0 0 0 0 0\r\nend");
  EXPECT_EQ(fixed.Of(FixChange::LineEnds).lines, 6u);  // all but the CR LF and the last line
  EXPECT_EQ(fixed.Of(FixChange::LineEnds).first[2], 2u);
  EXPECT_EQ(Fix(fixed.bytes).bytes, fixed.bytes);
  EXPECT_FALSE(Fix(fixed.bytes).changed);
}

TEST(SmdFix, KeepsAnExponentWhoseLineWouldPass255Characters) {
  std::vector<std::string> in = Model();
  const std::string pad(200, '0');
  // The first exponent fits; the second would take the line past 255.
  in[12] = "0 1e-5 0." + pad + " 0 0 0 1 1e-40 0";
  const FixResult fixed = Fix(CrLf(in));
  std::vector<std::string> want = Model();
  want[12] = "0 0.00001 0." + pad + " 0 0 0 1 1e-40 0";
  EXPECT_EQ(fixed.bytes, CrLf(want));
  EXPECT_EQ(fixed.Of(FixChange::Exponents).items, 1u);
  EXPECT_EQ(fixed.Of(FixChange::ExponentsKept).items, 1u);
  EXPECT_EQ(fixed.Of(FixChange::ExponentsKept).first[0], 12u);
}

TEST(SmdFix, BindsVertexLinesToTheirHeaviestLinkWhenAsked) {
  std::vector<std::string> in = Model();
  in[12] = "0 0 0 0 0 0 1 0 0 2 1 0.25 0 0.75";  // already bound to its heaviest
  in[13] = "0 1 0 0 0 0 1 1 0 2 1 0.6 0 0.4";
  in[14] = "0 0 1 0 0 0 1 0 1 1 1 1";
  const FixResult plain = Fix(CrLf(in));
  EXPECT_FALSE(plain.changed);
  const FixResult bound = Fix(CrLf(in), true);
  std::vector<std::string> want = in;
  want[13] = "1 1 0 0 0 0 1 1 0 2 1 0.6 0 0.4";
  want[14] = "1 0 1 0 0 0 1 0 1 1 1 1";
  EXPECT_EQ(bound.bytes, CrLf(want));
  EXPECT_EQ(bound.Of(FixChange::Bindings).lines, 2u);
  EXPECT_EQ(bound.otherLinks, 2u);  // one other link on each of the two-link lines
  EXPECT_EQ(fuzz::FixPromiseBroken(CrLf(in), bound.bytes, true), "");
  EXPECT_NE(fuzz::FixPromiseBroken(CrLf(in), bound.bytes, false), "");
}

TEST(SmdFix, TheMessyFixtureBecomesItsCleanTwin) {
  const std::string messy = TestData("messy.smd");
  const FixResult fixed = Fix(messy);
  EXPECT_EQ(fixed.bytes, TestData("messy-clean.smd"));
  EXPECT_EQ(fuzz::FixPromiseBroken(messy, fixed.bytes, false), "");
  EXPECT_EQ(fixed.Of(FixChange::Exponents).items, 6u);
}

}  // namespace
}  // namespace rigport::test

namespace rigport::test {
namespace {

// The fix that gives its input back as it copies it: whatever it gives
// back is spoilt at once here, and it still writes what FixSmd writes, so it
// never reads a byte after giving it back.
TEST(SmdFix, GivingTheInputBackAsItGoesWritesTheSameBytes) {
  std::vector<std::string> lines = Model();
  lines.pop_back();
  for (int t = 0; t < 30000; ++t) {
    lines.insert(lines.end(), {"skin", "0 0.000000 0.000000 0.000000 0.000000 0.000000 1 0 0",
                               "1 1.000000 0.000000 0.000000 0.000000 0.000000 1 1 0",
                               "1 0.000000 1.000000 0.000000 0.000000 0.000000 1 0 1"});
  }
  lines.push_back("end");
  std::vector<std::string> keywordOnly = lines;
  keywordOnly[1] = "Nodes";  // one change near the top, then megabytes copied as they are
  std::vector<std::string> tabs = lines;
  tabs.back() = "  end";
  tabs[lines.size() - 2] = "1\t0 1 0 0 0 1 0 1";
  const std::string inputs[] = {Lf(lines), CrLf(keywordOnly), CrLf(tabs), CrLf(lines)};
  for (const std::string& input : inputs) {
    ASSERT_GT(input.size(), std::size_t{3} << 20);
    const FixResult expected = FixSmd(ReadSmdDocument(input), FixOptions{});
    std::string spoilt = input;
    const SmdDocument doc = ReadSmdDocument(spoilt);
    std::size_t givenBack = 0;
    const FixResult fixed = FixSmdReleasing(doc, FixOptions{}, [&](std::size_t offset) {
      EXPECT_GE(offset, givenBack);
      std::fill(spoilt.begin() + static_cast<std::ptrdiff_t>(givenBack),
                spoilt.begin() + static_cast<std::ptrdiff_t>(offset), '#');
      givenBack = offset;
    });
    EXPECT_EQ(fixed.changed, expected.changed);
    if (!expected.changed) {
      EXPECT_EQ(fixed.bytes, "");  // the input is the fixed file
      EXPECT_EQ(givenBack, 0u) << "nothing is given back when nothing is copied";
      continue;
    }
    EXPECT_GT(givenBack, std::size_t{2} << 20) << "the input goes back as the fix copies it";
    EXPECT_TRUE(fixed.bytes == expected.bytes);
  }
}

}  // namespace
}  // namespace rigport::test
