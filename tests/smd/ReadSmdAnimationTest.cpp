/*
 * Checks how the text of an animation becomes a PoseTable and how the reading stops when it
 * cannot. The text is read twice: a counting pass finds the numbers of nodes and frames, which
 * size the table, and a filling pass then stores a position and a rotation for each node of each
 * frame. Small builders make the text, ReadFromText hands it to both passes, and EntryValues
 * flattens an entry for comparison; where a stop is expected, the RunError comes from ReadError or
 * a try block. The two passes look for their first frame in different places, so they can
 * disagree, and later tests depend on that.
 */
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "base/RunError.hpp"
#include "smd/ReadSmdAnimation.hpp"
#include "support/TestContext.hpp"
#include "support/TestSupport.hpp"

namespace rigport {
namespace {

using test::CrLf;
using Values = std::array<float, 6>;  // position x, y, z, rotation x, y, z

// Reads the same bytes in both passes, as a file read twice would.
void ReadFromText(const std::string& text, PoseTable& animation) {
  // The name given here is the one error details begin with, so the tests can look for "anim.smd:
  // line N". An error from the reader passes straight through to the caller.
  TextFile counting = TextFileFromBytes(test::QuietContext().blocks, "anim.smd", text);
  TextFile filling = TextFileFromBytes(test::QuietContext().blocks, "anim.smd", text);
  ReadSmdAnimation(test::QuietContext(), counting, filling, animation);
}

// The error a reading of text stops with; fails the test when there is none.
RunError ReadError(const std::string& text) {
  PoseTable animation;
  try {
    ReadFromText(text, animation);
  } catch (const RunError& error) {
    return error;
  }
  // ADD_FAILURE records the failure but does not leave the function, so an error must still be
  // returned, and the caller's own checks then run on it.
  ADD_FAILURE() << "no error for:\n" << text;
  return RunError(0, 0, "");
}

// Entry e is node e % nodeCount of frame e / nodeCount: with 2 nodes, entry 3 is node 1 of frame
// 1. e must be below entryCount, as both arrays are null when there are no entries.
Values EntryValues(const PoseTable& animation, std::size_t e) {
  const Vector3& p = animation.positions[e];
  const Vector3& r = animation.rotations[e];
  return {p.x, p.y, p.z, r.x, r.y, r.z};
}

// An animation of the given node list and lines after "time 0" (closing "end" included).
std::string Animation(std::size_t nodes, const std::vector<std::string>& afterTime0) {
  // The lines of afterTime0 begin on line nodes + 6 of the file: two lines before the node list,
  // then the list, "end", "skeleton" and "time 0".
  std::vector<std::string> lines = {"version 1", "nodes"};
  for (std::size_t n = 0; n < nodes; ++n) {
    lines.push_back(std::to_string(n) + " \"bone\" -1");
  }
  lines.insert(lines.end(), {"end", "skeleton", "time 0"});
  lines.insert(lines.end(), afterTime0.begin(), afterTime0.end());
  return CrLf(lines);
}

TEST(ReadSmdAnimation, StoresEntriesFrameByFrameInNodeOrder) {
  PoseTable animation;
  ReadFromText(Animation(2, {"0 1 2 3 0.1 0.2 0.3", "1 4 5 6 0.4 0.5 0.6", "time 1",
                             "0 7 8 9 0.7 0.8 0.9", "1 10 11 12 1 1.1 1.2", "end"}),
               animation);
  EXPECT_EQ(animation.nodeCount, 2);
  EXPECT_EQ(animation.frameCount, 2);
  // Two nodes times two frames; the "time 1" line between the blocks makes no entry.
  EXPECT_EQ(animation.entryCount, 4);
  EXPECT_EQ(EntryValues(animation, 0), (Values{1, 2, 3, 0.1f, 0.2f, 0.3f}));
  EXPECT_EQ(EntryValues(animation, 1), (Values{4, 5, 6, 0.4f, 0.5f, 0.6f}));
  EXPECT_EQ(EntryValues(animation, 2), (Values{7, 8, 9, 0.7f, 0.8f, 0.9f}));
  EXPECT_EQ(EntryValues(animation, 3), (Values{10, 11, 12, 1, 1.1f, 1.2f}));
}

TEST(ReadSmdAnimation, PlaceInBlockDecidesTheNodeAndSeparatorsAreNotRead) {
  // Node numbers reversed, a separator that is no time line, a comment first.
  PoseTable animation;
  // The number 7 names no node of this file, yet its lines are stored like the others, since the
  // first field has no say in where a pose goes.
  ReadFromText("// made by hand\r\n" + Animation(2, {"1 1 1 1 1 1 1", "0 2 2 2 2 2 2", "anything",
                                                     "7 3 3 3 3 3 3", "7 4 4 4 4 4 4", "end"}),
               animation);
  ASSERT_EQ(animation.entryCount, 4);
  for (std::size_t e = 0; e < 4; ++e) {
    // The poses are numbered 1 to 4 in file order, so entry e must hold e + 1 throughout; sorting
    // by node number would swap entries 0 and 1.
    const float v = static_cast<float>(e + 1);
    EXPECT_EQ(EntryValues(animation, e), (Values{v, v, v, v, v, v})) << "entry " << e;
  }
}

TEST(ReadSmdAnimation, SingleFrame) {
  PoseTable animation;
  ReadFromText(Animation(3, {"0 1 0 0 0 0 0", "1 2 0 0 0 0 0", "2 3 0 0 0 0 0", "end"}), animation);
  EXPECT_EQ(animation.nodeCount, 3);
  // The "end" stands where a separator would, directly after the first block, and closes the
  // animation with one frame.
  EXPECT_EQ(animation.frameCount, 1);
  EXPECT_EQ(animation.entryCount, 3);
  EXPECT_EQ(animation.positions[2].x, 3.0f);
}

TEST(ReadSmdAnimation, WithoutNodesEveryLineUpToEndIsAFrame) {
  PoseTable animation;
  // With no nodes a frame has no pose lines, so each line after "time 0" is a separator that opens
  // another frame until "end" comes. The three lines here, the empty one among them, make 1 + 3 =
  // 4 frames.
  ReadFromText(Animation(0, {"0 1 2 3 4 5 6", "time 1", "", "end"}), animation);
  EXPECT_EQ(animation.nodeCount, 0);
  EXPECT_EQ(animation.frameCount, 4);
  EXPECT_EQ(animation.entryCount, 0);
  // Four frames of no nodes need no room, so no arrays are made; code using the table must look at
  // entryCount before it touches them.
  EXPECT_EQ(animation.positions, nullptr);
  EXPECT_EQ(animation.rotations, nullptr);
}

// The first field is the node number and is not stored; the next six are the values. With tabs
// inside, the whole line is that first field, so all six values are missing and become 0. A comma
// works as a decimal point, and a word such as x gives 0.
TEST(ReadSmdAnimation, PoseLineFields) {
  const struct {
    const char* line;
    Values values;
  } cases[] = {
      {"   0 1.5 -2 3", {1.5f, -2, 3, 0, 0, 0}},  // leading blanks, fields missing
      {"0   1.5    -2  3   0.5 0.25  -1   ", {1.5f, -2, 3, 0.5f, 0.25f, -1}},
      {"\t0 1 2 3 4 5 6\t", {1, 2, 3, 4, 5, 6}},       // outer tabs are trimmed
      {"0\t1\t2\t3\t4\t5\t6", {0, 0, 0, 0, 0, 0}},     // tabs inside: one field
      {"0 1.5e-005 2 1E3 4 5 6", {0, 2, 0, 4, 5, 6}},  // exponents read as 0
      {"0 1 2 3 4 5 6 7 8 9", {1, 2, 3, 4, 5, 6}},     // extra fields ignored
      {"0 1,5 x -.5 +3 - 5.", {1.5f, 0, -0.5f, 3, -0.0f, 5}},
      {"", {0, 0, 0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    // A new table for each case, so a value left from the line before cannot pass for one just
    // read.
    PoseTable animation;
    ReadFromText(Animation(1, {c.line, "end"}), animation);
    ASSERT_EQ(animation.entryCount, 1) << c.line;
    EXPECT_EQ(EntryValues(animation, 0), c.values) << '"' << c.line << '"';
  }
}

TEST(ReadSmdAnimation, TimeZeroWithATrailingBlankIsNotTheStart) {
  PoseTable animation;
  ReadFromText(CrLf({"nodes", "0 a -1", "end", "skeleton", "time 0 ", "0 9 9 9 9 9 9", "time 0",
                     "0 1 2 3 4 5 6", "end"}),
               animation);
  ASSERT_EQ(animation.frameCount, 1);
  EXPECT_EQ(EntryValues(animation, 0), (Values{1, 2, 3, 4, 5, 6}));

  const std::string onlyTrailing =
      CrLf({"nodes", "0 a -1", "end", "skeleton", "time 0 ", "0 1 1 1 0 0 0", "end"});
  const RunError error = ReadError(onlyTrailing);
  EXPECT_EQ(error.Number(), kErrorShortRead);
  EXPECT_NE(error.Detail().find("line 5 reads \"time 0 \", but keyword lines must match exactly"),
            std::string::npos)
      << error.Detail();
}

TEST(ReadSmdAnimation, EndOfFileStopsWithError100AndSaysWhy) {
  const std::string lfOnly =
      "version 1\nnodes\n0 a -1\nend\nskeleton\ntime 0\n0 1 2 3 4 5 6\nend\n";
  const struct {
    const char* name;
    std::string text;
    std::vector<std::string> detailParts;
  } cases[] = {
      {"no nodes line", CrLf({"version 1", "skeleton"}), {"anim.smd: line 2: ", "\"nodes\""}},
      {"LF-only line ends",
       lfOnly,
       {"anim.smd: line 1: ", "lines end in LF only",
        "rigport reads lines ended by CR or CR LF (rigkit fix IN OUT makes a copy rigport reads)"}},
      {"nodes in upper case",
       CrLf({"version 1", "Nodes", "0 a -1", "end"}),
       {"line 2 reads \"Nodes\", but keyword lines must match exactly"}},
      {"node list without end",
       CrLf({"nodes", "0 a -1", "1 b 0"}),
       {"anim.smd: line 3: ", "\"end\""}},
      {"node list closed by an indented end",
       CrLf({"nodes", "0 a -1", "  end", "time 0"}),
       {"line 3 reads \"  end\", but keyword lines must match exactly"}},
      {"no time 0",
       CrLf({"nodes", "0 a -1", "end", "skeleton", "time 1", "0 1 1 1 0 0 0", "end"}),
       {"anim.smd: line 7: ", "\"time 0\""}},
      {"no closing end",
       CrLf({"nodes", "0 a -1", "end", "time 0", "0 1 1 1 0 0 0", "time 1", "0 1 1 1 0 0 0"}),
       {"anim.smd: line 7: ", "\"end\""}},
      {"closing end in upper case",
       CrLf({"nodes", "0 a -1", "end", "time 0", "0 1 1 1 0 0 0", "END"}),
       {"line 6 reads \"END\", but keyword lines must match exactly"}},
      {"frame block shorter than the node list",
       CrLf({"nodes", "0 a -1", "1 b 0", "end", "time 0", "0 1 1 1 0 0 0", "end"}),
       {"anim.smd: line 7: ", "\"end\""}},
      {"empty file", "", {"anim.smd: ", "\"nodes\""}},
  };
  for (const auto& c : cases) {
    const RunError error = ReadError(c.text);
    EXPECT_EQ(error.Number(), kErrorShortRead) << c.name;
    // Each part is searched for separately, so the rest of the wording can change without breaking
    // the test.
    for (const std::string& part : c.detailParts) {
      EXPECT_NE(error.Detail().find(part), std::string::npos)
          << c.name << ": \"" << part << "\" not in: " << error.Detail();
    }
  }
}

TEST(ReadSmdAnimation, AShortFrameBlockIsNamedAsSuch) {
  // The block is one line short, so the "end" is read as node 1's pose line:
  // that "end" matches exactly and must not be named as a near miss.
  const RunError error =
      ReadError(CrLf({"nodes", "0 a -1", "1 b 0", "end", "time 0", "0 1 1 1 0 0 0", "end"}));
  EXPECT_EQ(error.Number(), kErrorShortRead);
  EXPECT_EQ(error.Detail().find("must match exactly"), std::string::npos) << error.Detail();
  EXPECT_NE(error.Detail().find("the \"end\" on line 7 was read as a pose line, so a frame "
                                "block has fewer lines than the 2 nodes"),
            std::string::npos)
      << error.Detail();
}

// nodes node lines, then frames frames whose poses are all "0 1 2 3 4 5 6".
std::string SizedAnimation(std::size_t nodes, std::size_t frames) {
  // With frames 0 the text stops after "time 0" with no "end", and the caller has to close it.
  std::string text = "nodes\r\n";
  for (std::size_t n = 0; n < nodes; ++n) text += "0 a -1\r\n";
  text += "end\r\ntime 0\r\n";
  for (std::size_t f = 0; f < frames; ++f) {
    for (std::size_t n = 0; n < nodes; ++n) text += "0 1 2 3 4 5 6\r\n";
    // The last frame is closed by "end" and the others by "time 1". The number is the same each
    // time, as separators are not read.
    text += f + 1 < frames ? "time 1\r\n" : "end\r\n";
  }
  return text;
}

TEST(ReadSmdAnimation, CountsBeyond16BitsAreError201) {
  // The limit of 65535 holds for node lines, for frames and for their product: 255 * 257 is
  // exactly 65535, while 256 * 256 is one more although each factor is small.
  const struct {
    std::size_t nodes, frames;
    bool fits;
  } cases[] = {
      {255, 257, true},                      // 65535 entries
      {256, 256, false},                     // 65536 entries
      {0, 65535, true},                      // frames alone
      {0, 65536, false}, {65536, 0, false},  // node lines alone; no frame is needed to refuse them
  };
  for (const auto& c : cases) {
    std::string text = SizedAnimation(c.nodes, c.frames);
    // Closes the text that SizedAnimation leaves open. One pose line is far too few for 65536
    // nodes, so a reader that went on to the frames would report a short read; the range error
    // expected below shows that it stops at the node count.
    if (c.frames == 0) text += "0 1 2 3 4 5 6\r\nend\r\n";
    PoseTable animation;
    if (c.fits) {
      EXPECT_NO_THROW(ReadFromText(text, animation)) << c.nodes << " x " << c.frames;
      EXPECT_EQ(animation.frameCount, c.frames);
      EXPECT_EQ(animation.entryCount, c.nodes * c.frames);
      // With 0 nodes and 65535 frames there is no last entry to look at and no array to look in.
      if (animation.entryCount > 0) {
        // The last entry, 65534 in the largest case, is the one that would be wrong if an index
        // were cut short near the limit.
        EXPECT_EQ(EntryValues(animation, animation.entryCount - 1u), (Values{1, 2, 3, 4, 5, 6}));
      }
    } else {
      try {
        ReadFromText(text, animation);
        ADD_FAILURE() << c.nodes << " x " << c.frames << " was accepted";
      } catch (const RunError& error) {
        EXPECT_EQ(error.Number(), kErrorRange) << c.nodes << " x " << c.frames;
        EXPECT_NE(error.Detail().find("65535"), std::string::npos) << error.Detail();
      }
    }
  }
}

TEST(ReadSmdAnimation, FillingPassStartsAtTheFirstTimeZeroOfTheFile) {
  // Counting: 1 node, then 2 frames after the node list. Filling: the "time 0"
  // above the node list has 1 frame, so frame 1 is never reached.
  PoseTable fewer;
  // Counting gives 1 node times 2 frames, so 2 entries. Filling takes its one frame from the early
  // block, which "end" closes, and so the poses of nines are never stored.
  ReadFromText(CrLf({"time 0", "0 1 2 3 4 5 6", "end", "nodes", "0 a -1", "end", "time 0",
                     "0 9 9 9 9 9 9", "time 1", "0 9 9 9 9 9 9", "end"}),
               fewer);
  ASSERT_EQ(fewer.entryCount, 2);
  EXPECT_EQ(EntryValues(fewer, 0), (Values{1, 2, 3, 4, 5, 6}));
  // The entry that was never filled must read as zeros, so the table has to be cleared when it is
  // made.
  EXPECT_EQ(EntryValues(fewer, 1), (Values{0, 0, 0, 0, 0, 0}));

  // The early block has 3 frames where 1 was counted.
  const RunError more = ReadError(
      CrLf({"time 0", "0 1 1 1 1 1 1", "time 1", "0 2 2 2 2 2 2", "time 2", "0 3 3 3 3 3 3", "end",
            "nodes", "0 a -1", "end", "time 0", "0 9 9 9 9 9 9", "end"}));
  EXPECT_EQ(more.Number(), kErrorRange);
  EXPECT_NE(more.Detail().find("1 counted"), std::string::npos) << more.Detail();

  // Without nodes nothing is written, so extra frames are harmless.
  PoseTable empty;
  // The early block makes four frames and the counted one makes one. With no nodes neither has a
  // pose to store, so there is nothing to stop for, and frameCount keeps the counted value.
  EXPECT_NO_THROW(
      ReadFromText(CrLf({"time 0", "a", "b", "c", "end", "nodes", "end", "time 0", "end"}), empty));
  EXPECT_EQ(empty.frameCount, 1);
}

TEST(ReadSmdAnimation, PassesThatDisagreeNeverWritePastTheTables) {
  // Different bytes per pass, as when the file changes between the two reads.
  const std::string counted = SizedAnimation(2, 1);
  // The counting text sizes the table for 2 * 1 = 2 entries, while this one brings 2 * 5 = 10. The
  // filling pass must therefore check against the counted size and not trust the frames it meets.
  const std::string filled = SizedAnimation(2, 5);
  TextFile counting = TextFileFromBytes(test::QuietContext().blocks, "anim.smd", counted);
  TextFile filling = TextFileFromBytes(test::QuietContext().blocks, "anim.smd", filled);
  PoseTable animation;
  try {
    ReadSmdAnimation(test::QuietContext(), counting, filling, animation);
    ADD_FAILURE() << "5 frames filled into a table sized for 1";
  } catch (const RunError& error) {
    EXPECT_EQ(error.Number(), kErrorRange);
  }
}

TEST(ReadSmdAnimation, ReadsAFileAndStopsWithError2WhenItIsMissing) {
  test::TempDir dir;
  dir.Write("a.smd", Animation(1, {"0 1 2 3 4 5 6", "end"}));
  const Context& context = test::QuietContext();
  PoseTable animation;
  // Uses the overload that takes one opened file, so the whole path from a file on disk is tried
  // and not only text held in memory.
  ReadSmdAnimation(context,
                   OpenTextFile(context.blocks, dir.PathOf("a.smd"), site::kAnimationCountingPass),
                   animation);
  ASSERT_EQ(animation.entryCount, 1);
  EXPECT_EQ(EntryValues(animation, 0), (Values{1, 2, 3, 4, 5, 6}));
  try {
    // The file is opened as an argument of the call, inside the try block, so an error from the
    // opening is caught here as well as one from the reading.
    ReadSmdAnimation(
        context,
        OpenTextFile(context.blocks, dir.PathOf("missing.smd"), site::kAnimationCountingPass),
        animation);
    ADD_FAILURE() << "missing file accepted";
  } catch (const RunError& error) {
    EXPECT_EQ(error.Number(), 2);
  }
}

}  // namespace
}  // namespace rigport
