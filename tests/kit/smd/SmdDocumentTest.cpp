// The lenient reader: lines with any line end, roles by place, and what it
// picks out for the commands.
#include <gtest/gtest.h>

#include "KitMendingReference.hpp"
#include "kit/KitTestSupport.hpp"
#include "kit/smd/SmdDocument.hpp"
#include "kit/smd/SmdFix.hpp"

namespace rigport::test {
namespace {

std::vector<LineRole> Roles(const SmdDocument& doc) {
  std::vector<LineRole> roles;
  for (const SmdLine& line : doc.lines) roles.push_back(line.role);
  return roles;
}

TEST(SmdDocument, SplitsLinesAtEveryLineEndAndCountsTheDoubledCrAsOne) {
  const std::string bytes = "a\nb\r\nc\rd\r\r\ne";
  const SmdDocument doc = ReadSmdDocument(bytes);
  ASSERT_EQ(doc.LineCount(), 5u);
  const char* texts[] = {"a", "b", "c", "d", "e"};
  const LineEnd ends[] = {LineEnd::Lf, LineEnd::CrLf, LineEnd::Cr, LineEnd::CrCrLf, LineEnd::None};
  for (std::uint32_t i = 0; i < 5; ++i) {
    EXPECT_EQ(doc.Text(i), texts[i]);
    EXPECT_EQ(doc.lines[i].end, ends[i]);
  }
  EXPECT_EQ(doc.lineEnds.count[static_cast<int>(LineEnd::CrCrLf)], 1u);
  EXPECT_EQ(doc.lineEnds.firstLine[static_cast<int>(LineEnd::Cr)], 2u);
  // A line end at the end of the file leaves no empty line after it; CR CR
  // without LF is two CR line ends.
  EXPECT_EQ(ReadSmdDocument("x\r\n").LineCount(), 1u);
  EXPECT_EQ(ReadSmdDocument("").LineCount(), 0u);
  EXPECT_EQ(ReadSmdDocument("x\r\r").LineCount(), 2u);
  EXPECT_EQ(ReadSmdDocument("\n\n").LineCount(), 2u);
}

struct SplitLine {
  std::size_t begin, length;
  LineEnd end;
  bool operator==(const SplitLine&) const = default;
};

// The lines of bytes found byte by byte.
std::vector<SplitLine> SplitByteByByte(std::string_view bytes) {
  std::vector<SplitLine> lines;
  for (std::size_t p = 0; p < bytes.size();) {
    std::size_t stop = p;
    while (stop < bytes.size() && bytes[stop] != '\r' && bytes[stop] != '\n') ++stop;
    const std::string_view rest = bytes.substr(stop);
    LineEnd end = LineEnd::None;
    std::size_t size = 0;
    if (rest.starts_with("\r\r\n")) {
      end = LineEnd::CrCrLf, size = 3;
    } else if (rest.starts_with("\r\n")) {
      end = LineEnd::CrLf, size = 2;
    } else if (rest.starts_with("\r")) {
      end = LineEnd::Cr, size = 1;
    } else if (rest.starts_with("\n")) {
      end = LineEnd::Lf, size = 1;
    }
    lines.push_back({p, stop - p, end});
    p = stop + size;
  }
  return lines;
}

// Line ends are found 64 bytes a look: every kind of end at every place in
// a look and across two, lines longer than a look, and a short tail.
TEST(SmdDocument, SplitsLinesAtEveryPlaceOfALongBuffer) {
  const char* const kinds[] = {"\n", "\r\n", "\r", "\r\r\n", "\n\r"};
  std::string bytes;
  for (std::size_t length = 0; length < 150; ++length) {
    bytes.append(length, static_cast<char>('a' + length % 26));
    bytes += kinds[length % 5];
  }
  bytes += "tail";
  // Every start offset too, so that the looks fall at every place.
  for (std::size_t from = 0; from < 64; ++from) {
    const std::string_view view = std::string_view(bytes).substr(from);
    // The reading with the verdict passes over the mendable bytes (here
    // every e) in the same looks.
    for (const SmdReading reading : {SmdReading::Lines, SmdReading::WithVerdict}) {
      const SmdDocument doc = ReadSmdDocument(view, reading);
      std::vector<SplitLine> found;
      for (const SmdLine& line : doc.lines) found.push_back({line.begin, line.length, line.end});
      ASSERT_EQ(found, SplitByteByByte(view)) << "from " << from;
    }
  }
}

TEST(SmdDocument, GivesEveryLineTheRoleOfItsPlace) {
  const std::string bytes = Lf({
      "// made by hand",  // 0
      "Version  1",       // 1
      "NODES",            // 2
      "0 \"root\" -1",    // 3
      "  End",            // 4
      "skeleton",         // 5
      "  TIME 0",         // 6
      "0 0 0 0 0 0 0",    // 7
      "time 1 // late",   // 8
      "0 1 0 0 0 0 0",    // 9
      " end ",            // 10
      "triangles",        // 11
      "END",              // 12: a material named END
      "0 0 0 0 0 0 1 0 0",
      "end",                // 14: in a vertex place it closes too, cutting the triangle
      "0 0 0 0 0 0 1 0 0",  // 15: outside every section
      "\tend\t",            // 16: an end with nothing to close
      "vertexanimation",
      "time 0",
      "end",
  });
  const SmdDocument doc = ReadSmdDocument(bytes);
  using R = LineRole;
  const std::vector<LineRole> expected = {
      R::Outside,   R::Version, R::NodesKeyword, R::Node,    R::End,     R::SkeletonKeyword,
      R::Time,      R::Pose,    R::Time,         R::Pose,    R::End,     R::TrianglesKeyword,
      R::Material,  R::Vertex,  R::End,          R::Outside, R::Outside, R::OtherKeyword,
      R::OtherLine, R::End};
  EXPECT_EQ(Roles(doc), expected);
  EXPECT_TRUE(doc.lines[1].keywordForm);
  EXPECT_TRUE(doc.lines[6].keywordForm);
  EXPECT_FALSE(doc.lines[8].keywordForm);  // a time line with more after its number
  EXPECT_EQ(doc.kind, SmdKind::Model);
  EXPECT_EQ(doc.cutTriangleLines, 2u);
  EXPECT_TRUE(doc.triangles.empty());
  ASSERT_EQ(doc.frames.size(), 2u);
  EXPECT_EQ(doc.frames[0].timeLine, 6u);
  EXPECT_EQ(doc.frames[1].time, 1);
  EXPECT_EQ(doc.frames[1].firstPose, 9u);
  EXPECT_EQ(doc.BasePose(), &doc.frames[0]);
  ASSERT_EQ(doc.sections.size(), 4u);
  EXPECT_EQ(doc.sections[2].endLine, 14u);
  EXPECT_EQ(doc.sections[3].kind, SectionKind::Other);
}

TEST(SmdDocument, ClosesAListAtTheNextSectionWhenItsEndIsMissing) {
  const std::string bytes =
      Lf({"nodes", "0 \"a\" -1", "time 0", "0 0 0 0 0 0 0", "triangles", "m", "0 0 0 0 0 0 1 0 0",
          "0 0 0 0 0 0 1 0 0", "0 0 0 0 0 0 1 0 0", "end"});
  const SmdDocument doc = ReadSmdDocument(bytes);
  ASSERT_EQ(doc.sections.size(), 3u);
  EXPECT_TRUE(doc.sections[0].closedByKeyword);
  EXPECT_EQ(doc.sections[0].endLine, kNoLine);
  EXPECT_EQ(doc.sections[1].kind, SectionKind::Skeleton);
  EXPECT_EQ(doc.sections[1].keywordLine, kNoLine);  // opened by its time line
  EXPECT_TRUE(doc.sections[1].closedByKeyword);
  EXPECT_EQ(doc.nodes.size(), 1u);
  ASSERT_EQ(doc.frames.size(), 1u);
  EXPECT_EQ(doc.frames[0].poseCount, 1u);
  ASSERT_EQ(doc.triangles.size(), 1u);
  EXPECT_EQ(doc.triangles[0].materialLine, 5u);
}

TEST(SmdDocument, ReadsNodeLinesWithAndWithoutQuotes) {
  const std::string bytes = Lf({"nodes", "0 \"Bip01 Pelvis\" -1", "1 \"\" 0", "3 bare 1",
                                "x \"open", "  7\t\"t\"\t2", "end"});
  const SmdDocument doc = ReadSmdDocument(bytes);
  ASSERT_EQ(doc.nodes.size(), 5u);
  EXPECT_EQ(doc.nodes[0].name, "Bip01 Pelvis");
  EXPECT_EQ(doc.nodes[0].parent, -1);
  EXPECT_TRUE(doc.nodes[0].quoted);
  EXPECT_EQ(doc.nodes[1].name, "");
  EXPECT_TRUE(doc.nodes[1].parentValid);
  EXPECT_EQ(doc.nodes[2].number, 3);
  EXPECT_FALSE(doc.nodes[2].quoted);
  EXPECT_EQ(doc.nodes[2].name, "bare");
  EXPECT_EQ(doc.nodes[2].parent, 1);
  EXPECT_FALSE(doc.nodes[3].numberValid);
  EXPECT_FALSE(doc.nodes[3].parentValid);
  EXPECT_EQ(doc.nodes[4].number, 7);
  EXPECT_EQ(doc.nodes[4].parent, 2);
  EXPECT_EQ(doc.nodes[4].line, 5u);
}

TEST(SmdDocument, TakesTheHeaviestWeightLinkByExactValue) {
  struct Case {
    const char* line;
    std::uint32_t count;
    std::uint32_t heaviest;
  };
  const Case cases[] = {
      {"0 0 0 0 0 0 1 0 0", 0, 0},
      {"0 0 0 0 0 0 1 0 0 0", 0, 0},
      {"0 0 0 0 0 0 1 0 0 1 4 1.0", 1, 0},
      {"0 0 0 0 0 0 1 0 0 2 4 0.25 5 0.75", 2, 1},
      {"0 0 0 0 0 0 1 0 0 2 4 0.5 5 0.50", 2, 0},  // a tie: the first
      {"0 0 0 0 0 0 1 0 0 3 4 0.3 5 0.30000001 6 3e-1", 3, 1},
      {"0 0 0 0 0 0 1 0 0 3 4 0.5 5 0.5", 2, 0},   // fewer links than declared
      {"0 0 0 0 0 0 1 0 0 2 4 x 5 0.1", 2, 1},     // a weight that is no number loses
      {"0 0 0 0 0 0 1 0 0 $2 4 0.5 5 0.7", 0, 0},  // the count in decimal digits only
  };
  for (const Case& c : cases) {
    std::string_view words[32];
    const std::size_t n = SplitWords(c.line, words, 32);
    const VertexLinks links = ReadVertexLinks(words, n);
    EXPECT_EQ(links.count, c.count) << c.line;
    EXPECT_EQ(links.heaviest, c.heaviest) << c.line;
  }
}

TEST(SmdDocument, FormsKeywordsOnlyFromKeywordText) {
  char buffer[256];
  EXPECT_EQ(NormalKeywordForm("  Time \t 0 ", buffer), "time 0");
  EXPECT_EQ(NormalKeywordForm("VERSION 1", buffer), "version 1");
  EXPECT_EQ(NormalKeywordForm("eNd", buffer), "end");
  EXPECT_EQ(NormalKeywordForm("time", buffer), "");
  EXPECT_EQ(NormalKeywordForm("time 0 1", buffer), "");
  EXPECT_EQ(NormalKeywordForm("time x", buffer), "");
  EXPECT_EQ(NormalKeywordForm("time $0", buffer), "");  // decimal digits only
  EXPECT_EQ(NormalKeywordForm("time -1", buffer), "time -1");
  EXPECT_EQ(NormalKeywordForm("end of it", buffer), "");
  EXPECT_EQ(NormalKeywordForm(std::string(300, ' ') + "nodes", buffer), "nodes");
}

// The verdict of each reading that works it out, held to the plain one
// worked out from the document's lines after the reading; the outline's
// kind and nodes, where it has them, are the document's.
bool NoMending(std::string_view bytes) {
  const SmdDocument doc = ReadSmdDocument(bytes);
  EXPECT_EQ(fuzz::VerdictMismatch(bytes, doc), "");
  return fuzz::ReferenceNeedsNoMending(doc);
}

// NeedsNoMending stands in for the fix: whenever it says so, the fix
// changes nothing. It answers for the whole file from one scan of the data
// lines, so a line to mend is looked for at several places among many.
TEST(SmdDocument, NeedsNoMendingOnlyWhereTheFixChangesNothing) {
  const std::vector<std::string> model = {"version 1",
                                          "nodes",
                                          "0 \"root\" -1",
                                          "1 \"arm\" 0",
                                          "end",
                                          "skeleton",
                                          "time 0",
                                          "0 0 0 0 0 0 0",
                                          "1 0 0 1 0 0 0",
                                          "end",
                                          "triangles",
                                          "skin",
                                          "0 0 0 0 0 0 1 0 0",
                                          "1 1 0 0 0 0 1 1 0",
                                          "1 0 1 0 0 0 1 0 1",
                                          "end",
                                          "skeleton",
                                          "time 1",
                                          "0 0 0 0 0 0 0",
                                          "end"};
  struct Case {
    std::size_t at;  // the line replaced
    const char* line;
    bool needsNoMending;
    bool fixChanges;
  };
  const Case cases[] = {
      {0, "version 1", true, false},
      {11, " Skin\tTone e\xC3\xA9 ", true, false},  // a material is a name
      {2,
       "0\t\"r\xC3\xA9"
       "e\" -1",
       true, false},  // node lines are left alone
      {12, "0 0 0 0 0 0 1 0 0 1 0 1", true, false},
      {1, "Nodes", false, true},
      {4, " end", false, true},
      {6, "time  0", false, true},
      {17, "TIME 1", false, true},  // in a second skeleton
      {0, "version 1 ", false, true},
      {15, "end ", false, true},
      {8, "1\t0 0 1 0 0 0", false, true},
      {13, "1 1 0 0 0 0 1 1 2.5e-1", false, true},
      {14, "1 0 1 0 0 0 1 0 1E0", false, true},
      {18, "0 0 0 0 0 0 \xC3\xA9", false, false},  // looked at, left as it is
      {12, "0 0 0 0 0 0 1 0 0\t", false, false},   // a tab after the last word stays
  };
  for (const Case& c : cases) {
    std::vector<std::string> lines = model;
    lines[c.at] = c.line;
    const std::string bytes = CrLf(lines);
    EXPECT_EQ(NoMending(bytes), c.needsNoMending) << c.line;
    EXPECT_EQ(FixSmd(ReadSmdDocument(bytes), FixOptions{}).changed, c.fixChanges) << c.line;
  }
  // Line ends: any but CR LF needs mending, a last line without one does not.
  std::string bytes = CrLf(model);
  bytes.resize(bytes.size() - 2);
  EXPECT_TRUE(NoMending(bytes));
  EXPECT_FALSE(NoMending(bytes + "\n"));
  bytes.replace(bytes.find("\r\n"), 2, "\r");
  EXPECT_FALSE(NoMending(bytes));
  // A skeleton opened by its time line, which is then a keyword line too.
  std::vector<std::string> opened = {"version 1", "nodes",         "0 \"a\" -1", "end",
                                     "time 0",    "0 0 0 0 0 0 0", "end"};
  EXPECT_TRUE(NoMending(CrLf(opened)));
  opened[4] = "Time 0";
  EXPECT_FALSE(NoMending(CrLf(opened)));
  // A mendable byte in one pose line among many, in each place of it.
  std::vector<std::string> many = {"version 1", "nodes", "0 \"a\" -1", "end", "skeleton", "time 0"};
  for (int k = 0; k < 40; ++k) many.push_back("0 1.500000 -2.250000 3.125000 0.500000 0 0");
  many.push_back("end");
  ASSERT_TRUE(NoMending(CrLf(many)));
  for (std::size_t line = 6; line < 46; line += 13) {
    for (std::size_t at = 0; at < many[line].size(); ++at) {
      std::vector<std::string> changed = many;
      changed[line][at] = at % 2 == 0 ? 'e' : '\t';
      EXPECT_FALSE(NoMending(CrLf(changed))) << line << " " << at;
    }
  }
}

// The verdicts worked out as the lines are read, over every line of a model
// and an animation with a byte put in at each place, and each line's end
// changed: the mendable bytes, line ends and keyword forms fall at every
// offset of a 64-byte look (a comment line of each length before them), and
// the shortest files lie within one.
TEST(SmdDocument, VerdictsAsTheLinesAreReadAreThePlainOne) {
  std::vector<std::vector<std::string>> files = {
      {"version 1", "nodes", "0 \"root\" -1", "1 \"arm\" 0", "end", "skeleton", "time 0",
       "0 0 0 0 0 0 0", "1 0 0 1 0 0 0", "end", "triangles", "skin", "0 0 0 0 0 0 1 0 0",
       "1 1 0 0 0 0 1 1 0", "1 0 1 0 0 0 1 0 1", "end"},
      {"version 1", "nodes", "0 \"a\" -1", "end", "time 0", "0 1 2 3 4 5 6", "time 1",
       "0 1 2 3 4 5 6", "end", "vertexanimation", "x", "end"},
      {"nodes", "end"},
  };
  // Data sections longer than a look, whose plain lines the outline passes
  // a look at a time.
  std::vector<std::string> longer = {"version 1", "nodes",    "0 \"a\" -1",
                                     "end",       "skeleton", "time 0"};
  for (int k = 0; k < 9; ++k) longer.push_back("0 1.500000 -2.250000 3.125000 0.500000 0 0");
  longer.insert(longer.end(), {"end", "triangles"});
  for (int k = 0; k < 4; ++k) {
    longer.insert(longer.end(), {"mat", "0 1.000000 2.000000 3.000000 0 0 1 0.5 0.5",
                                 "0 1.000000 2.000000 3.000000 0 0 1 0.5 0.5",
                                 "0 1.000000 2.000000 3.000000 0 0 1 0.5 0.5"});
  }
  longer.push_back("end");
  files.push_back(longer);
  const char inserted[] = {'e', 'E', '\t', '\x01', '\x80', '\xff', '\r', '\n', ' ', 'x'};
  std::size_t yes = 0;
  std::size_t no = 0;
  const auto count = [&](std::string_view bytes) { ++(NoMending(bytes) ? yes : no); };
  for (const std::vector<std::string>& file : files) {
    const std::size_t padStep = file.size() > 20 ? 9 : 3;
    for (std::size_t pad = 0; pad < 64; pad += padStep) {
      std::vector<std::string> lines = file;
      if (pad != 0) lines.insert(lines.begin(), "//" + std::string(pad, 'x'));
      const std::string plain = CrLf(lines);
      count(plain);
      count(plain.substr(0, plain.size() - 2));  // the last line without an end
      std::size_t begin = 0;
      for (const std::string& line : lines) {
        const std::size_t end = begin + line.size();
        for (std::size_t at = begin; at <= end; ++at) {
          for (const char c : inserted) count(plain.substr(0, at) + c + plain.substr(at));
        }
        for (const char* other : {"\n", "\r", "\r\r\n", "\r\r"}) {
          count(plain.substr(0, end) + other + plain.substr(end + 2));
        }
        // Blanks around it and in it: a keyword not in its normal form.
        count(plain.substr(0, begin) + " " + plain.substr(begin));
        begin = end + 2;
      }
    }
  }
  EXPECT_GT(yes, 1000u);
  EXPECT_GT(no, 1000u);
}

TEST(SmdDocument, NeedsNoMendingOnTheCorpusOnlyWhereTheFixChangesNothing) {
  std::size_t fixedFilesNeedingNothing = 0;
  for (const std::string& file : CorpusFiles()) {
    const std::string bytes = ReadFileBytes(CorpusPath(file));
    const SmdDocument doc = ReadSmdDocument(bytes);
    const FixResult fixed = FixSmd(doc, FixOptions{});
    if (NoMending(bytes)) {
      EXPECT_FALSE(fixed.changed) << file;
    }
    if (!fixed.changed) continue;
    const SmdDocument again = ReadSmdDocument(fixed.bytes);
    if (NoMending(fixed.bytes)) ++fixedFilesNeedingNothing;
    EXPECT_FALSE(FixSmd(again, FixOptions{}).changed) << file;
  }
  if (CorpusFiles().empty()) GTEST_SKIP() << "no corpus";
  EXPECT_GT(fixedFilesNeedingNothing, 0u);
}

}  // namespace
}  // namespace rigport::test
